#include "serial/nativeline.h"

// The kernel's termios2 carries the speed as a number, which custom speeds
// need; its header clashes with <termios.h>, so this file uses it alone.
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <linux/serial.h>

#include <cerrno>
#include <cmath>

#include <fcntl.h>

extern "C" int ioctl(int fd, unsigned long request, ...);

namespace {

tcflag_t sizeFlag(int dataBits)
{
    switch (dataBits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
    }
}

bool parityMatches(tcflag_t cflag, LineSettings::Parity parity)
{
    const bool enabled = cflag & PARENB;
    const bool odd = cflag & PARODD;
    const bool stick = cflag & CMSPAR;
    switch (parity) {
    case LineSettings::Parity::None: return !enabled;
    case LineSettings::Parity::Even: return enabled && !odd && !stick;
    case LineSettings::Parity::Odd: return enabled && odd && !stick;
    case LineSettings::Parity::Mark: return enabled && odd && stick;
    case LineSettings::Parity::Space: return enabled && !odd && stick;
    }
    return false;
}

} // namespace

namespace NativeLine {

QString checkApplied(int fd, const LineSettings &wanted, FlowControl flow)
{
    termios2 tio {};
    if (ioctl(fd, TCGETS2, &tio) != 0)
        return {}; // nothing to compare with: trust what the driver accepted

    // Real UARTs round the divisor; within 2 % the line still works.
    if (std::abs(double(tio.c_ospeed) - wanted.speed) > wanted.speed * 0.02)
        return QStringLiteral("The device does not support %1 baud (it runs at %2 baud).")
            .arg(wanted.speed)
            .arg(tio.c_ospeed);
    if ((tio.c_cflag & CSIZE) != sizeFlag(wanted.dataBits))
        return QStringLiteral("The device does not support %1 data bits.").arg(wanted.dataBits);
    if (!parityMatches(tio.c_cflag, wanted.parity))
        return QStringLiteral("The device does not support %1 parity.")
            .arg(wanted.parity == LineSettings::Parity::None ? QStringLiteral("no")
                                                              : LineSettings::name(wanted.parity).toLower());
    if (bool(tio.c_cflag & CSTOPB) != (wanted.stopBits == LineSettings::StopBits::Two))
        return QStringLiteral("The device does not support %1 stop bits.").arg(LineSettings::text(wanted.stopBits));
    if (bool(tio.c_cflag & CRTSCTS) != usesRtsCts(flow))
        return QStringLiteral("The device does not support RTS/CTS flow control.");
    return {};
}

bool addSoftwareFlowControl(int fd)
{
    termios2 tio {};
    if (ioctl(fd, TCGETS2, &tio) != 0)
        return false;
    tio.c_iflag |= IXON | IXOFF;
    return ioctl(fd, TCSETS2, &tio) == 0;
}

bool requestLowLatency(int fd)
{
    serial_struct serial {};
    if (ioctl(fd, TIOCGSERIAL, &serial) != 0)
        return false;
    if (serial.flags & ASYNC_LOW_LATENCY)
        return true;
    serial.flags |= ASYNC_LOW_LATENCY;
    return ioctl(fd, TIOCSSERIAL, &serial) == 0;
}

bool drain(int fd)
{
    int result = 0;
    do {
        result = ioctl(fd, TCSBRK, 1); // tcdrain()
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

void discardOutput(int fd)
{
    ioctl(fd, TCFLSH, TCOFLUSH);
}

bool setPacing(int fd, Pacing pacing)
{
    termios2 tio {};
    if (ioctl(fd, TCGETS2, &tio) != 0)
        return false;
    // A blocking read returns after one slice without a character (VTIME
    // counts tenths of a second), so a wait still sees a Cancel.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = pacing == Pacing::Echo ? cc_t(ReadSliceMs / 100) : 0;
    if (ioctl(fd, TCSETS2, &tio) != 0)
        return false;
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0)
        return false;
    const int wanted = pacing == Pacing::Echo ? flags & ~O_NONBLOCK : flags | O_NONBLOCK;
    return wanted == flags || fcntl(fd, F_SETFL, wanted) == 0;
}

int outputQueued(int fd)
{
    int queued = 0;
    if (ioctl(fd, TIOCOUTQ, &queued) != 0)
        return 0;
    return queued;
}

} // namespace NativeLine
