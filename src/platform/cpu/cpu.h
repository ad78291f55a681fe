// The 8086 register file and the gate through which executed code reaches host routines.
#pragma once

#include <cstdint>

namespace pc {

class Fpu87;

// Register numbers in the 8086's own encoding order (ModR/M reg field, w = 1).
enum Reg16 : uint8_t { AX, CX, DX, BX, SP, BP, SI, DI };
// Segment registers in encoding order (sreg field).
enum SegReg : uint8_t { ES, CS, SS, DS };

// FLAGS bits.
enum Flag : uint16_t {
  CF = 1u << 0,
  PF = 1u << 2,
  AF = 1u << 4,
  ZF = 1u << 6,
  SF = 1u << 7,
  TF = 1u << 8,
  IF = 1u << 9,
  DF = 1u << 10,
  OF = 1u << 11,
};
// The flags arithmetic writes, every flag the 8086 defines, and the bits it always reads as
// ones (the reserved high nibble and bit 1).
constexpr uint16_t kArithFlags = OF | SF | ZF | AF | PF | CF;
constexpr uint16_t kDefinedFlags = kArithFlags | TF | IF | DF;
constexpr uint16_t kFixedFlagBits = 0xF002;
static_assert(kDefinedFlags == 0x0FD5);

struct Cpu {
  uint16_t r[8] = {};  // AX CX DX BX SP BP SI DI
  uint16_t s[4] = {};  // ES CS SS DS
  uint16_t ip = 0;
  uint16_t flags = kFixedFlagBits;

  uint16_t& ax() { return r[AX]; }
  uint16_t& bx() { return r[BX]; }
  uint16_t& cx() { return r[CX]; }
  uint16_t& dx() { return r[DX]; }
  uint16_t& sp() { return r[SP]; }
  uint16_t& bp() { return r[BP]; }
  uint16_t& si() { return r[SI]; }
  uint16_t& di() { return r[DI]; }
  uint16_t& cs() { return s[CS]; }
  uint16_t& ds() { return s[DS]; }
  uint16_t& es() { return s[ES]; }
  uint16_t& ss() { return s[SS]; }

  // 8-bit registers in encoding order: AL CL DL BL AH CH DH BH.
  uint8_t reg8(unsigned n) const { return uint8_t(n < 4 ? r[n] : r[n - 4] >> 8); }
  void set_reg8(unsigned n, uint8_t v) {
    if (n < 4)
      r[n] = uint16_t((r[n] & 0xFF00) | v);
    else
      r[n - 4] = uint16_t((r[n - 4] & 0x00FF) | (v << 8));
  }
  uint8_t al() const { return uint8_t(r[AX]); }
  uint8_t ah() const { return uint8_t(r[AX] >> 8); }
  uint8_t dl() const { return uint8_t(r[DX]); }
  void set_al(uint8_t v) { set_reg8(0, v); }
  void set_ah(uint8_t v) { set_reg8(4, v); }
};

// How the executor hands control to the host. Execution that reaches a physical address in
// [trap_lo, trap_lo + trap_len) calls `trap` instead of decoding bytes there. A near CALL whose
// target is such an address calls `trap` directly with via_call set and the return address in
// `ret`, without pushing it, so a routine call costs no stack traffic; otherwise via_call is false
// and the stack is as the executed code left it. The trap sets cpu.ip (and cs, if it wants) to
// where execution continues. A push that takes SP below `guard_floor` while SS equals `guard_ss`
// calls `stack_overflow` first (which does not return).
struct TrapGate {
  uint32_t trap_lo = 0;
  uint32_t trap_len = 0;
  void* ctx = nullptr;
  void (*trap)(void* ctx, uint16_t ret, bool via_call) = nullptr;
  uint16_t guard_ss = 0;
  uint16_t guard_floor = 0;
  void (*stack_overflow)(void* ctx) = nullptr;
  // Set by the host (from a trap) to make run() return after the current instruction.
  bool leave = false;
  // The host's routines, called directly by a near call of one of their addresses in the trap
  // range: routine i is at IP routine_lo + 16 * i, i < routine_count, and returns the IP to go
  // on at. Any other trap goes through `trap`. nullptr: every trap does.
  uint16_t (*call_routine)(void* ctx, uint32_t i, uint16_t ret) = nullptr;
  uint16_t routine_lo = 0;
  uint16_t routine_count = 0;
  // When set, called with the return address of a directly called routine that ends by an
  // exception (a stop), before the exception goes on: the host notes where the stop came from.
  void (*unwound)(void* ctx, uint16_t ret) = nullptr;
  // A near jump to this IP in the trap range is the common "continue 3 bytes past the popped
  // return address" routine; the fast lane does it in place, counting the jump and the trap as
  // two instructions, as the general path does. 10000h: none.
  uint32_t true_exit_ip = 0x10000;
  // When set, a call, jump or return of the fast lane that lands in segment hint_cs at an IP
  // whose byte here is 1 ends run() with RunResult::Translated (the host runs code there
  // another way); a byte above 1 is counted down by one instead (an entry of code that is not
  // yet worth handing over), and 0 is left alone.
  uint8_t* hint = nullptr;
  uint16_t hint_cs = 0;
  // The numeric coprocessor on the bus, if the machine has one: escape instructions (D8h to
  // DFh) run on it. Without one they only decode their operand, as on an 8086 alone.
  Fpu87* fpu = nullptr;
};

}  // namespace pc
