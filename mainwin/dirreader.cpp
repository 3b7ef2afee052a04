#include "mainwin/dirreader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <dirent.h>

namespace DirReader {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("DirReader", text);
}

// QDir quietly returns an empty list for a directory it cannot open, which
// would make an unreadable directory (or a drive without a medium) look empty.
// Opening it ourselves tells the two apart and yields the reason.
bool checkListable(const QString &dir, QString *error)
{
    const QString shown = QDir::toNativeSeparators(dir);
    const QFileInfo info(dir);
    if (!info.exists()) {
        if (error)
            *error = tr("The directory %1 does not exist.").arg(shown);
        return false;
    }
    if (!info.isDir()) {
        if (error)
            *error = tr("%1 is not a directory.").arg(shown);
        return false;
    }
    DIR *handle = ::opendir(QFile::encodeName(dir).constData());
    if (!handle) {
        const int code = errno;
        if (error) {
            *error = tr("The directory %1 cannot be read: %2.")
                         .arg(shown, QString::fromLocal8Bit(std::generic_category().message(code)));
        }
        return false;
    }
    ::closedir(handle);
    return true;
}

} // namespace

bool readNames(const QString &dir, EntryKind kind, QStringList *names, QString *error)
{
    if (!checkListable(dir, error))
        return false;

    // Without QDir::Hidden, QDir skips names starting with '.'; without
    // QDir::System it skips dangling links, devices, sockets and pipes.
    const QDir::Filters filters = (kind == EntryKind::Directories ? QDir::Dirs : QDir::Files)
                                  | QDir::NoDotAndDotDot;
    QStringList found = QDir(dir).entryList(filters, QDir::NoSort);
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
