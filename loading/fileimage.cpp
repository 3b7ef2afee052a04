#include "loading/fileimage.h"

#include <QFile>
#include <QFileInfo>

QByteArray FileImage::read(const QString &path, QString *error)
{
    const auto fail = [&](const QString &reason) {
        if (error)
            *error = QStringLiteral("Cannot read \"%1\": %2").arg(QFileInfo(path).absoluteFilePath(), reason);
        return QByteArray();
    };
    // A named pipe would block the open until some writer came, a device
    // such as /dev/zero would never end: only a regular file is read (a
    // directory gets the system's own words from the open below).
    const QFileInfo info(path);
    if (info.exists() && !info.isFile() && !info.isDir())
        return fail(QStringLiteral("it is not a regular file (a device or a pipe)."));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    const qint64 size = file.size();
    if (size > MaxSize)
        return fail(QStringLiteral("it holds %1 bytes, more than the %2 bytes a target image may have.")
                        .arg(size)
                        .arg(MaxSize));
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return fail(file.errorString());
    if (bytes.size() > MaxSize)
        return fail(QStringLiteral("it holds more than the %1 bytes a target image may have.").arg(MaxSize));
    if (bytes.isEmpty())
        return fail(QStringLiteral("the file is empty."));
    return bytes;
}
