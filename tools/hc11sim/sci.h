// The serial communications interface (SCI) of the 68HC11: the BAUD, SCCR1,
// SCCR2, SCSR and SCDR registers, a transmitter that takes a character's
// time on the line at the set speed, and a receiver with its status flags.
// Time is counted in E-clock cycles.
#pragma once

#include "tools/hc11sim/linesampling.h"

#include <cstdint>
#include <deque>
#include <optional>

namespace hc11sim {

class Sci {
public:
    // Register offsets in the register block.
    enum Register : std::uint8_t { Baud = 0x2B, Sccr1 = 0x2C, Sccr2 = 0x2D, Scsr = 0x2E, Scdr = 0x2F };
    // SCSR bits.
    static constexpr std::uint8_t TDRE = 0x80, TC = 0x40, RDRF = 0x20, IDLE = 0x10, OR = 0x08,
                                  NF = 0x04, FE = 0x02;
    // SCCR2 bits.
    static constexpr std::uint8_t TIE = 0x80, TCIE = 0x40, RIE = 0x20, ILIE = 0x10, TE = 0x08,
                                  RE = 0x04, SBK = 0x01;

    // What the transmitter put on the line: a character, a break frame
    // (ten bit-times low; SBK sends them back to back while it is set), or
    // the end of a break (the line back high).
    enum class Kind { Data, Break, BreakEnd };
    struct Transmitted {
        Kind kind = Kind::Data;
        std::uint8_t value = 0;
        double baud = 0;          // the speed it went out at
        std::uint64_t cycle = 0;  // when its stop bit ended
    };

    explicit Sci(double eClockHz);

    std::uint8_t read(Register reg);
    void write(Register reg, std::uint8_t value, std::uint64_t now);
    // Without the side effects of a read (status flags stay as they are).
    std::uint8_t peek(Register reg) const;

    double baud() const;
    std::uint64_t bitCycles() const;
    std::uint64_t characterCycles() const;  // start, data, stop bits

    // A character from the line, its stop bit just ended.
    void receive(const SampledCharacter &character);
    // The transmitter up to `now`: characters whose time on the line is
    // over are handed out by takeTransmitted().
    void advance(std::uint64_t now)
    {
        if (shiftEnd_ && *shiftEnd_ <= now)
            finishFrames(now);
    }
    std::deque<Transmitted> takeTransmitted();
    // When the character being sent will be out, if one is.
    std::optional<std::uint64_t> nextEvent() const;

    bool interruptPending() const;
    bool transmitterEmpty() const { return (status_ & TDRE) != 0; }
    bool receiverFull() const { return (status_ & RDRF) != 0; }

    std::uint64_t framingErrors() const { return framingErrors_; }
    std::uint64_t overruns() const { return overruns_; }

private:
    void startShifting(std::uint64_t at);
    void finishFrames(std::uint64_t now);
    // After the shifter's frame ending at `end`: the next one, if any.
    void shiftNext(std::uint64_t end);

    double eClockHz_;
    std::uint8_t baud_ = 0, sccr1_ = 0, sccr2_ = 0;
    std::uint8_t status_ = TDRE | TC;
    std::uint8_t received_ = 0;
    // Reading SCSR with a receive flag set arms the clearing of the flags by
    // the next read of SCDR (the chip's two-step clearing sequence).
    bool receiveClearArmed_ = false;

    std::uint8_t transmitData_ = 0;                // TDR, valid while TDRE is clear
    std::optional<std::uint64_t> shiftEnd_;        // the shifter is busy until then
    std::optional<std::uint8_t> shifting_;         // what it sends (none: the idle preamble or a break)
    bool shiftingBreak_ = false;
    double shiftBaud_ = 0;
    std::deque<Transmitted> out_;

    std::uint64_t framingErrors_ = 0;
    std::uint64_t overruns_ = 0;
};

}  // namespace hc11sim
