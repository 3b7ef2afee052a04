// The 68HC11 CPU at instruction level: registers, condition codes, the
// instruction set of opcodes.h, the stack, SWI/RTI, interrupts, WAI and STOP.
// Memory and peripherals are behind Bus; each step() says how many E-clock
// cycles the instruction took, so the owner can advance the peripherals.
#pragma once

#include "tools/hc11sim/opcodes.h"

#include <cstdint>
#include <optional>

namespace hc11sim {

class Bus {
public:
    virtual ~Bus() = default;
    virtual std::uint8_t read(std::uint16_t address) = 0;
    virtual void write(std::uint16_t address, std::uint8_t value) = 0;
    // The address held by the interrupt vector at `vector` ($FFD6-$FFFE).
    // The boot ROM of bootstrap mode supplies its own vectors.
    virtual std::uint16_t readVector(std::uint16_t vector);
    // The vector of the highest-priority maskable interrupt pending, if any
    // (asked only while the I bit is clear).
    virtual std::optional<std::uint16_t> pendingInterrupt() { return std::nullopt; }
};

// Condition code register bits.
namespace Ccr {
constexpr std::uint8_t S = 0x80, X = 0x40, H = 0x20, I = 0x10, N = 0x08, Z = 0x04, V = 0x02,
                       C = 0x01;
}

// Interrupt vectors the CPU itself uses.
namespace Vector {
constexpr std::uint16_t Swi = 0xFFF6, IllegalOpcode = 0xFFF8, Reset = 0xFFFE;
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
    Illegal,  // met an illegal opcode (see Cpu::step)
};

class Cpu {
public:
    explicit Cpu(Bus &bus) : bus_(bus) {}

    Registers regs;

    // Starts executing at `pc` with the reset state of the condition codes.
    void reset(std::uint16_t pc);

    // Executes one instruction, or takes a pending interrupt. Returns the
    // E-clock cycles used; in WAI or STOP it idles for a few cycles.
    //
    // An illegal opcode would make the chip take the trap at $FFF8; an
    // emulator stops there instead (state Illegal, PC at the opcode), since
    // a program that runs into one has gone astray and the vector is rarely
    // set up: whoever watches the chip sees where it happened.
    int step();

    CpuState state() const { return state_; }
    // The opcode (with its page prefix, if any) that stopped the CPU.
    std::uint16_t illegalOpcode() const { return illegalOpcode_; }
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
    std::uint8_t modify(Op op, std::uint8_t value);
    bool condition(std::uint8_t code) const;

    std::uint8_t &acc(Reg reg);
    std::uint16_t reg16(Reg reg) const;
    void setReg16(Reg reg, std::uint16_t value);

    void execute(const Opcode &op, std::uint8_t code);

    Bus &bus_;
    CpuState state_ = CpuState::Running;
    std::uint16_t illegalOpcode_ = 0;
    std::uint64_t interruptsTaken_ = 0;
};

}  // namespace hc11sim
