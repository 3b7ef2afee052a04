// echopeer: the fastest peer an echo-paced transfer can have. It opens a
// pseudo-terminal, prints the device the host should open on its first line,
// and echoes every byte it reads at once (the carriage return and the
// command letter included) until it is killed. Plain POSIX calls, no Qt, so
// the peer costs as little as a small C program does.
//
// With --read-baud BAUD it stands for a line of that speed: it takes at
// most one character per 10 bit-times, so a host streaming faster than the
// line fills the pseudo-terminal and then writes at the line's pace, as to
// a real UART. It still echoes each character, but drops the echoes a host
// leaves unread once its input is full (a RAM-only send reads none).
//
// usage: echopeer [--read-baud BAUD]
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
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

// Reads one character per 10 bit-times at `baud` and echoes it, unless the
// host's input is full.
void readAtLinePace(int master, int baud)
{
    using namespace std::chrono;
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    const auto perCharacter = nanoseconds(10'000'000'000LL / baud);
    auto due = steady_clock::now();
    for (;;) {
        std::this_thread::sleep_until(due);
        pollfd p {master, POLLIN, 0};
        if (::poll(&p, 1, -1) < 0 && errno != EINTR)
            return;
        char c = 0;
        const ssize_t n = ::read(master, &c, 1);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return;
        [[maybe_unused]] const ssize_t echoed = ::write(master, &c, 1);
        // After a quiet spell the pace starts again from this character:
        // the line was idle, not behind.
        due = std::max(due, steady_clock::now() - perCharacter) + perCharacter;
    }
}

} // namespace

int main(int argc, char *argv[])
{
    int readBaud = 0;
    if (argc == 3 && std::strcmp(argv[1], "--read-baud") == 0)
        readBaud = std::atoi(argv[2]);
    if (argc != 1 && readBaud <= 0) {
        std::fprintf(stderr, "usage: echopeer [--read-baud BAUD]\n");
        return 2;
    }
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

    if (readBaud > 0) {
        readAtLinePace(master, readBaud);
        return 0;
    }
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
