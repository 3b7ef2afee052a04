// Characters waiting to be sent to the host, each with the earliest time it
// may leave (pacing of a real line, Options::paceBaud).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace hc11sim {

class Outbox {
public:
    using Clock = std::chrono::steady_clock;

    // paceBaud 0: every character may leave at once.
    explicit Outbox(int paceBaud);

    // Queues the answer to a byte that arrived at `arrival`. Paced, its first
    // character leaves no earlier than 20 bit-times after the arrival, and
    // every character at least 10 bit-times after the one before it.
    void push(const std::vector<std::uint8_t> &answer, Clock::time_point arrival);

    bool empty() const { return queue_.empty(); }
    // When the first waiting character may leave.
    std::optional<Clock::time_point> nextDue() const;
    // The first characters that may leave at `now`, in order, at most
    // `limit` of them (a line takes a few kilobytes at a time; copying the
    // whole backlog for each write would make a long one quadratic).
    std::vector<std::uint8_t> ready(Clock::time_point now, std::size_t limit = 4096) const;
    // Removes the first n characters (they were sent).
    void consume(std::size_t n);
    void clear();

private:
    Clock::duration bitTimes(int bits) const;

    struct Item {
        Clock::time_point due;
        std::uint8_t byte;
    };
    const int paceBaud_;
    std::deque<Item> queue_;
    std::optional<Clock::time_point> lastDue_;
};

}  // namespace hc11sim
