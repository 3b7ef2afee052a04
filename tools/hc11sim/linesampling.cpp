#include "tools/hc11sim/linesampling.h"

#include <cmath>

namespace hc11sim {

namespace {

// The line level `t` sender bit-times after the start bit's falling edge:
// the start bit (0), the data bits from bit 0, then the stop bit and an idle
// line (1).
int level(std::uint8_t byte, double t)
{
    const auto bitIndex = static_cast<long>(std::floor(t));
    if (bitIndex < 0)
        return 1;
    if (bitIndex == 0)
        return 0;
    if (bitIndex <= 8)
        return (byte >> (bitIndex - 1)) & 1;
    return 1;
}

}  // namespace

SampledCharacter sampleCharacter(std::uint8_t byte, double senderBaud, double receiverBaud)
{
    SampledCharacter result;
    if (senderBaud <= 0 || receiverBaud <= 0)
        return result;
    // A receiver bit-time in sender bit-times.
    const double scale = senderBaud / receiverBaud;
    const auto sample = [&](int receiverBit) { return level(byte, (receiverBit + 0.5) * scale); };
    if (sample(0) != 0)
        return result;  // a start bit too short to be one
    result.received = true;
    for (int bit = 0; bit < 8; ++bit)
        result.value = static_cast<std::uint8_t>(result.value | sample(1 + bit) << bit);
    result.framingError = sample(9) == 0;
    return result;
}

SampledCharacter sampleLowPulse(double lowBits)
{
    SampledCharacter result;
    const auto sample = [&](int bit) { return bit + 0.5 < lowBits ? 0 : 1; };
    if (sample(0) != 0)
        return result;
    result.received = true;
    for (int bit = 0; bit < 8; ++bit)
        result.value = static_cast<std::uint8_t>(result.value | sample(1 + bit) << bit);
    result.framingError = sample(9) == 0;
    return result;
}

}  // namespace hc11sim
