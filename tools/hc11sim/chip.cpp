#include "tools/hc11sim/chip.h"

#include <algorithm>

namespace hc11sim {

namespace {

// Register offsets handled here (the SCI and timer ones are theirs).
constexpr std::uint8_t kSpcr = 0x28, kBprot = 0x35, kPprog = 0x3B, kHprio = 0x3C, kInit = 0x3D, kConfig = 0x3F;
// HPRIO bits.
constexpr std::uint8_t kRboot = 0x80, kSmod = 0x40;
// In bootstrap mode HPRIO reads RBOOT = SMOD = 1, MDA = IRV = 0, PSEL = $5.
constexpr std::uint8_t kHprioBootstrap = 0xC5;
// SPCR after reset: CPHA set, the rest clear (the SPR bits, undefined,
// read as 0 here).
constexpr std::uint8_t kSpcrReset = 0x04;

constexpr std::uint16_t kBootRomStart = 0xBF00;
// The boot ROM's vectors ($BFD6-$BFFF) point to three-byte jumps in RAM,
// $00C4 for the SCI's (the lowest) up to $00FD, in vector order.
constexpr std::uint16_t kFirstVector = 0xFFD6;
constexpr std::uint16_t kFirstPseudoVector = 0x00C4;
constexpr std::size_t kExternalSize = 0x8000;

struct Model {
    std::size_t ramSize;
    std::uint16_t eepromStart;
    std::size_t registerCount;
    std::uint8_t config;
};

// CONFIG: E9 with NOSEC, NOCOP and EEON set, ROMON clear (as an A1 or an E9
// on an expanded board); F1 with the EEPROM at $FE00 (EE3-EE0 = $F).
Model model(Variant variant)
{
    if (variant == Variant::F1)
        return {1024, 0xFE00, 0x60, 0xFF};
    return {512, 0xB600, 0x40, 0x0D};
}

// The programming time: 10 ms at a 2 MHz E clock.
constexpr std::uint64_t kProgramCycles = static_cast<std::uint64_t>(Chip::kEClockHz / 100);

}  // namespace

std::optional<Variant> parseVariant(std::string_view name)
{
    if (name == "E9" || name == "e9")
        return Variant::E9;
    if (name == "F1" || name == "f1")
        return Variant::F1;
    return std::nullopt;
}

const char *variantName(Variant variant)
{
    return variant == Variant::F1 ? "F1" : "E9";
}

Chip::Chip(Variant variant)
    : variant_(variant),
      ram_(model(variant).ramSize, 0),
      external_(kExternalSize, 0),
      registerCount_(model(variant).registerCount),
      eeprom_(model(variant).eepromStart, 512, kProgramCycles),
      bootRom_(model(variant).ramSize, model(variant).eepromStart, variant == Variant::F1),
      config_(model(variant).config),
      written_(0x10000, 0)
{
    eeprom_.setChangeHandler([this](std::uint16_t address) { markWritten(address); });
    hprio_ = kHprioBootstrap;
    setInBootRom(false);
    syncTimer();
    mapPages();
}

void Chip::resetToBootstrap()
{
    hprio_ = kHprioBootstrap;
    init_ = 0x01;
    sci_ = Sci(kEClockHz);
    timer_ = Timer();
    timerOwed_ = 0;
    cpu_.reset(0);
    registers_[kSpcr] = kSpcrReset | BootRom::kDwom;  // the ROM sets DWOM
    setInBootRom(true);
    bootRom_.reset(sci_, timer_, cycles_);
    syncTimer();
    mapPages();
    // The ROM's stack: the top of RAM.
    cpu_.regs.sp = static_cast<std::uint16_t>(ram_.size() - 1);
}

void Chip::startAt(std::uint16_t pc)
{
    setInBootRom(false);
    cpu_.reset(pc);
    if (cpu_.regs.sp == 0)
        cpu_.regs.sp = static_cast<std::uint16_t>(ram_.size() - 1);
}

void Chip::load(std::uint16_t address, const std::vector<std::uint8_t> &bytes)
{
    for (const std::uint8_t byte : bytes) {
        if (isRam(address))
            ram_[address - ramBase()] = byte;
        else if (eeprom_.contains(address))
            eeprom_.load(address, byte);
        else if (address >= kExternalStart)
            external_[address - kExternalStart] = byte;
        ++address;
    }
}

bool Chip::isRegister(std::uint16_t address) const
{
    return address >= registerBase() && address - registerBase() < static_cast<int>(registerCount_);
}

bool Chip::isRam(std::uint16_t address) const
{
    return address >= ramBase() && address - ramBase() < static_cast<int>(ram_.size());
}

bool Chip::isBootRom(std::uint16_t address) const
{
    return (hprio_ & kRboot) && address >= kBootRomStart && address <= 0xBFFF;
}

std::uint8_t Chip::peek(std::uint16_t address) const
{
    if (isRegister(address))
        return peekRegister(static_cast<std::uint8_t>(address - registerBase()));
    if (isRam(address))
        return ram_[address - ramBase()];
    if (eeprom_.contains(address))
        return eeprom_.read(address);
    if (isBootRom(address)) {
        const std::uint16_t vectorAddress = static_cast<std::uint16_t>(address | 0x4000);
        if (vectorAddress >= kFirstVector && vectorAddress < 0xFFFE) {
            const auto pseudo = static_cast<std::uint16_t>(kFirstPseudoVector + (vectorAddress - kFirstVector) / 2 * 3);
            return static_cast<std::uint8_t>(address & 1 ? pseudo : pseudo >> 8);
        }
        return 0x00;
    }
    if (address >= kExternalStart)
        return external_[address - kExternalStart];
    return 0xFF;  // nothing there: the bus floats high
}

void Chip::mapPages()
{
    for (unsigned page = 0; page < pages_.size(); ++page) {
        const auto first = static_cast<std::uint16_t>(page << 8), last = static_cast<std::uint16_t>(first | 0xFF);
        const auto none = [&](auto is) { return !is(first) && !is(last); };
        const bool noRegisters = none([&](std::uint16_t a) { return isRegister(a); })
            && !(registerBase() > first && registerBase() <= last);
        const bool noSpecial = noRegisters && none([&](std::uint16_t a) { return eeprom_.contains(a); })
            && !(eeprom_.start() > first && eeprom_.start() <= last) && none([&](std::uint16_t a) { return isBootRom(a); });
        if (noSpecial && isRam(first) && isRam(last)) {
            pages_[page] = Page::Ram;
            readPages_[page] = &ram_[first - ramBase()];
            writePages_[page] = &ram_[first - ramBase()];
        } else if (noSpecial && first >= kExternalStart && !isRam(first) && !isRam(last)
                   && !(ramBase() > first && ramBase() <= last)) {
            pages_[page] = Page::External;
            readPages_[page] = &external_[first - kExternalStart];
            writePages_[page] = &external_[first - kExternalStart];
        } else {
            pages_[page] = Page::Decode;
            readPages_[page] = nullptr;
            writePages_[page] = nullptr;
        }
    }
}

void Chip::syncTimer() const
{
    if (timerOwed_ > 0) {
        timer_.advance(timerOwed_);
        timerOwed_ = 0;
    }
    timerQuiet_ = timer_.cyclesToNextEvent();
}

std::uint8_t Chip::read(std::uint16_t address)
{
    switch (pages_[address >> 8]) {
    case Page::Ram: return ram_[address - ramBase()];
    case Page::External: return external_[address - kExternalStart];
    case Page::Decode: break;
    }
    if (isRegister(address))
        return readRegister(static_cast<std::uint8_t>(address - registerBase()));
    return peek(address);
}

void Chip::write(std::uint16_t address, std::uint8_t value)
{
    switch (pages_[address >> 8]) {
    case Page::Ram:
        ram_[address - ramBase()] = value;
        markWritten(address);
        return;
    case Page::External:
        external_[address - kExternalStart] = value;
        markWritten(address);
        return;
    case Page::Decode:
        break;
    }
    if (isRegister(address)) {
        writeRegister(static_cast<std::uint8_t>(address - registerBase()), value);
    } else if (isRam(address)) {
        ram_[address - ramBase()] = value;
        markWritten(address);
    } else if (eeprom_.contains(address)) {
        eeprom_.write(address, value);
    } else if (isBootRom(address)) {
        // ROM
    } else if (address >= kExternalStart) {
        external_[address - kExternalStart] = value;
        markWritten(address);
    }
}

std::uint16_t Chip::readVector(std::uint16_t vector)
{
    // In the special modes the vectors are fetched from $BFC0-$BFFF.
    if (hprio_ & kSmod)
        vector &= 0xBFFF;
    return static_cast<std::uint16_t>(read(vector) << 8 | read(static_cast<std::uint16_t>(vector + 1)));
}

std::optional<std::uint16_t> Chip::pendingInterrupt()
{
    // IRQ comes first in the fixed priority of the I-masked interrupts.
    if (irqLow_)
        return Vector::Irq;
    if (const std::optional<std::uint16_t> vector = timer_.pendingInterrupt())
        return vector;
    if (sci_.interruptPending())
        return kFirstVector;  // the SCI's vector, $FFD6
    return std::nullopt;
}

std::uint8_t Chip::peekRegister(std::uint8_t offset) const
{
    if (offset >= Sci::Baud && offset <= Sci::Scdr)
        return sci_.peek(static_cast<Sci::Register>(offset));
    if (Timer::handles(offset)) {
        syncTimer();
        return timer_.read(offset);
    }
    switch (offset) {
    case kBprot: return eeprom_.bprot();
    case kPprog: return eeprom_.pprog();
    case kHprio: return hprio_;
    case kInit: return init_;
    case kConfig: return config_;
    default: return registers_[offset];
    }
}

std::uint8_t Chip::readRegister(std::uint8_t offset)
{
    if (offset >= Sci::Baud && offset <= Sci::Scdr)
        return sci_.read(static_cast<Sci::Register>(offset));
    return peekRegister(offset);
}

void Chip::writeRegister(std::uint8_t offset, std::uint8_t value)
{
    stepLimit_ = 0;  // the peripherals' next events may change: look again
    if (offset >= Sci::Baud && offset <= Sci::Scdr) {
        sci_.write(static_cast<Sci::Register>(offset), value, cycles_);
        return;
    }
    if (Timer::handles(offset)) {
        syncTimer();
        timer_.write(offset, value);
        syncTimer();
        return;
    }
    switch (offset) {
    case kBprot: eeprom_.writeBprot(value & 0x1F); break;
    case kPprog: eeprom_.writePprog(value, cycles_); break;
    case kHprio:
        // SMOD can be cleared (to a normal mode) but not set again.
        hprio_ = static_cast<std::uint8_t>((value & ~kSmod) | (value & hprio_ & kSmod));
        mapPages();  // RBOOT
        break;
    case kInit:  // writable at any time in the special modes
        init_ = value;
        mapPages();
        break;
    case kConfig: break;               // an EEPROM cell: not programmable here
    default: registers_[offset] = value; break;
    }
}

// What the boot ROM stores is no write of the program's.
void Chip::setInBootRom(bool inBootRom)
{
    inBootRom_ = inBootRom;
    writeMarks_ = inBootRom ? nullptr : written_.data();
}

void Chip::markWritten(std::uint16_t address)
{
    if (inBootRom_)
        return;
    written_[address] = 1;
    ++writeMarkCount_;
}

void Chip::lineInput(std::uint8_t byte, std::uint32_t baud)
{
    // A character that follows the last one without a gap starts where that
    // one ended, though the CPU may have run on by an instruction or two:
    // otherwise a long stream would fall behind the sender's clock.
    constexpr std::uint64_t kBackToBack = 128;
    const bool backToBack = lineFreeAt_ > 0 && cycles_ >= lineFreeAt_ && cycles_ - lineFreeAt_ <= kBackToBack;
    const std::uint64_t start = backToBack ? lineFreeAt_ : std::max(cycles_, lineFreeAt_);
    const auto length = static_cast<std::uint64_t>(10.0 * kEClockHz / std::max<std::uint32_t>(baud, 1));
    inFlight_ = InFlight {byte, baud, start + length};
    lineFreeAt_ = start + length;
    if (inBootRom_)
        bootRom_.rxLow(start);  // the start bit pulls RxD low
}

void Chip::advance(std::uint64_t cycles)
{
    cycles_ += cycles;
    if (inBootRom_ || cpu_.state() != CpuState::Stopped)
        timerOwed_ += cycles;
    settle();
}

// The peripherals up to cycles_ (the timer's cycles are owed already).
void Chip::settle()
{
    const bool clocksStopped = !inBootRom_ && cpu_.state() == CpuState::Stopped;
    if (timerOwed_ >= timerQuiet_)
        syncTimer();
    if (inFlight_ && inFlight_->end <= cycles_) {
        LineCharacter character;
        character.sent = inFlight_->byte;
        character.baud = inFlight_->baud;
        character.sampled = sampleCharacter(inFlight_->byte, inFlight_->baud, sci_.baud());
        character.boot = inBootRom_;
        line_.push_back(character);
        inFlight_.reset();
        if (!clocksStopped)
            sci_.receive(character.sampled);
    }
    if (!clocksStopped)
        sci_.advance(cycles_);
}

// Instructions back to back until `cycle`, the next thing a peripheral
// does, or a register write (which may change that); then the peripherals
// catch up. Their flags change only at those points, so the CPU sees them
// as if they were brought up to date after every instruction.
void Chip::runInstructions(std::uint64_t cycle)
{
    std::uint64_t until = std::min(cycle, cycles_ + (timerQuiet_ - std::min(timerQuiet_, timerOwed_)));
    if (const std::optional<std::uint64_t> sciDue = sci_.nextEvent())
        until = std::min(until, *sciDue);
    if (inFlight_)
        until = std::min(until, inFlight_->end);
    stepLimit_ = until;
    do {
        const auto used = static_cast<std::uint64_t>(cpu_.step());
        cycles_ += used;
        timerOwed_ += used;
    } while (cycles_ < stepLimit_ && cpu_.state() == CpuState::Running);
    settle();
}

void Chip::runUntil(std::uint64_t cycle)
{
    constexpr std::uint64_t kIdleSlice = 64;
    while (cycles_ < cycle) {
        if (inBootRom_) {
            syncTimer();
            const std::optional<std::uint16_t> jump = bootRom_.run(sci_, timer_, cycles_, [this](std::size_t offset, std::uint8_t value) {
                ram_[offset] = value;
            });
            syncTimer();  // the ROM may have set TOC1
            if (jump) {
                setInBootRom(false);
                const std::uint16_t sp = cpu_.regs.sp;
                cpu_.reset(*jump);
                cpu_.regs.sp = sp;
                continue;
            }
            advance(std::min(kIdleSlice, cycle - cycles_));
            continue;
        }
        if (cpu_.state() == CpuState::Running) {
            runInstructions(cycle);
            continue;
        }
        const int used = cpu_.step();
        if (cpu_.state() == CpuState::Running)
            advance(static_cast<std::uint64_t>(used));
        else
            advance(std::max<std::uint64_t>(static_cast<std::uint64_t>(used), std::min(kIdleSlice, cycle - cycles_)));
    }
}

std::size_t Chip::bootCharacters() const
{
    return static_cast<std::size_t>(std::count_if(line_.begin(), line_.end(), [](const LineCharacter &c) {
        return c.boot && c.sampled.received;
    }));
}

std::vector<MemoryRegion> Chip::writtenRegions() const
{
    std::vector<MemoryRegion> regions;
    for (std::size_t address = 0; address < written_.size(); ++address) {
        if (!written_[address])
            continue;
        if (regions.empty() || regions.back().start + regions.back().bytes.size() != address)
            regions.push_back({static_cast<std::uint16_t>(address), {}});
        regions.back().bytes.push_back(peek(static_cast<std::uint16_t>(address)));
    }
    return regions;
}

}  // namespace hc11sim
