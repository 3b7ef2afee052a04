#include "tools/hc11sim/cpu.h"

#include "tools/hc11sim/opcodetable.h"

#include <utility>

namespace hc11sim {

namespace {

constexpr std::uint8_t bit7(unsigned value) { return static_cast<std::uint8_t>((value >> 7) & 1); }
constexpr std::uint8_t bit15(unsigned value) { return static_cast<std::uint8_t>((value >> 15) & 1); }

// Cycles the CPU idles per step in WAI or STOP, so a waiting chip does not
// cost one call per E-clock cycle.
constexpr int kIdleCycles = 4;
// Stacking the registers and fetching the vector of an interrupt.
constexpr int kInterruptCycles = 12;
// The illegal opcode trap stacks and fetches as SWI does (14 cycles in the
// Reference Manual's cycle table).
constexpr int kTrapCycles = 14;

}  // namespace

std::uint16_t Bus::readVector(std::uint16_t vector)
{
    return static_cast<std::uint16_t>(read(vector) << 8 | read(static_cast<std::uint16_t>(vector + 1)));
}

Cpu::Cpu(Bus &bus) : bus_(bus) {}

void Cpu::reset(std::uint16_t pc)
{
    regs.pc = pc;
    regs.ccr = Ccr::S | Ccr::X | Ccr::I;
    state_ = CpuState::Running;
    illegalTraps_ = 0;
    firstIllegal_ = {};
}

// The helpers below are forced inline into each opcode's handler: called,
// they cost as much as the work they do.

[[gnu::always_inline]] inline std::uint8_t Cpu::fetch8()
{
    return bus_.fastRead(regs.pc++);
}

[[gnu::always_inline]] inline std::uint16_t Cpu::fetch16()
{
    const std::uint16_t value = read16(regs.pc);
    regs.pc = static_cast<std::uint16_t>(regs.pc + 2);
    return value;
}

[[gnu::always_inline]] inline std::uint16_t Cpu::read16(std::uint16_t address)
{
    const std::uint8_t high = bus_.fastRead(address);
    return static_cast<std::uint16_t>(high << 8 | bus_.fastRead(static_cast<std::uint16_t>(address + 1)));
}

[[gnu::always_inline]] inline void Cpu::write16(std::uint16_t address, std::uint16_t value)
{
    bus_.fastWrite(address, static_cast<std::uint8_t>(value >> 8));
    bus_.fastWrite(static_cast<std::uint16_t>(address + 1), static_cast<std::uint8_t>(value));
}

// The stack grows down; SP points to the next free byte.
[[gnu::always_inline]] inline void Cpu::push8(std::uint8_t value)
{
    bus_.fastWrite(regs.sp--, value);
}

[[gnu::always_inline]] inline void Cpu::push16(std::uint16_t value)
{
    push8(static_cast<std::uint8_t>(value));
    push8(static_cast<std::uint8_t>(value >> 8));
}

[[gnu::always_inline]] inline std::uint8_t Cpu::pull8()
{
    return bus_.fastRead(++regs.sp);
}

[[gnu::always_inline]] inline std::uint16_t Cpu::pull16()
{
    const std::uint8_t high = pull8();
    return static_cast<std::uint16_t>(high << 8 | pull8());
}

// The interrupt frame, from the top: PCL PCH IYL IYH IXL IXH A B CCR.
void Cpu::stackAll()
{
    push16(regs.pc);
    push16(regs.y);
    push16(regs.x);
    push8(regs.a);
    push8(regs.b);
    push8(regs.ccr);
}

void Cpu::takeVector(std::uint16_t vector)
{
    regs.ccr |= Ccr::I;
    regs.pc = bus_.readVector(vector);
}

[[gnu::always_inline]] inline void Cpu::setFlag(std::uint8_t bit, bool on)
{
    regs.ccr = static_cast<std::uint8_t>(on ? regs.ccr | bit : regs.ccr & ~bit);
}

[[gnu::always_inline]] inline void Cpu::setNz8(std::uint8_t value)
{
    setFlag(Ccr::N, value & 0x80);
    setFlag(Ccr::Z, value == 0);
}

[[gnu::always_inline]] inline void Cpu::setNz16(std::uint16_t value)
{
    setFlag(Ccr::N, value & 0x8000);
    setFlag(Ccr::Z, value == 0);
}

[[gnu::always_inline]] inline std::uint8_t Cpu::add8(std::uint8_t a, std::uint8_t m, bool carry)
{
    const auto r = static_cast<std::uint8_t>(a + m + (carry ? 1 : 0));
    setFlag(Ccr::H, ((a & m) | (m & ~r) | (~r & a)) & 0x08);
    setNz8(r);
    setFlag(Ccr::V, bit7((a & m & ~r) | (~a & ~m & r)));
    setFlag(Ccr::C, bit7((a & m) | (m & ~r) | (~r & a)));
    return r;
}

[[gnu::always_inline]] inline std::uint8_t Cpu::sub8(std::uint8_t a, std::uint8_t m, bool borrow)
{
    const auto r = static_cast<std::uint8_t>(a - m - (borrow ? 1 : 0));
    setNz8(r);
    setFlag(Ccr::V, bit7((a & ~m & ~r) | (~a & m & r)));
    setFlag(Ccr::C, bit7((~a & m) | (m & r) | (r & ~a)));
    return r;
}

[[gnu::always_inline]] inline std::uint16_t Cpu::add16(std::uint16_t a, std::uint16_t m)
{
    const auto r = static_cast<std::uint16_t>(a + m);
    setNz16(r);
    setFlag(Ccr::V, bit15((a & m & ~r) | (~a & ~m & r)));
    setFlag(Ccr::C, bit15((a & m) | (m & ~r) | (~r & a)));
    return r;
}

[[gnu::always_inline]] inline std::uint16_t Cpu::sub16(std::uint16_t a, std::uint16_t m)
{
    const auto r = static_cast<std::uint16_t>(a - m);
    setNz16(r);
    setFlag(Ccr::V, bit15((a & ~m & ~r) | (~a & m & r)));
    setFlag(Ccr::C, bit15((~a & m) | (m & r) | (r & ~a)));
    return r;
}

// The read-modify-write operations on one byte (A, B or memory).
template <Op O>
[[gnu::always_inline]] inline std::uint8_t Cpu::modify(std::uint8_t m)
{
    std::uint8_t r = m;
    const bool carryIn = regs.flag(Ccr::C);
    switch (O) {
    case Op::Neg:
        r = static_cast<std::uint8_t>(-m);
        setNz8(r);
        setFlag(Ccr::V, r == 0x80);
        setFlag(Ccr::C, r != 0);
        return r;
    case Op::Com:
        r = static_cast<std::uint8_t>(~m);
        setNz8(r);
        setFlag(Ccr::V, false);
        setFlag(Ccr::C, true);
        return r;
    case Op::Dec:
        r = static_cast<std::uint8_t>(m - 1);
        setNz8(r);
        setFlag(Ccr::V, m == 0x80);
        return r;
    case Op::Inc:
        r = static_cast<std::uint8_t>(m + 1);
        setNz8(r);
        setFlag(Ccr::V, m == 0x7F);
        return r;
    case Op::Tst:
        setNz8(m);
        setFlag(Ccr::V, false);
        setFlag(Ccr::C, false);
        return m;
    case Op::Clr:
        regs.ccr = static_cast<std::uint8_t>((regs.ccr & ~(Ccr::N | Ccr::V | Ccr::C)) | Ccr::Z);
        return 0;
    case Op::Lsr:
        r = static_cast<std::uint8_t>(m >> 1);
        setFlag(Ccr::C, m & 1);
        break;
    case Op::Asr:
        r = static_cast<std::uint8_t>((m >> 1) | (m & 0x80));
        setFlag(Ccr::C, m & 1);
        break;
    case Op::Ror:
        r = static_cast<std::uint8_t>((m >> 1) | (carryIn ? 0x80 : 0));
        setFlag(Ccr::C, m & 1);
        break;
    case Op::Asl:
        r = static_cast<std::uint8_t>(m << 1);
        setFlag(Ccr::C, m & 0x80);
        break;
    case Op::Rol:
        r = static_cast<std::uint8_t>((m << 1) | (carryIn ? 1 : 0));
        setFlag(Ccr::C, m & 0x80);
        break;
    default:
        return m;
    }
    // The shifts and rotates: V = N xor C after the shift.
    setNz8(r);
    setFlag(Ccr::V, regs.flag(Ccr::N) != regs.flag(Ccr::C));
    return r;
}

// The branch conditions, by the low nibble of the branch opcode ($20-$2F).
[[gnu::always_inline]] inline bool Cpu::condition(std::uint8_t code) const
{
    const bool c = regs.flag(Ccr::C), z = regs.flag(Ccr::Z), n = regs.flag(Ccr::N),
               v = regs.flag(Ccr::V);
    switch (code & 0x0F) {
    case 0x0: return true;              // BRA
    case 0x1: return false;             // BRN
    case 0x2: return !(c || z);         // BHI
    case 0x3: return c || z;            // BLS
    case 0x4: return !c;                // BCC/BHS
    case 0x5: return c;                 // BCS/BLO
    case 0x6: return !z;                // BNE
    case 0x7: return z;                 // BEQ
    case 0x8: return !v;                // BVC
    case 0x9: return v;                 // BVS
    case 0xA: return !n;                // BPL
    case 0xB: return n;                 // BMI
    case 0xC: return n == v;            // BGE
    case 0xD: return n != v;            // BLT
    case 0xE: return !z && n == v;      // BGT
    default: return z || n != v;        // BLE
    }
}

[[gnu::always_inline]] inline std::uint8_t &Cpu::acc(Reg reg)
{
    return reg == Reg::B ? regs.b : regs.a;
}

[[gnu::always_inline]] inline std::uint16_t Cpu::reg16(Reg reg) const
{
    switch (reg) {
    case Reg::D: return regs.d();
    case Reg::X: return regs.x;
    case Reg::Y: return regs.y;
    case Reg::S: return regs.sp;
    default: return 0;
    }
}

[[gnu::always_inline]] inline void Cpu::setReg16(Reg reg, std::uint16_t value)
{
    switch (reg) {
    case Reg::D: regs.setD(value); break;
    case Reg::X: regs.x = value; break;
    case Reg::Y: regs.y = value; break;
    case Reg::S: regs.sp = value; break;
    default: break;
    }
}

// The instruction of one opcode: its mode, operation and register are
// constants, so each handler keeps only its own path through this.
template <Mode M, Op O, Reg R, std::uint8_t Code>
[[gnu::always_inline]] inline void Cpu::execute()
{
    // The effective address of the operand (for immediate modes: where the
    // operand is in the instruction).
    std::uint16_t ea = 0;
    switch (M) {
    case Mode::Imm8: ea = regs.pc; regs.pc = static_cast<std::uint16_t>(regs.pc + 1); break;
    case Mode::Imm16: ea = regs.pc; regs.pc = static_cast<std::uint16_t>(regs.pc + 2); break;
    case Mode::Dir: ea = fetch8(); break;
    case Mode::Ext: ea = fetch16(); break;
    case Mode::IndX: ea = static_cast<std::uint16_t>(regs.x + fetch8()); break;
    case Mode::IndY: ea = static_cast<std::uint16_t>(regs.y + fetch8()); break;
    default: break;
    }

    switch (O) {
    // ---- 8-bit accumulator with memory
    case Op::Sub: acc(R) = sub8(acc(R), bus_.fastRead(ea), false); break;
    case Op::Cmp: sub8(acc(R), bus_.fastRead(ea), false); break;
    case Op::Sbc: acc(R) = sub8(acc(R), bus_.fastRead(ea), regs.flag(Ccr::C)); break;
    case Op::Add: acc(R) = add8(acc(R), bus_.fastRead(ea), false); break;
    case Op::Adc: acc(R) = add8(acc(R), bus_.fastRead(ea), regs.flag(Ccr::C)); break;
    case Op::And:
    case Op::Bit:
    case Op::Or:
    case Op::Eor:
    case Op::Ld: {
        const std::uint8_t m = bus_.fastRead(ea);
        std::uint8_t r = m;
        const std::uint8_t a = acc(R);
        if (O == Op::And || O == Op::Bit)
            r = a & m;
        else if (O == Op::Or)
            r = a | m;
        else if (O == Op::Eor)
            r = a ^ m;
        setNz8(r);
        setFlag(Ccr::V, false);
        if (O != Op::Bit)
            acc(R) = r;
        break;
    }
    case Op::St:
        setNz8(acc(R));
        setFlag(Ccr::V, false);
        bus_.fastWrite(ea, acc(R));
        break;

    // ---- 16-bit
    case Op::Subd: regs.setD(sub16(regs.d(), read16(ea))); break;
    case Op::Addd: regs.setD(add16(regs.d(), read16(ea))); break;
    case Op::Cp16: sub16(reg16(R), read16(ea)); break;
    case Op::Ld16: {
        const std::uint16_t value = read16(ea);
        setReg16(R, value);
        setNz16(value);
        setFlag(Ccr::V, false);
        break;
    }
    case Op::St16:
        setNz16(reg16(R));
        setFlag(Ccr::V, false);
        write16(ea, reg16(R));
        break;

    // ---- read-modify-write
    case Op::Neg: case Op::Com: case Op::Ror: case Op::Asr: case Op::Rol:
    case Op::Dec: case Op::Inc: case Op::Tst: case Op::Clr:
    case Op::Lsr: case Op::Asl:
        if (R == Reg::D) {
            // LSRD / ASLD
            const std::uint16_t d = regs.d();
            const std::uint16_t r = O == Op::Lsr ? static_cast<std::uint16_t>(d >> 1)
                                                     : static_cast<std::uint16_t>(d << 1);
            setFlag(Ccr::C, O == Op::Lsr ? (d & 1) : (d & 0x8000));
            regs.setD(r);
            setNz16(r);
            setFlag(Ccr::V, regs.flag(Ccr::N) != regs.flag(Ccr::C));
        } else if (R == Reg::M) {
            const std::uint8_t r = modify<O>(bus_.fastRead(ea));
            if (O != Op::Tst)
                bus_.fastWrite(ea, r);
        } else {
            acc(R) = modify<O>(acc(R));
        }
        break;

    // ---- index and stack registers
    case Op::Inc16:
    case Op::Dec16: {
        const auto r = static_cast<std::uint16_t>(reg16(R) + (O == Op::Inc16 ? 1 : -1));
        setReg16(R, r);
        if (R != Reg::S)  // INS/DES leave the flags alone; INX/DEX/INY/DEY set Z
            setFlag(Ccr::Z, r == 0);
        break;
    }
    case Op::Tsx: setReg16(R, static_cast<std::uint16_t>(regs.sp + 1)); break;
    case Op::Txs: regs.sp = static_cast<std::uint16_t>(reg16(R) - 1); break;
    case Op::Abx: setReg16(R, static_cast<std::uint16_t>(reg16(R) + regs.b)); break;
    case Op::Xgd: {
        const std::uint16_t d = regs.d();
        regs.setD(reg16(R));
        setReg16(R, d);
        break;
    }
    case Op::Push:
        if (R == Reg::A || R == Reg::B)
            push8(acc(R));
        else
            push16(reg16(R));
        break;
    case Op::Pull:
        if (R == Reg::A || R == Reg::B)
            acc(R) = pull8();
        else
            setReg16(R, pull16());
        break;

    // ---- accumulator to accumulator
    case Op::Sba: regs.a = sub8(regs.a, regs.b, false); break;
    case Op::Cba: sub8(regs.a, regs.b, false); break;
    case Op::Aba: regs.a = add8(regs.a, regs.b, false); break;
    case Op::Tab:
    case Op::Tba: {
        const std::uint8_t value = O == Op::Tab ? regs.a : regs.b;
        (O == Op::Tab ? regs.b : regs.a) = value;
        setNz8(value);
        setFlag(Ccr::V, false);
        break;
    }
    case Op::Tap: {
        // X can be cleared by software but never set again.
        const std::uint8_t keepX = regs.ccr & Ccr::X;
        regs.ccr = static_cast<std::uint8_t>(regs.a & (keepX ? 0xFF : ~Ccr::X));
        break;
    }
    case Op::Tpa: regs.a = regs.ccr; break;
    case Op::Daa: {
        // Decimal adjust after an addition of two BCD bytes; V is left
        // alone (the manual leaves it undefined).
        const std::uint8_t a = regs.a;
        const unsigned low = a & 0x0F, high = a >> 4;
        std::uint8_t correction = 0;
        bool carry = regs.flag(Ccr::C);
        if (regs.flag(Ccr::H) || low > 9)
            correction |= 0x06;
        if (carry || high > 9 || (high >= 9 && low > 9)) {
            correction |= 0x60;
            carry = true;
        }
        regs.a = static_cast<std::uint8_t>(a + correction);
        setNz8(regs.a);
        setFlag(Ccr::C, carry);
        break;
    }
    case Op::Mul: {
        const auto product = static_cast<std::uint16_t>(regs.a * regs.b);
        regs.setD(product);
        setFlag(Ccr::C, product & 0x80);  // rounds the high byte: C = bit 7 of B
        break;
    }
    case Op::Idiv: {
        const std::uint16_t d = regs.d(), divisor = regs.x;
        setFlag(Ccr::V, false);
        if (divisor == 0) {
            regs.x = 0xFFFF;  // the remainder (D) is undefined: left as it was
            setFlag(Ccr::C, true);
            setFlag(Ccr::Z, false);
        } else {
            regs.x = static_cast<std::uint16_t>(d / divisor);
            regs.setD(static_cast<std::uint16_t>(d % divisor));
            setFlag(Ccr::C, false);
            setFlag(Ccr::Z, regs.x == 0);
        }
        break;
    }
    case Op::Fdiv: {
        // Fractional divide: (D << 16) / X, for D < X.
        const std::uint16_t d = regs.d(), divisor = regs.x;
        setFlag(Ccr::C, divisor == 0);
        setFlag(Ccr::V, divisor <= d);
        if (divisor <= d) {
            regs.x = 0xFFFF;  // overflow or division by zero: remainder undefined
            setFlag(Ccr::Z, false);
        } else {
            const std::uint32_t dividend = static_cast<std::uint32_t>(d) << 16;
            regs.x = static_cast<std::uint16_t>(dividend / divisor);
            regs.setD(static_cast<std::uint16_t>(dividend % divisor));
            setFlag(Ccr::Z, regs.x == 0);
        }
        break;
    }

    // ---- condition codes
    case Op::Clc: setFlag(Ccr::C, false); break;
    case Op::Sec: setFlag(Ccr::C, true); break;
    case Op::Clv: setFlag(Ccr::V, false); break;
    case Op::Sev: setFlag(Ccr::V, true); break;
    case Op::Cli: setFlag(Ccr::I, false); break;
    case Op::Sei: setFlag(Ccr::I, true); break;

    // ---- bit manipulation: the mask follows the address byte
    case Op::Bset:
    case Op::Bclr: {
        const std::uint8_t mask = fetch8();
        const std::uint8_t m = bus_.fastRead(ea);
        const auto r = static_cast<std::uint8_t>(O == Op::Bset ? m | mask : m & ~mask);
        setNz8(r);
        setFlag(Ccr::V, false);
        bus_.fastWrite(ea, r);
        break;
    }
    case Op::Brset:
    case Op::Brclr: {
        const std::uint8_t mask = fetch8();
        const auto offset = static_cast<std::int8_t>(fetch8());
        const std::uint8_t m = bus_.fastRead(ea);
        const std::uint8_t tested = O == Op::Brset ? static_cast<std::uint8_t>(~m) : m;
        if ((tested & mask) == 0)
            regs.pc = static_cast<std::uint16_t>(regs.pc + offset);
        break;
    }

    // ---- flow of control
    case Op::Branch: {
        const auto offset = static_cast<std::int8_t>(fetch8());
        if (condition(Code))
            regs.pc = static_cast<std::uint16_t>(regs.pc + offset);
        break;
    }
    case Op::Bsr: {
        const auto offset = static_cast<std::int8_t>(fetch8());
        push16(regs.pc);
        regs.pc = static_cast<std::uint16_t>(regs.pc + offset);
        break;
    }
    case Op::Jmp: regs.pc = ea; break;
    case Op::Jsr: push16(regs.pc); regs.pc = ea; break;
    case Op::Rts: regs.pc = pull16(); break;
    case Op::Rti: {
        const std::uint8_t keepX = regs.ccr & Ccr::X;
        const std::uint8_t ccr = pull8();
        regs.ccr = static_cast<std::uint8_t>(ccr & (keepX ? 0xFF : ~Ccr::X));
        regs.b = pull8();
        regs.a = pull8();
        regs.x = pull16();
        regs.y = pull16();
        regs.pc = pull16();
        break;
    }
    case Op::Swi:
        stackAll();
        takeVector(Vector::Swi);
        break;
    case Op::Wai:
        stackAll();
        state_ = CpuState::Waiting;
        break;
    case Op::Stop:
        // With S set (as after reset) STOP is a NOP.
        if (!regs.flag(Ccr::S))
            state_ = CpuState::Stopped;
        break;
    case Op::Nop:
    case Op::Test:
    case Op::None:
        break;
    }
}

// One instruction or interrupt, inlined into step() and into run()'s loop.
[[gnu::always_inline]] inline int Cpu::stepOne()
{
    // XIRQ is masked by X only; the others (the IRQ pin among them) by I.
    std::optional<std::uint16_t> vector;
    if (!regs.flag(Ccr::X) && bus_.xirqLow())
        vector = Vector::Xirq;
    else if (!regs.flag(Ccr::I))
        vector = bus_.pendingInterrupt();

    if (state_ == CpuState::Stopped) {
        // The clocks are stopped: only the XIRQ and IRQ pins reach the CPU;
        // once they run again, the highest-priority request is served.
        const bool wakes = vector == Vector::Xirq || (bus_.irqLow() && !regs.flag(Ccr::I));
        if (!wakes) {
            if (regs.flag(Ccr::X) && bus_.xirqLow())
                state_ = CpuState::Running;  // STOP-continue: on with the next opcode
            return kIdleCycles;
        }
    }
    if (vector) {
        // WAI has stacked the registers already.
        if (state_ != CpuState::Waiting)
            stackAll();
        state_ = CpuState::Running;
        if (*vector == Vector::Xirq)
            regs.ccr |= Ccr::X;
        takeVector(*vector);
        ++interruptsTaken_;
        return kInterruptCycles;
    }
    if (state_ != CpuState::Running)
        return kIdleCycles;

    return kHandlers[static_cast<std::size_t>(Page::One)][fetch8()](*this);
}

// The illegal opcode trap: the return address stacked is the opcode's
// first byte, its page prefix if it has one.
int Cpu::trapIllegal(Page page, std::uint8_t code)
{
    const std::uint16_t prefix = page == Page::Two ? 0x18 : page == Page::Three ? 0x1A : page == Page::Four ? 0xCD : 0;
    const auto address = static_cast<std::uint16_t>(regs.pc - (prefix ? 2 : 1));
    regs.pc = address;
    stackAll();
    takeVector(Vector::IllegalOpcode);
    if (illegalTraps_++ == 0)
        firstIllegal_ = {address, static_cast<std::uint16_t>(prefix << 8 | code)};
    return kTrapCycles;
}

// The handler of one opcode, its opcode (and prefix) fetched: a prefix
// goes on to its page's handler of the next byte.
template <Page P, std::uint8_t Code>
int Cpu::handle(Cpu &cpu)
{
    constexpr Opcode op = kOpcodes[static_cast<std::size_t>(P)][Code];
    if constexpr (op.mode == Mode::Prefix) {
        static_assert(P == Page::One, "only page one has prefixes");
        constexpr Page next = Code == 0x18 ? Page::Two : Code == 0x1A ? Page::Three : Page::Four;
        return kHandlers[static_cast<std::size_t>(next)][cpu.fetch8()](cpu);
    } else if constexpr (op.mode == Mode::Illegal || op.op == Op::Test) {
        return cpu.trapIllegal(P, Code);
    } else {
        cpu.execute<op.mode, op.op, op.reg, Code>();
        return op.cycles;
    }
}

constexpr Cpu::HandlerTable Cpu::makeHandlers()
{
    const auto page = []<Page P>() {
        std::array<Handler, 256> handlers {};
        [&]<std::size_t... Codes>(std::index_sequence<Codes...>) {
            ((handlers[Codes] = &Cpu::handle<P, static_cast<std::uint8_t>(Codes)>), ...);
        }(std::make_index_sequence<256>());
        return handlers;
    };
    return {page.template operator()<Page::One>(), page.template operator()<Page::Two>(),
            page.template operator()<Page::Three>(), page.template operator()<Page::Four>()};
}

constinit const Cpu::HandlerTable Cpu::kHandlers = makeHandlers();

int Cpu::step()
{
    return stepOne();
}

std::uint64_t Cpu::run(std::uint64_t cycles)
{
    bus_.stopRun = false;
    runUsed_ = 0;
    do
        runUsed_ += static_cast<std::uint64_t>(stepOne());
    while (runUsed_ < cycles && state_ == CpuState::Running && !bus_.stopRun);
    return runUsed_;
}

}  // namespace hc11sim
