#include "tools/hc11sim/outbox.h"

#include <algorithm>

namespace hc11sim {

Outbox::Outbox(int paceBaud) : paceBaud_(std::max(paceBaud, 0)) {}

Outbox::Clock::duration Outbox::bitTimes(int bits) const
{
    if (paceBaud_ == 0)
        return Clock::duration::zero();
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::nanoseconds(1'000'000'000LL * bits / paceBaud_));
}

void Outbox::push(const std::vector<std::uint8_t> &answer, Clock::time_point arrival)
{
    // One character in, one out: 2 characters of 10 bits.
    Clock::time_point earliest = arrival + bitTimes(20);
    for (const std::uint8_t byte : answer) {
        Clock::time_point due = earliest;
        if (lastDue_)
            due = std::max(due, *lastDue_ + bitTimes(10));
        queue_.push_back({due, byte});
        lastDue_ = due;
        earliest = due;
    }
}

std::optional<Outbox::Clock::time_point> Outbox::nextDue() const
{
    if (queue_.empty())
        return std::nullopt;
    return queue_.front().due;
}

std::vector<std::uint8_t> Outbox::ready(Clock::time_point now, std::size_t limit) const
{
    std::vector<std::uint8_t> bytes;
    for (const Item &item : queue_) {
        if (item.due > now || bytes.size() == limit)
            break;
        bytes.push_back(item.byte);
    }
    return bytes;
}

void Outbox::consume(std::size_t n)
{
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(std::min(n, queue_.size())));
}

void Outbox::clear()
{
    queue_.clear();
    lastDue_.reset();
}

}  // namespace hc11sim
