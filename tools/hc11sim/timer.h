// The 68HC11 main timer: the free-running counter TCNT, the five output
// compares (TOC1-TOC5 with their flags in TFLG1), the overflow flag and
// the real-time interrupt (TFLG2), as delay loops and interrupt-driven
// programs use them. Input captures and pin actions are not modelled.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace hc11sim {

class Timer {
public:
    // Register offsets in the register block.
    enum Register : std::uint8_t {
        TcntHigh = 0x0E, TcntLow = 0x0F,
        Toc1 = 0x16,  // TOC1..TOC5: $16-$1F, two bytes each
        Tmsk1 = 0x22, Tflg1 = 0x23, Tmsk2 = 0x24, Tflg2 = 0x25, Pactl = 0x26,
    };

    static bool handles(std::uint8_t offset);
    std::uint8_t read(std::uint8_t offset) const;
    void write(std::uint8_t offset, std::uint8_t value);

    // `cycles` E-clock cycles pass.
    void advance(std::uint64_t cycles);
    // How many E cycles may pass before a flag can be set (a compare
    // match, the overflow, the real-time interrupt): until then the owner
    // may skip advance() and call it once with the sum.
    std::uint64_t cyclesToNextEvent() const;

    // The vector of the highest-priority timer interrupt that is enabled
    // and pending, if any.
    std::optional<std::uint16_t> pendingInterrupt() const;

private:
    std::uint16_t tcnt_ = 0;
    unsigned prescaleRemainder_ = 0;
    std::uint64_t rtiCycles_ = 0;
    std::array<std::uint16_t, 5> compare_ {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    std::uint8_t tmsk1_ = 0, tflg1_ = 0, tmsk2_ = 0, tflg2_ = 0, pactl_ = 0;
};

}  // namespace hc11sim
