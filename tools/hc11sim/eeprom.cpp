#include "tools/hc11sim/eeprom.h"

namespace hc11sim {

namespace {

constexpr std::size_t kRowSize = 16;

}  // namespace

Eeprom::Eeprom(std::uint16_t start, std::size_t size, std::uint64_t programCycles)
    : start_(start), programCycles_(programCycles), cells_(size, 0xFF)
{
}

bool Eeprom::contains(std::uint16_t address) const
{
    return address >= start_ && static_cast<std::size_t>(address - start_) < cells_.size();
}

std::uint8_t Eeprom::read(std::uint16_t address) const
{
    return cells_[address - start_];
}

void Eeprom::write(std::uint16_t address, std::uint8_t value)
{
    if (!(pprog_ & EELAT) || (pprog_ & EEPGM))
        return;
    latchedAddress_ = address;
    latchedData_ = value;
}

// BPRT0-3 protect the blocks at offsets $000-$01F, $020-$05F, $060-$0DF
// and $0E0 to the end.
bool Eeprom::isProtected(std::size_t offset) const
{
    const int block = offset < 0x20 ? 0 : offset < 0x60 ? 1 : offset < 0xE0 ? 2 : 3;
    return (bprot_ >> block) & 1;
}

void Eeprom::set(std::size_t offset, std::uint8_t value)
{
    if (isProtected(offset))
        return;
    cells_[offset] = value;
    if (changed_)
        changed_(static_cast<std::uint16_t>(start_ + offset));
}

void Eeprom::writePprog(std::uint8_t value, std::uint64_t now)
{
    value &= 0x1F;  // ODD and EVEN are factory test bits
    if (pprog_ & EEPGM) {
        if (value & EEPGM)
            return;  // nothing else changes while the voltage is on
        finish(now);
        pprog_ = value;
        if (!(pprog_ & EELAT))
            latchedAddress_.reset();
        return;
    }
    // EEPGM is taken only when EELAT was already set.
    if ((value & EEPGM) && !((pprog_ & EELAT) && (value & EELAT)))
        value &= static_cast<std::uint8_t>(~EEPGM);
    pprog_ = value;
    if (!(pprog_ & EELAT))
        latchedAddress_.reset();
    if (pprog_ & EEPGM)
        programStart_ = now;
}

void Eeprom::finish(std::uint64_t now)
{
    if (!latchedAddress_)
        return;
    if (now - programStart_ < programCycles_) {
        ++shortOperations_;
        return;
    }
    ++completedOperations_;
    const std::size_t offset = *latchedAddress_ - start_;
    if (!(pprog_ & ERASE)) {
        set(offset, cells_[offset] & latchedData_);
    } else if (pprog_ & BYTE) {
        set(offset, 0xFF);
    } else if (pprog_ & ROW) {
        const std::size_t row = offset / kRowSize * kRowSize;
        for (std::size_t i = row; i < row + kRowSize && i < cells_.size(); ++i)
            set(i, 0xFF);
    } else {
        for (std::size_t i = 0; i < cells_.size(); ++i)
            set(i, 0xFF);
    }
}

}  // namespace hc11sim
