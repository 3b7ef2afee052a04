#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

// The host end of a simulated line, as our program uses a serial device: a
// plain POSIX handle on the slave side of the simulator's pseudo-terminal,
// raw, at a speed the test sets.
class PtyHost {
public:
    explicit PtyHost(const QString &path, speed_t speed = B9600)
        : fd_(::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC))
    {
        if (fd_ >= 0 && !setSpeed(speed)) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    explicit PtyHost(const std::string &path, speed_t speed = B9600)
        : PtyHost(QString::fromStdString(path), speed)
    {
    }
    ~PtyHost()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    PtyHost(const PtyHost &) = delete;
    PtyHost &operator=(const PtyHost &) = delete;

    bool isOpen() const { return fd_ >= 0; }

    bool setSpeed(speed_t speed)
    {
        termios settings {};
        if (::tcgetattr(fd_, &settings) != 0)
            return false;
        ::cfmakeraw(&settings);
        ::cfsetspeed(&settings, speed);
        return ::tcsetattr(fd_, TCSANOW, &settings) == 0;
    }

    bool send(const QByteArray &bytes)
    {
        return ::write(fd_, bytes.constData(), static_cast<size_t>(bytes.size())) == bytes.size();
    }

    // What arrives until `count` bytes came or `timeoutMs` passed.
    QByteArray receive(qsizetype count, int timeoutMs)
    {
        QByteArray bytes;
        QDeadlineTimer deadline(timeoutMs);
        while (bytes.size() < count) {
            pollfd p {fd_, POLLIN, 0};
            const int remaining = static_cast<int>(deadline.remainingTime());
            if (remaining <= 0 || ::poll(&p, 1, remaining) <= 0 || !(p.revents & POLLIN))
                break;
            char buffer[256];
            const ssize_t n = ::read(fd_, buffer, static_cast<size_t>(std::min<qsizetype>(sizeof buffer, count - bytes.size())));
            if (n <= 0)
                break;
            bytes.append(buffer, n);
        }
        return bytes;
    }

    // Whatever arrives within `timeoutMs` (used to show that nothing does).
    QByteArray receiveAnything(int timeoutMs) { return receive(LLONG_MAX, timeoutMs); }

    // True once the line is dead (the target hung up): POLLHUP, or end of
    // file / EIO on reading.
    bool waitHangUp(int timeoutMs)
    {
        pollfd p {fd_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return false;
        if (p.revents & (POLLHUP | POLLERR))
            return true;
        char byte;
        const ssize_t n = ::read(fd_, &byte, 1);
        return n == 0 || (n < 0 && errno == EIO);
    }

private:
    int fd_ = -1;
};
