// The thread that serves one end of the pseudo-terminal, shared by the
// simulated target and the emulated chip: the thread itself, the pipe that
// wakes it from its wait, and the wait on the line (master) and that pipe.
#pragma once

#include "tools/hc11sim/pty.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace hc11sim {

class LineThread {
public:
    using Clock = std::chrono::steady_clock;

    LineThread() = default;
    ~LineThread();
    LineThread(const LineThread &) = delete;
    LineThread &operator=(const LineThread &) = delete;

    // Creates the wake pipe (before start()).
    bool open(std::string *error);
    // Runs `body` on the thread. Its timer slack is set to 1 ns: what it
    // waits for falls due at fractions of a millisecond.
    void start(std::function<void()> body);
    // Wakes a wait() under way or the next one; safe from any thread.
    void wake();
    // Waits for the thread's end (after the body saw its stop flag).
    void join();
    bool joinable() const { return thread_.joinable(); }

    // On the thread, with no lock held: sleeps until `masterEvents` on
    // `masterFd` (skipped when the fd is negative or the events are 0), a
    // wake(), or `timeout` (none: no limit; zero: just look).
    void wait(int masterFd, short masterEvents, std::optional<Clock::duration> timeout);

private:
    UniqueFd wakeRead_, wakeWrite_;
    std::thread thread_;
};

// Whether a host has the slave side of the pseudo-terminal open (the
// master reports POLLHUP while none has).
bool hostHasLineOpen(int masterFd);

}  // namespace hc11sim
