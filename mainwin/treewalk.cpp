#include "mainwin/treewalk.h"

#include "mainwin/dirreader.h"
#include "mainwin/foundbatches.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString joined(const QString &dir, const QString &name)
{
    return dir.endsWith(u'/') ? dir + name : dir + u'/' + name;
}

QByteArray joined(const QByteArray &dir, const QByteArray &name)
{
    return dir.endsWith('/') ? dir + name : dir + '/' + name;
}

} // namespace

void TreeWalk::DirCloser::operator()(DIR *handle) const
{
    ::closedir(handle);
}

TreeWalk::TreeWalk(const QString &start, const QString &pattern, int room, FoundBatches &found,
                   const std::atomic<Stop> &stop)
    : m_start{start, QFile::encodeName(start)}
    , m_pattern(pattern)
    , m_room(room)
    , m_found(found)
    , m_stop(stop)
    , m_position(start)
{
}

QString TreeWalk::fullPath(const QString &dir, const QString &name)
{
    const QString shown = QDir::toNativeSeparators(dir);
    if (shown.endsWith(QDir::separator()))
        return shown + name;
    return shown + QDir::separator() + name;
}

TreeWalk::Outcome TreeWalk::run()
{
    try {
        m_entered.reserve(4096);
        markAncestorsEntered(m_start.path);
        if (m_hook)
            m_hook(m_start.path);
        Listing listing;
        // The start counts as entered already; it is read whatever that says.
        if (read(m_start, -1, QByteArray(), Entering::Always, true, &listing))
            visit(m_start, listing, QString(), 0);
    } catch (const std::exception &failure) {
        m_failure = QString::fromLocal8Bit(failure.what());
        return Outcome::Failed;
    } catch (...) {
        m_failure = QCoreApplication::translate("TreeWalk", "An unexpected failure stopped the search.");
        return Outcome::Failed;
    }
    if (m_full)
        return Outcome::Full;
    return m_stop.load() == Stop::None ? Outcome::Finished : Outcome::Cancelled;
}

bool TreeWalk::stopped() const
{
    return m_full || m_stop.load(std::memory_order_relaxed) != Stop::None;
}

bool TreeWalk::visit(const Dir &dir, Listing &listing, const QString &backUp, int depth)
{
    if (stopped()) {
        // This visit gives up before it starts; the lists stay here, and the
        // level that goes on lists what they show.
        m_leftFiles = listing.files;
        return true;
    }

    for (auto k = listing.subdirs.size(); k > 0 && !stopped(); --k) {
        m_position = dir.path;
        const Subdir &sub = listing.subdirs[k - 1];
        const Dir child{joined(dir.path, sub.name), joined(dir.raw, sub.raw)};
        if (m_hook)
            m_hook(child.path);
        Listing below;
        // One that cannot be read, or was gone before the walk got there, is
        // left out with its subtree.
        const int parent = listing.handle ? ::dirfd(listing.handle.get()) : -1;
        if (!read(child, parent, sub.raw, Entering::Once, depth + 1 < OpenDepth, &below))
            continue;
        m_position = child.path;
        if (visit(child, below, dir.path, depth + 1))
            return false; // abandoned below: neither files nor the way back
    }
    // A full list ends it all where it stands; so does the end of the program.
    if (m_full || m_stop.load() == Stop::End)
        return true;

    listing.handle.reset();

    // After a cancel the lists may stand in a directory below, whose files
    // they then show.
    const bool here = m_position == dir.path;
    if (!list(m_position, here ? listing.files : m_leftFiles))
        return true;

    if (!backUp.isEmpty())
        m_position = backUp;
    return false;
}

bool TreeWalk::read(const Dir &dir, int parent, const QByteArray &name, Entering entering, bool keepOpen,
                    Listing *listing)
{
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    const int fd = parent >= 0 ? ::openat(parent, name.constData(), flags) : ::open(dir.raw.constData(), flags);
    if (fd < 0)
        return false;
    struct stat status {};
    if (::fstat(fd, &status) != 0
        || (!m_entered.insert({status.st_dev, status.st_ino}).second && entering == Entering::Once)) {
        ::close(fd);
        return false;
    }
    std::unique_ptr<DIR, DirCloser> handle(::fdopendir(fd));
    if (!handle) {
        ::close(fd);
        return false;
    }

    for (;;) {
        errno = 0;
        const dirent *entry = ::readdir(handle.get());
        if (!entry)
            break;
        // Names starting with '.' are hidden; that takes "." and ".." too.
        if (entry->d_name[0] == '.')
            continue;
        unsigned char type = entry->d_type;
        // A link counts as what it points to; only links, and entries of
        // file systems that do not tell the kind, cost a stat.
        if (type == DT_LNK || type == DT_UNKNOWN) {
            struct stat target {};
            if (::fstatat(::dirfd(handle.get()), entry->d_name, &target, 0) != 0)
                continue; // a dangling link
            type = S_ISDIR(target.st_mode) ? DT_DIR : S_ISREG(target.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        if (type == DT_DIR) {
            listing->subdirs.push_back({QFile::decodeName(entry->d_name), QByteArray(entry->d_name)});
        } else if (type == DT_REG) {
            QString name = QFile::decodeName(entry->d_name);
            if (m_pattern.matches(name))
                listing->files << std::move(name);
        }
    }
    if (errno != 0)
        return false;

    if (keepOpen && !listing->subdirs.empty())
        listing->handle = std::move(handle);
    std::sort(listing->subdirs.begin(), listing->subdirs.end(),
              [](const Subdir &a, const Subdir &b) { return DirReader::nameLessThan(a.name, b.name); });
    std::sort(listing->files.begin(), listing->files.end(), DirReader::nameLessThan);
    return true;
}

bool TreeWalk::list(const QString &dir, const QStringList &files)
{
    if (files.isEmpty())
        return true;
    const QString prefix = fullPath(dir, QString());
    QStringList paths;
    paths.reserve(files.size());
    bool room = true;
    for (const QString &name : files) {
        if (m_count >= m_room) {
            room = false;
            break;
        }
        paths << prefix + name;
        ++m_count;
    }
    m_found.add(std::move(paths));
    m_full = !room;
    return room;
}

void TreeWalk::markAncestorsEntered(const QString &start)
{
    // The directories above the start count as entered: a link leading back
    // up there would take the walk out of the tree it searches, and round
    // again. The start itself is entered when it is read.
    QString dir = QFileInfo(start).canonicalFilePath();
    if (dir.isEmpty())
        dir = start;
    for (QString up = QFileInfo(dir).path(); up != dir; up = QFileInfo(dir).path()) {
        dir = up;
        struct stat status {};
        if (::stat(QFile::encodeName(dir).constData(), &status) == 0)
            m_entered.insert({status.st_dev, status.st_ino});
    }
}
