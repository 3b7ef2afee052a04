#include "tools/hc11sim/timer.h"

#include <algorithm>

namespace hc11sim {

namespace {

// TMSK2 PR1:PR0 select the counter's prescaler.
constexpr unsigned kPrescalers[] = {1, 4, 8, 16};
// TFLG1/TMSK1: OC1F..OC5F are bits 7..3; TFLG2/TMSK2: TOF bit 7, RTIF bit 6.
constexpr std::uint8_t kTof = 0x80, kRtif = 0x40;
constexpr std::uint16_t kToc1Vector = 0xFFE8, kTofVector = 0xFFDE, kRtiVector = 0xFFF0;

}  // namespace

bool Timer::handles(std::uint8_t offset)
{
    return offset == TcntHigh || offset == TcntLow || (offset >= Toc1 && offset < Toc1 + 10)
        || (offset >= Tmsk1 && offset <= Pactl);
}

std::uint8_t Timer::read(std::uint8_t offset) const
{
    if (offset == TcntHigh)
        return static_cast<std::uint8_t>(tcnt_ >> 8);
    if (offset == TcntLow)
        return static_cast<std::uint8_t>(tcnt_);
    if (offset >= Toc1 && offset < Toc1 + 10) {
        const std::uint16_t value = compare_[(offset - Toc1) / 2];
        return static_cast<std::uint8_t>((offset - Toc1) % 2 ? value : value >> 8);
    }
    switch (offset) {
    case Tmsk1: return tmsk1_;
    case Tflg1: return tflg1_;
    case Tmsk2: return tmsk2_;
    case Tflg2: return tflg2_;
    case Pactl: return pactl_;
    default: return 0;
    }
}

void Timer::write(std::uint8_t offset, std::uint8_t value)
{
    if (offset >= Toc1 && offset < Toc1 + 10) {
        std::uint16_t &compare = compare_[(offset - Toc1) / 2];
        compare = (offset - Toc1) % 2 ? static_cast<std::uint16_t>((compare & 0xFF00) | value)
                                      : static_cast<std::uint16_t>((compare & 0x00FF) | value << 8);
        return;
    }
    switch (offset) {
    case Tmsk1: tmsk1_ = value; break;
    case Tflg1: tflg1_ &= static_cast<std::uint8_t>(~value); break;  // writing 1 clears a flag
    case Tmsk2: tmsk2_ = value; break;  // PR1:0 are writable at any time in the special modes
    case Tflg2: tflg2_ &= static_cast<std::uint8_t>(~value); break;
    case Pactl: pactl_ = value; break;
    default: break;  // TCNT cannot be written outside the test mode
    }
}

void Timer::advance(std::uint64_t cycles)
{
    // Real-time interrupt: every 2^13 E cycles times 2^RTR.
    const std::uint64_t rtiPeriod = (1ull << 13) << (pactl_ & 3);
    rtiCycles_ += cycles;
    if (rtiCycles_ >= rtiPeriod) {
        rtiCycles_ %= rtiPeriod;
        tflg2_ |= kRtif;
    }

    const unsigned prescale = kPrescalers[tmsk2_ & 3];
    const std::uint64_t total = prescaleRemainder_ + cycles;
    const std::uint64_t ticks = total / prescale;
    prescaleRemainder_ = static_cast<unsigned>(total % prescale);
    if (ticks == 0)
        return;
    const std::uint16_t before = tcnt_;
    for (std::size_t i = 0; i < compare_.size(); ++i) {
        // Compare i matches if TCNT passes through its value in this step.
        const auto distance = static_cast<std::uint16_t>(compare_[i] - before - 1);
        if (ticks > 0xFFFF || distance < ticks)
            tflg1_ |= static_cast<std::uint8_t>(0x80 >> i);
    }
    if (before + ticks > 0xFFFF)
        tflg2_ |= kTof;
    tcnt_ = static_cast<std::uint16_t>(before + ticks);
}

std::uint64_t Timer::cyclesToNextEvent() const
{
    const std::uint64_t rtiPeriod = (1ull << 13) << (pactl_ & 3);
    std::uint64_t ticks = 0x10000u - tcnt_;  // to the overflow
    for (const std::uint16_t compare : compare_)
        ticks = std::min<std::uint64_t>(ticks, static_cast<std::uint16_t>(compare - tcnt_ - 1) + 1u);
    const std::uint64_t counter = ticks * kPrescalers[tmsk2_ & 3] - prescaleRemainder_;
    return std::min(counter, rtiCycles_ >= rtiPeriod ? 0 : rtiPeriod - rtiCycles_);
}

std::optional<std::uint16_t> Timer::pendingInterrupt() const
{
    if (tflg2_ & tmsk2_ & kRtif)
        return kRtiVector;
    for (int i = 0; i < 5; ++i)
        if (tflg1_ & tmsk1_ & (0x80 >> i))
            return static_cast<std::uint16_t>(kToc1Vector - 2 * i);
    if (tflg2_ & tmsk2_ & kTof)
        return kTofVector;
    return std::nullopt;
}

}  // namespace hc11sim
