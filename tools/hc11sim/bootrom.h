// The bootstrap ROM's download, modelled on its documented behaviour (no
// ROM code is executed): it sets the SCI to 1200 baud (E clock 2 MHz) and
// waits for the first character. $FF starts a download: every following
// character is stored in RAM from $0000 and echoed, until RAM is full or
// the line has been idle for four character times after the last one (the
// $FF included); then the program is started at $0000. A first character
// $00 (what a break reads as) makes it jump to the start of the EEPROM.
// Any other first character is ignored.
#pragma once

#include "tools/hc11sim/sci.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

namespace hc11sim {

class BootRom {
public:
    // BAUD value the ROM sets: SCP = 13, SCR = 8: 1200 baud at E = 2 MHz.
    static constexpr std::uint8_t kBaud = 0x33;

    BootRom(std::size_t ramSize, std::uint16_t eepromStart);

    // Power-up: sets up the SCI and waits for the first character.
    void reset(Sci &sci, std::uint64_t now);

    // The ROM's loop at `now`: takes a character from the SCI if one came,
    // stores it with `store(offset, value)` and echoes it. Returns where to
    // jump once the download is over.
    std::optional<std::uint16_t> run(Sci &sci, std::uint64_t now,
                                     const std::function<void(std::size_t, std::uint8_t)> &store);

    std::size_t loaded() const { return loaded_; }

private:
    enum class State { WaitFirst, Loading, Done };

    const std::size_t ramSize_;
    const std::uint16_t eepromStart_;
    State state_ = State::WaitFirst;
    std::size_t loaded_ = 0;
    std::uint64_t lastCharacter_ = 0;
    std::deque<std::uint8_t> echoes_;
};

}  // namespace hc11sim
