#include "rawloop.h"

#include <QElapsedTimer>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

int openRaw(const QString &device)
{
    const int fd = ::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    termios tio {};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    ::cfsetspeed(&tio, B9600);
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSANOW, &tio);
    return fd;
}

bool exchange(int fd, char byte)
{
    char echo = 0;
    return ::write(fd, &byte, 1) == 1 && ::read(fd, &echo, 1) == 1;
}

} // namespace

double rawEchoLoop(const QString &device, const QByteArray &file)
{
    const int fd = openRaw(device);
    if (fd < 0)
        return -1;
    double seconds = -1;
    if (exchange(fd, '\r') && exchange(fd, 'L')) {
        QElapsedTimer timer;
        timer.start();
        bool ok = true;
        for (const char byte : file)
            ok = ok && exchange(fd, byte);
        if (ok)
            seconds = timer.nsecsElapsed() / 1e9;
    }
    ::close(fd);
    return seconds;
}

double rawWriteLoop(const QString &device, const QByteArray &image, qsizetype chunk)
{
    const int fd = openRaw(device);
    if (fd < 0)
        return -1;
    QElapsedTimer timer;
    timer.start();
    qsizetype done = 0;
    while (done < image.size()) {
        const ssize_t n = ::write(fd, image.constData() + done, size_t(qMin(chunk, image.size() - done)));
        if (n <= 0)
            break;
        done += n;
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    ::close(fd);
    return done == image.size() ? seconds : -1;
}
