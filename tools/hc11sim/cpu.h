// The 68HC11 CPU at instruction level: registers, condition codes, the
// instruction set of opcodes.h, the stack, SWI/RTI, interrupts, WAI and STOP.
// Memory and peripherals are behind Bus; each step() says how many E-clock
// cycles the instruction took, so the owner can advance the peripherals.
#pragma once

#include "tools/hc11sim/opcodes.h"

#include <array>
#include <cstdint>
#include <optional>

namespace hc11sim {

class Bus {
public:
    virtual ~Bus() = default;
    virtual std::uint8_t read(std::uint16_t address) = 0;
    // read() without the virtual call for the 256-byte pages that are plain
    // memory (the CPU reads through this: most of its time is fetching).
    std::uint8_t fastRead(std::uint16_t address)
    {
        if (const std::uint8_t *page = readPages_[address >> 8])
            return page[address & 0xFF];
        return read(address);
    }
    // write() likewise, for pages of plain memory whose writes are only
    // counted and marked (when marks are kept).
    void fastWrite(std::uint16_t address, std::uint8_t value)
    {
        if (std::uint8_t *page = writePages_[address >> 8]) {
            page[address & 0xFF] = value;
            if (writeMarks_) {
                writeMarks_[address] = 1;
                ++writeMarkCount_;
            }
            return;
        }
        write(address, value);
    }
    virtual void write(std::uint16_t address, std::uint8_t value) = 0;
    // The address held by the interrupt vector at `vector` ($FFD6-$FFFE).
    // The boot ROM of bootstrap mode supplies its own vectors.
    virtual std::uint16_t readVector(std::uint16_t vector);
    // The vector of the highest-priority maskable interrupt pending, if any
    // (asked only while the I bit is clear). The IRQ pin's request is one
    // of them (vector $FFF2).
    virtual std::optional<std::uint16_t> pendingInterrupt() { return std::nullopt; }
    // The IRQ and XIRQ pins, true while held low (both level-sensitive).
    virtual bool irqLow() const { return false; }
    virtual bool xirqLow() const { return false; }

protected:
    // Per page: where its bytes are when reading it has no side effects
    // and no decoding to do; null: ask read().
    std::array<const std::uint8_t *, 256> readPages_ {};
    std::array<std::uint8_t *, 256> writePages_ {};
    std::uint8_t *writeMarks_ = nullptr;  // one per address, if kept
    std::uint64_t writeMarkCount_ = 0;

public:
    // Set by the bus when something happened that ends Cpu::run() early
    // (a write to a peripheral's register).
    bool stopRun = false;
};

// Condition code register bits.
namespace Ccr {
constexpr std::uint8_t S = 0x80, X = 0x40, H = 0x20, I = 0x10, N = 0x08, Z = 0x04, V = 0x02,
                       C = 0x01;
}

// Interrupt vectors the CPU itself uses.
namespace Vector {
constexpr std::uint16_t Irq = 0xFFF2, Xirq = 0xFFF4, Swi = 0xFFF6, IllegalOpcode = 0xFFF8, Reset = 0xFFFE;
}

struct Registers {
    std::uint8_t a = 0, b = 0;
    std::uint16_t x = 0, y = 0, sp = 0, pc = 0;
    std::uint8_t ccr = Ccr::S | Ccr::X | Ccr::I;

    std::uint16_t d() const { return static_cast<std::uint16_t>(a << 8 | b); }
    void setD(std::uint16_t value)
    {
        a = static_cast<std::uint8_t>(value >> 8);
        b = static_cast<std::uint8_t>(value);
    }
    bool flag(std::uint8_t bit) const { return (ccr & bit) != 0; }
};

enum class CpuState {
    Running,
    Waiting,  // WAI: registers stacked, waiting for an interrupt
    Stopped,  // STOP with the S bit clear: clocks stopped
};

// An illegal opcode the CPU trapped on.
struct IllegalOpcodeTrap {
    std::uint16_t address = 0;  // of its first byte (the page prefix, if any)
    std::uint16_t opcode = 0;   // with its page prefix, if any
};

class Cpu {
public:
    explicit Cpu(Bus &bus);

    Registers regs;

    // Starts executing at `pc` with the reset state of the condition codes.
    void reset(std::uint16_t pc);

    // Executes one instruction, or takes a pending interrupt. Returns the
    // E-clock cycles used; in WAI or STOP it idles for a few cycles.
    //
    // An illegal opcode (TEST included: this is no test mode) takes the
    // trap through $FFF8 with the address of its first byte stacked as the
    // return address (M68HC11 Reference Manual, 5.4.2; E-series technical
    // data, "Illegal Opcode Trap"). In bootstrap mode the vector leads to
    // the RAM pseudo-vector at $00F7.
    //
    // STOP with S clear stops all clocks: only XIRQ (with X clear it is
    // taken; with X set execution continues after STOP) or IRQ (with I
    // clear) wake the CPU, or a reset (Reference Manual 5.3.3 and 5.4.1).
    int step();
    // Instructions back to back while the CPU runs, until they have used
    // at least `cycles` E cycles or the bus sets stopRun. Returns the
    // cycles used.
    std::uint64_t run(std::uint64_t cycles);
    // The cycles of the instructions run() has finished so far.
    std::uint64_t cyclesInRun() const { return runUsed_; }

    CpuState state() const { return state_; }
    // The illegal opcodes trapped since reset(), and the first of them
    // (where a program went astray; what follows is often its cascade).
    std::uint64_t illegalOpcodeTraps() const { return illegalTraps_; }
    IllegalOpcodeTrap firstIllegalOpcode() const { return firstIllegal_; }
    // How many interrupts the CPU has taken.
    std::uint64_t interruptsTaken() const { return interruptsTaken_; }

private:
    std::uint8_t fetch8();
    std::uint16_t fetch16();
    std::uint16_t read16(std::uint16_t address);
    void write16(std::uint16_t address, std::uint16_t value);
    void push8(std::uint8_t value);
    void push16(std::uint16_t value);
    std::uint8_t pull8();
    std::uint16_t pull16();
    void stackAll();
    void takeVector(std::uint16_t vector);

    void setFlag(std::uint8_t bit, bool on);
    void setNz8(std::uint8_t value);
    void setNz16(std::uint16_t value);
    std::uint8_t add8(std::uint8_t a, std::uint8_t m, bool carry);
    std::uint8_t sub8(std::uint8_t a, std::uint8_t m, bool borrow);
    std::uint16_t add16(std::uint16_t a, std::uint16_t m);
    std::uint16_t sub16(std::uint16_t a, std::uint16_t m);
    template <Op O>
    std::uint8_t modify(std::uint8_t value);
    bool condition(std::uint8_t code) const;

    std::uint8_t &acc(Reg reg);
    std::uint16_t reg16(Reg reg) const;
    void setReg16(Reg reg, std::uint16_t value);

    int stepOne();
    // One instruction, its opcode (and page prefix) fetched. Each opcode of
    // each page has a handler of its own, generated from its row of the
    // opcode table, so an instruction costs one indirect call and no
    // decoding of its mode, operation or register.
    using Handler = int (*)(Cpu &);
    using HandlerTable = std::array<std::array<Handler, 256>, 4>;
    template <Page P, std::uint8_t Code>
    static int handle(Cpu &cpu);
    template <Mode M, Op O, Reg R, std::uint8_t Code>
    void execute();
    int trapIllegal(Page page, std::uint8_t code);
    static constexpr HandlerTable makeHandlers();
    static const HandlerTable kHandlers;

    Bus &bus_;
    CpuState state_ = CpuState::Running;
    std::uint64_t illegalTraps_ = 0;
    IllegalOpcodeTrap firstIllegal_;
    std::uint64_t interruptsTaken_ = 0;
    std::uint64_t runUsed_ = 0;
};

}  // namespace hc11sim
