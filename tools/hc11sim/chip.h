// An emulated MC68HC11 (E9 or F1) in bootstrap mode on an expanded board:
// the CPU, on-chip RAM, the register block (SCI, timer, EEPROM control,
// CONFIG, INIT, HPRIO), the EEPROM, the boot ROM's download, the IRQ and
// XIRQ pins, and 32 KB of external RAM. While STOP has the clocks stopped,
// time passes but the timer and the SCI stand still (a character arriving
// then is lost). Time is counted in E-clock cycles (2 MHz: an 8 MHz crystal).
//
// Memory map (INIT may move RAM and registers; the on-chip resources take
// precedence over the external bus where they overlap):
//   E9: RAM $0000-$01FF, registers $1000-$103F, EEPROM $B600-$B7FF
//   F1: RAM $0000-$03FF, registers $1000-$105F, EEPROM $FE00-$FFFF
//   both: boot ROM $BF00-$BFFF while HPRIO's RBOOT is set (it reads as $00,
//   an illegal opcode, but for its vectors, which point to the RAM
//   pseudo-vectors $00C4-$00FF); external RAM $8000-$FFFF.
#pragma once

#include "tools/hc11sim/bootrom.h"
#include "tools/hc11sim/cpu.h"
#include "tools/hc11sim/eeprom.h"
#include "tools/hc11sim/sci.h"
#include "tools/hc11sim/timer.h"

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>
#include <vector>

namespace hc11sim {

enum class Variant { E9, F1 };

std::optional<Variant> parseVariant(std::string_view name);
const char *variantName(Variant variant);

// One character the host put on the line, and what the SCI made of it.
struct LineCharacter {
    std::uint8_t sent = 0;
    std::uint32_t baud = 0;      // the host's speed
    SampledCharacter sampled;    // as the chip's receiver read it
    bool boot = false;           // it arrived while the boot ROM ran
};

// A stretch of memory and what it holds now.
struct MemoryRegion {
    std::uint16_t start = 0;
    std::vector<std::uint8_t> bytes;
};

class Chip final : public Bus {
public:
    static constexpr double kEClockHz = 2'000'000.0;
    static constexpr std::uint16_t kExternalStart = 0x8000;

    explicit Chip(Variant variant);

    Variant variant() const { return variant_; }
    std::size_t ramSize() const { return ram_.size(); }
    std::uint16_t eepromStart() const { return eeprom_.start(); }

    // Power-up, or RESET pulled low and released, in bootstrap mode: the
    // CPU, the SCI, the timer and the mode registers start afresh and the
    // boot ROM runs (memory keeps its contents).
    void resetToBootstrap();

    // The IRQ and XIRQ pins: true holds the pin low (both level-sensitive).
    void setIrq(bool low) { irqLow_ = low; }
    void setXirq(bool low) { xirqLow_ = low; }
    // Starts the CPU at `pc` directly, as if the boot ROM had jumped there
    // (for running programs placed with load()).
    void startAt(std::uint16_t pc);

    // Puts bytes into memory without going through the bus (EEPROM cells
    // and external RAM included); for setting up tests.
    void load(std::uint16_t address, const std::vector<std::uint8_t> &bytes);
    // Reads memory without side effects (EEPROM: its cells).
    std::uint8_t peek(std::uint16_t address) const;

    // Bus
    std::uint8_t read(std::uint16_t address) override;
    void write(std::uint16_t address, std::uint8_t value) override;
    std::uint16_t readVector(std::uint16_t vector) override;
    std::optional<std::uint16_t> pendingInterrupt() override;
    bool irqLow() const override { return irqLow_; }
    bool xirqLow() const override { return xirqLow_; }

    // The host line. A character sent at `baud` starts now (its start
    // bit); the chip's receiver has it after ten bit-times of the host's
    // speed. One character at a time: the line is busy until lineFreeAt().
    void lineInput(std::uint8_t byte, std::uint32_t baud);
    std::uint64_t lineFreeAt() const { return lineFreeAt_; }

    // Runs CPU (or boot ROM) and peripherals until the cycle count reaches
    // `cycle`.
    void runUntil(std::uint64_t cycle);
    std::uint64_t cycles() const { return cycles_; }

    // Characters the SCI has finished sending.
    std::deque<Sci::Transmitted> takeTransmitted() { return sci_.takeTransmitted(); }

    Cpu &cpu() { return cpu_; }
    const Cpu &cpu() const { return cpu_; }
    const Sci &sci() const { return sci_; }
    const Timer &timer() const
    {
        syncTimer();
        return timer_;
    }
    const Eeprom &eeprom() const { return eeprom_; }
    bool inBootRom() const { return inBootRom_; }

    const std::vector<LineCharacter> &lineCharacters() const { return line_; }
    // How many characters the boot ROM took ($FF included).
    std::size_t bootCharacters() const;
    // Memory the program wrote (RAM, external RAM, EEPROM programmed or
    // erased) since the boot ROM handed over, in contiguous regions.
    std::vector<MemoryRegion> writtenRegions() const;
    // How many writes writtenRegions() has seen (it changes when they do).
    std::uint64_t writeCount() const { return writeMarkCount_; }

private:
    std::uint16_t registerBase() const { return static_cast<std::uint16_t>((init_ & 0x0F) << 12); }
    std::uint16_t ramBase() const { return static_cast<std::uint16_t>((init_ & 0xF0) << 8); }
    bool isRegister(std::uint16_t address) const;
    bool isRam(std::uint16_t address) const;
    bool isBootRom(std::uint16_t address) const;
    std::uint8_t readRegister(std::uint8_t offset);
    std::uint8_t peekRegister(std::uint8_t offset) const;
    void writeRegister(std::uint8_t offset, std::uint8_t value);
    void markWritten(std::uint16_t address);
    void setInBootRom(bool inBootRom);
    void advance(std::uint64_t cycles);
    void settle();
    void runInstructions(std::uint64_t cycle);
    // Brings the timer up to date and learns how long it can be left alone.
    void syncTimer() const;
    // Where each 256-byte page of reads and writes goes when it is all
    // on-chip RAM or all external RAM; the rest takes the full decoding.
    void mapPages();

    const Variant variant_;
    Cpu cpu_ {*this};
    std::vector<std::uint8_t> ram_;
    std::vector<std::uint8_t> external_;
    std::array<std::uint8_t, 0x60> registers_ {};  // those not modelled: plain storage
    std::size_t registerCount_;
    Eeprom eeprom_;
    Sci sci_ {kEClockHz};
    // The timer is advanced lazily: cycles owed pile up until one of its
    // flags could change or a program touches its registers.
    mutable Timer timer_;
    mutable std::uint64_t timerOwed_ = 0;
    mutable std::uint64_t timerQuiet_ = 0;
    enum class Page : std::uint8_t { Decode, Ram, External };
    std::array<Page, 256> pages_ {};
    BootRom bootRom_;
    bool inBootRom_ = false;
    std::uint8_t init_ = 0x01;
    std::uint8_t hprio_ = 0;
    std::uint8_t config_ = 0;
    bool irqLow_ = false, xirqLow_ = false;
    std::uint64_t cycles_ = 0;

    struct InFlight {
        std::uint8_t byte;
        std::uint32_t baud;
        std::uint64_t end;
    };
    std::optional<InFlight> inFlight_;
    std::uint64_t lineFreeAt_ = 0;
    std::vector<LineCharacter> line_;
    std::vector<std::uint8_t> written_;  // bytes, not bits: set on every store
    std::uint64_t stepLimit_ = 0;
};

}  // namespace hc11sim
