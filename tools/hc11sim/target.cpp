#include "tools/hc11sim/target.h"

#include "tools/hc11sim/linespeed.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace hc11sim {

namespace {

using Clock = Protocol::Clock;

// While no host has the line open, reading the master gives EIO and polling
// it reports POLLHUP at once: look again after this long instead.
constexpr auto kNoHostRetry = std::chrono::milliseconds(10);
// A sleeping thread wakes a little after its timer (tens to hundreds of
// microseconds on a virtual machine), which would stretch every paced
// character. The loop stops sleeping this close to a paced answer and looks
// at the clock until it falls due.
constexpr auto kPaceSpinWindow = std::chrono::microseconds(400);

void setError(std::string *error, const std::string &text)
{
    if (error)
        *error = text;
}

}  // namespace

Target::Target(Options options)
    : options_(std::move(options)), protocol_(options_), outbox_(options_.paceBaud)
{
}

Target::~Target()
{
    stop();
}

void Target::setEventHandler(std::function<void(Event)> handler)
{
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

bool Target::start(std::string *error)
{
    std::lock_guard lock(mutex_);
    if (running_) {
        setError(error, "the target is already running");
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
    protocol_.reset();
    outbox_.clear();
    answersSent_ = 0;
    lastArrival_ = {};
    hostPresent_ = true;
    outputBlocked_ = false;
    hungUp_ = false;
    stopping_ = false;
    running_ = true;
    changed();
    thread_.start([this] { run(); });
    return true;
}

void Target::stop()
{
    {
        std::lock_guard lock(mutex_);
        if (!running_)
            return;
        stopping_ = true;
        changed();  // releases a reconnect() waiting for the thread
    }
    thread_.wake();
    thread_.join();

    std::lock_guard lock(mutex_);
    if (!options_.linkPath.empty())
        removeLink(options_.linkPath, slavePath_);
    master_.reset();
    pending_.reset();
    outbox_.clear();
    running_ = false;
    changed();
}

bool Target::reconnect(std::string *error)
{
    std::string oldPath;
    {
        std::lock_guard lock(mutex_);
        if (!running_ || stopping_) {
            setError(error, "the target is not running");
            return false;
        }
        oldPath = slavePath_;
    }
    std::optional<Pty> pty = openPty(error, oldPath);
    if (!pty)
        return false;
    const std::string newPath = pty->slavePath;

    std::unique_lock lock(mutex_);
    if (!running_ || stopping_) {
        setError(error, "the target was stopped");
        return false;
    }
    // The thread swaps the pseudo-terminals between two reads, so no byte
    // of the old line lands in the fresh session.
    pending_ = std::move(pty);
    thread_.wake();
    changed_.wait(lock, [this] { return !pending_ || stopping_; });
    if (pending_) {
        pending_.reset();
        setError(error, "the target was stopped");
        return false;
    }
    if (!options_.linkPath.empty() && !placeLink(options_.linkPath, newPath, error))
        return false;
    return true;
}

std::string Target::devicePath() const
{
    std::lock_guard lock(mutex_);
    return options_.linkPath.empty() ? slavePath_ : options_.linkPath;
}

std::string Target::slavePath() const
{
    std::lock_guard lock(mutex_);
    return slavePath_;
}

std::vector<ReceivedByte> Target::received() const
{
    std::lock_guard lock(mutex_);
    return protocol_.received();
}

std::vector<std::uint8_t> Target::bootImage() const
{
    std::lock_guard lock(mutex_);
    return protocol_.bootImage();
}

std::vector<std::uint32_t> Target::bootSpeeds() const
{
    std::lock_guard lock(mutex_);
    return protocol_.bootSpeeds();
}

std::vector<std::uint8_t> Target::memory() const
{
    std::lock_guard lock(mutex_);
    return protocol_.memory();
}

std::size_t Target::answersSent() const
{
    std::lock_guard lock(mutex_);
    return answersSent_;
}

std::chrono::steady_clock::time_point Target::lastArrival() const
{
    std::lock_guard lock(mutex_);
    return lastArrival_;
}

std::vector<std::string> Target::commands() const
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> letters;
    for (const Command &command : protocol_.commands())
        letters.emplace_back(1, command.letter);
    return letters;
}

std::vector<Command> Target::commandLog() const
{
    std::lock_guard lock(mutex_);
    return protocol_.commands();
}

Phase Target::phase() const
{
    std::lock_guard lock(mutex_);
    return protocol_.phase();
}

bool Target::hungUp() const
{
    std::lock_guard lock(mutex_);
    return hungUp_;
}

std::size_t Target::hangUps() const
{
    std::lock_guard lock(mutex_);
    return hangUps_;
}

bool Target::waitFor(const std::function<bool()> &cond, int timeoutMs) const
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

void Target::changed()
{
    ++generation_;
    changed_.notify_all();
}

void Target::run()
{
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        std::vector<Event> events;
        adoptPending();
        if (master_.valid()) {
            // Bytes first: the wait ended early if they came before a gap
            // ended, so they belong to the stream or command under way.
            readFromHost(events);
            const Phase before = protocol_.phase();
            if (master_.valid()) {
                if (const std::optional<Event> event = protocol_.idle(Clock::now()))
                    events.push_back(*event);
            }
            if (protocol_.phase() != before)
                changed();
            writeToHost(Clock::now());
        }

        const int masterFd = master_.valid() && hostPresent_ ? master_.get() : -1;
        const auto masterEvents = static_cast<short>(POLLIN | (outputBlocked_ ? POLLOUT : 0));
        const std::optional<Clock::duration> timeout = pollTimeout(Clock::now());
        const std::function<void(Event)> handler = handler_;
        lock.unlock();

        if (handler)
            for (const Event event : events)
                handler(event);
        thread_.wait(masterFd, masterEvents, timeout);

        lock.lock();
    }
}

std::optional<Protocol::Clock::duration> Target::pollTimeout(Clock::time_point now) const
{
    std::optional<Clock::time_point> due;
    bool pacedAnswer = false; // whether `due` is when a paced answer leaves
    const auto consider = [&](std::optional<Clock::time_point> t, bool answer) {
        if (t && (!due || *t < *due)) {
            due = t;
            pacedAnswer = answer && options_.paceBaud > 0;
        }
    };
    if (master_.valid()) {
        consider(protocol_.deadline(), false);
        if (!hostPresent_)
            consider(now + kNoHostRetry, false);
        else if (!outputBlocked_)
            consider(outbox_.nextDue(), true);
    }
    if (!due)
        return std::nullopt;
    const Clock::duration left = std::max(*due - now, Clock::duration::zero());
    if (!pacedAnswer)
        return left;
    return left < kPaceSpinWindow ? Clock::duration::zero() : left - kPaceSpinWindow;
}

void Target::adoptPending()
{
    if (!pending_)
        return;
    master_ = std::move(pending_->master);  // closes the old line, if any
    slavePath_ = pending_->slavePath;
    pending_.reset();
    protocol_.reset();
    outbox_.clear();
    answersSent_ = 0;
    lastArrival_ = {};
    hostPresent_ = true;
    outputBlocked_ = false;
    hungUp_ = false;
    changed();
}

void Target::readFromHost(std::vector<Event> &events)
{
    // Bounded, so a flooding host cannot keep the lock forever.
    for (int round = 0; round < 16; ++round) {
        std::uint8_t buffer[256];
        const ssize_t n = ::read(master_.get(), buffer, sizeof buffer);
        if (n > 0) {
            hostPresent_ = true;
            const auto arrival = Clock::now();
            lastArrival_ = arrival;
            const std::uint32_t baud = lineSpeed(master_.get());
            for (ssize_t i = 0; i < n; ++i) {
                const Protocol::Reaction reaction = protocol_.receive(buffer[i], baud, arrival);
                if (reaction.hangUp) {
                    hangUp(events);
                    return;
                }
                outbox_.push(reaction.answer, arrival);
            }
            changed();
            // Answer what came so far before reading on, unless the host is
            // not taking answers: then the line's readiness says when.
            if (!outputBlocked_)
                writeToHost(Clock::now());
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!hostPresent_) {
                hostPresent_ = true;
                changed();
            }
            return;
        }
        // EIO (or end of file): no host has the line open. Answers written
        // now would wait in the line for the next host: drop them.
        if (hostPresent_) {
            hostPresent_ = false;
            outbox_.clear();
            outputBlocked_ = false;
            changed();
        }
        return;
    }
}

void Target::writeToHost(Clock::time_point now)
{
    if (!master_.valid())
        return;
    if (!hostPresent_) {
        outbox_.clear();
        return;
    }
    const std::vector<std::uint8_t> bytes = outbox_.ready(now);
    if (bytes.empty()) {
        outputBlocked_ = false;
        return;
    }
    const ssize_t n = ::write(master_.get(), bytes.data(), bytes.size());
    if (n > 0) {
        outbox_.consume(static_cast<std::size_t>(n));
        answersSent_ += static_cast<std::size_t>(n);
        outputBlocked_ = static_cast<std::size_t>(n) < bytes.size();
        changed();
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        outputBlocked_ = true;
    } else {
        outbox_.clear();
        outputBlocked_ = false;
    }
}

void Target::hangUp(std::vector<Event> &events)
{
    // Answers to the bytes before go out first (pacing aside); what the host
    // has not read when the line drops is lost, as with a real unplug.
    if (hostPresent_) {
        const std::vector<std::uint8_t> bytes = outbox_.ready(Clock::time_point::max());
        if (!bytes.empty()) {
            const ssize_t n = ::write(master_.get(), bytes.data(), bytes.size());
            if (n > 0)
                answersSent_ += static_cast<std::size_t>(n);
        }
    }
    master_.reset();
    outbox_.clear();
    outputBlocked_ = false;
    hungUp_ = true;
    ++hangUps_;
    if (!options_.linkPath.empty())
        removeLink(options_.linkPath, slavePath_);
    changed();
    events.push_back(Event::HungUp);
}

}  // namespace hc11sim
