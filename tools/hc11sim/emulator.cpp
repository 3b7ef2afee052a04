#include "tools/hc11sim/emulator.h"

#include "tools/hc11sim/linesampling.h"
#include "tools/hc11sim/linespeed.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <poll.h>
#include <unistd.h>

namespace hc11sim {

namespace {

// The CPU runs in slices of at most this much real time; what it sends
// leaves at the end of its slice.
constexpr auto kSlice = std::chrono::microseconds(500);
// At most this many E cycles between two looks at the clock, the line and
// the stop flag, however fast the chip is asked to run.
constexpr std::uint64_t kMaxRun = 100'000;
// Emulated time the chip may owe before it stops trying to catch up and
// runs flat out, in real time.
constexpr auto kMaxLag = std::chrono::milliseconds(20);
// The window over which the speed reached is measured.
constexpr auto kSpeedWindow = std::chrono::milliseconds(250);
// While no host has the line open, reading the master gives EIO and
// polling reports POLLHUP at once: look again after this long.
constexpr auto kNoHostRetry = std::chrono::milliseconds(10);
constexpr auto kEventInterval = std::chrono::milliseconds(100);

void setError(std::string *error, const std::string &text)
{
    if (error)
        *error = text;
}

}  // namespace

Emulator::Emulator(EmulatorOptions options) : options_(std::move(options)), chip_(options_.variant)
{
}

Emulator::~Emulator()
{
    stop();
}

void Emulator::setEventHandler(std::function<void()> handler)
{
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

bool Emulator::start(std::string *error)
{
    std::lock_guard lock(mutex_);
    if (running_) {
        setError(error, "the emulator is already running");
        return false;
    }
    if (!thread_.open(error))
        return false;
    std::optional<Pty> pty = openPty(error);
    if (!pty)
        return false;
    if (!options_.linkPath.empty() && !placeLink(options_.linkPath, pty->slavePath, error))
        return false;
    master_ = std::move(pty->master);
    slavePath_ = pty->slavePath;
    chip_.resetToBootstrap();
    breakCycles_ = 0;
    breakSeen_ = true;  // nobody has the new line open: nobody sees the break
    start_ = Clock::now();
    startCycle_ = static_cast<double>(chip_.cycles());
    windowStart_ = start_;
    windowCycles_ = chip_.cycles();
    stopping_ = false;
    running_ = true;
    changed();
    thread_.start([this] { run(); });
    return true;
}

void Emulator::stop()
{
    {
        std::lock_guard lock(mutex_);
        if (!running_)
            return;
        stopping_ = true;
    }
    thread_.wake();
    thread_.join();
    std::lock_guard lock(mutex_);
    if (!options_.linkPath.empty())
        removeLink(options_.linkPath, slavePath_);
    master_.reset();
    running_ = false;
    changed();
}

std::string Emulator::devicePath() const
{
    std::lock_guard lock(mutex_);
    return options_.linkPath.empty() ? slavePath_ : options_.linkPath;
}

std::string Emulator::slavePath() const
{
    std::lock_guard lock(mutex_);
    return slavePath_;
}

void Emulator::setPin(Pin pin, bool low)
{
    {
        std::lock_guard lock(mutex_);
        if (pin == Pin::Irq)
            chip_.setIrq(low);
        else
            chip_.setXirq(low);
        changed();
    }
    thread_.wake();
}

void Emulator::reset()
{
    {
        std::lock_guard lock(mutex_);
        chip_.resetToBootstrap();
        breakCycles_ = 0;
        breakSeen_ = !hostPresent_ || !hostHasLineOpen(master_.get());
        changed();
    }
    thread_.wake();
}

EmulatorSnapshot Emulator::snapshot() const
{
    std::lock_guard lock(mutex_);
    EmulatorSnapshot s;
    s.variant = options_.variant;
    s.devicePath = options_.linkPath.empty() ? slavePath_ : options_.linkPath;
    s.line = chip_.lineCharacters();
    s.answers = answers_;
    s.framingErrors = chip_.sci().framingErrors();
    s.overruns = chip_.sci().overruns();
    s.breaks = breaks_;
    s.inBootRom = chip_.inBootRom();
    s.state = chip_.cpu().state();
    s.pc = chip_.cpu().regs.pc;
    s.illegalOpcodeTraps = chip_.cpu().illegalOpcodeTraps();
    s.firstIllegalOpcode = chip_.cpu().firstIllegalOpcode();
    s.irqLow = chip_.irqLow();
    s.xirqLow = chip_.xirqLow();
    s.baudRegister = chip_.sci().peek(Sci::Baud);
    s.speedUpAsked = options_.speedUp;
    s.speedUpReached = speedUpReached_;
    s.flatOut = flatOut_;
    s.eepromShortOperations = chip_.eeprom().shortOperations();
    s.written = chip_.writtenRegions();
    return s;
}

void Emulator::inspect(const std::function<void(const Chip &)> &look) const
{
    std::lock_guard lock(mutex_);
    look(chip_);
}

bool Emulator::waitFor(const std::function<bool()> &cond, int timeoutMs) const
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock lock(mutex_);
    for (;;) {
        const auto seen = generation_;
        lock.unlock();
        if (cond())
            return true;
        lock.lock();
        if (!changed_.wait_until(lock, deadline, [&] { return generation_ != seen; })) {
            lock.unlock();
            return cond();
        }
    }
}

void Emulator::changed()
{
    ++generation_;
    changed_.notify_all();
}

std::uint64_t Emulator::targetCycle(Clock::time_point now) const
{
    const double seconds = std::chrono::duration<double>(now - start_).count();
    return static_cast<std::uint64_t>(startCycle_ + seconds * Chip::kEClockHz * options_.speedUp);
}

Emulator::Clock::time_point Emulator::timeOfCycle(std::uint64_t cycle) const
{
    const double seconds = (static_cast<double>(cycle) - startCycle_) / (Chip::kEClockHz * options_.speedUp);
    return start_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// When the chip owes more than kMaxLag of emulated time, the machine cannot
// run it this fast: emulated time is moved up so that it owes no more, and
// the chip runs flat out (a slower chip, as the host sees it, with every
// character still timed in E cycles). Also measures the speed reached.
void Emulator::keepPace(Clock::time_point now, std::uint64_t &target)
{
    const double maxLag = std::chrono::duration<double>(kMaxLag).count() * Chip::kEClockHz * options_.speedUp;
    const double owed = static_cast<double>(target) - static_cast<double>(chip_.cycles());
    if (owed > maxLag) {
        startCycle_ -= owed - maxLag;
        target = targetCycle(now);
        fellBehind_ = true;
    }
    if (now - windowStart_ >= kSpeedWindow) {
        const double seconds = std::chrono::duration<double>(now - windowStart_).count();
        const double reached = static_cast<double>(chip_.cycles() - windowCycles_) / seconds / Chip::kEClockHz;
        if (flatOut_ != fellBehind_ || std::abs(reached - speedUpReached_) > 0.05 * speedUpReached_)
            changed();
        speedUpReached_ = reached;
        flatOut_ = fellBehind_;
        fellBehind_ = false;
        windowStart_ = now;
        windowCycles_ = chip_.cycles();
    }
}

// Takes the host's characters one at a time, each when the line is free
// for it: what the host wrote waits in the pseudo-terminal meanwhile, and
// the speed in force when a character is taken is the one it was sent at.
void Emulator::feedLine(std::uint64_t target)
{
    while (hostPresent_ && chip_.lineFreeAt() <= target) {
        if (chip_.lineFreeAt() > chip_.cycles())
            chip_.runUntil(chip_.lineFreeAt());
        std::uint8_t byte = 0;
        const ssize_t n = ::read(master_.get(), &byte, 1);
        if (n == 1) {
            chip_.lineInput(byte, lineSpeed(master_.get()));
            changed();
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EIO) {
            // No host has the line open (or it just closed it).
            hostPresent_ = false;
            noHostSince_ = Clock::now();
            pendingOut_.clear();
        }
        return;
    }
}

// A break is the line held low for as long as the chip sends break frames.
// A host's receiver reads it as one character, $00 with a framing error,
// once it has been low for a frame at the host's speed; nothing more while
// it stays low (no falling edge). A break too short for that frame reads as
// whatever its low bits make. Only a host that has the line open when the
// chip is reset sees it (one that opens the port during the break sees a
// low line without an edge): never the power-up break of start(), since
// nobody can have opened the new pseudo-terminal yet, and the one after a
// reset() when a host has the line open then.
void Emulator::passBreak(const Sci::Transmitted &frame, std::uint32_t hostBaud)
{
    if (frame.kind == Sci::Kind::Break)
        breakCycles_ += static_cast<std::uint64_t>(10.0 * Chip::kEClockHz / frame.baud);
    if (breakSeen_ || hostBaud == 0) {
        if (frame.kind == Sci::Kind::BreakEnd)
            breakCycles_ = 0;
        return;
    }
    const double lowBits = static_cast<double>(breakCycles_) * hostBaud / Chip::kEClockHz;
    if (frame.kind == Sci::Kind::BreakEnd || lowBits >= 10.0) {
        const SampledCharacter seen = sampleLowPulse(lowBits);
        if (seen.received) {
            pendingOut_ += static_cast<char>(seen.value);
            ++breaks_;
        }
        breakSeen_ = true;
    }
    if (frame.kind == Sci::Kind::BreakEnd)
        breakCycles_ = 0;
}

void Emulator::sendToHost()
{
    const std::deque<Sci::Transmitted> sent = chip_.takeTransmitted();
    if (!sent.empty())
        changed();
    const std::uint32_t hostBaud = hostPresent_ ? lineSpeed(master_.get()) : 0;
    for (const Sci::Transmitted &character : sent) {
        if (character.kind != Sci::Kind::Data) {
            passBreak(character, hostBaud);
            continue;
        }
        if (!hostPresent_)
            continue;
        const SampledCharacter seen = sampleCharacter(character.value, character.baud, hostBaud);
        if (seen.received)
            pendingOut_ += static_cast<char>(seen.value);
    }
    if (!hostPresent_) {
        pendingOut_.clear();
        return;
    }
    while (!pendingOut_.empty()) {
        const ssize_t n = ::write(master_.get(), pendingOut_.data(), pendingOut_.size());
        if (n > 0) {
            answers_ += static_cast<std::size_t>(n);
            pendingOut_.erase(0, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            pendingOut_.clear();  // the host went away: what it did not read is lost
        return;
    }
}

void Emulator::run()
{
    std::unique_lock lock(mutex_);
    Clock::time_point lastEvent {};
    unsigned long long reportedGeneration = generation_;
    bool wasInBootRom = chip_.inBootRom();
    CpuState lastState = chip_.cpu().state();
    std::uint64_t lastWrites = chip_.writeCount();
    std::uint64_t lastTraps = chip_.cpu().illegalOpcodeTraps();
    while (!stopping_) {
        const Clock::time_point now = Clock::now();
        if (!hostPresent_ && now - noHostSince_ >= kNoHostRetry)
            hostPresent_ = true;  // look again
        std::uint64_t target = targetCycle(now);
        keepPace(now, target);
        // However far behind, no more than kMaxRun cycles before the next
        // look at the line and the stop flag.
        const std::uint64_t runTo = std::min(target, chip_.cycles() + kMaxRun);
        feedLine(runTo);
        chip_.runUntil(std::max(runTo, chip_.cycles()));
        sendToHost();

        bool notify = false;
        if (chip_.inBootRom() != wasInBootRom) {
            wasInBootRom = chip_.inBootRom();
            changed();
            notify = true;
        }
        if (chip_.cpu().state() != lastState || chip_.writeCount() != lastWrites
            || chip_.cpu().illegalOpcodeTraps() != lastTraps) {
            lastState = chip_.cpu().state();
            lastWrites = chip_.writeCount();
            lastTraps = chip_.cpu().illegalOpcodeTraps();
            changed();
        }
        if (generation_ != reportedGeneration && now - lastEvent >= kEventInterval)
            notify = true;
        const std::function<void()> handler = notify ? handler_ : nullptr;
        if (notify) {
            reportedGeneration = generation_;
            lastEvent = now;
        }

        // Sleep until the next slice, or earlier when the line becomes free
        // or the host sends while it is; not at all while the chip is behind.
        Clock::time_point wakeAt = now + kSlice;
        const bool lineFree = chip_.lineFreeAt() <= chip_.cycles();
        if (!lineFree)
            wakeAt = std::min(wakeAt, timeOfCycle(chip_.lineFreeAt()));
        if (chip_.cycles() < target)
            wakeAt = now;
        const bool watchLine = hostPresent_ && (lineFree || !pendingOut_.empty());
        const auto events = static_cast<short>((lineFree ? POLLIN : 0) | (pendingOut_.empty() ? 0 : POLLOUT));
        const int masterFd = watchLine ? master_.get() : -1;
        lock.unlock();

        if (handler)
            handler();
        thread_.wait(masterFd, events, wakeAt - Clock::now());
        lock.lock();
    }
}

}  // namespace hc11sim
