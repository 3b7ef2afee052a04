// A simulated 68HC11 on a pseudo-terminal: the host opens devicePath() like a
// serial adapter; the target answers as the chip's boot ROM, then as the
// loader (see protocol.h and Options for the behaviour and the faults).
//
// The target runs its own thread from start() until stop() or destruction.
// All accessors are thread-safe snapshots.
#pragma once

#include "tools/hc11sim/options.h"
#include "tools/hc11sim/outbox.h"
#include "tools/hc11sim/protocol.h"
#include "tools/hc11sim/linethread.h"
#include "tools/hc11sim/pty.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace hc11sim {

class Target {
public:
    explicit Target(Options options = {});
    ~Target();
    Target(const Target &) = delete;
    Target &operator=(const Target &) = delete;

    // Called on the target's thread, with no lock held. It may read the
    // snapshots, but must not call start(), stop() or reconnect(). Set it
    // before start().
    void setEventHandler(std::function<void(Event)> handler);

    // Opens the pseudo-terminal (and the link) and starts the thread.
    bool start(std::string *error = nullptr);
    // Stops the thread, closes the pseudo-terminal, removes the link. The
    // recordings stay readable. start() may be called again (a new line).
    void stop();

    // What the host should open: Options::linkPath when set, else slavePath().
    std::string devicePath() const;
    // The current slave device, e.g. /dev/pts/4.
    std::string slavePath() const;

    // Plugs the target in again, as a fresh one: a NEW pseudo-terminal (with a
    // different slave path), the start state, nothing recorded (hangUps()
    // aside); the link points to the new slave. Meant for after a hang-up;
    // while connected it unplugs first. Returns once the new line is in use.
    bool reconnect(std::string *error = nullptr);

    std::vector<ReceivedByte> received() const;
    std::vector<std::uint8_t> bootImage() const;    // bytes taken in the bootstrap state
    std::vector<std::uint32_t> bootSpeeds() const;  // the speed of each boot byte
    std::vector<std::uint8_t> memory() const;       // what the last L stored
    std::size_t answersSent() const;                // characters written to the host
    // When the last character from the host was read (the epoch before any).
    std::chrono::steady_clock::time_point lastArrival() const;
    std::vector<std::string> commands() const;      // command letters, e.g. {"L", "V"}
    std::vector<Command> commandLog() const;        // the same, with counts
    Phase phase() const;                            // the state now
    bool hungUp() const;
    std::size_t hangUps() const;                    // hang-ups so far (kept by reconnect)

    // Waits until cond() holds, re-checking it after every change of the
    // target (no polling). cond is called with no lock held. False on timeout.
    bool waitFor(const std::function<bool()> &cond, int timeoutMs) const;

private:
    void run();
    void changed();  // with mutex_ held
    void adoptPending();
    void readFromHost(std::vector<Event> &events);
    void writeToHost(Protocol::Clock::time_point now);
    void hangUp(std::vector<Event> &events);
    // How long the loop may sleep before something falls due; none when
    // only the host or a wake-up can give it work.
    std::optional<Protocol::Clock::duration> pollTimeout(Protocol::Clock::time_point now) const;

    const Options options_;
    std::function<void(Event)> handler_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    unsigned long long generation_ = 0;

    Protocol protocol_;
    Outbox outbox_;
    UniqueFd master_;
    std::string slavePath_;
    std::optional<Pty> pending_;  // handed over by reconnect() to the thread
    bool hostPresent_ = true;     // false while reading the master gives EIO
    bool outputBlocked_ = false;  // the last write would have blocked
    bool hungUp_ = false;
    std::size_t hangUps_ = 0;
    std::size_t answersSent_ = 0;
    std::chrono::steady_clock::time_point lastArrival_ {};

    bool running_ = false;
    bool stopping_ = false;
    LineThread thread_;
};

}  // namespace hc11sim
