#include "browser/treewalk.h"

#include "browser/dirreader.h"
#include "browser/foundbatches.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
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
    : m_start{start, QFile::encodeName(start), false, QString()}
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
        m_startCanonical = QFileInfo(m_start.path).canonicalFilePath();
        if (m_startCanonical.isEmpty())
            m_startCanonical = m_start.path;
        if (m_hook)
            m_hook(m_start.path);
        Listing listing;
        if (read(m_start, -1, QByteArray(), true, &listing))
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
        Dir child{joined(dir.path, sub.name), joined(dir.raw, sub.raw), dir.linked || sub.link, QString()};
        if (m_hook)
            m_hook(child.path);
        if (!dir.linked && sub.link)
            m_linkTaken = sub.name;
        if (child.linked) {
            // Below a link the real place is the parent's and the name; a link
            // itself is resolved.
            if (dir.linked && !sub.link) {
                child.canonical = joined(dir.canonical, sub.name);
            } else {
                char resolved[PATH_MAX];
                if (!::realpath(child.raw.constData(), resolved))
                    continue;
                child.canonical = QFile::decodeName(resolved);
            }
        }
        Listing below;
        // One that cannot be read, or was gone before the walk got there, is
        // left out with its subtree.
        const int parent = listing.handle ? ::dirfd(listing.handle.get()) : -1;
        if (!read(child, parent, sub.raw, depth + 1 < OpenDepth, &below))
            continue;
        m_position = child.path;
        if (!child.linked)
            m_nameChain << sub.name;
        const bool abandoned = visit(child, below, dir.path, depth + 1);
        if (!child.linked)
            m_nameChain.removeLast();
        m_chain.pop_back();
        if (abandoned)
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

bool TreeWalk::read(const Dir &dir, int parent, const QByteArray &name, bool keepOpen, Listing *listing)
{
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    const int fd = parent >= 0 ? ::openat(parent, name.constData(), flags) : ::open(dir.raw.constData(), flags);
    if (fd < 0)
        return false;
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        ::close(fd);
        return false;
    }
    // Reached by names alone, a directory is new unless a link led there
    // before. Through a link it may be one the walk is in or has been
    // through, or the start or above it.
    const DirectoryId id{status.st_dev, status.st_ino};
    const bool walked = m_linked.count(id) != 0
                        || (dir.linked
                            && (std::find(m_chain.cbegin(), m_chain.cend(), id) != m_chain.cend()
                                || walkedByName(dir.canonical)));
    if (walked) {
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
        bool link = type == DT_LNK;
        if (type == DT_UNKNOWN) {
            struct stat own {};
            if (::fstatat(::dirfd(handle.get()), entry->d_name, &own, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            link = S_ISLNK(own.st_mode);
            type = S_ISDIR(own.st_mode) ? DT_DIR : S_ISREG(own.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        if (link) {
            struct stat target {};
            if (::fstatat(::dirfd(handle.get()), entry->d_name, &target, 0) != 0)
                continue; // a dangling link
            type = S_ISDIR(target.st_mode) ? DT_DIR : S_ISREG(target.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        if (type == DT_DIR) {
            listing->subdirs.push_back({QFile::decodeName(entry->d_name), QByteArray(entry->d_name), link});
        } else if (type == DT_REG) {
            QString name = QFile::decodeName(entry->d_name);
            if (m_pattern.matches(name))
                listing->files << std::move(name);
        }
    }
    if (errno != 0)
        return false;

    m_chain.push_back(id);
    if (dir.linked)
        m_linked.insert(id);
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

bool TreeWalk::walkedByName(const QString &canonical) const
{
    const QString &start = m_startCanonical;
    const QString below = start.endsWith(u'/') ? start : start + u'/';
    // The start and the directories above it.
    if (canonical == start || below.startsWith(canonical.endsWith(u'/') ? canonical : canonical + u'/'))
        return true;
    if (!canonical.startsWith(below))
        return false; // elsewhere: only links lead there
    const QStringList names = canonical.mid(below.size()).split(u'/');
    // Hidden directories are never walked by name.
    for (const QString &name : names) {
        if (name.startsWith(u'.'))
            return false;
    }
    // Subdirectories are walked the last first, each with all below it:
    // where the path parts from the way the walk has come, the walk has
    // been there if it sorts after the name the walk went on by.
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString &taken = i < m_nameChain.size() ? m_nameChain.at(i) : m_linkTaken;
        if (names.at(i) != taken)
            return DirReader::nameLessThan(taken, names.at(i));
        if (i >= m_nameChain.size())
            return false; // the link itself: no directory of that name
    }
    return true; // on the way down to where the walk is
}
