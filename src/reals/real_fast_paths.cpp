// Host code for the real kinds of the real-number operators. In tav87 the host's x87 computes
// them on the items' bytes in place, as the coprocessor model does: the same loads, the same
// operation with the second operand from memory, the same stores, under the same control word
// (extended precision, round to nearest even, every exception masked), so the bits are the
// model's by construction (NaN operands included: the model, too, takes the second operand from
// memory). Integer items go on into the integer kinds' fast paths; mixed kinds, empty items and
// everything else take the slow path.
#include "reals/real_fast_paths.h"

#include "machine/emitter.h"
#include "machine/routines.h"
#include "pdl/fast_emit.h"
#include "platform/cpu/fpu87.h"
#include "reals/fast_paths.h"
#include "reals/soft.h"
#include "reals/soft_fast.h"

namespace tav::reals::real_fast {

namespace {

using namespace Xbyak;
using namespace Xbyak::util;
using pdl::fast::item_below;
constexpr auto kNear = CodeGenerator::T_NEAR;

bool x87(const Emitter& e) { return e.f.variant == Variant::Tav87; }

// tav86f: the software core's whole operators (reals/soft_fast.h), called straight on the item
// bytes for the kind's length.
using SoftBinary = uint32_t (*)(uint8_t*, const uint8_t*);
using SoftUnary = uint32_t (*)(uint8_t*);

// The x87 operand of the real of n bytes that begins at `base`: a 5-byte real holds a single
// in its bytes 1 to 4 (byte 0 stays as it is), an 8-byte real is a double.
Address real_at(const Reg32& base, unsigned n) {
  return n == 5 ? dword[r15 + base.cvt64() + 1] : qword[r15 + base.cvt64()];
}

// ecx = top_begin, esi = top_end - top_begin as a 32-bit difference (an item that wraps at
// 64 KiB then has no length of 5 or 8 and goes the other way).
void top_length(Emitter& e) {
  e.load_top_begin(ecx);
  e.load_top_end(esi);
  e.g.sub(esi, ecx);
}

// Lays `body(5)` and `body(8)` for a top item of 5 or 8 bytes; any other length goes on into
// `ints` (the integer kinds' part of the row, laid right after the two tests, with ecx and esi
// as top_length leaves them) or, without one, to the slow path.
template <class Body>
void by_real(Emitter& e, Body body, FastPath::EmitFn ints) {
  auto& g = e.g;
  Label l5, l8;
  top_length(e);
  g.cmp(esi, 8);
  g.je(l8, kNear);
  g.cmp(esi, 5);
  g.je(l5, kNear);
  if (ints)
    ints(e);
  else
    g.jmp(e.slow(), kNear);
  g.L(l5);
  body(5);
  g.L(l8);
  body(8);
}

// To the slow path unless the coprocessor model's control word is the one it starts with
// (FNINIT's) and its register stack has room for a load: the host's x87 computes here under
// that control word on an empty stack of its own, and a program may load another control word
// into the model, or fill its stack, from laid code.
// A run's first real operation checks the model's control word and full bits: nothing a run's
// fast paths do changes them, and any slow path leaves the run, so the routines after it in
// the run need not check again.
constexpr uint8_t kControlChecked = 1;

void require_initial_control(Emitter& e) {
  auto& g = e.g;
  // Both words lie in the model, a few bytes apart: one address serves the two tests.
  const auto* control = reinterpret_cast<const uint8_t*>(e.f.coprocessor_control);
  const auto full_from_control = int32_t(e.f.coprocessor_full - control);
  g.mov(rax, reinterpret_cast<size_t>(control));  // NOLINT(*-reinterpret-cast): the host address
  g.cmp(word[rax], pc::Fpu87::kInitialControl);
  g.jne(e.slow(), kNear);
  g.cmp(byte[rax + full_from_control], 0xFF);
  g.je(e.slow(), kNear);
}

// a (at edx) and b (at ecx) both n bytes long; a is not the bottom item. a begins n + 2 bytes
// below b exactly when its length is n, so its link word holds that place; the floor (above the
// PDL's variables, so never 0) also turns away the bottom item's link word 0.
void operand_a(Emitter& e, unsigned n) {
  auto& g = e.g;
  if (e.f.floor >= n + 2) {  // top_begin - n - 2 does not wrap
    g.lea(edx, ptr[rcx - int(n + 2)]);
    g.cmp(word[r15 + rcx - 2], dx);
    g.jne(e.slow(), kNear);
    e.check_floor(edx);
    return;
  }
  g.movzx(edx, word[r15 + rcx - 2]);
  e.check_floor(edx);
  g.lea(eax, ptr[rdx + n + 2]);
  g.cmp(eax, ecx);
  g.jne(e.slow(), kNear);
}

enum class Arith { Add, Sub, Mul, Div };

// st0 = a op b, as the model does it: load b and add or multiply by a; load a and subtract or
// divide by b.
void operate(Emitter& e, Arith op, const Address& a, const Address& b) {
  auto& g = e.g;
  switch (op) {
    case Arith::Add:
      g.fld(b);
      g.fadd(a);
      break;
    case Arith::Sub:
      g.fld(a);
      g.fsub(b);
      break;
    case Arith::Mul:
      g.fld(b);
      g.fmul(a);
      break;
    case Arith::Div:
      g.fld(a);
      g.fdiv(b);
      break;
  }
}

// The same for a (at edx) and b (at ecx) of n bytes.
void operate(Emitter& e, Arith op, unsigned n) { operate(e, op, real_at(edx, n), real_at(ecx, n)); }

FastPath::EmitFn int_row(Rt r) { return fast::body(r); }

SoftBinary soft_binary(Arith op, unsigned n) {
  const bool five = n == 5;
  switch (op) {
    case Arith::Add: return five ? &soft_add<5> : &soft_add<8>;
    case Arith::Sub: return five ? &soft_sub<5> : &soft_sub<8>;
    case Arith::Mul: return five ? &soft_mul<5> : &soft_mul<8>;
    default: return five ? &soft_div<5> : &soft_div<8>;
  }
}

// tav86f: fn(a, b) called on the bytes of a (at edx) and b (at ecx), to the slow path when it
// gives 0 (only a division can); eax keeps its result, ecx gets top_begin and edx a's place
// again.
void call_soft(Emitter& e, SoftBinary fn, bool may_decline) {
  auto& g = e.g;
  g.lea(rdi, ptr[r15 + rdx]);
  g.lea(rsi, ptr[r15 + rcx]);
  e.call_leaf(fn);
  if (may_decline) {
    g.test(eax, eax);
    g.jz(e.slow(), kNear);
  }
  e.load_top_begin(ecx);
  g.movzx(edx, word[r15 + rcx - 2]);
}

// + - * /: a op b into a, b lifted. tav87: a real division by zero gives the infinity the
// coprocessor gives, with no error; tav86f: it goes to the handler, which records the error.
template <Arith Op, Rt R>
void emit_arith(Emitter& e) {
  auto& g = e.g;
  by_real(
      e,
      [&](unsigned n) {
        operand_a(e, n);
        if (x87(e)) {
          require_initial_control(e);
          operate(e, Op, n);
          g.fstp(real_at(edx, n));
        } else {
          call_soft(e, soft_binary(Op, n), Op == Arith::Div);
        }
        g.lea(edi, ptr[rcx - 2]);
        e.store_top_end(edi);
        e.store_top_begin(edx);
        e.go_on(e.ret());
      },
      int_row(R));
}

// N: a - b into a, both lifted; true when the difference's top four bytes are zero or
// negative (as the handler looks at them; tav86f also by the sign of a difference too small
// for the kind).
void emit_N(Emitter& e) {
  auto& g = e.g;
  by_real(
      e,
      [&](unsigned n) {
        Label yes;
        operand_a(e, n);
        item_below(e, edi, edx);  // below a
        g.lea(eax, ptr[rdx - 2]);
        e.check_floor(eax);
        if (x87(e)) {
          require_initial_control(e);
          operate(e, Arith::Sub, n);
          g.fstp(real_at(edx, n));
          // True for the top four bytes zero or negative; the stores keep the flags.
          g.cmp(dword[r15 + rdx + (n - 4)], 0);
        } else {
          call_soft(e, n == 5 ? &soft_N<5> : &soft_N<8>, false);
          g.movzx(edi, word[r15 + rdx - 2]);
          g.cmp(eax, 2);  // 2: a <= b
        }
        g.lea(esi, ptr[rdx - 2]);
        e.store_top_end(esi);
        e.store_top_begin(edi);
        if (x87(e))
          g.jle(yes, kNear);
        else
          g.je(yes, kNear);
        e.go_on(e.ret());
        g.L(yes);
        e.go_on(uint16_t(e.ret() + kTrueOffset));
      },
      int_row(Rt::real_N));
}

// ~ in both programs: the sign bit flipped unless the top two bytes are zero.
void emit_neg(Emitter& e) {
  auto& g = e.g;
  by_real(
      e,
      [&](unsigned n) {
        Label zero;
        g.movzx(eax, word[r15 + rcx + (n - 2)]);
        g.test(eax, eax);
        g.jz(zero, kNear);
        g.xor_(byte[r15 + rcx + (n - 1)], 0x80);
        g.L(zero);
        e.go_on(e.ret());
      },
      int_row(Rt::real_neg));
}

// tav86f: fn(a) on the top item's bytes.
void call_soft(Emitter& e, SoftUnary fn) {
  e.g.lea(rdi, ptr[r15 + rcx]);
  e.call_leaf(fn);
}

// ^ and ^^: 1.0 added K times (tav87: FLD1 and add the item).
template <int K, Rt R>
void emit_inc(Emitter& e) {
  auto& g = e.g;
  by_real(
      e,
      [&](unsigned n) {
        if (!x87(e)) {
          call_soft(e, n == 5 ? &soft_step<5, K> : &soft_step<8, K>);
          e.go_on(e.ret());
          return;
        }
        require_initial_control(e);
        for (int k = 0; k < K; ++k) {
          g.fld1();
          g.fadd(real_at(ecx, n));
          g.fstp(real_at(ecx, n));
        }
        e.go_on(e.ret());
      },
      int_row(R));
}

// d: a nonzero real (tav87 does not look at a 5-byte real's byte 0) has 1.0 subtracted from it
// (tav87: FLD1, reverse-subtract), true. A zero, which ends the count (lifted, false), is the
// handler's, so that d always goes on at its true return here, as the integer kinds' row does.
void emit_dec(Emitter& e) {
  auto& g = e.g;
  by_real(
      e,
      [&](unsigned n) {
        Label nonzero;
        if (n == 8) {
          g.cmp(qword[r15 + rcx], 0);
        } else if (x87(e)) {
          g.cmp(dword[r15 + rcx + 1], 0);
        } else {
          g.cmp(dword[r15 + rcx], 0);
          g.jne(nonzero, kNear);
          g.cmp(byte[r15 + rcx + 4], 0);
        }
        g.je(e.slow(), kNear);
        g.L(nonzero);
        if (x87(e)) {
          require_initial_control(e);
          g.fld1();
          g.fsubr(real_at(ecx, n));
          g.fstp(real_at(ecx, n));
        } else {
          call_soft(e, n == 5 ? &soft_step<5, -1> : &soft_step<8, -1>);
        }
        e.go_on(uint16_t(e.ret() + kTrueOffset));
      },
      int_row(Rt::real_dec));
}

// top_end = top_begin + n, then on.
void set_length(Emitter& e, unsigned n) {
  e.g.lea(eax, ptr[rcx + n]);
  e.store_top_end(eax);
  e.go_on(e.ret());
}

// % in tav87: a 5-byte real becomes a 4-byte integer truncated toward zero (FISTP under the
// control word with the chopping rounding field; a NaN or a value out of range gives the
// integer indefinite) and an 8-byte real a 5-byte one rounded (FSTP m32real, byte 0 cleared).
// The integer kinds' row takes every other length.
void emit_narrow(Emitter& e) {
  if (!x87(e)) return fast::narrow().emit(e);
  auto& g = e.g;
  by_real(
      e,
      [&](unsigned n) {
        require_initial_control(e);
        if (n == 5) {
          g.sub(rsp, 8);
          g.fnstcw(word[rsp]);
          g.movzx(eax, word[rsp]);
          g.or_(eax, 0x0C00);  // round toward zero
          g.mov(word[rsp + 2], ax);
          g.fld(real_at(ecx, 5));
          g.fldcw(word[rsp + 2]);
          g.fistp(dword[r15 + rcx]);
          g.fldcw(word[rsp]);
          g.add(rsp, 8);
          set_length(e, 4);
        } else {
          g.fld(real_at(ecx, 8));
          g.mov(byte[r15 + rcx], 0);
          g.fstp(real_at(ecx, 5));
          set_length(e, 5);
        }
      },
      int_row(Rt::real_narrow));
}

// \ in tav87, when the PDL has room for the longer item (reserve_top's check): a 4-byte integer
// becomes a 5-byte real (FILD, FSTP m32real, byte 0 cleared) and a 5-byte real an 8-byte one
// (exact; but the model's load onto a full register stack gives the indefinite, so that case,
// too, is the handler's). The integer kinds' row takes every other length.
void emit_widen(Emitter& e) {
  if (!x87(e)) return fast::widen().emit(e);
  auto& g = e.g;
  Label l4, l5, rest;
  top_length(e);
  g.cmp(esi, 4);
  g.je(l4, kNear);
  g.cmp(esi, 5);
  g.jne(rest, kNear);
  auto room = [&](unsigned to) {  // top_begin + the new length at most pdl_limit - 1
    e.load_pdl_limit(edx);
    g.lea(eax, ptr[rcx + to]);
    g.cmp(eax, edx);
    g.jae(e.slow(), kNear);
  };
  g.L(l5);
  room(8);
  require_initial_control(e);  // exact under any control word, but a full stack gives the NaN
  g.fld(real_at(ecx, 5));
  g.fstp(real_at(ecx, 8));
  set_length(e, 8);
  g.L(l4);
  room(5);
  require_initial_control(e);
  g.fild(dword[r15 + rcx]);
  g.mov(byte[r15 + rcx], 0);
  g.fstp(real_at(ecx, 5));
  set_length(e, 5);
  g.L(rest);
  int_row(Rt::real_widen)(e);
}

// ---- Fast paths for places whose shape is known ----
// Laid only where the PDL's variables are in r9d, r10d and r11d and the run's start checked
// every length they rely on, so that the kind dispatch, the length checks and the operands'
// links and floor checks fall away. Everything else is as in the paths above: the same
// coprocessor checks, loads, operations and stores in tav87, the same whole software operators
// in tav86f, the same slow-path exits. Integer lengths go on into the integer kinds' part.

// The x87 operand of the real of n bytes that begins `disp` bytes from top_begin.
Address real_in(int disp, unsigned n) {
  return n == 5 ? dword[r15 + r9 + (disp + 1)] : qword[r15 + r9 + disp];
}

bool real_length(unsigned n) { return n == 5 || n == 8; }

// The two newest items known, both reals of one length: that length, else 0.
unsigned two_reals(Shape& s) {
  if (!s.has(0) || !s.has(1) || s.len(0) != s.len(1) || !real_length(s.len(0))) return 0;
  return s.len(0);
}

// The newest item known and a real: its length, else 0.
unsigned top_real(Shape& s) { return s.has(0) && real_length(s.len(0)) ? s.len(0) : 0; }

// st0 = a op b for the two newest items, reals of n bytes.
void operate_known(Emitter& e, Arith op, unsigned n) {
  operate(e, op, real_in(-int(n + 2), n), real_in(0, n));
}

// tav86f: fn(a, b) on the two newest items' bytes (n each); to the slow path when it declines.
void call_soft_known(Emitter& e, SoftBinary fn, unsigned n, bool may_decline) {
  auto& g = e.g;
  g.lea(rdi, ptr[r15 + r9 - int(n + 2)]);
  g.lea(rsi, ptr[r15 + r9]);
  e.call_leaf(fn);
  if (may_decline) {
    g.test(eax, eax);
    g.jz(e.slow(), kNear);
  }
}

// + - * /: a op b into a, b lifted.
template <Arith Op, Rt R>
bool shaped_arith(Emitter* e, Shape& s) {
  const unsigned n = two_reals(s);
  if (!n) {
    const FastPath::ShapedFn ints = fast::shaped_body(R);
    return ints && ints(e, s);
  }
  const bool check = !(s.checked & kControlChecked);
  s.checked |= kControlChecked;
  if (e) {
    auto& g = e->g;
    if (x87(*e)) {
      if (check) require_initial_control(*e);
      operate_known(*e, Op, n);
      g.fstp(real_in(-int(n + 2), n));
    } else {
      call_soft_known(*e, soft_binary(Op, n), n, Op == Arith::Div);
    }
    g.lea(r10d, ptr[r9 - 2]);
    g.lea(r9d, ptr[r9 - int(n + 2)]);
  }
  s.lift(2);
  s.push(n);
  return true;
}

// N: a - b into a, both lifted, the outcome as emit_N takes it. With the third item unknown,
// its place is a's link word, which must be an item's, and the new top_end must lie at or
// above the floor (as the pushdown list's shaped comparisons check).
bool shaped_N(Emitter* e, Shape& s) {
  const unsigned n = two_reals(s);
  if (!n) {
    const FastPath::ShapedFn ints = fast::shaped_body(Rt::real_N);
    return ints && ints(e, s);
  }
  const bool third = s.has(2);
  const int below = -int(n + 4) - int(s.len(2));  // the third item's begin, when known
  const bool check = !(s.checked & kControlChecked);
  s.checked |= kControlChecked;
  if (e) {
    auto& g = e->g;
    Label yes;
    const int link = -int(n + 4);  // a's link word
    if (!third) pdl::fast::link_at(*e, edi, link, eax);
    if (x87(*e)) {
      if (check) require_initial_control(*e);
      operate_known(*e, Arith::Sub, n);
      g.fstp(real_in(-int(n + 2), n));
    } else {
      call_soft_known(*e, n == 5 ? &soft_N<5> : &soft_N<8>, n, false);
    }
    if (third)
      g.lea(edi, ptr[r9 + below]);
    else if (!x87(*e))
      g.movzx(edi, word[r15 + r9 + link]);  // the call spoilt edi
    // True for the top four bytes zero or negative (tav87), for 2 from the software (tav86f).
    if (x87(*e))
      g.cmp(dword[r15 + r9 + (link + 2 + int(n) - 4)], 0);
    else
      g.cmp(eax, 2);
    g.lea(r10d, ptr[r9 + link]);  // neither changes the flags
    g.mov(r9d, edi);
    if (x87(*e))
      g.jle(yes, kNear);
    else
      g.je(yes, kNear);
    e->go_on(e->ret());
    g.L(yes);
    e->go_on(uint16_t(e->ret() + kTrueOffset));
  }
  s.lift(2);
  return true;
}

// ~: the sign bit flipped unless the top two bytes are zero.
bool shaped_neg(Emitter* e, Shape& s) {
  const unsigned n = top_real(s);
  if (!n) return fast::shaped_body(Rt::real_neg)(e, s);
  if (e) {
    auto& g = e->g;
    Label zero;
    g.movzx(eax, word[r15 + r9 + (n - 2)]);
    g.test(eax, eax);
    g.jz(zero, kNear);
    g.xor_(byte[r15 + r9 + (n - 1)], 0x80);
    g.L(zero);
  }
  return true;
}

// ^ and ^^: 1.0 added K times.
template <int K, Rt R>
bool shaped_inc(Emitter* e, Shape& s) {
  const unsigned n = top_real(s);
  if (!n) return fast::shaped_body(R)(e, s);
  if (e) {
    auto& g = e->g;
    if (x87(*e)) {
      require_initial_control(*e);
      for (int k = 0; k < K; ++k) {
        g.fld1();
        g.fadd(real_in(0, n));
        g.fstp(real_in(0, n));
      }
    } else {
      g.lea(rdi, ptr[r15 + r9]);
      e->call_leaf(n == 5 ? &soft_step<5, K> : &soft_step<8, K>);
    }
  }
  return true;
}

// d: a nonzero real has 1.0 subtracted from it, on to the true return; a zero goes the slow
// way.
bool shaped_dec(Emitter* e, Shape& s) {
  const unsigned n = top_real(s);
  if (!n) return fast::shaped_body(Rt::real_dec)(e, s);
  if (e) {
    auto& g = e->g;
    Label nonzero;
    if (n == 8) {
      g.cmp(qword[r15 + r9], 0);
    } else if (x87(*e)) {
      g.cmp(dword[r15 + r9 + 1], 0);
    } else {
      g.cmp(dword[r15 + r9], 0);
      g.jne(nonzero, kNear);
      g.cmp(byte[r15 + r9 + 4], 0);
    }
    g.je(e->slow(), kNear);
    g.L(nonzero);
    if (x87(*e)) {
      require_initial_control(*e);
      g.fld1();
      g.fsubr(real_in(0, n));
      g.fstp(real_in(0, n));
    } else {
      g.lea(rdi, ptr[r15 + r9]);
      e->call_leaf(n == 5 ? &soft_step<5, -1> : &soft_step<8, -1>);
    }
  }
  return true;
}

// % in tav87: a 5-byte real to a 4-byte integer truncated, an 8-byte real to a 5-byte one, as
// emit_narrow does them. tav86f converts reals in the handler only.
bool shaped_narrow(Emitter* e, Shape& s) {
  const unsigned n = top_real(s);
  if (!n) return fast::shaped_body(Rt::real_narrow)(e, s);
  if (e) {
    auto& g = e->g;
    if (!x87(*e)) {
      g.jmp(e->slow(), kNear);
    } else if (n == 5) {
      require_initial_control(*e);
      g.sub(rsp, 8);
      g.fnstcw(word[rsp]);
      g.movzx(eax, word[rsp]);
      g.or_(eax, 0x0C00);  // round toward zero
      g.mov(word[rsp + 2], ax);
      g.fld(real_in(0, 5));
      g.fldcw(word[rsp + 2]);
      g.fistp(dword[r15 + r9]);
      g.fldcw(word[rsp]);
      g.add(rsp, 8);
      g.lea(r10d, ptr[r9 + 4]);
    } else {
      require_initial_control(*e);
      g.fld(real_in(0, 8));
      g.mov(byte[r15 + r9], 0);
      g.fstp(real_in(0, 5));
      g.lea(r10d, ptr[r9 + 5]);
    }
  }
  s.item[0] = {uint8_t(n == 5 ? 4 : 5), Shape::kMade};
  return true;
}

// \ in tav87, when the PDL has room for the longer item: a 4-byte integer to a 5-byte real,
// a 5-byte real to an 8-byte one, as emit_widen does them; tav86f converts them in the handler
// only. Bytes and words go on into the integer kinds' part.
bool shaped_widen(Emitter* e, Shape& s) {
  if (!s.has(0) || (s.len(0) != 4 && s.len(0) != 5)) return fast::shaped_body(Rt::real_widen)(e, s);
  const unsigned n = s.len(0), to = n == 4 ? 5 : 8;
  if (e) {
    auto& g = e->g;
    if (!x87(*e)) {
      g.jmp(e->slow(), kNear);
    } else {
      g.lea(eax, ptr[r9 + to]);  // reserve_top's room
      g.cmp(eax, r11d);
      g.jae(e->slow(), kNear);
      require_initial_control(*e);
      if (n == 5) {
        g.fld(real_in(0, 5));
        g.fstp(real_in(0, 8));
      } else {
        g.fild(dword[r15 + r9]);
        g.mov(byte[r15 + r9], 0);
        g.fstp(real_in(0, 5));
      }
      g.lea(r10d, ptr[r9 + to]);
    }
  }
  s.item[0] = {uint8_t(to), Shape::kMade};
  return true;
}

constexpr FastPath row(FastPath::EmitFn f, Continues c, FastPath::ShapedFn shaped) {
  return {f, c, true, 0, 0, shaped};
}

}  // namespace

void install(HandlerTable& t) {
  t.fast_path(Rt::real_add) = row(&emit_arith<Arith::Add, Rt::real_add>, Continues::AtReturn,
                                  &shaped_arith<Arith::Add, Rt::real_add>);
  t.fast_path(Rt::real_sub) = row(&emit_arith<Arith::Sub, Rt::real_sub>, Continues::AtReturn,
                                  &shaped_arith<Arith::Sub, Rt::real_sub>);
  t.fast_path(Rt::real_mul) = row(&emit_arith<Arith::Mul, Rt::real_mul>, Continues::AtReturn,
                                  &shaped_arith<Arith::Mul, Rt::real_mul>);
  t.fast_path(Rt::real_div) = row(&emit_arith<Arith::Div, Rt::real_div>, Continues::AtReturn,
                                  &shaped_arith<Arith::Div, Rt::real_div>);
  t.fast_path(Rt::real_N) = row(&emit_N, Continues::Elsewhere, &shaped_N);
  t.fast_path(Rt::real_neg) = row(&emit_neg, Continues::AtReturn, &shaped_neg);
  t.fast_path(Rt::real_inc) =
      row(&emit_inc<1, Rt::real_inc>, Continues::AtReturn, &shaped_inc<1, Rt::real_inc>);
  t.fast_path(Rt::real_inc2) =
      row(&emit_inc<2, Rt::real_inc2>, Continues::AtReturn, &shaped_inc<2, Rt::real_inc2>);
  t.fast_path(Rt::real_dec) = row(&emit_dec, Continues::AtTrueReturn, &shaped_dec);
  t.fast_path(Rt::real_narrow) = row(&emit_narrow, Continues::AtReturn, &shaped_narrow);
  t.fast_path(Rt::real_widen) = row(&emit_widen, Continues::AtReturn, &shaped_widen);
}

}  // namespace tav::reals::real_fast
