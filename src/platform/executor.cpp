// The 8086 executor's hot loop: one flat switch over the opcode byte.
#include "platform/executor.h"

#include <cstdio>

namespace pc {

namespace {

// Runs 8086 instructions from CS:IP until the budget is spent, a halt, an opcode it does not
// handle, or a trap that asks to leave. Each pass first tests IP against the trap range and hands
// control to the gate there; otherwise it fetches a byte and switches on it. Registers, flags and
// the remaining budget belong to the caller, so a later call resumes where this one stopped.
// Disassembly is separate and changes no machine state.
inline uint8_t parity(uint8_t v) {
  v ^= v >> 4;
  v ^= v >> 2;
  v ^= v >> 1;
  return uint8_t(~v & 1);
}

// Flags come from the two values alone. 7FFFh to 8000h sets OF and SF; 000Fh to 0010h flips bit 4,
// which means a carry out of the low nibble, so AF is set. PF looks at the low byte only.
inline void set_inc_flags(Cpu& c, uint16_t before, uint16_t after) {
  uint16_t f = c.flags & uint16_t(~(OF | SF | ZF | AF | PF));  // INC keeps CF
  if (after == 0x8000) f |= OF;
  if (after & 0x8000) f |= SF;
  if (after == 0) f |= ZF;
  if (((before ^ after) & 0x10) != 0) f |= AF;
  if (parity(uint8_t(after))) f |= PF;
  c.flags = f;
}

}  // namespace

RunResult run(Cpu& c, Bus& bus, uint64_t& budget) {
  Memory& mem = bus.mem;
  TrapGate& gate = bus.gate;
  auto fetch8 = [&]() { return mem.read8(c.s[CS], c.ip++); };
  auto fetch16 = [&]() {
    uint16_t v = mem.read16(c.s[CS], c.ip);
    c.ip = uint16_t(c.ip + 2);
    return v;
  };
  auto push = [&](uint16_t v) {
    uint16_t nsp = uint16_t(c.r[SP] - 2);
    // Tested before SP or memory changes, so the handler sees the stack as it was before the push.
    if (nsp < gate.guard_floor && c.s[SS] == gate.guard_ss && gate.stack_overflow)
      gate.stack_overflow(gate.ctx);
    c.r[SP] = nsp;
    mem.write16(c.s[SS], nsp, v);
  };
  auto pop = [&]() {
    uint16_t v = mem.read16(c.s[SS], c.r[SP]);
    c.r[SP] = uint16_t(c.r[SP] + 2);
    return v;
  };
  auto trapped = [&](uint16_t ip) {
    return Memory::phys(c.s[CS], ip) - gate.trap_lo < gate.trap_len;
  };

  while (budget > 0) {
    // A trap costs one unit too, so a program that keeps trapping still runs out of budget.
    --budget;
    if (trapped(c.ip)) {
      gate.trap(gate.ctx, 0, false);
      if (gate.leave) {
        // Cleared before returning, or the next run would leave at its first trap.
        gate.leave = false;
        return RunResult::Left;
      }
      continue;
    }
    uint16_t start = c.ip;
    uint8_t op = fetch8();
    switch (op) {
      case 0xE8: {  // call rel16
        uint16_t d = fetch16();
        // Relative to the IP after the operand: a call at 0100h with d = 0010h goes to 0113h.
        uint16_t target = uint16_t(c.ip + d);
        if (trapped(target)) {
          // A trapped call pushes nothing; the gate receives the return address as an argument
          // instead.
          uint16_t ret = c.ip;
          c.ip = target;
          gate.trap(gate.ctx, ret, true);
          if (gate.leave) {
            gate.leave = false;
            return RunResult::Left;
          }
        } else {
          push(c.ip);
          c.ip = target;
        }
        break;
      }
      case 0xE9: {  // jmp rel16
        uint16_t d = fetch16();
        c.ip = uint16_t(c.ip + d);
        break;
      }
      case 0xC3:  // ret
        c.ip = pop();
        break;
      case 0x5B:  // pop bx
        c.r[BX] = pop();
        break;
      case 0x53:  // push bx
        push(c.r[BX]);
        break;
      case 0x43: {  // inc bx
        uint16_t b = c.r[BX];
        c.r[BX] = uint16_t(b + 1);
        set_inc_flags(c, b, c.r[BX]);
        break;
      }
      case 0xFF: {
        uint8_t modrm = fetch8();
        if (modrm == 0x36) {  // push word [disp16]
          uint16_t a = fetch16();
          push(mem.read16(c.s[DS], a));
        } else if (modrm == 0xE3) {  // jmp bx
          c.ip = c.r[BX];
        } else {
          // Back to the opcode byte, so the caller finds IP at the instruction that was not run.
          c.ip = start;
          return RunResult::Unimplemented;
        }
        break;
      }
      case 0xC7: {
        uint8_t modrm = fetch8();
        if (modrm != 0x06) {
          c.ip = start;
          return RunResult::Unimplemented;
        }
        uint16_t a = fetch16();
        uint16_t v = fetch16();
        mem.write16(c.s[DS], a, v);
        break;
      }
      case 0x8F: {
        uint8_t modrm = fetch8();
        if (modrm != 0x06) {
          c.ip = start;
          return RunResult::Unimplemented;
        }
        uint16_t a = fetch16();
        mem.write16(c.s[DS], a, pop());
        break;
      }
      case 0x90:  // nop
        break;
      case 0xF4:  // hlt
        // IP is already past the hlt here.
        return RunResult::Halted;
      default:
        c.ip = start;
        return RunResult::Unimplemented;
    }
  }
  return RunResult::Budget;
}

// Decodes no operands: any byte gives length 1 and text such as "db E8h".
Decoded disassemble(const Memory& mem, uint16_t cs, uint16_t ip) {
  Decoded d{};
  uint8_t op = mem.read8(cs, ip);
  d.length = 1;
  std::snprintf(d.text, sizeof d.text, "db %02Xh", op);
  return d;
}

}  // namespace pc
