// The on-chip EEPROM with its programming control register PPROG ($103B)
// and block protection BPROT ($1035).
//
// As on the chip: a write to the array only latches address and data while
// EELAT is set; EEPGM (which cannot be set by the same write that sets
// EELAT) starts the programming voltage, and clearing it ends the operation.
// The operation takes effect only if EEPGM stayed on for the programming
// time (10 ms at a 2 MHz E clock). Programming can only clear bits; byte,
// row (16 bytes) and bulk erase set bytes to $FF. While EELAT is set, reads
// of the array give the data it held before. Blocks protected in BPROT (all
// of them after reset) are neither programmed nor erased.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace hc11sim {

class Eeprom {
public:
    // PPROG bits.
    static constexpr std::uint8_t BYTE = 0x10, ROW = 0x08, ERASE = 0x04, EELAT = 0x02, EEPGM = 0x01;

    // `programCycles`: how long EEPGM must stay on (E-clock cycles).
    Eeprom(std::uint16_t start, std::size_t size, std::uint64_t programCycles);

    std::uint16_t start() const { return start_; }
    std::size_t size() const { return cells_.size(); }
    bool contains(std::uint16_t address) const;

    std::uint8_t read(std::uint16_t address) const;
    void write(std::uint16_t address, std::uint8_t value);
    // Sets a cell directly, as a programmer would have before.
    void load(std::uint16_t address, std::uint8_t value) { cells_[address - start_] = value; }

    std::uint8_t pprog() const { return pprog_; }
    void writePprog(std::uint8_t value, std::uint64_t now);
    std::uint8_t bprot() const { return bprot_; }
    void writeBprot(std::uint8_t value) { bprot_ = value; }

    // Called with every address whose contents an operation changed or set.
    void setChangeHandler(std::function<void(std::uint16_t)> handler) { changed_ = std::move(handler); }

    // Operations ended before the programming time was up (no effect).
    std::uint64_t shortOperations() const { return shortOperations_; }
    std::uint64_t completedOperations() const { return completedOperations_; }

private:
    bool isProtected(std::size_t offset) const;
    void finish(std::uint64_t now);
    void set(std::size_t offset, std::uint8_t value);

    const std::uint16_t start_;
    const std::uint64_t programCycles_;
    std::vector<std::uint8_t> cells_;
    std::uint8_t pprog_ = 0;
    std::uint8_t bprot_ = 0x1F;
    std::optional<std::uint16_t> latchedAddress_;
    std::uint8_t latchedData_ = 0xFF;
    std::uint64_t programStart_ = 0;
    std::function<void(std::uint16_t)> changed_;
    std::uint64_t shortOperations_ = 0;
    std::uint64_t completedOperations_ = 0;
};

}  // namespace hc11sim
