#include "tools/hc11sim/emulator.h"

#include "tools/hc11sim/linespeed.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace hc11sim {

namespace {

// The CPU runs in slices of at most this much real time; what it sends
// leaves at the end of its slice.
constexpr auto kSlice = std::chrono::microseconds(500);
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
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        setError(error, std::string("pipe: ") + std::strerror(errno));
        return false;
    }
    wakeRead_.reset(pipeFds[0]);
    wakeWrite_.reset(pipeFds[1]);
    std::optional<Pty> pty = openPty(error);
    if (!pty)
        return false;
    if (!options_.linkPath.empty() && !placeLink(options_.linkPath, pty->slavePath, error))
        return false;
    master_ = std::move(pty->master);
    slavePath_ = pty->slavePath;
    chip_.resetToBootstrap();
    start_ = Clock::now();
    startCycle_ = chip_.cycles();
    stopping_ = false;
    running_ = true;
    changed();
    thread_ = std::thread(&Emulator::run, this);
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
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeWrite_.get(), &byte, 1);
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
    s.inBootRom = chip_.inBootRom();
    s.state = chip_.cpu().state();
    s.pc = chip_.cpu().regs.pc;
    s.illegalOpcode = chip_.cpu().illegalOpcode();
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
    return startCycle_ + static_cast<std::uint64_t>(seconds * Chip::kEClockHz * options_.speedUp);
}

Emulator::Clock::time_point Emulator::timeOfCycle(std::uint64_t cycle) const
{
    const double seconds = static_cast<double>(cycle - startCycle_) / (Chip::kEClockHz * options_.speedUp);
    return start_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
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

void Emulator::sendToHost()
{
    const std::deque<Sci::Transmitted> sent = chip_.takeTransmitted();
    if (!sent.empty())
        changed();
    if (!hostPresent_)
        return;
    const std::uint32_t hostBaud = lineSpeed(master_.get());
    for (const Sci::Transmitted &character : sent) {
        const SampledCharacter seen = sampleCharacter(character.value, character.baud, hostBaud);
        if (seen.received)
            pendingOut_ += static_cast<char>(seen.value);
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
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    std::unique_lock lock(mutex_);
    Clock::time_point lastEvent {};
    unsigned long long reportedGeneration = generation_;
    bool wasInBootRom = chip_.inBootRom();
    CpuState lastState = chip_.cpu().state();
    std::uint64_t lastWrites = chip_.writeCount();
    while (!stopping_) {
        const Clock::time_point now = Clock::now();
        if (!hostPresent_ && now - noHostSince_ >= kNoHostRetry)
            hostPresent_ = true;  // look again
        const std::uint64_t target = targetCycle(now);
        feedLine(target);
        chip_.runUntil(std::max(target, chip_.cycles()));
        sendToHost();

        bool notify = false;
        if (chip_.inBootRom() != wasInBootRom) {
            wasInBootRom = chip_.inBootRom();
            changed();
            notify = true;
        }
        if (chip_.cpu().state() != lastState || chip_.writeCount() != lastWrites) {
            lastState = chip_.cpu().state();
            lastWrites = chip_.writeCount();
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
        // or the host sends while it is.
        Clock::time_point wakeAt = now + kSlice;
        const bool lineFree = chip_.lineFreeAt() <= chip_.cycles();
        if (!lineFree)
            wakeAt = std::min(wakeAt, timeOfCycle(chip_.lineFreeAt()));
        pollfd fds[2];
        nfds_t count = 0;
        fds[count++] = {wakeRead_.get(), POLLIN, 0};
        if (hostPresent_ && (lineFree || !pendingOut_.empty()))
            fds[count++] = {master_.get(),
                            static_cast<short>((lineFree ? POLLIN : 0) | (pendingOut_.empty() ? 0 : POLLOUT)), 0};
        lock.unlock();

        if (handler)
            handler();
        const auto wait = std::max(wakeAt - Clock::now(), Clock::duration::zero());
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
        timespec timeout {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
        ::ppoll(fds, count, &timeout, nullptr);
        char drain[64];
        while (::read(wakeRead_.get(), drain, sizeof drain) > 0) {
        }
        lock.lock();
    }
}

}  // namespace hc11sim
