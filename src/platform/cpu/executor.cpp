// The 8086 executor's hot loop: one flat switch over the opcode byte, with short helpers.
// It follows the 8086 (not later processors) where they differ: PUSH SP pushes the decremented
// value, shift counts are not masked, 0F is POP CS, 60-6F/C0/C1/C8/C9/D6/F1 are the 8086's
// aliases, divide errors return past the instruction, and REP negates IMUL/IDIV results.
#include "platform/cpu/executor.h"

#include <algorithm>
#include <type_traits>

#include "platform/cpu/fpu87.h"
#include "platform/cpu/opcodes.h"

namespace pc {

namespace {

constexpr uint8_t kNoSeg = 0xFF;
// Prefix bytes one instruction may carry before further ones cost budget.
constexpr unsigned kPrefixRun = 16;

// A direct routine call whose host wants to hear of a stop thrown from it.
[[gnu::noinline]] uint16_t call_noting(TrapGate& gate, uint32_t i, uint16_t ret) {
  try {
    return gate.call_routine(gate.ctx, i, ret);
  } catch (...) {
    gate.unwound(gate.ctx, ret);
    throw;
  }
}

inline bool even_parity(uint32_t v) { return !__builtin_parity(v & 0xFF); }

// SF, ZF and PF of a result of the given width.
inline uint16_t szp(uint32_t r, bool w) {
  uint16_t f = 0;
  if (r == 0) f |= ZF;
  if (r & (w ? 0x8000u : 0x80u)) f |= SF;
  if (even_parity(r)) f |= PF;
  return f;
}

inline void set_arith(Cpu& c, uint16_t f) { c.flags = uint16_t((c.flags & ~kArithFlags) | f); }

inline uint32_t add_op(Cpu& c, uint32_t a, uint32_t b, uint32_t cin, bool w) {
  const uint32_t mask = w ? 0xFFFFu : 0xFFu, sign = w ? 0x8000u : 0x80u;
  uint32_t r = a + b + cin;
  uint16_t f = 0;
  if (r > mask) f |= CF;
  if ((a ^ r) & (b ^ r) & sign) f |= OF;
  if ((a ^ b ^ r) & 0x10) f |= AF;
  r &= mask;
  set_arith(c, uint16_t(f | szp(r, w)));
  return r;
}

inline uint32_t sub_op(Cpu& c, uint32_t a, uint32_t b, uint32_t bin, bool w) {
  const uint32_t mask = w ? 0xFFFFu : 0xFFu, sign = w ? 0x8000u : 0x80u;
  uint32_t r = a - b - bin;
  uint16_t f = 0;
  if (r & ~mask) f |= CF;
  if ((a ^ b) & (a ^ r) & sign) f |= OF;
  if ((a ^ b ^ r) & 0x10) f |= AF;
  r &= mask;
  set_arith(c, uint16_t(f | szp(r, w)));
  return r;
}

inline uint32_t logic_flags(Cpu& c, uint32_t r, bool w) {
  set_arith(c, szp(r, w));
  return r;
}

// The eight ALU operations in encoding order; CMP (7) computes flags only, like SUB.
inline uint32_t alu(Cpu& c, unsigned op, uint32_t a, uint32_t b, bool w) {
  switch (op & 7) {
    case 0: return add_op(c, a, b, 0, w);
    case 1: return logic_flags(c, a | b, w);
    case 2: return add_op(c, a, b, c.flags & CF, w);
    case 3: return sub_op(c, a, b, c.flags & CF, w);
    case 4: return logic_flags(c, a & b, w);
    case 5: return sub_op(c, a, b, 0, w);
    case 6: return logic_flags(c, a ^ b, w);
    default: return sub_op(c, a, b, 0, w);
  }
}

inline uint32_t inc_dec(Cpu& c, uint32_t a, bool dec, bool w) {
  uint16_t cf = c.flags & CF;
  uint32_t r = dec ? sub_op(c, a, 1, 0, w) : add_op(c, a, 1, 0, w);
  c.flags = uint16_t((c.flags & ~CF) | cf);
  return r;
}

// Shifts and rotates, one bit at a time as the 8086 does (the count is not masked); a count of
// zero changes nothing. Rotates leave SF, ZF, AF and PF alone.
uint32_t shift(Cpu& c, unsigned op, uint32_t v, unsigned count, bool w) {
  if (count == 0) return v;
  const uint32_t mask = w ? 0xFFFFu : 0xFFu, sign = w ? 0x8000u : 0x80u;
  const unsigned top = w ? 15 : 7;
  uint16_t f = c.flags;
  uint32_t cf = f & CF;
  uint32_t of = 0;
  switch (op & 7) {
    case 0:  // rol
      for (unsigned i = 0; i < count; ++i) {
        cf = (v >> top) & 1;
        v = ((v << 1) | cf) & mask;
      }
      of = ((v >> top) & 1) ^ cf;
      break;
    case 1:  // ror
      for (unsigned i = 0; i < count; ++i) {
        cf = v & 1;
        v = (v >> 1) | (cf << top);
      }
      of = ((v >> top) ^ (v >> (top - 1))) & 1;
      break;
    case 2:  // rcl
      for (unsigned i = 0; i < count; ++i) {
        uint32_t out = (v >> top) & 1;
        v = ((v << 1) | cf) & mask;
        cf = out;
      }
      of = ((v >> top) & 1) ^ cf;
      break;
    case 3:  // rcr
      for (unsigned i = 0; i < count; ++i) {
        uint32_t out = v & 1;
        v = (v >> 1) | (cf << top);
        cf = out;
      }
      of = ((v >> top) ^ (v >> (top - 1))) & 1;
      break;
    default: break;
  }
  if ((op & 7) < 4) {
    f = uint16_t(f & ~(CF | OF));
    if (cf) f |= CF;
    if (of) f |= OF;
    c.flags = f;
    return v;
  }
  uint16_t af = 0;
  switch (op & 7) {
    case 4:  // shl
      for (unsigned i = 0; i < count; ++i) {
        cf = (v >> top) & 1;
        v = (v << 1) & mask;
      }
      of = ((v >> top) & 1) ^ cf;
      af = (v & 0x10) ? AF : 0;
      break;
    case 5:  // shr
      for (unsigned i = 0; i < count; ++i) {
        of = (v >> top) & 1;
        cf = v & 1;
        v >>= 1;
      }
      break;
    case 6:  // setmo: the 8086's undocumented "set to all ones"
      v = mask;
      cf = 0;
      of = 0;
      break;
    default:  // sar
      for (unsigned i = 0; i < count; ++i) {
        cf = v & 1;
        v = (v >> 1) | (v & sign);
      }
      of = 0;
      break;
  }
  uint16_t nf = uint16_t(szp(v, w) | af);
  if (cf) nf |= CF;
  if (of) nf |= OF;
  set_arith(c, nf);
  return v;
}

inline bool condition(uint16_t f, unsigned cc) {
  bool r;
  switch ((cc >> 1) & 7) {
    case 0: r = f & OF; break;
    case 1: r = f & CF; break;
    case 2: r = f & ZF; break;
    case 3: r = f & (CF | ZF); break;
    case 4: r = f & SF; break;
    case 5: r = f & PF; break;
    case 6: r = bool(f & SF) != bool(f & OF); break;
    default: r = (f & ZF) || bool(f & SF) != bool(f & OF); break;
  }
  return (cc & 1) ? !r : r;
}

// The machine state one run() works on, with the decode state of the current instruction.
struct Core {
  Cpu& c;
  Memory& m;
  Bus& bus;
  TrapGate& gate;
  uint8_t seg_ovr = kNoSeg;  // segment override prefix of this instruction
  uint8_t rep = 0;           // 0, or F2h / F3h
  uint8_t mod = 0, reg = 0, rm = 0;
  uint16_t ea_seg = 0, ea_off = 0;

  uint8_t fetch8() { return m.read8(c.s[CS], c.ip++); }
  uint16_t fetch16() {
    uint16_t v = m.read16(c.s[CS], c.ip);
    c.ip = uint16_t(c.ip + 2);
    return v;
  }

  void push(uint16_t v) {
    uint16_t nsp = uint16_t(c.r[SP] - 2);
    if (nsp < gate.guard_floor && c.s[SS] == gate.guard_ss && gate.stack_overflow)
      gate.stack_overflow(gate.ctx);
    c.r[SP] = nsp;
    m.write16(c.s[SS], nsp, v);
  }
  uint16_t pop() {
    uint16_t v = m.read16(c.s[SS], c.r[SP]);
    c.r[SP] = uint16_t(c.r[SP] + 2);
    return v;
  }

  // One subtract and compare of the physical address.
  bool trapped(uint16_t ip) const {
    return Memory::phys(c.s[CS], ip) - gate.trap_lo < gate.trap_len;
  }

  uint16_t seg(uint8_t def) const { return c.s[seg_ovr == kNoSeg ? def : seg_ovr]; }

  // Reads a ModR/M byte and its displacement; for memory operands sets ea_seg:ea_off.
  void modrm() {
    uint8_t b = fetch8();
    mod = b >> 6;
    reg = (b >> 3) & 7;
    rm = b & 7;
    if (mod == 3) return;
    uint16_t off = 0;
    uint8_t def = DS;
    // clang-format off
    switch (rm) {
      case 0: off = uint16_t(c.r[BX] + c.r[SI]); break;
      case 1: off = uint16_t(c.r[BX] + c.r[DI]); break;
      case 2: off = uint16_t(c.r[BP] + c.r[SI]); def = SS; break;
      case 3: off = uint16_t(c.r[BP] + c.r[DI]); def = SS; break;
      case 4: off = c.r[SI]; break;
      case 5: off = c.r[DI]; break;
      case 6:
        if (mod == 0) {
          off = fetch16();
        } else {
          off = c.r[BP];
          def = SS;
        }
        break;
      default: off = c.r[BX]; break;
    }
    // clang-format on
    if (mod == 1)
      off = uint16_t(off + int8_t(fetch8()));
    else if (mod == 2)
      off = uint16_t(off + fetch16());
    ea_seg = seg(def);
    ea_off = off;
  }

  uint32_t rd_e(bool w) {
    if (mod == 3) return w ? c.r[rm] : c.reg8(rm);
    return w ? m.read16(ea_seg, ea_off) : m.read8(ea_seg, ea_off);
  }
  void wr_e(bool w, uint32_t v) {
    if (mod == 3) {
      if (w)
        c.r[rm] = uint16_t(v);
      else
        c.set_reg8(rm, uint8_t(v));
    } else if (w) {
      m.write16(ea_seg, ea_off, uint16_t(v));
    } else {
      m.write8(ea_seg, ea_off, uint8_t(v));
    }
  }
  uint32_t rd_g(bool w) const { return w ? c.r[reg] : c.reg8(reg); }
  void wr_g(bool w, uint32_t v) {
    if (w)
      c.r[reg] = uint16_t(v);
    else
      c.set_reg8(reg, uint8_t(v));
  }
  uint32_t imm(bool w) { return w ? fetch16() : fetch8(); }

  void interrupt(uint8_t n) {
    uint16_t nip = m.read16(0, uint16_t(n * 4));
    uint16_t ncs = m.read16(0, uint16_t(n * 4 + 2));
    push(c.flags);
    c.flags = uint16_t(c.flags & ~(IF | TF));
    push(c.s[CS]);
    push(c.ip);
    c.s[CS] = ncs;
    c.ip = nip;
  }

  void set_flags(uint16_t v) { c.flags = uint16_t((v & kDefinedFlags) | kFixedFlagBits); }

  void jump_short(bool take) {
    int8_t d = int8_t(fetch8());
    if (take) c.ip = uint16_t(c.ip + d);
  }

  bool muldiv(unsigned op, bool w);
  bool string_op(uint8_t op, uint64_t& budget);
  void bcd(uint8_t op);
};

// MUL, IMUL, DIV, IDIV (F6/F7 reg 4-7). False on a divide error. A REP prefix makes the
// 8086's microcode negate the result of IMUL and IDIV.
bool Core::muldiv(unsigned op, bool w) {
  uint32_t src = rd_e(w);
  const bool neg = rep != 0;
  if (!w) {
    switch (op) {
      case 4: {
        uint32_t r = uint32_t(c.al()) * src;
        c.r[AX] = uint16_t(r);
        uint16_t f = (r & 0xFF00) ? uint16_t(CF | OF) : 0;
        set_arith(c, uint16_t(f | szp(r & 0xFF, false)));
        return true;
      }
      case 5: {
        int32_t r = int32_t(int8_t(c.al())) * int32_t(int8_t(src));
        if (neg) r = -r;
        c.r[AX] = uint16_t(r);
        uint16_t f = (r != int8_t(r)) ? uint16_t(CF | OF) : 0;
        set_arith(c, uint16_t(f | szp(uint32_t(r) & 0xFF, false)));
        return true;
      }
      case 6: {
        if (src == 0) return false;
        uint32_t q = c.r[AX] / src, r = c.r[AX] % src;
        if (q > 0xFF) return false;
        c.r[AX] = uint16_t((r << 8) | q);
        return true;
      }
      default: {
        int32_t a = int16_t(c.r[AX]), b = int8_t(src);
        if (b == 0) return false;
        int32_t q = a / b, r = a % b;
        if (q > 127 || q < -127) return false;
        if (neg) q = -q;
        c.r[AX] = uint16_t(((uint32_t(r) & 0xFF) << 8) | (uint32_t(q) & 0xFF));
        return true;
      }
    }
  }
  switch (op) {
    case 4: {
      uint32_t r = uint32_t(c.r[AX]) * src;
      c.r[AX] = uint16_t(r);
      c.r[DX] = uint16_t(r >> 16);
      uint16_t f = (r >> 16) ? uint16_t(CF | OF) : 0;
      set_arith(c, uint16_t(f | szp(r & 0xFFFF, true)));
      return true;
    }
    case 5: {
      int64_t r = int64_t(int16_t(c.r[AX])) * int64_t(int16_t(src));
      if (neg) r = -r;
      c.r[AX] = uint16_t(r);
      c.r[DX] = uint16_t(uint64_t(r) >> 16);
      uint16_t f = (r != int16_t(r)) ? uint16_t(CF | OF) : 0;
      set_arith(c, uint16_t(f | szp(uint32_t(r) & 0xFFFF, true)));
      return true;
    }
    case 6: {
      if (src == 0) return false;
      uint32_t a = (uint32_t(c.r[DX]) << 16) | c.r[AX];
      uint32_t q = a / src, r = a % src;
      if (q > 0xFFFF) return false;
      c.r[AX] = uint16_t(q);
      c.r[DX] = uint16_t(r);
      return true;
    }
    default: {
      int64_t a = int32_t((uint32_t(c.r[DX]) << 16) | c.r[AX]), b = int16_t(src);
      if (b == 0) return false;
      int64_t q = a / b, r = a % b;
      if (q > 32767 || q < -32767) return false;
      if (neg) q = -q;
      c.r[AX] = uint16_t(q);
      c.r[DX] = uint16_t(r);
      return true;
    }
  }
}

// DAA, DAS, AAA, AAS as the 8086 computes them.
void Core::bcd(uint8_t op) {
  uint8_t al = c.al();
  const bool af = c.flags & AF, cf = c.flags & CF;
  uint16_t f = 0;
  switch (op) {
    case 0x27: {  // daa
      uint8_t r = al;
      if ((al & 0x0F) > 9 || af) {
        r = uint8_t(r + 6);
        f |= AF;
      }
      if (al > (af ? 0x9F : 0x99) || cf) {
        r = uint8_t(r + 0x60);
        f |= CF;
      }
      c.set_al(r);
      set_arith(c, uint16_t(f | szp(r, false)));
      return;
    }
    case 0x2F: {  // das
      uint8_t r = al;
      if ((al & 0x0F) > 9 || af) {
        r = uint8_t(r - 6);
        f |= AF;
      }
      if (al > (af ? 0x9F : 0x99) || cf) {
        r = uint8_t(r - 0x60);
        f |= CF;
      }
      c.set_al(r);
      set_arith(c, uint16_t(f | szp(r, false)));
      return;
    }
    case 0x37:    // aaa
    case 0x3F: {  // aas
      uint8_t r = al;
      uint8_t ah = c.ah();
      if ((al & 0x0F) > 9 || af) {
        if (op == 0x37) {
          r = uint8_t(r + 6);
          ah = uint8_t(ah + 1);
        } else {
          r = uint8_t(r - 6);
          ah = uint8_t(ah - 1);
        }
        f |= AF | CF;
      }
      c.set_al(uint8_t(r & 0x0F));
      c.set_ah(ah);
      set_arith(c, uint16_t(f | szp(r, false)));
      return;
    }
    default: return;
  }
}

// MOVS, CMPS, STOS, LODS, SCAS. Each repetition of a REP prefix costs one unit of budget (the
// first is the instruction's own): when the budget runs out first, CX, SI and DI keep the state
// after the last repetition done and the result is false, so the caller sets IP back to the
// instruction to go on with it later, as the 8086 does around an interrupt.
bool Core::string_op(uint8_t op, uint64_t& budget) {
  const bool w = op & 1;
  const uint16_t step = uint16_t((c.flags & DF) ? (w ? -2 : -1) : (w ? 2 : 1));
  const uint16_t src_seg = seg(DS);
  const unsigned kind = (op - 0xA4) >> 1;  // 0 movs, 1 cmps, 3 stos, 4 lods, 5 scas
  if (rep && c.r[CX] == 0) return true;
  // Bulk forms: forward byte moves and stores, where the result is the same as one at a time.
  if (rep && !(c.flags & DF)) {
    const size_t n = std::min<uint64_t>(c.r[CX], budget + 1);
    const bool done = n == c.r[CX];
    bool bulk = false;
    if (kind == 0 && !w) {
      m.copy_forward(c.s[ES], c.r[DI], src_seg, c.r[SI], n);
      c.r[SI] = uint16_t(c.r[SI] + n);
      c.r[DI] = uint16_t(c.r[DI] + n);
      bulk = true;
    } else if (kind == 3 && (!w || c.al() == c.ah())) {
      size_t bytes = w ? 2 * n : n;
      m.fill(c.s[ES], c.r[DI], c.al(), bytes);
      c.r[DI] = uint16_t(c.r[DI] + bytes);
      bulk = true;
    } else if (kind == 0 && w && 2 * n <= Memory::contiguous(c.s[ES], c.r[DI]) &&
               2 * n <= Memory::contiguous(src_seg, c.r[SI]) &&
               Memory::phys(c.s[ES], c.r[DI]) != Memory::phys(src_seg, uint16_t(c.r[SI] + 1))) {
      // Word moves equal byte moves unless the destination starts one byte above the source.
      m.copy_forward(c.s[ES], c.r[DI], src_seg, c.r[SI], 2 * n);
      c.r[SI] = uint16_t(c.r[SI] + 2 * n);
      c.r[DI] = uint16_t(c.r[DI] + 2 * n);
      bulk = true;
    }
    if (bulk) {
      c.r[CX] = uint16_t(c.r[CX] - n);
      budget -= n - 1;
      return done;
    }
  }
  for (;;) {
    switch (kind) {
      case 0:
        if (w)
          m.write16(c.s[ES], c.r[DI], m.read16(src_seg, c.r[SI]));
        else
          m.write8(c.s[ES], c.r[DI], m.read8(src_seg, c.r[SI]));
        c.r[SI] = uint16_t(c.r[SI] + step);
        c.r[DI] = uint16_t(c.r[DI] + step);
        break;
      case 1: {
        uint32_t a = w ? m.read16(src_seg, c.r[SI]) : m.read8(src_seg, c.r[SI]);
        uint32_t b = w ? m.read16(c.s[ES], c.r[DI]) : m.read8(c.s[ES], c.r[DI]);
        sub_op(c, a, b, 0, w);
        c.r[SI] = uint16_t(c.r[SI] + step);
        c.r[DI] = uint16_t(c.r[DI] + step);
        break;
      }
      case 3:
        if (w)
          m.write16(c.s[ES], c.r[DI], c.r[AX]);
        else
          m.write8(c.s[ES], c.r[DI], c.al());
        c.r[DI] = uint16_t(c.r[DI] + step);
        break;
      case 4:
        if (w)
          c.r[AX] = m.read16(src_seg, c.r[SI]);
        else
          c.set_al(m.read8(src_seg, c.r[SI]));
        c.r[SI] = uint16_t(c.r[SI] + step);
        break;
      default: {
        uint32_t b = w ? m.read16(c.s[ES], c.r[DI]) : m.read8(c.s[ES], c.r[DI]);
        sub_op(c, w ? c.r[AX] : c.al(), b, 0, w);
        c.r[DI] = uint16_t(c.r[DI] + step);
        break;
      }
    }
    if (!rep) return true;
    if (--c.r[CX] == 0) return true;
    if (kind == 1 || kind == 5) {
      bool z = c.flags & ZF;
      if (rep == 0xF3 ? !z : z) return true;
    }
    if (budget == 0) return false;
    --budget;
  }
}

}  // namespace

RunResult run(Cpu& c, Bus& bus, uint64_t& budget) {
  Core k{c, bus.mem, bus, bus.gate};
  Memory& mem = bus.mem;
  TrapGate& gate = bus.gate;

  // The fast lane for the instructions compiled code consists of (E8, E9, C3): a host view of
  // the current code segment and the trap range in IP terms, refreshed whenever CS changes.
  // It is used only when the whole 64 KiB window lies below the 1 MiB wrap and the trap range
  // lies wholly inside or wholly outside it; otherwise every instruction takes the general path.
  uint32_t view_cs = 0x10000;  // no segment: forces the first refresh
  const uint8_t* view = nullptr;
  bool view_ok = false;
  // The trap range in IP terms is 0 .. t_len - 1 (it starts at the segment's offset 0, as system
  // code does, or lies outside the segment: t_len 0); any other placement takes the general path.
  // IPs from t_len up to FFFCh are outside it and low enough for a 3-byte read.
  uint32_t t_len = 0;
  uint32_t run_count = 0;
  uint8_t* hint = nullptr;  // gate.hint while CS is gate.hint_cs
  auto refresh = [&] {
    view_cs = c.s[CS];
    const uint32_t b = view_cs << 4;
    view = mem.data() + b;
    view_ok = b + 0x10000 <= Memory::kSize;
    t_len = 0;
    const uint32_t lo = gate.trap_lo, hi = gate.trap_lo + gate.trap_len;
    if (gate.trap_len != 0 && hi > b && lo < b + 0x10000) {
      if (lo == b && hi <= b + 0x10000)
        t_len = gate.trap_len;
      else
        view_ok = false;
    }
    run_count = t_len < 0xFFFD ? 0xFFFD - t_len : 0;
    hint = gate.hint && view_cs == gate.hint_cs ? gate.hint : nullptr;
  };

  while (budget > 0) {
    if (c.s[CS] != view_cs) refresh();
    if (view_ok) {
      // IP and the budget stay in registers while the lane runs; c.ip is written before
      // anything that may look at it (a trap, a push that may stop the run). A trap cannot see
      // the budget, so it is written back only when the lane ends.
      // Made twice: with the look at the translator's hint map after each branch, and without.
      auto lane = [&](auto with_hints) -> RunResult {
        constexpr bool kHints = decltype(with_hints)::value;
        uint16_t ip = c.ip;
        uint64_t left = budget;
        const uint8_t* const v = view;
        const uint32_t tlen = t_len, rcount = run_count;
        const uint32_t texit = tlen != 0 ? gate.true_exit_ip : 0x10000;
        uint8_t* const hv = hint;
        while (left > 0) {
          if (uint16_t(ip - tlen) >= rcount) break;
          const uint8_t* p = v + ip;
          const uint8_t op = p[0];
          const uint16_t disp = uint16_t(p[1] | (p[2] << 8));
          if (op == 0xE8) {  // call rel16
            const uint16_t ret = uint16_t(ip + 3);
            const uint16_t target = uint16_t(ret + disp);
            c.ip = target;
            --left;
            if (target < tlen) {
              budget = left;  // a stop in the routine counts what ran up to it
              const uint32_t rel = uint32_t(target) - gate.routine_lo;
              if (rel < uint32_t(gate.routine_count) * 16 && (rel & 15) == 0 && gate.call_routine)
                c.ip = gate.unwound ? call_noting(gate, rel >> 4, ret)
                                    : gate.call_routine(gate.ctx, rel >> 4, ret);
              else
                gate.trap(gate.ctx, ret, true);
              if (gate.leave) {
                budget = left;
                gate.leave = false;
                return RunResult::Left;
              }
              ip = c.ip;
              if (c.s[CS] != view_cs) break;
              continue;  // a routine returns into the code that called it
            }
            budget = left;  // a push that stops the run counts what ran up to it
            k.push(ret);
            ip = target;
          } else if (op == 0xE9) {  // jmp rel16
            ip = uint16_t(ip + 3 + disp);
            --left;
            if (ip == texit && left > 0) {  // the jump and the trap at true_exit: two instructions
              c.ip = ip;
              ip = uint16_t(k.pop() + 3);
              --left;
            }
          } else if (op == 0xC3) {  // retn
            ip = k.pop();
            --left;
          } else {
            break;
          }
          if constexpr (kHints) {
            if (const uint8_t h = hv[ip]) [[unlikely]] {
              if (h > 1) {
                hv[ip] = uint8_t(h - 1);
              } else {
                c.ip = ip;
                budget = left;
                return RunResult::Translated;
              }
            }
          }
        }
        c.ip = ip;
        budget = left;
        return RunResult::Budget;
      };
      const RunResult r = hint ? lane(std::true_type{}) : lane(std::false_type{});
      if (r != RunResult::Budget) return r;
      if (budget == 0) break;
      if (c.s[CS] != view_cs) continue;
    }
    --budget;
    if (k.trapped(c.ip)) {
      gate.trap(gate.ctx, 0, false);
      if (gate.leave) {
        gate.leave = false;
        return RunResult::Left;
      }
      continue;
    }
    const uint16_t start = c.ip;
    unsigned prefixes = 0;
    uint8_t op = k.fetch8();
  after_prefix:
    // The forms compiled TAV code runs most are tested before the switch: direct branches
    // predict better than the switch's one indirect jump.
    if (op == 0xE8) {  // call rel16
      uint16_t d = k.fetch16();
      uint16_t target = uint16_t(c.ip + d);
      if (k.trapped(target)) {
        uint16_t ret = c.ip;
        c.ip = target;
        gate.trap(gate.ctx, ret, true);
        if (gate.leave) {
          gate.leave = false;
          return RunResult::Left;
        }
      } else {
        k.push(c.ip);
        c.ip = target;
      }
      continue;
    }
    if (op == 0xC3) {  // retn
      c.ip = k.pop();
      continue;
    }
    if (op == 0xE9) {  // jmp rel16
      uint16_t d = k.fetch16();
      c.ip = uint16_t(c.ip + d);
      continue;
    }
    if (prefixes == 0) {
      k.seg_ovr = kNoSeg;
      k.rep = 0;
    }
    // The dispatch keeps its hand-made layout, one line per group of cases.
    // clang-format off
    switch (op) {
      case 0xC1:  // the 8086 decodes C1 as C3
        c.ip = k.pop();
        break;
      // ALU operations in their six forms.
      case 0x00: case 0x08: case 0x10: case 0x18: case 0x20: case 0x28: case 0x30: case 0x38:
      case 0x01: case 0x09: case 0x11: case 0x19: case 0x21: case 0x29: case 0x31: case 0x39: {
        const bool w = op & 1;
        k.modrm();
        uint32_t r = alu(c, op >> 3, k.rd_e(w), k.rd_g(w), w);
        if ((op >> 3) != 7) k.wr_e(w, r);
        break;
      }
      case 0x02: case 0x0A: case 0x12: case 0x1A: case 0x22: case 0x2A: case 0x32: case 0x3A:
      case 0x03: case 0x0B: case 0x13: case 0x1B: case 0x23: case 0x2B: case 0x33: case 0x3B: {
        const bool w = op & 1;
        k.modrm();
        uint32_t r = alu(c, op >> 3, k.rd_g(w), k.rd_e(w), w);
        if ((op >> 3) != 7) k.wr_g(w, r);
        break;
      }
      case 0x04: case 0x0C: case 0x14: case 0x1C: case 0x24: case 0x2C: case 0x34: case 0x3C: {
        uint32_t r = alu(c, op >> 3, c.al(), k.fetch8(), false);
        if ((op >> 3) != 7) c.set_al(uint8_t(r));
        break;
      }
      case 0x05: case 0x0D: case 0x15: case 0x1D: case 0x25: case 0x2D: case 0x35: case 0x3D: {
        uint32_t r = alu(c, op >> 3, c.r[AX], k.fetch16(), true);
        if ((op >> 3) != 7) c.r[AX] = uint16_t(r);
        break;
      }
      case 0x06: case 0x0E: case 0x16: case 0x1E:  // push sreg
        k.push(c.s[op >> 3]);
        break;
      case 0x07: case 0x0F: case 0x17: case 0x1F:  // pop sreg (0F is POP CS on the 8086)
        c.s[op >> 3] = k.pop();
        break;
      case 0x26: case 0x2E: case 0x36: case 0x3E:  // segment override
        k.seg_ovr = uint8_t((op >> 3) & 3);
        goto prefix;
      case 0xF0: case 0xF1:  // lock (F1 is its 8086 alias)
        goto prefix;
      case 0xF2: case 0xF3:
        k.rep = op;
      prefix:
        // A long run of prefixes costs budget, so memory full of them cannot hang the host; the
        // run goes on at the next byte (the prefixes before it are dropped, as an interrupt
        // between prefixes drops them on the 8086).
        if (++prefixes >= kPrefixRun) {
          if (budget == 0) return RunResult::Budget;
          --budget;
        }
        op = k.fetch8();
        goto after_prefix;
      case 0x27: case 0x2F: case 0x37: case 0x3F:
        k.bcd(op);
        break;

      case 0x40: case 0x41: case 0x42: case 0x43: case 0x44: case 0x45: case 0x46: case 0x47:
        c.r[op & 7] = uint16_t(inc_dec(c, c.r[op & 7], false, true));
        break;
      case 0x48: case 0x49: case 0x4A: case 0x4B: case 0x4C: case 0x4D: case 0x4E: case 0x4F:
        c.r[op & 7] = uint16_t(inc_dec(c, c.r[op & 7], true, true));
        break;
      case 0x50: case 0x51: case 0x52: case 0x53: case 0x55: case 0x56: case 0x57:
        k.push(c.r[op & 7]);
        break;
      case 0x54:  // push sp: the 8086 pushes the value after the decrement
        k.push(uint16_t(c.r[SP] - 2));
        break;
      case 0x58: case 0x59: case 0x5A: case 0x5B: case 0x5C: case 0x5D: case 0x5E: case 0x5F: {
        uint16_t v = k.pop();
        c.r[op & 7] = v;
        break;
      }

      // Conditional jumps; the 8086 decodes 60-6F as 70-7F.
      case 0x60: case 0x61: case 0x62: case 0x63: case 0x64: case 0x65: case 0x66: case 0x67:
      case 0x68: case 0x69: case 0x6A: case 0x6B: case 0x6C: case 0x6D: case 0x6E: case 0x6F:
      case 0x70: case 0x71: case 0x72: case 0x73: case 0x74: case 0x75: case 0x76: case 0x77:
      case 0x78: case 0x79: case 0x7A: case 0x7B: case 0x7C: case 0x7D: case 0x7E: case 0x7F:
        k.jump_short(condition(c.flags, op & 15));
        break;

      case 0x80: case 0x81: case 0x82: case 0x83: {
        const bool w = op & 1;
        k.modrm();
        uint32_t a = k.rd_e(w);
        uint32_t b = op == 0x83 ? uint32_t(uint16_t(int8_t(k.fetch8()))) : k.imm(w);
        uint32_t r = alu(c, k.reg, a, b, w);
        if (k.reg != 7) k.wr_e(w, r);
        break;
      }
      case 0x84: case 0x85: {
        const bool w = op & 1;
        k.modrm();
        logic_flags(c, k.rd_e(w) & k.rd_g(w), w);
        break;
      }
      case 0x86: case 0x87: {
        const bool w = op & 1;
        k.modrm();
        uint32_t a = k.rd_e(w), b = k.rd_g(w);
        k.wr_g(w, a);
        k.wr_e(w, b);
        break;
      }
      case 0x88: case 0x89: {
        const bool w = op & 1;
        k.modrm();
        k.wr_e(w, k.rd_g(w));
        break;
      }
      case 0x8A: case 0x8B: {
        const bool w = op & 1;
        k.modrm();
        k.wr_g(w, k.rd_e(w));
        break;
      }
      case 0x8C:  // mov r/m, sreg (the 8086 uses two bits of the reg field)
        k.modrm();
        k.wr_e(true, c.s[k.reg & 3]);
        break;
      case 0x8D:  // lea
        k.modrm();
        if (k.mod == 3) {
          c.ip = start;
          return RunResult::Unimplemented;
        }
        c.r[k.reg] = k.ea_off;
        break;
      case 0x8E:  // mov sreg, r/m
        k.modrm();
        c.s[k.reg & 3] = uint16_t(k.rd_e(true));
        break;
      case 0x8F: {  // pop r/m (the 8086 ignores the reg field)
        k.modrm();
        uint16_t v = k.pop();
        k.wr_e(true, v);
        break;
      }
      case 0x90:
        break;
      case 0x91: case 0x92: case 0x93: case 0x94: case 0x95: case 0x96: case 0x97: {
        uint16_t t = c.r[op & 7];
        c.r[op & 7] = c.r[AX];
        c.r[AX] = t;
        break;
      }
      case 0x98:  // cbw
        c.r[AX] = uint16_t(int16_t(int8_t(c.al())));
        break;
      case 0x99:  // cwd
        c.r[DX] = (c.r[AX] & 0x8000) ? 0xFFFF : 0;
        break;
      case 0x9A: {  // callf ptr16:16
        uint16_t off = k.fetch16();
        uint16_t sg = k.fetch16();
        k.push(c.s[CS]);
        k.push(c.ip);
        c.s[CS] = sg;
        c.ip = off;
        break;
      }
      case 0x9B:  // wait: a coprocessor, if attached, finishes each instruction at once
        break;
      case 0x9C:
        k.push(c.flags);
        break;
      case 0x9D:
        k.set_flags(k.pop());
        break;
      case 0x9E:  // sahf
        c.flags = uint16_t((c.flags & 0xFF00) | (c.ah() & 0xD5) | 0x02);
        break;
      case 0x9F:  // lahf
        c.set_ah(uint8_t(c.flags));
        break;
      case 0xA0: case 0xA1: {
        uint16_t a = k.fetch16();
        if (op & 1)
          c.r[AX] = mem.read16(k.seg(DS), a);
        else
          c.set_al(mem.read8(k.seg(DS), a));
        break;
      }
      case 0xA2: case 0xA3: {
        uint16_t a = k.fetch16();
        if (op & 1)
          mem.write16(k.seg(DS), a, c.r[AX]);
        else
          mem.write8(k.seg(DS), a, c.al());
        break;
      }
      case 0xA4: case 0xA5: case 0xA6: case 0xA7:
      case 0xAA: case 0xAB: case 0xAC: case 0xAD: case 0xAE: case 0xAF:
        if (!k.string_op(op, budget)) c.ip = start;
        break;
      case 0xA8:
        logic_flags(c, c.al() & k.fetch8(), false);
        break;
      case 0xA9:
        logic_flags(c, c.r[AX] & k.fetch16(), true);
        break;
      case 0xB0: case 0xB1: case 0xB2: case 0xB3: case 0xB4: case 0xB5: case 0xB6: case 0xB7:
        c.set_reg8(op & 7, k.fetch8());
        break;
      case 0xB8: case 0xB9: case 0xBA: case 0xBB: case 0xBC: case 0xBD: case 0xBE: case 0xBF:
        c.r[op & 7] = k.fetch16();
        break;
      case 0xC0: case 0xC2: {  // retn imm16 (C0 is the 8086's alias)
        uint16_t n = k.fetch16();
        c.ip = k.pop();
        c.r[SP] = uint16_t(c.r[SP] + n);
        break;
      }
      case 0xC4: case 0xC5: {  // les / lds
        k.modrm();
        if (k.mod == 3) {
          c.ip = start;
          return RunResult::Unimplemented;
        }
        uint16_t off = mem.read16(k.ea_seg, k.ea_off);
        uint16_t sg = mem.read16(k.ea_seg, uint16_t(k.ea_off + 2));
        c.r[k.reg] = off;
        c.s[op == 0xC4 ? ES : DS] = sg;
        break;
      }
      case 0xC6: case 0xC7: {  // mov r/m, imm (the 8086 ignores the reg field)
        const bool w = op & 1;
        k.modrm();
        k.wr_e(w, k.imm(w));
        break;
      }
      case 0xC8: case 0xCA: {  // retf imm16 (C8 is the 8086's alias)
        uint16_t n = k.fetch16();
        c.ip = k.pop();
        c.s[CS] = k.pop();
        c.r[SP] = uint16_t(c.r[SP] + n);
        break;
      }
      case 0xC9: case 0xCB:  // retf
        c.ip = k.pop();
        c.s[CS] = k.pop();
        break;
      case 0xCC:
        k.interrupt(3);
        break;
      case 0xCD:
        k.interrupt(k.fetch8());
        break;
      case 0xCE:
        if (c.flags & OF) k.interrupt(4);
        break;
      case 0xCF:  // iret
        c.ip = k.pop();
        c.s[CS] = k.pop();
        k.set_flags(k.pop());
        break;
      case 0xD0: case 0xD1: case 0xD2: case 0xD3: {
        const bool w = op & 1;
        k.modrm();
        unsigned count = (op & 2) ? c.reg8(1) : 1;
        uint32_t v = k.rd_e(w);
        if (count) k.wr_e(w, shift(c, k.reg, v, count, w));
        break;
      }
      case 0xD4: {  // aam
        uint8_t d = k.fetch8();
        if (d == 0) {
          k.interrupt(0);
          break;
        }
        uint8_t al = c.al();
        c.set_ah(uint8_t(al / d));
        c.set_al(uint8_t(al % d));
        set_arith(c, szp(c.al(), false));
        break;
      }
      case 0xD5: {  // aad: AL + AH * imm through the adder, so its flags are those of an ADD
        uint8_t d = k.fetch8();
        uint32_t r = add_op(c, c.al(), uint8_t(c.ah() * d), 0, false);
        c.r[AX] = uint16_t(r);
        break;
      }
      case 0xD6:  // salc (undocumented): AL = CF ? FFh : 0
        c.set_al((c.flags & CF) ? 0xFF : 0);
        break;
      case 0xD7:  // xlat
        c.set_al(mem.read8(k.seg(DS), uint16_t(c.r[BX] + c.al())));
        break;
      case 0xD8: case 0xD9: case 0xDA: case 0xDB: case 0xDC: case 0xDD: case 0xDE: case 0xDF:
        // Escape to the coprocessor. Without one the operand is decoded and nothing else
        // happens; with one, an instruction it does not have cannot run.
        k.modrm();
        if (gate.fpu && !gate.fpu->escape(mem, op, k.mod, k.reg, k.rm, k.ea_seg, k.ea_off)) {
          c.ip = start;
          return RunResult::Unimplemented;
        }
        break;
      case 0xE0: case 0xE1: case 0xE2: {  // loopne / loope / loop
        uint16_t cx = uint16_t(c.r[CX] - 1);
        c.r[CX] = cx;
        bool take = cx != 0;
        if (op == 0xE0) take = take && !(c.flags & ZF);
        if (op == 0xE1) take = take && (c.flags & ZF);
        k.jump_short(take);
        break;
      }
      case 0xE3:
        k.jump_short(c.r[CX] == 0);
        break;
      case 0xE4:
        c.set_al(bus.ports.in(k.fetch8()));
        break;
      case 0xE5: {
        uint8_t p = k.fetch8();
        c.r[AX] = uint16_t(bus.ports.in(p) | (bus.ports.in(uint16_t(p + 1)) << 8));
        break;
      }
      case 0xE6:
        bus.ports.out(k.fetch8(), c.al());
        break;
      case 0xE7: {
        uint8_t p = k.fetch8();
        bus.ports.out(p, c.al());
        bus.ports.out(uint16_t(p + 1), c.ah());
        break;
      }
      case 0xEA: {  // jmpf ptr16:16
        uint16_t off = k.fetch16();
        uint16_t sg = k.fetch16();
        c.s[CS] = sg;
        c.ip = off;
        break;
      }
      case 0xEB:
        k.jump_short(true);
        break;
      case 0xEC:
        c.set_al(bus.ports.in(c.r[DX]));
        break;
      case 0xED:
        c.r[AX] = uint16_t(bus.ports.in(c.r[DX]) | (bus.ports.in(uint16_t(c.r[DX] + 1)) << 8));
        break;
      case 0xEE:
        bus.ports.out(c.r[DX], c.al());
        break;
      case 0xEF:
        bus.ports.out(c.r[DX], c.al());
        bus.ports.out(uint16_t(c.r[DX] + 1), c.ah());
        break;
      case 0xF4:  // hlt
        return RunResult::Halted;
      case 0xF5:
        c.flags ^= CF;
        break;
      case 0xF6: case 0xF7: {
        const bool w = op & 1;
        k.modrm();
        switch (k.reg) {
          case 0: case 1: {  // test (reg 1 is the 8086's alias)
            uint32_t a = k.rd_e(w);
            logic_flags(c, a & k.imm(w), w);
            break;
          }
          case 2:
            k.wr_e(w, ~k.rd_e(w));
            break;
          case 3:
            k.wr_e(w, sub_op(c, 0, k.rd_e(w), 0, w));
            break;
          default:
            if (!k.muldiv(k.reg, w)) k.interrupt(0);
            break;
        }
        break;
      }
      case 0xF8: c.flags &= uint16_t(~CF); break;
      case 0xF9: c.flags |= CF; break;
      case 0xFA: c.flags &= uint16_t(~IF); break;
      case 0xFB: c.flags |= IF; break;
      case 0xFC: c.flags &= uint16_t(~DF); break;
      case 0xFD: c.flags |= DF; break;
      case 0xFE: {
        k.modrm();
        if (pc::op::group(0xFE, k.reg).form == pc::op::kGBad) {  // only INC and DEC are defined
          c.ip = start;
          return RunResult::Unimplemented;
        }
        k.wr_e(false, inc_dec(c, k.rd_e(false), k.reg == 1, false));
        break;
      }
      case 0xFF: {
        k.modrm();
        switch (k.reg) {
          case 0: case 1:
            k.wr_e(true, inc_dec(c, k.rd_e(true), k.reg == 1, true));
            break;
          case 2: {  // call near r/m
            uint16_t target = uint16_t(k.rd_e(true));
            k.push(c.ip);
            c.ip = target;
            break;
          }
          case 4:  // jmp near r/m
            c.ip = uint16_t(k.rd_e(true));
            break;
          case 3: case 5: {  // callf / jmpf through a far pointer in memory
            if (k.mod == 3) {
              c.ip = start;
              return RunResult::Unimplemented;
            }
            uint16_t off = mem.read16(k.ea_seg, k.ea_off);
            uint16_t sg = mem.read16(k.ea_seg, uint16_t(k.ea_off + 2));
            if (k.reg == 3) {
              k.push(c.s[CS]);
              k.push(c.ip);
            }
            c.s[CS] = sg;
            c.ip = off;
            break;
          }
          default:  // push r/m (reg 7 is the 8086's alias); push sp pushes the new value
            if (k.mod == 3 && k.rm == SP)
              k.push(uint16_t(c.r[SP] - 2));
            else
              k.push(uint16_t(k.rd_e(true)));
            break;
        }
        break;
      }
      default:
        c.ip = start;
        return RunResult::Unimplemented;
    }
    // clang-format on
  }
  return RunResult::Budget;
}

}  // namespace pc
