// An emulated 68HC11 (Chip) behind a pseudo-terminal, in step with real
// time: E-clock cycles pass as on a chip with an 8 MHz crystal (or
// `speedUp` times faster), and every character takes its time on the line
// at the sender's speed. The host's line speed is read from the
// pseudo-terminal for each character it sends and each it is sent, so a
// character at a speed other than the SCI's arrives as garbage, as on a
// real line.
//
// The emulator runs its own thread from start() until stop() or
// destruction. snapshot() and inspect() are thread-safe.
#pragma once

#include "tools/hc11sim/chip.h"
#include "tools/hc11sim/pty.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hc11sim {

struct EmulatorOptions {
    Variant variant = Variant::E9;
    // Emulated time runs this many times faster than real time.
    double speedUp = 1.0;
    // As Options::linkPath: a symbolic link to the slave device.
    std::string linkPath;
};

// What the emulated chip has been through, for reports and tests.
struct EmulatorSnapshot {
    Variant variant = Variant::E9;
    std::string devicePath;
    std::vector<LineCharacter> line;     // every character the host sent
    std::size_t answers = 0;             // characters sent to the host
    std::uint64_t framingErrors = 0;
    std::uint64_t overruns = 0;          // characters lost: the program had not read the last one
    bool inBootRom = true;
    CpuState state = CpuState::Running;
    std::uint16_t pc = 0;
    std::uint16_t illegalOpcode = 0;
    std::uint64_t eepromShortOperations = 0;
    std::vector<MemoryRegion> written;   // what the program wrote since the boot ROM handed over
};

class Emulator {
public:
    explicit Emulator(EmulatorOptions options);
    ~Emulator();
    Emulator(const Emulator &) = delete;
    Emulator &operator=(const Emulator &) = delete;

    // Called on the emulator's thread with no lock held, at most every
    // 100 ms, when something has changed; at once when the boot ROM hands
    // over. Set it before start().
    void setEventHandler(std::function<void()> handler);

    // Opens the pseudo-terminal, powers the chip up in bootstrap mode and
    // starts the thread.
    bool start(std::string *error = nullptr);
    void stop();

    std::string devicePath() const;
    std::string slavePath() const;

    EmulatorSnapshot snapshot() const;
    // Runs `look` on the chip with the emulator paused.
    void inspect(const std::function<void(const Chip &)> &look) const;

    // Waits until cond() holds, re-checking after each change. False on timeout.
    bool waitFor(const std::function<bool()> &cond, int timeoutMs) const;

private:
    using Clock = std::chrono::steady_clock;

    void run();
    void feedLine(std::uint64_t target);
    void sendToHost();
    std::uint64_t targetCycle(Clock::time_point now) const;
    Clock::time_point timeOfCycle(std::uint64_t cycle) const;
    void changed();

    const EmulatorOptions options_;
    std::function<void()> handler_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    unsigned long long generation_ = 0;

    Chip chip_;
    UniqueFd master_;
    std::string slavePath_;
    bool hostPresent_ = true;
    Clock::time_point noHostSince_ {};
    std::string pendingOut_;
    std::size_t answers_ = 0;
    Clock::time_point start_ {};
    std::uint64_t startCycle_ = 0;

    bool running_ = false;
    bool stopping_ = false;
    UniqueFd wakeRead_, wakeWrite_;
    std::thread thread_;
};

}  // namespace hc11sim
