#include "tools/hc11sim/bootrom.h"

namespace hc11sim {

namespace {

constexpr int kIdleCharacters = 4;

}  // namespace

BootRom::BootRom(std::size_t ramSize, std::uint16_t eepromStart)
    : ramSize_(ramSize), eepromStart_(eepromStart)
{
}

void BootRom::reset(Sci &sci, std::uint64_t now)
{
    sci.write(Sci::Baud, kBaud, now);
    sci.write(Sci::Sccr2, Sci::TE | Sci::RE, now);
    state_ = State::WaitFirst;
    loaded_ = 0;
    lastCharacter_ = now;
    echoes_.clear();
}

std::optional<std::uint16_t> BootRom::run(Sci &sci, std::uint64_t now,
                                          const std::function<void(std::size_t, std::uint8_t)> &store)
{
    if (state_ == State::Done)
        return std::nullopt;
    if (!echoes_.empty() && sci.transmitterEmpty()) {
        sci.read(Sci::Scsr);
        sci.write(Sci::Scdr, echoes_.front(), now);
        echoes_.pop_front();
    }
    if (sci.receiverFull()) {
        sci.read(Sci::Scsr);
        const std::uint8_t value = sci.read(Sci::Scdr);
        lastCharacter_ = now;
        if (state_ == State::WaitFirst) {
            if (value == 0xFF) {
                state_ = State::Loading;
            } else if (value == 0x00) {
                state_ = State::Done;
                return eepromStart_;
            }
            return std::nullopt;
        }
        store(loaded_++, value);
        echoes_.push_back(value);
        if (sci.transmitterEmpty()) {
            sci.write(Sci::Scdr, echoes_.front(), now);
            echoes_.pop_front();
        }
        if (loaded_ == ramSize_) {
            // The ROM echoes the last character before it jumps.
            if (!echoes_.empty())
                sci.write(Sci::Scdr, echoes_.back(), now);
            echoes_.clear();
            state_ = State::Done;
            return 0x0000;
        }
        return std::nullopt;
    }
    if (state_ == State::Loading && now - lastCharacter_ >= kIdleCharacters * sci.characterCycles()) {
        state_ = State::Done;
        return 0x0000;
    }
    return std::nullopt;
}

}  // namespace hc11sim
