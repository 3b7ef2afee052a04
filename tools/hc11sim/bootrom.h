// The bootstrap ROM's download, modelled on its documented behaviour (no
// ROM code is executed). The source is the MC68HC711E9 boot ROM as
// Motorola's application note AN1060 ("M68HC11 Bootstrap Mode") describes
// it: "Main Bootloader Program" with Figure 3, "Automatic Selection of
// Baud Rate" with Figure 2, and Table 3 in "Boot ROM Variations".
//
//  - Start-up: SPCR's DWOM set (port D wired-OR), BAUD = $A2 (7812 baud
//    at E = 2 MHz), SCCR2 = TE|RE (the transmitter's idle preamble goes
//    out), TOC1 = 539, the intercharacter delay in 19-cycle loops. Then a
//    break is sent and held until RxD goes low, i.e. until the start bit
//    of the host's first character.
//  - The first character: $00 (what a break reads as) jumps to the start
//    of the EEPROM. $FF keeps 7812 baud. Anything else is taken as a $FF
//    sent at 1200 baud (a 7812-baud receiver reads it as $C0 or $E0):
//    BAUD gets $33 set ($B3, 1200 baud) and TOC1 the delay for 1200 baud.
//    The first character is never stored nor echoed.
//  - Every following character is stored in RAM from $0000 and echoed,
//    until RAM is full or the line has been idle for TOC1 x 19 E cycles
//    after the last one; then the program is started at $0000.
//
// F1: Table 3 lists more sync characters for the MC68HC11F1: $F0 for 9600
// baud and $FD for 5208 or 3906 baud. The documents found give the rates
// and delays but not how the F1's ROM tells them apart; the model takes a
// first character that is exactly what a 7812-baud receiver reads from one
// of those sync characters sent at its rate (see kF1Speeds in bootrom.cpp)
// as a choice of that rate, and anything else, as the E9 does, as 1200.
// Table 3's delays for those rates (4.9, 17.3 and 13 character times) are
// the E9's two delay constants (539 and 3504 loops) at those rates.
//
// Where the E9 mask ROM may differ from the 711E9 listing: the listing
// also sets X and Y for the EPROM programming utility before the jump to
// $0000; the E9 has no EPROM and no document found says what its ROM
// leaves there, so X and Y are left as they were (not modelled).
#pragma once

#include "tools/hc11sim/sci.h"
#include "tools/hc11sim/timer.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

namespace hc11sim {

class BootRom {
public:
    // BAUD at start-up: SCP = 4, SCR = 4, TCLR set: 7812 baud at E = 2 MHz.
    static constexpr std::uint8_t kBaud = 0xA2;
    // The bits set to switch to 1200 baud (SCP = 13, SCR = 8).
    static constexpr std::uint8_t kBaud1200Bits = 0x33;
    // SPCR's DWOM bit, which the ROM sets.
    static constexpr std::uint8_t kDwom = 0x20;
    // The intercharacter delay in 19-cycle loops: four character times at
    // 7812 baud (AN1060: 539 x 19 = 10,241 E cycles), and at 1200 baud
    // (66,560 E cycles, rounded up to whole loops as 539 is).
    static constexpr std::uint16_t kDelay7812 = 539, kDelay1200 = 3504;
    static constexpr std::uint64_t kLoopCycles = 19;

    // An F1 sync character: sent at `hostBaud`, it selects `baudRegister`.
    struct Speed {
        std::uint8_t sync;
        double hostBaud;
        std::uint8_t baudRegister;
        std::uint16_t delay;
    };

    BootRom(std::size_t ramSize, std::uint16_t eepromStart, bool f1Speeds);

    // Power-up: sets up the SCI and TOC1, starts the break, waits for the
    // first character.
    void reset(Sci &sci, Timer &timer, std::uint64_t now);

    // RxD goes low at `cycle` (a start bit from the host): the ROM ends the
    // break then.
    void rxLow(std::uint64_t cycle);

    // The ROM's loop at `now`: takes a character from the SCI if one came,
    // stores it with `store(offset, value)` and echoes it. Returns where to
    // jump once the download is over.
    std::optional<std::uint16_t> run(Sci &sci, Timer &timer, std::uint64_t now,
                                     const std::function<void(std::size_t, std::uint8_t)> &store);

    std::size_t loaded() const { return loaded_; }

private:
    enum class State { Break, WaitFirst, Loading, Done };

    void chooseSpeed(Sci &sci, Timer &timer, std::uint8_t first, std::uint64_t now);

    const std::size_t ramSize_;
    const std::uint16_t eepromStart_;
    const bool f1Speeds_;
    State state_ = State::Break;
    std::optional<std::uint64_t> rxLowAt_;
    std::uint16_t delay_ = kDelay7812;
    std::size_t loaded_ = 0;
    std::uint64_t lastCharacter_ = 0;
    std::deque<std::uint8_t> echoes_;
};

}  // namespace hc11sim
