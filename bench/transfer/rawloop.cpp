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

double rawEchoLoop(const QString &device, const QByteArray &file, double *steadyPerByte)
{
    QElapsedTimer timer;
    timer.start();
    const int fd = openRaw(device);
    if (fd < 0)
        return -1;
    bool ok = exchange(fd, '\r') && exchange(fd, 'L');
    qint64 firstEcho = 0;
    for (qsizetype i = 0; ok && i < file.size(); ++i) {
        ok = exchange(fd, file.at(i));
        if (i == 0)
            firstEcho = timer.nsecsElapsed();
    }
    const qint64 lastEcho = timer.nsecsElapsed();
    ::close(fd);
    if (steadyPerByte && file.size() > 1)
        *steadyPerByte = (lastEcho - firstEcho) / 1e9 / double(file.size() - 1);
    return ok ? timer.nsecsElapsed() / 1e9 : -1;
}
