#include "browser/dirreader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace DirReader {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("DirReader", text);
}

QString describeOpenFailure(const QString &dir, int code)
{
    const QString shown = QDir::toNativeSeparators(dir);
    switch (code) {
    case ENOENT:
        return tr("The directory %1 does not exist.").arg(shown);
    case ENOTDIR:
        return tr("%1 is not a directory.").arg(shown);
    default:
        return tr("The directory %1 cannot be read: %2.")
            .arg(shown, QString::fromLocal8Bit(std::generic_category().message(code)));
    }
}

struct DirCloser
{
    void operator()(DIR *handle) const { ::closedir(handle); }
};

// What an entry is, following a symbolic link to what it points to. Most file
// systems tell the kind with the name; only links (and entries of file
// systems that do not say) cost a stat.
bool isWanted(DIR *handle, const dirent &entry, EntryKind kind)
{
    const unsigned char wantedType = kind == EntryKind::Directories ? DT_DIR : DT_REG;
    if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN)
        return entry.d_type == wantedType;
    struct stat status {};
    if (::fstatat(::dirfd(handle), entry.d_name, &status, 0) != 0)
        return false; // a dangling link
    return kind == EntryKind::Directories ? S_ISDIR(status.st_mode) : S_ISREG(status.st_mode);
}

} // namespace

bool readNames(const QString &dir, EntryKind kind, QStringList *names, QString *error)
{
    // Opened and read once, by hand: QDir quietly returns an empty list for a
    // directory it cannot open, which would make an unreadable directory (or a
    // drive without a medium) look empty.
    const std::unique_ptr<DIR, DirCloser> handle(::opendir(QFile::encodeName(dir).constData()));
    if (!handle) {
        const int code = errno;
        if (error)
            *error = describeOpenFailure(dir, code);
        return false;
    }

    QStringList found;
    for (;;) {
        errno = 0;
        const dirent *entry = ::readdir(handle.get());
        if (!entry)
            break;
        // Names starting with '.' are hidden; that takes "." and ".." too.
        if (entry->d_name[0] == '.' || !isWanted(handle.get(), *entry, kind))
            continue;
        found << QFile::decodeName(entry->d_name);
    }
    if (errno != 0) {
        const int code = errno;
        if (error)
            *error = describeOpenFailure(dir, code);
        return false;
    }
    std::sort(found.begin(), found.end(), nameLessThan);
    *names = std::move(found);
    return true;
}

bool nameLessThan(const QString &a, const QString &b)
{
    const int folded = QString::compare(a, b, Qt::CaseInsensitive);
    if (folded != 0)
        return folded < 0;
    return QString::compare(a, b, Qt::CaseSensitive) < 0;
}

} // namespace DirReader
