// An emulated 68HC11 (Chip) behind a pseudo-terminal, in step with real
// time: E-clock cycles pass as on a chip with an 8 MHz crystal (or
// `speedUp` times faster), and every character takes its time on the line
// at the sender's speed.
//
// The host's speed: a pseudo-terminal carries bytes, not bits, so the
// speed a character was sent at is the output speed the host set on its
// end (the slave), which Linux reports on the master too (TCGETS2, custom
// rates such as 7812 baud included). It is read when the emulator takes
// each character the host wrote and when it passes on each character the
// chip sent, and both are put through the bit-level model of a receiver
// (linesampling.h): a character at a speed other than the receiver's
// arrives as garbage or not at all, as on a real line, so 7812 and 9600
// baud, or 1200, are told apart as the chip would tell them apart.
//
// When the machine cannot keep up with `speedUp`, the chip runs flat out
// instead of owing ever more time: it stays responsive and stops at once,
// and the snapshot says what speed it reached.
//
// The emulator runs its own thread from start() until stop() or
// destruction. snapshot() and inspect() are thread-safe.
#pragma once

#include "tools/hc11sim/chip.h"
#include "tools/hc11sim/linethread.h"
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

// The chip's pins a test or a user can drive.
enum class Pin { Irq, Xirq };

// What the emulated chip has been through, for reports and tests.
struct EmulatorSnapshot {
    Variant variant = Variant::E9;
    std::string devicePath;
    std::vector<LineCharacter> line;     // every character the host sent
    std::size_t answers = 0;             // characters sent to the host
    std::uint64_t framingErrors = 0;
    std::uint64_t overruns = 0;          // characters lost: the program had not read the last one
    std::size_t breaks = 0;              // breaks the host saw (as a $00 with a framing error)
    bool inBootRom = true;
    CpuState state = CpuState::Running;
    std::uint16_t pc = 0;
    std::uint64_t illegalOpcodeTraps = 0;
    IllegalOpcodeTrap firstIllegalOpcode;
    bool irqLow = false, xirqLow = false;
    std::uint8_t baudRegister = 0;       // the SCI's BAUD
    double speedUpAsked = 1.0;
    double speedUpReached = 0.0;         // over the last quarter second or so; 0 before
    bool flatOut = false;                // the machine could not keep up with speedUpAsked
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

    // Holds a pin low (true) or lets it go high.
    void setPin(Pin pin, bool low);
    // Pulls RESET: the chip starts again in bootstrap mode.
    void reset();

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
    void passBreak(const Sci::Transmitted &frame, std::uint32_t hostBaud);
    std::uint64_t targetCycle(Clock::time_point now) const;
    Clock::time_point timeOfCycle(std::uint64_t cycle) const;
    void keepPace(Clock::time_point now, std::uint64_t &target);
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
    // The break the chip is sending: how long the line has been low, in
    // E cycles, and whether the host has seen it as a character.
    std::uint64_t breakCycles_ = 0;
    bool breakSeen_ = false;
    std::size_t breaks_ = 0;

    // Emulated time: cycle startCycle_ at start_, then speedUp cycles of
    // 2 MHz per real second; startCycle_ moves up when the chip falls behind.
    Clock::time_point start_ {};
    double startCycle_ = 0;
    // The speed reached, measured over windows of real time.
    Clock::time_point windowStart_ {};
    std::uint64_t windowCycles_ = 0;
    double speedUpReached_ = 0;
    bool fellBehind_ = false, flatOut_ = false;

    bool running_ = false;
    bool stopping_ = false;
    LineThread thread_;
};

}  // namespace hc11sim
