#include "tests/support/linehost.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

LineHost::LineHost(const QString &path)
    : m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC))
{
}

LineHost::~LineHost()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool LineHost::setSpeed(speed_t speed)
{
    termios settings {};
    if (::tcgetattr(m_fd, &settings) != 0)
        return false;
    ::cfmakeraw(&settings);  // no echo by the line discipline, 8 bits, no parity
    settings.c_cflag &= ~static_cast<tcflag_t>(CSTOPB);
    settings.c_cflag |= CLOCAL | CREAD;
    ::cfsetspeed(&settings, speed);
    return ::tcsetattr(m_fd, TCSANOW, &settings) == 0;
}

bool LineHost::write(const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd p {m_fd, POLLOUT, 0};
            ::poll(&p, 1, 100);
            continue;
        }
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

QByteArray LineHost::read(int count, int quietMs)
{
    QByteArray got;
    while (got.size() < count) {
        pollfd p {m_fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, quietMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char buffer[256];
        const ssize_t n = ::read(m_fd, buffer, std::min<size_t>(sizeof buffer, static_cast<size_t>(count - got.size())));
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            break;
        got.append(buffer, n);
    }
    return got;
}

QByteArray LineHost::exchangePaced(const QByteArray &bytes, int quietMs)
{
    QByteArray answers;
    for (const char byte : bytes) {
        if (!write(QByteArray(1, byte)))
            break;
        const QByteArray answer = read(1, quietMs);
        if (answer.isEmpty())
            break;
        answers += answer;
    }
    return answers;
}
