#include "mainwin/listingcache.h"

#include <QFile>

#include <chrono>

#include <sys/stat.h>

namespace {

// File systems keep modification times with a coarse granularity (a kernel
// tick, two seconds on FAT). A directory modified this close to the moment we
// listed it may have changed again afterwards without its time moving, so
// such a listing is never trusted.
constexpr qint64 TimestampSlackNs = 2'000'000'000;

qint64 nanoseconds(const timespec &time)
{
    return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

} // namespace

bool ListingCache::Stamp::operator==(const Stamp &other) const
{
    return device == other.device && inode == other.inode && modifiedNs == other.modifiedNs
           && changedNs == other.changedNs;
}

ListingCache::ListingCache(DirReader::EntryKind kind)
    : m_kind(kind)
{
}

bool ListingCache::read(const QString &dir, QStringList *names, QString *error)
{
    // Taken before reading: a change made while we read moves the stamp, so
    // it is seen the next time.
    Stamp now;
    const bool stamped = stampOf(dir, &now);
    if (stamped) {
        const auto kept = m_listings.constFind(dir);
        if (kept != m_listings.cend() && kept->stamp == now
            && kept->stamp.modifiedNs + TimestampSlackNs < kept->stamp.readAtNs) {
            *names = kept->names;
            return true;
        }
    }

    QStringList read;
    if (!DirReader::readNames(dir, m_kind, &read, error)) {
        m_listings.remove(dir);
        return false;
    }
    if (stamped) {
        if (m_listings.size() >= Capacity)
            m_listings.clear();
        m_listings.insert(dir, Listing{now, read});
    }
    *names = std::move(read);
    return true;
}

bool ListingCache::stampOf(const QString &dir, Stamp *stamp)
{
    struct stat status {};
    if (::stat(QFile::encodeName(dir).constData(), &status) != 0)
        return false;
    stamp->device = status.st_dev;
    stamp->inode = status.st_ino;
    stamp->modifiedNs = nanoseconds(status.st_mtim);
    stamp->changedNs = nanoseconds(status.st_ctim);
    stamp->readAtNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
    return true;
}
