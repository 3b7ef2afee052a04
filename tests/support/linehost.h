#pragma once

#include <QByteArray>
#include <QString>

#include <termios.h>

// The host end of a serial line, on a terminal device (here the slave of a
// pseudo-terminal) with plain termios: raw, 8N1, at a chosen speed. It
// sends and reads the way our program does: a whole block without waiting,
// or byte by byte, each byte paced by the one character that comes back.
class LineHost
{
public:
    explicit LineHost(const QString &path);
    ~LineHost();
    LineHost(const LineHost &) = delete;
    LineHost &operator=(const LineHost &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    bool setSpeed(speed_t speed);

    bool write(const QByteArray &bytes);
    // Reads until `count` bytes came or none came for `quietMs`.
    QByteArray read(int count, int quietMs = 5000);
    // Each byte, then its answer; stops at the first byte without one.
    QByteArray exchangePaced(const QByteArray &bytes, int quietMs = 5000);

private:
    int m_fd = -1;
};
