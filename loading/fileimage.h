#pragma once

#include <QByteArray>
#include <QString>

// Reads a file to send to the target whole into memory.
class FileImage
{
public:
    // The largest file taken: far above any 68HC11 image (an S-record file
    // for a full 64 KB memory map is under 200 KB), small enough to hold.
    static constexpr qint64 MaxSize = 16 * 1024 * 1024;

    // The file's bytes, or an empty array and a description of why it cannot
    // be sent (missing, unreadable, empty, too large).
    static QByteArray read(const QString &path, QString *error);
};
