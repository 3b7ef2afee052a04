// What a receiver makes of a character sent at another speed: both ends
// frame 8 data bits, no parity, one stop bit; the receiver samples each bit
// in its middle, timed from the falling edge of the start bit.
#pragma once

#include <cstdint>

namespace hc11sim {

struct SampledCharacter {
    bool received = false;      // false: the start bit was gone when checked (noise)
    std::uint8_t value = 0;
    bool framingError = false;  // the stop bit was read as 0
};

// `byte` sent at `senderBaud`, read by a receiver set to `receiverBaud`.
// Equal speeds (within a UART's tolerance) give the byte itself.
SampledCharacter sampleCharacter(std::uint8_t byte, double senderBaud, double receiverBaud);

// What a receiver makes of the line held low for `lowBits` of its own
// bit-times and high after it (a break, or the end of one): at least a
// frame (10 bit-times) reads as $00 with a framing error.
SampledCharacter sampleLowPulse(double lowBits);

}  // namespace hc11sim
