// The 68HC11 instruction set as data: what a row of the opcode table
// (opcodetable.h) says of an opcode of the four opcode pages (none, $18,
// $1A, $CD): its mnemonic, addressing mode, E-clock cycles (as listed in
// the M68HC11 Reference Manual) and the operation the CPU carries out.
#pragma once

#include <cstdint>

namespace hc11sim {

enum class Mode : std::uint8_t {
    Illegal,  // not an instruction: the CPU takes the illegal opcode trap
    Prefix,   // $18, $1A, $CD: the opcode continues on another page
    Inh,      // inherent
    Imm8,     // #byte
    Imm16,    // #word
    Dir,      // $00xx
    Ext,      // $xxxx
    IndX,     // offset,X
    IndY,     // offset,Y
    Rel,      // branch offset
};

// The register an operation works on.
enum class Reg : std::uint8_t { None, A, B, D, X, Y, S, M };

enum class Op : std::uint8_t {
    None,
    // 8-bit accumulator with a memory operand
    Sub, Cmp, Sbc, And, Bit, Ld, St, Eor, Adc, Or, Add,
    // 16-bit
    Subd, Addd, Cp16, Ld16, St16,
    // read-modify-write on A, B or memory (LSR/ASL also on D)
    Neg, Com, Lsr, Ror, Asr, Asl, Rol, Dec, Inc, Tst, Clr,
    // index and stack registers
    Inc16, Dec16, Tsx, Txs, Abx, Xgd, Push, Pull,
    // accumulator to accumulator
    Sba, Cba, Aba, Tab, Tba, Tap, Tpa, Daa, Mul, Idiv, Fdiv,
    // condition code bits
    Clc, Sec, Clv, Sev, Cli, Sei,
    // bit manipulation
    Bset, Bclr, Brset, Brclr,
    // flow of control
    Branch, Bsr, Jmp, Jsr, Rts, Rti, Swi, Wai, Stop, Nop, Test,
};

struct Opcode {
    const char *mnemonic = "";
    Mode mode = Mode::Illegal;
    std::uint8_t cycles = 0;
    Op op = Op::None;
    Reg reg = Reg::None;
};

// The four opcode pages: none, then the page selected by each prefix.
enum class Page : std::uint8_t { One, Two /* $18 */, Three /* $1A */, Four /* $CD */ };

}  // namespace hc11sim
