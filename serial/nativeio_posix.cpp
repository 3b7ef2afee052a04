#include "serial/nativeline.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace NativeLine {

bool waitReady(int fd, bool read, bool write, int timeoutMs)
{
    pollfd p {fd, short((read ? POLLIN : 0) | (write ? POLLOUT : 0)), 0};
    int ready = 0;
    do {
        ready = ::poll(&p, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

namespace {

QString describe(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace

Io readOne(int fd, char *c, QString *why)
{
    for (;;) {
        const ssize_t n = ::read(fd, c, 1);
        if (n == 1)
            return Io::Done;
        if (n < 0 && errno == EINTR)
            continue;
        // A line that hung up reads nothing, as does a blocking read whose
        // slice ran out: failure() tells the two apart.
        if (n == 0)
            return Io::Empty;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return Io::WouldBlock;
        *why = describe(errno);
        return Io::Failed;
    }
}

Io writeSome(int fd, const char *data, qsizetype size, qsizetype *written, QString *why)
{
    *written = 0;
    for (;;) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n >= 0) {
            *written = n;
            return Io::Done;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return Io::WouldBlock;
        *why = describe(errno);
        return Io::Failed;
    }
}

QString failure(int fd)
{
    pollfd p {fd, POLLIN | POLLOUT, 0};
    if (::poll(&p, 1, 0) < 0)
        return errno == EINTR ? QString() : describe(errno);
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL))
        return QStringLiteral("the device hung up");
    // A device that is gone may not say so through poll; asking it for its
    // settings does.
    termios tio {};
    if (::tcgetattr(fd, &tio) != 0 && errno != EINTR)
        return describe(errno);
    return {};
}

} // namespace NativeLine
