#include "tools/hc11sim/linethread.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace hc11sim {

LineThread::~LineThread()
{
    join();
}

bool LineThread::open(std::string *error)
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        if (error)
            *error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    wakeRead_.reset(pipeFds[0]);
    wakeWrite_.reset(pipeFds[1]);
    return true;
}

void LineThread::start(std::function<void()> body)
{
    thread_ = std::thread([body = std::move(body)] {
        ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        body();
    });
}

void LineThread::wake()
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeWrite_.get(), &byte, 1);  // full pipe: awake anyway
}

void LineThread::join()
{
    if (thread_.joinable())
        thread_.join();
}

void LineThread::wait(int masterFd, short masterEvents, std::optional<Clock::duration> timeout)
{
    pollfd fds[2];
    nfds_t count = 0;
    fds[count++] = {wakeRead_.get(), POLLIN, 0};
    if (masterFd >= 0 && masterEvents != 0)
        fds[count++] = {masterFd, masterEvents, 0};
    // ppoll, not poll: waits end at fractions of a millisecond, and
    // rounding them up to whole milliseconds would slow the line.
    timespec wait {};
    if (timeout) {
        const auto ns = std::max<long long>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(*timeout).count());
        wait.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
        wait.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    }
    ::ppoll(fds, count, timeout ? &wait : nullptr, nullptr);
    char drain[64];
    while (::read(wakeRead_.get(), drain, sizeof drain) > 0) {
    }
}

bool hostHasLineOpen(int masterFd)
{
    if (masterFd < 0)
        return false;
    pollfd fd {masterFd, POLLIN, 0};
    if (::poll(&fd, 1, 0) < 0)
        return false;
    return !(fd.revents & POLLHUP);
}

}  // namespace hc11sim
