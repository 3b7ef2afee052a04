// The emulated 68HC11's CPU on its own: single instructions with operands,
// results, condition codes and cycle counts as the M68HC11 Reference
// Manual gives them, on a plain 64 KB memory; then small programs,
// assembled at build time with the GNU binutils for the chip, on the
// emulated chip (RAM, registers, timer, EEPROM).

#include "tools/hc11sim/chip.h"
#include "tools/hc11sim/cpu.h"

#include <QFile>
#include <QtTest>

#include <algorithm>

#include <array>
#include <map>
#include <vector>

using namespace hc11sim;
using namespace hc11sim::Ccr;

namespace {

// 64 KB of memory, an interrupt request and the IRQ and XIRQ pins, all
// driven by the test.
class FlatBus final : public Bus {
public:
    std::array<std::uint8_t, 0x10000> memory {};
    std::optional<std::uint16_t> pending;
    bool irq = false, xirq = false;

    std::uint8_t read(std::uint16_t address) override { return memory[address]; }
    void write(std::uint16_t address, std::uint8_t value) override { memory[address] = value; }
    std::optional<std::uint16_t> pendingInterrupt() override
    {
        return irq ? std::optional<std::uint16_t>(Vector::Irq) : pending;
    }
    bool irqLow() const override { return irq; }
    bool xirqLow() const override { return xirq; }
};

struct Bytes {
    std::uint16_t address = 0;
    std::vector<std::uint8_t> bytes;
};

struct Before {
    int a = 0, b = 0, x = 0, y = 0, sp = 0x01FF, ccr = 0;
};

// -1: not checked (pc: the instruction after this one).
struct After {
    int a = -1, b = -1, x = -1, y = -1, sp = -1, pc = -1, ccr = -1;
    CpuState state = CpuState::Running;
};

struct Case {
    const char *name;
    std::vector<std::uint8_t> code;  // placed at $0100
    Before before;
    std::vector<Bytes> memory;
    After after;
    int cycles = -1;
    std::vector<Bytes> memoryAfter = {};
};

constexpr std::uint16_t kCodeAt = 0x0100;

// Instructions with their operands, results, flags and cycles.
const std::vector<Case> &cases()
{
    static const std::vector<Case> table = {
        // ---- addressing modes
        {"LDAA #", {0x86, 0x80}, {.ccr = V}, {}, {.a = 0x80, .ccr = N}, 2},
        {"LDAA dir", {0x96, 0x40}, {.a = 0x12}, {{0x0040, {0x00}}}, {.a = 0x00, .ccr = Z}, 3},
        {"LDAA ext", {0xB6, 0x12, 0x34}, {}, {{0x1234, {0x7F}}}, {.a = 0x7F, .ccr = 0}, 4},
        {"LDAA ,X", {0xA6, 0x05}, {.x = 0x2000}, {{0x2005, {0x01}}}, {.a = 0x01, .ccr = 0}, 4},
        {"LDAA ,X offset is unsigned", {0xA6, 0xFF}, {.x = 0x2000}, {{0x20FF, {0x33}}}, {.a = 0x33}, 4},
        {"LDAA ,Y", {0x18, 0xA6, 0x05}, {.y = 0x2000}, {{0x2005, {0x02}}}, {.a = 0x02, .ccr = 0}, 5},
        {"STAA ext", {0xB7, 0x20, 0x00}, {.a = 0x80, .ccr = V}, {}, {.ccr = N}, 4, {{0x2000, {0x80}}}},
        {"STAB ,Y", {0x18, 0xE7, 0x01}, {.b = 0x00, .y = 0x2000}, {{0x2001, {0xEE}}}, {.ccr = Z}, 5, {{0x2001, {0x00}}}},
        {"LDD #", {0xCC, 0x12, 0x34}, {}, {}, {.a = 0x12, .b = 0x34, .ccr = 0}, 3},
        {"LDD dir", {0xDC, 0x10}, {}, {{0x0010, {0x80, 0x00}}}, {.a = 0x80, .b = 0x00, .ccr = N}, 4},
        {"STD ,Y", {0x18, 0xED, 0x00}, {.a = 0xAB, .b = 0xCD, .y = 0x3000}, {}, {.ccr = N}, 6, {{0x3000, {0xAB, 0xCD}}}},
        {"LDX ,Y ($CD)", {0xCD, 0xEE, 0x02}, {.y = 0x3000}, {{0x3002, {0x80, 0x00}}}, {.x = 0x8000, .ccr = N}, 6},
        {"STX ,Y ($CD)", {0xCD, 0xEF, 0x00}, {.x = 0xFFFF, .y = 0x3000}, {}, {.ccr = N}, 6, {{0x3000, {0xFF, 0xFF}}}},
        {"LDY ,X ($1A)", {0x1A, 0xEE, 0x00}, {.x = 0x3000}, {{0x3000, {0x12, 0x34}}}, {.y = 0x1234, .ccr = 0}, 6},
        {"STY ,X ($1A)", {0x1A, 0xEF, 0x01}, {.x = 0x3000, .y = 0}, {{0x3001, {0x55, 0x55}}}, {.ccr = Z}, 6, {{0x3001, {0x00, 0x00}}}},
        {"LDY # ($18)", {0x18, 0xCE, 0x00, 0x00}, {.y = 0x1234}, {}, {.y = 0, .ccr = Z}, 4},
        {"LDY ext ($18)", {0x18, 0xFE, 0x20, 0x00}, {}, {{0x2000, {0x7F, 0xFF}}}, {.y = 0x7FFF, .ccr = 0}, 6},
        {"LDS #", {0x8E, 0x01, 0xFF}, {.sp = 0}, {}, {.sp = 0x01FF, .ccr = 0}, 3},
        {"LDX ext", {0xFE, 0x20, 0x00}, {}, {{0x2000, {0x00, 0x00}}}, {.x = 0, .ccr = Z}, 5},

        // ---- 16-bit compares
        {"CPD # ($1A) equal", {0x1A, 0x83, 0x12, 0x34}, {.a = 0x12, .b = 0x34}, {}, {.a = 0x12, .b = 0x34, .ccr = Z}, 5},
        {"CPD ,Y ($CD) borrow", {0xCD, 0xA3, 0x00}, {.a = 0x10, .y = 0x3000}, {{0x3000, {0x20, 0x00}}}, {.ccr = N | C}, 7},
        {"CPD ext ($1A)", {0x1A, 0xB3, 0x30, 0x00}, {.a = 0x00, .b = 0x01}, {{0x3000, {0x00, 0x02}}}, {.ccr = N | C}, 7},
        {"CPX ,Y ($CD) overflow", {0xCD, 0xAC, 0x00}, {.x = 0x8000, .y = 0x3000}, {{0x3000, {0x00, 0x01}}}, {.ccr = V}, 7},
        {"CPX #", {0x8C, 0x01, 0x00}, {.x = 0x0200}, {}, {.x = 0x0200, .ccr = 0}, 4},
        {"CPY ext ($18)", {0x18, 0xBC, 0x30, 0x00}, {.y = 0}, {{0x3000, {0x00, 0x00}}}, {.ccr = Z}, 7},
        {"CPY ,X ($1A)", {0x1A, 0xAC, 0x00}, {.x = 0x3000, .y = 0x0001}, {{0x3000, {0x00, 0x02}}}, {.ccr = N | C}, 7},

        // ---- 8-bit arithmetic
        {"ADDA # half carry, overflow", {0x8B, 0x01}, {.a = 0x7F}, {}, {.a = 0x80, .ccr = H | N | V}, 2},
        {"ADDA # carry to zero", {0x8B, 0x01}, {.a = 0xFF}, {}, {.a = 0x00, .ccr = H | Z | C}, 2},
        {"ADDB ,X", {0xEB, 0x00}, {.b = 0x40, .x = 0x2000}, {{0x2000, {0x40}}}, {.b = 0x80, .ccr = N | V}, 4},
        {"ADCA # with carry in", {0x89, 0x20}, {.a = 0x10, .ccr = C}, {}, {.a = 0x31, .ccr = 0}, 2},
        {"ADCB # carry makes half carry", {0xC9, 0x00}, {.b = 0x0F, .ccr = C}, {}, {.b = 0x10, .ccr = H}, 2},
        {"SUBA # borrow", {0x80, 0x01}, {.a = 0x00}, {}, {.a = 0xFF, .ccr = N | C}, 2},
        {"SUBA # overflow", {0x80, 0x01}, {.a = 0x80}, {}, {.a = 0x7F, .ccr = V}, 2},
        {"SUBA # keeps H", {0x80, 0x01}, {.a = 0x10, .ccr = H}, {}, {.a = 0x0F, .ccr = H}, 2},
        {"SBCA # with borrow in", {0x82, 0x0F}, {.a = 0x10, .ccr = C}, {}, {.a = 0x00, .ccr = Z}, 2},
        {"CMPA # equal", {0x81, 0x40}, {.a = 0x40}, {}, {.a = 0x40, .ccr = Z}, 2},
        {"CMPB dir", {0xD1, 0x40}, {.b = 0x01}, {{0x0040, {0x02}}}, {.b = 0x01, .ccr = N | C}, 3},
        {"CMPA ,Y signed overflow", {0x18, 0xA1, 0x00}, {.a = 0x7F, .y = 0x2000}, {{0x2000, {0xFF}}}, {.ccr = N | V | C}, 5},
        {"SBA", {0x10}, {.a = 0x05, .b = 0x07}, {}, {.a = 0xFE, .b = 0x07, .ccr = N | C}, 2},
        {"CBA", {0x11}, {.a = 0x33, .b = 0x33}, {}, {.a = 0x33, .ccr = Z}, 2},
        {"ABA half carry", {0x1B}, {.a = 0x08, .b = 0x08}, {}, {.a = 0x10, .ccr = H}, 2},
        {"ADDD # carry to zero", {0xC3, 0x00, 0x01}, {.a = 0xFF, .b = 0xFF}, {}, {.a = 0, .b = 0, .ccr = Z | C}, 4},
        {"ADDD # overflow", {0xC3, 0x00, 0x01}, {.a = 0x7F, .b = 0xFF}, {}, {.a = 0x80, .b = 0x00, .ccr = N | V}, 4},
        {"ADDD ,Y", {0x18, 0xE3, 0x00}, {.a = 0x01, .b = 0x80, .y = 0x2000}, {{0x2000, {0x00, 0x80}}}, {.a = 0x02, .b = 0x00, .ccr = 0}, 7},
        {"SUBD ext borrow", {0xB3, 0x20, 0x00}, {.a = 0, .b = 0}, {{0x2000, {0x00, 0x01}}}, {.a = 0xFF, .b = 0xFF, .ccr = N | C}, 6},
        {"SUBD ,Y overflow", {0x18, 0xA3, 0x00}, {.a = 0x80, .b = 0x00, .y = 0x2000}, {{0x2000, {0x00, 0x01}}}, {.a = 0x7F, .b = 0xFF, .ccr = V}, 7},

        // ---- decimal adjust (after ADDA of two BCD bytes)
        {"DAA 15+27", {0x19}, {.a = 0x3C}, {}, {.a = 0x42, .ccr = 0}, 2},
        {"DAA 99+01", {0x19}, {.a = 0x9A}, {}, {.a = 0x00, .ccr = Z | C}, 2},
        {"DAA 88+88", {0x19}, {.a = 0x10, .ccr = H | C}, {}, {.a = 0x76, .ccr = H | C}, 2},
        {"DAA 09+09", {0x19}, {.a = 0x12, .ccr = H}, {}, {.a = 0x18, .ccr = H}, 2},
        {"DAA 50+60", {0x19}, {.a = 0xB0}, {}, {.a = 0x10, .ccr = C}, 2},

        // ---- multiply and divide
        {"MUL", {0x3D}, {.a = 0x0C, .b = 0x0A}, {}, {.a = 0x00, .b = 0x78, .ccr = 0}, 10},
        {"MUL C is bit 7 of B", {0x3D}, {.a = 0x10, .b = 0x08}, {}, {.a = 0x00, .b = 0x80, .ccr = C}, 10},
        {"MUL FF*FF", {0x3D}, {.a = 0xFF, .b = 0xFF, .ccr = Z}, {}, {.a = 0xFE, .b = 0x01, .ccr = Z}, 10},
        {"IDIV 100/7", {0x02}, {.a = 0, .b = 100, .x = 7}, {}, {.a = 0, .b = 2, .x = 14, .ccr = 0}, 41},
        {"IDIV quotient zero", {0x02}, {.a = 0, .b = 3, .x = 7}, {}, {.a = 0, .b = 3, .x = 0, .ccr = Z}, 41},
        {"IDIV by zero", {0x02}, {.a = 0, .b = 5, .x = 0}, {}, {.x = 0xFFFF, .ccr = C}, 41},
        {"FDIV 1/2", {0x03}, {.a = 0, .b = 1, .x = 2}, {}, {.a = 0, .b = 0, .x = 0x8000, .ccr = 0}, 41},
        {"FDIV 1/3", {0x03}, {.a = 0, .b = 1, .x = 3}, {}, {.a = 0, .b = 1, .x = 0x5555, .ccr = 0}, 41},
        {"FDIV overflow", {0x03}, {.a = 0, .b = 2, .x = 2}, {}, {.x = 0xFFFF, .ccr = V}, 41},
        {"FDIV by zero", {0x03}, {.a = 0, .b = 0, .x = 0}, {}, {.x = 0xFFFF, .ccr = V | C}, 41},

        // ---- shifts and rotates: V = N xor C
        {"ASLA", {0x48}, {.a = 0x81}, {}, {.a = 0x02, .ccr = V | C}, 2},
        {"LSRA to zero", {0x44}, {.a = 0x01}, {}, {.a = 0x00, .ccr = Z | V | C}, 2},
        {"ASRA keeps sign", {0x47}, {.a = 0x81}, {}, {.a = 0xC0, .ccr = N | C}, 2},
        {"RORA carry in", {0x46}, {.a = 0x01, .ccr = C}, {}, {.a = 0x80, .ccr = N | C}, 2},
        {"ROLB carry out", {0x59}, {.b = 0x80}, {}, {.b = 0x00, .ccr = Z | V | C}, 2},
        {"LSRD", {0x04}, {.a = 0x00, .b = 0x01}, {}, {.a = 0, .b = 0, .ccr = Z | V | C}, 3},
        {"ASLD", {0x05}, {.a = 0x40, .b = 0x00}, {}, {.a = 0x80, .b = 0, .ccr = N | V}, 3},
        {"LSR ext", {0x74, 0x20, 0x00}, {}, {{0x2000, {0x02}}}, {.ccr = 0}, 6, {{0x2000, {0x01}}}},
        {"ROL ,Y", {0x18, 0x69, 0x00}, {.y = 0x2000, .ccr = C}, {{0x2000, {0x40}}}, {.ccr = N | V}, 7, {{0x2000, {0x81}}}},
        {"ASR ,X", {0x67, 0x01}, {.x = 0x2000}, {{0x2001, {0x02}}}, {.ccr = 0}, 6, {{0x2001, {0x01}}}},

        // ---- negate, complement, increment, decrement, test, clear
        {"NEGA $80", {0x40}, {.a = 0x80}, {}, {.a = 0x80, .ccr = N | V | C}, 2},
        {"NEGA 0", {0x40}, {.a = 0x00, .ccr = C}, {}, {.a = 0x00, .ccr = Z}, 2},
        {"NEG ext", {0x70, 0x20, 0x00}, {}, {{0x2000, {0x01}}}, {.ccr = N | C}, 6, {{0x2000, {0xFF}}}},
        {"COMB", {0x53}, {.b = 0xF0}, {}, {.b = 0x0F, .ccr = C}, 2},
        {"INCA overflow keeps C", {0x4C}, {.a = 0x7F, .ccr = C}, {}, {.a = 0x80, .ccr = N | V | C}, 2},
        {"DECA to zero", {0x4A}, {.a = 0x01}, {}, {.a = 0x00, .ccr = Z}, 2},
        {"DEC ,Y overflow", {0x18, 0x6A, 0x00}, {.y = 0x2000}, {{0x2000, {0x80}}}, {.ccr = V}, 7, {{0x2000, {0x7F}}}},
        {"TST ext", {0x7D, 0x20, 0x00}, {.ccr = V | C}, {{0x2000, {0x00}}}, {.ccr = Z}, 6, {{0x2000, {0x00}}}},
        {"TSTB", {0x5D}, {.b = 0x90}, {}, {.b = 0x90, .ccr = N}, 2},
        {"CLR ,X", {0x6F, 0x00}, {.x = 0x2000, .ccr = N | V | C}, {{0x2000, {0x55}}}, {.ccr = Z}, 6, {{0x2000, {0x00}}}},
        {"CLRA", {0x4F}, {.a = 0x55, .ccr = H | N}, {}, {.a = 0, .ccr = H | Z}, 2},
        {"INX to zero", {0x08}, {.x = 0xFFFF}, {}, {.x = 0, .ccr = Z}, 3},
        {"DEY ($18)", {0x18, 0x09}, {.y = 1}, {}, {.y = 0, .ccr = Z}, 4},
        {"INY not zero", {0x18, 0x08}, {.y = 1, .ccr = Z | N}, {}, {.y = 2, .ccr = N}, 4},
        {"INS leaves the flags", {0x31}, {.sp = 0x01FF, .ccr = Z}, {}, {.sp = 0x0200, .ccr = Z}, 3},
        {"DES", {0x34}, {.sp = 0x0000}, {}, {.sp = 0xFFFF, .ccr = 0}, 3},

        // ---- logic
        {"ANDA #", {0x84, 0x3C}, {.a = 0xF0, .ccr = V | C}, {}, {.a = 0x30, .ccr = C}, 2},
        {"BITA # leaves A", {0x85, 0x0F}, {.a = 0xF0}, {}, {.a = 0xF0, .ccr = Z}, 2},
        {"ORAA #", {0x8A, 0x01}, {.a = 0x80}, {}, {.a = 0x81, .ccr = N}, 2},
        {"EORB #", {0xC8, 0xFF}, {.b = 0xFF}, {}, {.b = 0x00, .ccr = Z}, 2},
        {"TAB", {0x16}, {.a = 0x80, .ccr = V}, {}, {.b = 0x80, .ccr = N}, 2},
        {"TBA", {0x17}, {.b = 0x00}, {}, {.a = 0x00, .ccr = Z}, 2},

        // ---- bit manipulation
        {"BSET dir", {0x14, 0x40, 0x81}, {}, {{0x0040, {0x02}}}, {.ccr = N}, 6, {{0x0040, {0x83}}}},
        {"BCLR ,X", {0x1D, 0x10, 0x0F}, {.x = 0x2000, .ccr = V}, {{0x2010, {0x0F}}}, {.ccr = Z}, 7, {{0x2010, {0x00}}}},
        {"BSET ,Y", {0x18, 0x1C, 0x00, 0x01}, {.y = 0x2000}, {{0x2000, {0x00}}}, {.ccr = 0}, 8, {{0x2000, {0x01}}}},
        {"BCLR dir", {0x15, 0x40, 0x80}, {}, {{0x0040, {0xC0}}}, {.ccr = 0}, 6, {{0x0040, {0x40}}}},
        {"BRSET dir taken", {0x12, 0x40, 0x03, 0x10}, {}, {{0x0040, {0x07}}}, {.pc = 0x0114}, 6},
        {"BRSET dir not taken", {0x12, 0x40, 0x03, 0x10}, {}, {{0x0040, {0x05}}}, {.pc = 0x0104}, 6},
        {"BRCLR ,X taken backwards", {0x1F, 0x00, 0x80, 0xF0}, {.x = 0x2000}, {{0x2000, {0x7F}}}, {.pc = 0x00F4}, 7},
        {"BRCLR ,Y not taken", {0x18, 0x1F, 0x00, 0x80, 0x10}, {.y = 0x2000}, {{0x2000, {0x80}}}, {.pc = 0x0105}, 8},
        {"BRSET ,Y taken", {0x18, 0x1E, 0x02, 0x81, 0x02}, {.y = 0x2000}, {{0x2002, {0x81}}}, {.pc = 0x0107}, 8},
        {"BRCLR dir leaves the flags", {0x13, 0x40, 0x01, 0x02}, {.ccr = N | C}, {{0x0040, {0x00}}}, {.pc = 0x0106, .ccr = N | C}, 6},

        // ---- branches (offset +$10 from $0102)
        {"BRA to itself", {0x20, 0xFE}, {}, {}, {.pc = 0x0100}, 3},
        {"BRN", {0x21, 0x10}, {}, {}, {.pc = 0x0102}, 3},
        {"BHI taken", {0x22, 0x10}, {}, {}, {.pc = 0x0112}, 3},
        {"BHI not taken on Z", {0x22, 0x10}, {.ccr = Z}, {}, {.pc = 0x0102}, 3},
        {"BLS taken on C", {0x23, 0x10}, {.ccr = C}, {}, {.pc = 0x0112}, 3},
        {"BCC not taken", {0x24, 0x10}, {.ccr = C}, {}, {.pc = 0x0102}, 3},
        {"BCS taken", {0x25, 0x10}, {.ccr = C}, {}, {.pc = 0x0112}, 3},
        {"BNE not taken", {0x26, 0x10}, {.ccr = Z}, {}, {.pc = 0x0102}, 3},
        {"BEQ taken", {0x27, 0x10}, {.ccr = Z}, {}, {.pc = 0x0112}, 3},
        {"BVC taken", {0x28, 0x10}, {}, {}, {.pc = 0x0112}, 3},
        {"BVS not taken", {0x29, 0x10}, {}, {}, {.pc = 0x0102}, 3},
        {"BPL not taken", {0x2A, 0x10}, {.ccr = N}, {}, {.pc = 0x0102}, 3},
        {"BMI taken", {0x2B, 0x10}, {.ccr = N}, {}, {.pc = 0x0112}, 3},
        {"BGE taken N=V=1", {0x2C, 0x10}, {.ccr = N | V}, {}, {.pc = 0x0112}, 3},
        {"BGE not taken N=1", {0x2C, 0x10}, {.ccr = N}, {}, {.pc = 0x0102}, 3},
        {"BLT taken N=1 V=0", {0x2D, 0x10}, {.ccr = N}, {}, {.pc = 0x0112}, 3},
        {"BGT not taken on Z", {0x2E, 0x10}, {.ccr = Z}, {}, {.pc = 0x0102}, 3},
        {"BGT taken", {0x2E, 0x10}, {}, {}, {.pc = 0x0112}, 3},
        {"BLE taken V=1", {0x2F, 0x10}, {.ccr = V}, {}, {.pc = 0x0112}, 3},
        {"BLE not taken", {0x2F, 0x10}, {.ccr = N | V}, {}, {.pc = 0x0102}, 3},

        // ---- stack, subroutines, transfers
        {"BSR", {0x8D, 0x10}, {}, {}, {.sp = 0x01FD, .pc = 0x0112}, 6, {{0x01FE, {0x01, 0x02}}}},
        {"JSR ext", {0xBD, 0x20, 0x00}, {}, {}, {.sp = 0x01FD, .pc = 0x2000}, 6, {{0x01FE, {0x01, 0x03}}}},
        {"JSR dir", {0x9D, 0x40}, {}, {}, {.sp = 0x01FD, .pc = 0x0040}, 5, {{0x01FE, {0x01, 0x02}}}},
        {"JSR ,Y", {0x18, 0xAD, 0x10}, {.y = 0x2000}, {}, {.sp = 0x01FD, .pc = 0x2010}, 7, {{0x01FE, {0x01, 0x03}}}},
        {"JMP ,X", {0x6E, 0x04}, {.x = 0x2000}, {}, {.sp = 0x01FF, .pc = 0x2004}, 3},
        {"RTS", {0x39}, {.sp = 0x01FD}, {{0x01FE, {0x12, 0x34}}}, {.sp = 0x01FF, .pc = 0x1234}, 5},
        {"PSHA", {0x36}, {.a = 0x55}, {}, {.sp = 0x01FE}, 3, {{0x01FF, {0x55}}}},
        {"PULB", {0x33}, {.sp = 0x01FE}, {{0x01FF, {0x66}}}, {.b = 0x66, .sp = 0x01FF, .ccr = 0}, 4},
        {"PSHX", {0x3C}, {.x = 0x1234}, {}, {.sp = 0x01FD}, 4, {{0x01FE, {0x12, 0x34}}}},
        {"PULY", {0x18, 0x38}, {.sp = 0x01FD}, {{0x01FE, {0xAB, 0xCD}}}, {.y = 0xABCD, .sp = 0x01FF}, 6},
        {"PSHY", {0x18, 0x3C}, {.y = 0xBEEF}, {}, {.sp = 0x01FD}, 5, {{0x01FE, {0xBE, 0xEF}}}},
        {"PULX", {0x38}, {.sp = 0x01FD}, {{0x01FE, {0x01, 0x02}}}, {.x = 0x0102, .sp = 0x01FF}, 5},
        {"TSX", {0x30}, {.sp = 0x01FD}, {}, {.x = 0x01FE, .sp = 0x01FD}, 3},
        {"TSY", {0x18, 0x30}, {.sp = 0x01FD}, {}, {.y = 0x01FE}, 4},
        {"TXS", {0x35}, {.x = 0x0200}, {}, {.sp = 0x01FF}, 3},
        {"TYS", {0x18, 0x35}, {.y = 0x0200}, {}, {.sp = 0x01FF}, 4},
        {"XGDX", {0x8F}, {.a = 0x12, .b = 0x34, .x = 0xABCD, .ccr = Z}, {}, {.a = 0xAB, .b = 0xCD, .x = 0x1234, .ccr = Z}, 3},
        {"XGDY", {0x18, 0x8F}, {.a = 0x12, .b = 0x34, .y = 0xABCD}, {}, {.a = 0xAB, .b = 0xCD, .y = 0x1234}, 4},
        {"ABX unsigned", {0x3A}, {.b = 0xFF, .x = 0x0001}, {}, {.x = 0x0100, .ccr = 0}, 3},
        {"ABY", {0x18, 0x3A}, {.b = 0x10, .y = 0xFFF0}, {}, {.y = 0x0000, .ccr = 0}, 4},

        // ---- condition codes
        {"SEC", {0x0D}, {}, {}, {.ccr = C}, 2},
        {"CLC", {0x0C}, {.ccr = C | Z}, {}, {.ccr = Z}, 2},
        {"SEV", {0x0B}, {}, {}, {.ccr = V}, 2},
        {"CLV", {0x0A}, {.ccr = V}, {}, {.ccr = 0}, 2},
        {"SEI", {0x0F}, {}, {}, {.ccr = I}, 2},
        {"CLI", {0x0E}, {.ccr = I | N}, {}, {.ccr = N}, 2},
        {"TAP cannot set X", {0x06}, {.a = 0xFF}, {}, {.ccr = 0xBF}, 2},
        {"TAP clears X", {0x06}, {.a = 0x00, .ccr = X | I}, {}, {.ccr = 0}, 2},
        {"TPA", {0x07}, {.ccr = S | X | I | C}, {}, {.a = 0xD1, .ccr = S | X | I | C}, 2},
        {"NOP", {0x01}, {.ccr = Z}, {}, {.ccr = Z}, 2},

        // ---- interrupts: SWI stacks PC, Y, X, A, B, CCR and sets I
        {"SWI", {0x3F}, {.a = 0x01, .b = 0x02, .x = 0x0304, .y = 0x0506, .ccr = N},
         {{0xFFF6, {0x20, 0x00}}},
         {.sp = 0x01F6, .pc = 0x2000, .ccr = N | I}, 14,
         {{0x01F7, {N, 0x02, 0x01, 0x03, 0x04, 0x05, 0x06, 0x01, 0x01}}}},
        {"RTI cannot set X", {0x3B}, {.sp = 0x01F6, .ccr = I},
         {{0x01F7, {0xC5, 0x02, 0x01, 0x03, 0x04, 0x05, 0x06, 0x12, 0x34}}},
         {.a = 0x01, .b = 0x02, .x = 0x0304, .y = 0x0506, .sp = 0x01FF, .pc = 0x1234, .ccr = 0x85}, 12},
        {"RTI clears X", {0x3B}, {.sp = 0x01F6, .ccr = X | I},
         {{0x01F7, {0x05, 0, 0, 0, 0, 0, 0, 0x20, 0x00}}},
         {.sp = 0x01FF, .pc = 0x2000, .ccr = 0x05}, 12},
        {"WAI stacks and waits", {0x3E}, {.a = 0xAA}, {},
         {.sp = 0x01F6, .state = CpuState::Waiting}, 14, {{0x01F9, {0xAA}}, {0x01FE, {0x01, 0x01}}}},
        {"STOP is a NOP with S set", {0xCF}, {.ccr = S}, {}, {.ccr = S}, 2},
        {"STOP", {0xCF}, {}, {}, {.state = CpuState::Stopped}, 2},

        // ---- illegal opcodes trap through $FFF8 and stack the address of
        // the opcode's first byte, prefix included (Reference Manual 5.4.2;
        // E-series technical data, "Illegal Opcode Trap"); TEST is illegal
        // outside the test mode.
        {"illegal $41", {0x41}, {.ccr = N}, {{0xFFF8, {0x30, 0x00}}},
         {.sp = 0x01F6, .pc = 0x3000, .ccr = N | I}, -1, {{0x01F7, {N}}, {0x01FE, {0x01, 0x00}}}},
        {"TEST outside the test mode", {0x00}, {}, {{0xFFF8, {0x30, 0x00}}},
         {.sp = 0x01F6, .pc = 0x3000, .ccr = I}, -1, {{0x01FE, {0x01, 0x00}}}},
        {"illegal on page 2", {0x18, 0x00}, {}, {{0xFFF8, {0x30, 0x00}}},
         {.sp = 0x01F6, .pc = 0x3000}, -1, {{0x01FE, {0x01, 0x00}}}},
        {"illegal on page 3", {0x1A, 0xA6}, {}, {{0xFFF8, {0x30, 0x00}}},
         {.sp = 0x01F6, .pc = 0x3000}, -1, {{0x01FE, {0x01, 0x00}}}},
        {"illegal on page 4", {0xCD, 0x86}, {}, {{0xFFF8, {0x30, 0x00}}},
         {.sp = 0x01F6, .pc = 0x3000}, -1, {{0x01FE, {0x01, 0x00}}}},
    };
    return table;
}

QByteArray loadProgram(const char *name)
{
    QFile file(QStringLiteral(HC11_PROGRAM_DIR "/%1.bin").arg(QLatin1String(name)));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

std::vector<std::uint8_t> bytesOf(const QByteArray &data)
{
    return {data.begin(), data.end()};
}

// A program placed in RAM from $0000, started there, run until it waits
// with interrupts masked (each program ends with SEI, WAI) or a limit.
bool runProgram(Chip &chip, const char *name, std::uint64_t limit)
{
    const QByteArray image = loadProgram(name);
    if (image.isEmpty())
        return false;
    chip.load(0x0000, bytesOf(image));
    chip.startAt(0x0000);
    while (chip.cycles() < limit) {
        chip.runUntil(chip.cycles() + 1000);
        if (chip.cpu().state() != CpuState::Running && chip.cpu().regs.flag(I))
            break;
    }
    return true;
}

std::uint16_t word(const Chip &chip, std::uint16_t address)
{
    return static_cast<std::uint16_t>(chip.peek(address) << 8 | chip.peek(static_cast<std::uint16_t>(address + 1)));
}

}  // namespace

class TestHc11Cpu : public QObject {
    Q_OBJECT

private slots:
    void instruction_data();
    void instruction();
    void maskedInterruptWaitsForCli();
    void programs_data();
    void programs();
    void eepromProgramming_data();
    void eepromProgramming();
    void stopWakesOnlyOnPins_data();
    void stopWakesOnlyOnPins();
    void stopStopsTheTimer();
    void bootRomFirstCharacter_data();
    void bootRomFirstCharacter();
    void bootRomSpeeds_data();
    void bootRomSpeeds();
    void bootRomBreaksUntilRxdGoesLow();
    void sciReceiveFlags_data();
    void sciReceiveFlags();
};

void TestHc11Cpu::instruction_data()
{
    QTest::addColumn<int>("index");
    for (std::size_t i = 0; i < cases().size(); ++i)
        QTest::newRow(cases()[i].name) << static_cast<int>(i);
}

void TestHc11Cpu::instruction()
{
    QFETCH(int, index);
    const Case &c = cases()[static_cast<std::size_t>(index)];
    FlatBus bus;
    for (std::size_t i = 0; i < c.code.size(); ++i)
        bus.memory[kCodeAt + i] = c.code[i];
    for (const Bytes &m : c.memory)
        for (std::size_t i = 0; i < m.bytes.size(); ++i)
            bus.memory[m.address + i] = m.bytes[i];
    Cpu cpu(bus);
    cpu.reset(kCodeAt);
    cpu.regs.a = static_cast<std::uint8_t>(c.before.a);
    cpu.regs.b = static_cast<std::uint8_t>(c.before.b);
    cpu.regs.x = static_cast<std::uint16_t>(c.before.x);
    cpu.regs.y = static_cast<std::uint16_t>(c.before.y);
    cpu.regs.sp = static_cast<std::uint16_t>(c.before.sp);
    cpu.regs.ccr = static_cast<std::uint8_t>(c.before.ccr);

    const int cycles = cpu.step();

    QCOMPARE(cpu.state(), c.after.state);
    if (c.cycles >= 0)
        QCOMPARE(cycles, c.cycles);
    const int pc = c.after.pc >= 0 ? c.after.pc : kCodeAt + static_cast<int>(c.code.size());
    QCOMPARE(cpu.regs.pc, pc);
    const auto check = [](const char *what, int actual, int expected) {
        if (expected >= 0 && actual != expected)
            QFAIL(qPrintable(QStringLiteral("%1 is $%2, expected $%3")
                                 .arg(QLatin1String(what))
                                 .arg(actual, 2, 16, QLatin1Char('0'))
                                 .arg(expected, 2, 16, QLatin1Char('0'))));
    };
    check("A", cpu.regs.a, c.after.a);
    check("B", cpu.regs.b, c.after.b);
    check("X", cpu.regs.x, c.after.x);
    check("Y", cpu.regs.y, c.after.y);
    check("SP", cpu.regs.sp, c.after.sp);
    check("CCR", cpu.regs.ccr, c.after.ccr);
    for (const Bytes &m : c.memoryAfter)
        for (std::size_t i = 0; i < m.bytes.size(); ++i)
            check(qPrintable(QStringLiteral("memory $%1").arg(m.address + i, 4, 16, QLatin1Char('0'))),
                  bus.memory[m.address + i], m.bytes[i]);
}

// An interrupt waits while I is set, is taken after CLI (registers
// stacked, I set, the vector's address in PC), and wakes a WAI without
// stacking twice.
void TestHc11Cpu::maskedInterruptWaitsForCli()
{
    FlatBus bus;
    const std::uint8_t program[] = {0x01, 0x0E, 0x01, 0x3E};  // NOP, CLI, NOP, WAI
    std::copy(std::begin(program), std::end(program), bus.memory.begin() + kCodeAt);
    bus.memory[0xFFE8] = 0x30;  // TOC1's vector: $3000
    bus.memory[0xFFE9] = 0x00;
    bus.memory[0x3000] = 0x3B;  // RTI
    Cpu cpu(bus);
    cpu.reset(kCodeAt);
    cpu.regs.sp = 0x01FF;
    bus.pending = 0xFFE8;
    QCOMPARE(cpu.step(), 2);  // NOP: I is set after reset
    QCOMPARE(cpu.regs.pc, 0x0101);
    cpu.step();  // CLI
    cpu.step();  // the interrupt
    QCOMPARE(cpu.regs.pc, 0x3000);
    QCOMPARE(cpu.regs.sp, 0x01F6);
    QVERIFY(cpu.regs.flag(I));
    QCOMPARE(bus.memory[0x01FE], 0x01);  // return address $0102
    QCOMPARE(bus.memory[0x01FF], 0x02);
    bus.pending.reset();
    QCOMPARE(cpu.step(), 12);  // RTI
    QCOMPARE(cpu.regs.pc, 0x0102);
    QVERIFY(!cpu.regs.flag(I));
    cpu.step();  // NOP
    cpu.step();  // WAI
    QCOMPARE(cpu.state(), CpuState::Waiting);
    QCOMPARE(cpu.regs.sp, 0x01F6);
    cpu.step();
    QCOMPARE(cpu.state(), CpuState::Waiting);
    bus.pending = 0xFFE8;
    cpu.step();
    QCOMPARE(cpu.state(), CpuState::Running);
    QCOMPARE(cpu.regs.pc, 0x3000);
    QCOMPARE(cpu.regs.sp, 0x01F6);  // stacked once, by WAI
    QCOMPARE(cpu.interruptsTaken(), 2u);
}

void TestHc11Cpu::programs_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QList<int>>("words");  // address, expected word, address, ...
    // sum.s: 1000 + 2000 + ... + 10000, and 5 words above 5000 (a byte).
    QTest::newRow("sum a table; count with CPD") << "sum" << QList<int> {0x0180, 55000, 0x0182, 5 << 8};
    // fact.s: 5! = 120, its digits "120" end at $0190.
    QTest::newRow("recursive factorial; digits by IDIV")
        << "fact" << QList<int> {0x0180, 120, 0x0182, 0x018D, 0x018D, '1' << 8 | '2', 0x018F, '0' << 8};
    // interrupt.s: three interrupts counted (a byte).
    QTest::newRow("timer interrupts through a pseudo-vector") << "interrupt" << QList<int> {0x0180, 3 << 8};
}

void TestHc11Cpu::programs()
{
    QFETCH(QString, program);
    QFETCH(QList<int>, words);
    Chip chip(Variant::E9);
    QVERIFY2(runProgram(chip, qPrintable(program), 2'000'000), "the program was not assembled");
    QCOMPARE(chip.cpu().state(), CpuState::Waiting);
    QCOMPARE(chip.cpu().regs.sp, 0x01FF - 9);  // the final WAI's frame, nothing else left
    for (qsizetype i = 0; i + 1 < words.size(); i += 2)
        QCOMPARE(word(chip, static_cast<std::uint16_t>(words[i])), words[i + 1]);
}

void TestHc11Cpu::eepromProgramming_data()
{
    QTest::addColumn<int>("variant");
    QTest::addColumn<int>("eeprom");
    QTest::newRow("E9") << static_cast<int>(Variant::E9) << 0xB600;
    QTest::newRow("F1") << static_cast<int>(Variant::F1) << 0xFE00;
}

// eeprom.s: the PPROG sequences with delays timed by output compare 1.
void TestHc11Cpu::eepromProgramming()
{
    QFETCH(int, variant);
    QFETCH(int, eeprom);
    Chip chip(static_cast<Variant>(variant));
    chip.load(static_cast<std::uint16_t>(eeprom), {0x00, 0xFF, 0xFF, 0xFF});  // old contents
    const char *name = variant == static_cast<int>(Variant::F1) ? "eeprom_f1" : "eeprom_e9";
    QVERIFY2(runProgram(chip, name, 4'000'000), "the program was not assembled");
    QCOMPARE(chip.cpu().state(), CpuState::Waiting);
    const auto at = [&](int offset) { return chip.peek(static_cast<std::uint16_t>(eeprom + offset)); };
    QCOMPARE(at(0x40), 0xFF);  // protected by BPROT when programmed
    QCOMPARE(at(0), 0xA5);     // $00 erased, then programmed
    QCOMPARE(at(2), 0x00);     // $F0 then $0F: programming only clears bits
    QCOMPARE(at(1), 0xFF);     // $00 for 1 ms only: nothing changed
    QCOMPARE(chip.eeprom().shortOperations(), 1u);
    QCOMPARE(chip.peek(0x0180), 0xA5);  // read while EELAT was set: the old data
    QCOMPARE(word(chip, 0x8000), 0x4F6B);  // external RAM

    // The regions written since the start: the stack, the result, the
    // EEPROM bytes changed (not the one cut short), external RAM.
    std::map<int, std::vector<std::uint8_t>> regions;
    for (const MemoryRegion &region : chip.writtenRegions())
        regions[region.start] = region.bytes;
    QCOMPARE(regions[eeprom], std::vector<std::uint8_t> {0xA5});
    QCOMPARE(regions[eeprom + 2], std::vector<std::uint8_t> {0x00});
    QCOMPARE(regions[0x8000], (std::vector<std::uint8_t> {0x4F, 0x6B}));
}

enum Stimulus { TimerInterrupt, IrqLow, XirqLow };

// What ends STOP (S clear): Reference Manual 5.4.1 ("STOP") and the
// E-series technical data ("STOP"): all clocks stop; RESET, XIRQ, or IRQ
// with I clear restart them. XIRQ with X set resumes after STOP without
// stacking (the STOP-continue); with X clear it is served.
void TestHc11Cpu::stopWakesOnlyOnPins_data()
{
    QTest::addColumn<int>("ccr");
    QTest::addColumn<int>("stimulus");
    QTest::addColumn<bool>("stopped");
    QTest::addColumn<int>("pc");
    QTest::addColumn<int>("sp");
    QTest::newRow("a timer interrupt does not wake") << 0 << int(TimerInterrupt) << true << 0x0101 << 0x01FF;
    QTest::newRow("IRQ, I clear: served") << 0 << int(IrqLow) << false << 0x3100 << 0x01F6;
    QTest::newRow("IRQ, I set: still stopped") << int(I) << int(IrqLow) << true << 0x0101 << 0x01FF;
    QTest::newRow("XIRQ, X clear: served") << int(I) << int(XirqLow) << false << 0x3200 << 0x01F6;
    QTest::newRow("XIRQ, X set: on after STOP") << int(X | I) << int(XirqLow) << false << 0x0101 << 0x01FF;
}

void TestHc11Cpu::stopWakesOnlyOnPins()
{
    QFETCH(int, ccr);
    QFETCH(int, stimulus);
    QFETCH(bool, stopped);
    QFETCH(int, pc);
    QFETCH(int, sp);
    FlatBus bus;
    bus.memory[kCodeAt] = 0xCF;      // STOP
    bus.memory[kCodeAt + 1] = 0x01;  // NOP
    const auto vector = [&](std::uint16_t at, std::uint16_t to) {
        bus.memory[at] = static_cast<std::uint8_t>(to >> 8);
        bus.memory[at + 1] = static_cast<std::uint8_t>(to);
    };
    vector(0xFFE8, 0x3000);  // TOC1
    vector(Vector::Irq, 0x3100);
    vector(Vector::Xirq, 0x3200);
    Cpu cpu(bus);
    cpu.reset(kCodeAt);
    cpu.regs.sp = 0x01FF;
    cpu.regs.ccr = static_cast<std::uint8_t>(ccr);
    cpu.step();
    QCOMPARE(cpu.state(), CpuState::Stopped);
    switch (stimulus) {
    case TimerInterrupt: bus.pending = 0xFFE8; break;
    case IrqLow: bus.irq = true; break;
    case XirqLow: bus.xirq = true; break;
    }
    cpu.step();
    QCOMPARE(cpu.state() == CpuState::Stopped, stopped);
    QCOMPARE(cpu.regs.pc, pc);
    QCOMPARE(cpu.regs.sp, sp);
    if (pc == 0x3200)
        QVERIFY(cpu.regs.flag(X) && cpu.regs.flag(I));  // XIRQ masks both
}

// On the chip: while stopped the timer stands still (all clocks stop);
// XIRQ restarts it.
void TestHc11Cpu::stopStopsTheTimer()
{
    Chip chip(Variant::E9);
    chip.load(0x0000, {0x86, 0x00, 0x06, 0xCF, 0x01});  // LDAA #0, TAP (S and X clear), STOP, NOP
    chip.load(0x00F1, {0x3B});                          // XIRQ's pseudo-vector: RTI
    chip.load(0x0005, {0x20, 0xFE});                    // BRA *
    chip.startAt(0x0000);
    chip.runUntil(100);
    QCOMPARE(chip.cpu().state(), CpuState::Stopped);
    const auto tcnt = [&] { return word(chip, 0x100E); };
    const std::uint16_t before = tcnt();
    chip.runUntil(chip.cycles() + 100'000);
    QCOMPARE(tcnt(), before);
    chip.setXirq(true);
    chip.runUntil(chip.cycles() + 100);
    chip.setXirq(false);
    chip.runUntil(chip.cycles() + 1000);
    QCOMPARE(chip.cpu().state(), CpuState::Running);
    QVERIFY(tcnt() != before);
    QCOMPARE(chip.cpu().regs.pc, 0x0005);  // served, returned, on after STOP
}

void TestHc11Cpu::bootRomFirstCharacter_data()
{
    QTest::addColumn<QByteArray>("line");  // at 1200 baud, back to back
    QTest::addColumn<int>("idleMs");       // then an idle line this long
    QTest::addColumn<bool>("inBootRom");
    QTest::addColumn<int>("pc");  // after the CPU met the WAI placed where it started
    QTest::newRow("$00: jump to the EEPROM") << QByteArray(1, '\0') << 1 << false << 0xB601;
    QTest::newRow("$FF, image: loading") << QByteArray("\xFF\x3E") << 30 << true << -1;
    QTest::newRow("$FF, image, four characters idle: start at $0000") << QByteArray("\xFF\x3E") << 35 << false << 0x0001;
    QTest::newRow("$FF, idle: start at $0000") << QByteArray("\xFF") << 35 << false << 0x0001;
    // AN1060, "Main Bootloader Program": a first character other than $00
    // or $FF switches to 1200 baud; the next one is stored.
    QTest::newRow("another first character: 1200 baud, the next one stored")
        << QByteArray("\x41\x3E", 2) << 35 << false << 0x0001;
}

// The boot ROM's choice on the first character, and the end of the
// download, on the chip without a pseudo-terminal.
void TestHc11Cpu::bootRomFirstCharacter()
{
    QFETCH(QByteArray, line);
    QFETCH(int, idleMs);
    QFETCH(bool, inBootRom);
    QFETCH(int, pc);
    Chip chip(Variant::E9);
    chip.load(0xB600, {0x3E});  // WAI
    chip.load(0x0000, {0x3E});  // WAI, unless the download puts something else there
    chip.resetToBootstrap();
    for (const char c : line) {
        chip.lineInput(static_cast<std::uint8_t>(c), 1200);
        chip.runUntil(chip.lineFreeAt());
    }
    chip.runUntil(chip.cycles() + static_cast<std::uint64_t>(idleMs) * 2000);
    QCOMPARE(chip.inBootRom(), inBootRom);
    if (!inBootRom) {
        QCOMPARE(chip.cpu().state(), CpuState::Waiting);
        QCOMPARE(chip.cpu().regs.pc, pc);
    }
}

// The download speeds: the sync character and the host's rate, what the
// boot ROM makes of the next character, the end of the download after the
// idle delay, and the state the program starts in. From AN1060 ("M68HC11
// Bootstrap Mode"): Table 3 (sync characters, rates at E = 2 MHz and
// timeout delays in character times; the F1 rows), "Main Bootloader
// Program" (7812 baud at start, 1200 after another first character, DWOM
// set, the delay constant in TOC1: 539 at 7812 baud).
void TestHc11Cpu::bootRomSpeeds_data()
{
    QTest::addColumn<int>("variant");
    QTest::addColumn<int>("sync");
    QTest::addColumn<double>("hostBaud");
    QTest::addColumn<bool>("stored");      // the next character, at hostBaud, stored as sent
    QTest::addColumn<double>("sciBaud");   // the SCI's rate for the download
    QTest::addColumn<double>("timeout");   // Table 3's delay, in characters at sciBaud (when stored)
    QTest::addColumn<int>("toc1");         // -1: not checked
    const int e9 = int(Variant::E9), f1 = int(Variant::F1);
    QTest::newRow("E9: $FF at 7812") << e9 << 0xFF << 7812.0 << true << 7812.5 << 4.0 << 539;
    QTest::newRow("E9: $FF at 1200") << e9 << 0xFF << 1200.0 << true << 1201.9 << 4.0 << -1;
    QTest::newRow("E9: $FF at 9600 reads as $FF: 7812, garbage")
        << e9 << 0xFF << 9600.0 << false << 7812.5 << 4.0 << 539;
    QTest::newRow("E9: no $F0 sync: 1200, garbage") << e9 << 0xF0 << 9600.0 << false << 1201.9 << 4.0 << -1;
    QTest::newRow("F1: $FF at 7812") << f1 << 0xFF << 7812.0 << true << 7812.5 << 4.0 << 539;
    QTest::newRow("F1: $FF at 1200") << f1 << 0xFF << 1200.0 << true << 1201.9 << 4.0 << -1;
    QTest::newRow("F1: $F0 at 9600") << f1 << 0xF0 << 9600.0 << true << 9615.4 << 4.9 << -1;
    QTest::newRow("F1: $FD at 5208") << f1 << 0xFD << 5208.0 << true << 5208.3 << 17.3 << -1;
    QTest::newRow("F1: $FD at 3906") << f1 << 0xFD << 3906.0 << true << 3906.25 << 13.0 << -1;
}

void TestHc11Cpu::bootRomSpeeds()
{
    QFETCH(int, variant);
    QFETCH(int, sync);
    QFETCH(double, hostBaud);
    QFETCH(bool, stored);
    QFETCH(double, sciBaud);
    QFETCH(double, timeout);
    QFETCH(int, toc1);
    Chip chip(static_cast<Variant>(variant));
    chip.load(0x0000, {0x00, 0x00});
    chip.resetToBootstrap();
    chip.runUntil(20'000);  // the preamble and the break
    chip.lineInput(static_cast<std::uint8_t>(sync), static_cast<std::uint32_t>(hostBaud));
    chip.runUntil(chip.lineFreeAt());
    chip.lineInput(0x3E, static_cast<std::uint32_t>(hostBaud));  // WAI
    chip.runUntil(chip.lineFreeAt() + 200);
    QVERIFY2(chip.inBootRom(), qPrintable(QString::number(chip.cpu().regs.pc, 16)));
    QCOMPARE(chip.peek(0x0000) == 0x3E, stored);
    QVERIFY2(qAbs(chip.sci().baud() - sciBaud) < 1.0, qPrintable(QString::number(chip.sci().baud())));
    if (!stored)
        return;  // garbage, or nothing, came: what runs next is beside the point

    // The idle delay ends the download: not before 98 % of Table 3's
    // figure, by 102 % of it.
    const double delay = timeout * 10 * Chip::kEClockHz / sciBaud;
    const std::uint64_t last = chip.lineFreeAt();
    chip.runUntil(last + static_cast<std::uint64_t>(0.98 * delay));
    QVERIFY(chip.inBootRom());
    chip.runUntil(last + static_cast<std::uint64_t>(1.02 * delay));
    QVERIFY(!chip.inBootRom());

    // At the jump to $0000: SPCR with DWOM set (its reset value is $04),
    // the delay constant still in TOC1, the stack at the top of RAM, the
    // condition codes as after reset.
    QCOMPARE(chip.peek(0x1028), 0x24);
    if (toc1 >= 0)
        QCOMPARE(word(chip, 0x1016), toc1);
    QCOMPARE(chip.cpu().regs.sp, int(chip.ramSize() - 1 - 9));  // and the WAI's frame
    QCOMPARE(chip.cpu().regs.ccr & (S | X | I), S | X | I);
}

// AN1060, "Main Bootloader Program" [3], and the Reference Manual 3.5.4.4:
// after the preamble the ROM sends a break and holds it until RxD goes low;
// with SBK cleared the last break frame is finished (Reference Manual 9.4.4).
void TestHc11Cpu::bootRomBreaksUntilRxdGoesLow()
{
    Chip chip(Variant::E9);
    chip.resetToBootstrap();
    chip.runUntil(20'000);
    const auto kinds = [&] {
        std::vector<Sci::Kind> seen;
        for (const Sci::Transmitted &t : chip.takeTransmitted())
            seen.push_back(t.kind);
        return seen;
    };
    const std::vector<Sci::Kind> held = kinds();
    QVERIFY(held.size() >= 5);  // 20,000 cycles: the preamble, then break frames of 2,560
    QVERIFY(std::all_of(held.begin(), held.end(), [](Sci::Kind k) { return k == Sci::Kind::Break; }));

    const std::uint64_t startBit = chip.cycles();
    chip.lineInput(0xFF, 7812);
    chip.runUntil(startBit + 2 * 2560);
    std::uint64_t endedAt = 0;
    for (const Sci::Transmitted &t : chip.takeTransmitted())
        if (t.kind == Sci::Kind::BreakEnd)
            endedAt = t.cycle;
    QVERIFY(endedAt > startBit);
    QVERIFY(endedAt <= startBit + 2560);
    chip.runUntil(chip.cycles() + 20'000);
    QVERIFY(kinds().empty());  // no more breaks
}

// The SCI's receive flags as the Reference Manual (9.5, SCSR) describes
// them: RDRF with FE for a stop bit read as 0; a character arriving while
// RDRF is still set is lost and sets OR, SCDR keeping the first; reading
// SCSR then SCDR clears them.
void TestHc11Cpu::sciReceiveFlags_data()
{
    QTest::addColumn<QByteArray>("sent");  // back to back, not read
    QTest::addColumn<int>("senderBaud");   // the SCI runs at 9615 baud
    QTest::addColumn<int>("scsr");         // the receive flags then
    QTest::addColumn<int>("scdr");
    QTest::newRow("one character") << QByteArray("A") << 9600 << 0x20 << int('A');
    QTest::newRow("two: overrun, the first kept") << QByteArray("AB") << 9600 << (0x20 | 0x08) << int('A');
    // $00 at half the speed: the stop bit is read in the sender's data bits.
    QTest::newRow("framing error") << QByteArray(1, '\0') << 4800 << (0x20 | 0x02) << 0x00;
}

void TestHc11Cpu::sciReceiveFlags()
{
    QFETCH(QByteArray, sent);
    QFETCH(int, senderBaud);
    QFETCH(int, scsr);
    QFETCH(int, scdr);
    Chip chip(Variant::E9);
    // BAUD = $30 (SCP = 13, SCR = 1: 9615 baud), SCCR2 = RE, then BRA *.
    chip.load(0x0000, {0x86, 0x30, 0xB7, 0x10, 0x2B, 0x86, 0x04, 0xB7, 0x10, 0x2D, 0x20, 0xFE});
    chip.startAt(0x0000);
    chip.runUntil(100);
    for (const char c : sent) {
        chip.lineInput(static_cast<std::uint8_t>(c), static_cast<std::uint32_t>(senderBaud));
        chip.runUntil(chip.lineFreeAt());
    }
    QCOMPARE(chip.peek(0x102E) & 0x3E, scsr);
    QCOMPARE(int(chip.peek(0x102F)), scdr);
    chip.read(0x102E);
    chip.read(0x102F);
    QCOMPARE(chip.peek(0x102E) & 0x3E, 0);
}

QTEST_GUILESS_MAIN(TestHc11Cpu)
#include "tst_hc11cpu.moc"
