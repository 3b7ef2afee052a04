// echopeer: the fastest peer an echo-paced transfer can have. It opens a
// pseudo-terminal, prints the device the host should open on its first line,
// and echoes every byte it reads at once (the carriage return and the
// command letter included) until it is killed. Plain POSIX calls, no Qt, so
// the peer costs as little as a small C program does.
//
// usage: echopeer
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

bool writeAll(int fd, const char *data, ssize_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

} // namespace

int main()
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        std::perror("echopeer: pseudo-terminal");
        return 1;
    }
    const char *device = ::ptsname(master);
    // Holding the device open keeps the line up between two hosts' sessions
    // (reading the master fails while no one has it open), and a raw line
    // from the start means the driver itself never echoes or translates.
    const int held = ::open(device, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio {};
    if (held < 0 || ::tcgetattr(held, &tio) != 0) {
        std::perror("echopeer: device");
        return 1;
    }
    ::cfmakeraw(&tio);
    ::tcsetattr(held, TCSANOW, &tio);
    std::printf("%s\n", device);
    std::fflush(stdout);

    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || !writeAll(master, buffer, n))
            break;
    }
    return 0;
}
