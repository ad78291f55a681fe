// Host code for the common case of the real-number operators on integers: two items of one
// length (1, 2 or 4 bytes) worked on in place with host arithmetic. Every other kind, length
// or mismatch leaves by the slow path into the handler, which widens and rounds.
#include "reals/fast_paths.h"

#include "machine/emitter.h"
#include "machine/routines.h"
#include "pdl/fast_emit.h"

namespace tav::reals::fast {

namespace {

using namespace Xbyak;
using namespace Xbyak::util;
using pdl::fast::below_second;
using pdl::fast::item_below;
using pdl::fast::lift_two;
using pdl::fast::top_item;
constexpr auto kNear = CodeGenerator::T_NEAR;

// Lays `body(width)` for a top item of 1, 2 or 4 bytes (in esi; top_begin in ecx), each
// going on where it says; any other length goes the slow way.
template <class Body>
void by_width(Emitter& e, Body body) {
  auto& g = e.g;
  Label w2, w4;
  g.cmp(esi, 2);
  g.je(w2, kNear);
  g.cmp(esi, 4);
  g.je(w4, kNear);
  g.cmp(esi, 1);
  g.jne(e.slow(), kNear);
  body(1);
  g.L(w2);
  body(2);
  g.L(w4);
  body(4);
}

// The two operands b (top, at ecx) and a (at edx) of one integer length (in esi).
void two_operands(Emitter& e) {
  auto& g = e.g;
  item_below(e, edx, ecx);
  g.lea(eax, ptr[rcx - 2]);
  g.sub(eax, edx);  // a's length
  g.cmp(eax, esi);
  g.jne(e.slow(), kNear);
}

const Reg& sized(const Reg32& r, int w) {
  static const Reg8 r8s[] = {al, cl, dl, bl, spl, bpl, sil, dil};
  static const Reg16 r16s[] = {ax, cx, dx, bx, sp, bp, si, di};
  if (w == 1) return r8s[r.getIdx()];
  if (w == 2) return r16s[r.getIdx()];
  return r;
}

Address at(const Reg32& base, int w, int disp = 0) {
  const RegExp x = r15 + base.cvt64() + disp;
  return w == 1 ? byte[x] : w == 2 ? word[x] : dword[x];
}

enum class Fold { Add, Sub, Mul };

// + - *: a OR, XOR, AND b for bytes; a + b, a - b, a * b (low bits) for words and longs.
template <Fold F>
void emit_fold(Emitter& e) {
  auto& g = e.g;
  two_operands(e);
  by_width(e, [&](int w) {
    const Reg& v = sized(eax, w);
    g.mov(v, at(ecx, w));
    if (F == Fold::Add) {
      if (w == 1)
        g.or_(at(edx, w), v);
      else
        g.add(at(edx, w), v);
    } else if (F == Fold::Sub) {
      if (w == 1)
        g.xor_(at(edx, w), v);
      else
        g.sub(at(edx, w), v);
    } else if (w == 1) {
      g.and_(at(edx, w), v);
    } else {
      g.imul(v, at(edx, w));
      g.mov(at(edx, w), v);
    }
    g.lea(edi, ptr[rcx - 2]);
    e.store_top_end(edi);
    e.store_top_begin(edx);
    e.go_on(e.ret());
  });
}

// N: bytes test for a common bit, words compare unsigned, longs leave a - b in a and test it
// for zero or negative; both items are lifted.
void emit_N(Emitter& e) {
  auto& g = e.g;
  two_operands(e);
  item_below(e, edi, edx);  // below a
  g.lea(eax, ptr[rdx - 2]);
  e.check_floor(eax);
  by_width(e, [&](int w) {
    Label yes;
    const Reg& v = sized(eax, w);
    g.mov(v, at(edx, w));
    if (w == 1) {
      g.test(at(ecx, w), v);
    } else if (w == 2) {
      g.cmp(v, at(ecx, w));
    } else {
      g.sub(v, at(ecx, w));
      g.mov(at(edx, w), v);
      g.test(v, v);
    }
    g.lea(esi, ptr[rdx - 2]);
    e.store_top_end(esi);
    e.store_top_begin(edi);
    if (w == 1)
      g.jnz(yes, kNear);
    else if (w == 2)
      g.jbe(yes, kNear);
    else
      g.jle(yes, kNear);  // the difference, as a signed number, at most 0
    e.go_on(e.ret());
    g.L(yes);
    e.go_on(uint16_t(e.ret() + kTrueOffset));
  });
}

// Longs (b at ecx, its nonzero value in edi; a at r8d): magnitudes divided, the remainder with
// a's sign into a, the quotient with the product's into b.
void divide_longs(Emitter& e) {
  auto& g = e.g;
  g.mov(eax, dword[r15 + r8]);
  g.mov(esi, eax);
  g.xor_(esi, edi);  // the sign of the quotient in bit 31
  g.push(rsi);
  g.mov(esi, eax);  // a's sign
  Label ax_pos, di_pos;
  g.test(eax, eax);
  g.jns(ax_pos, kNear);
  g.neg(eax);
  g.L(ax_pos);
  g.test(edi, edi);
  g.jns(di_pos, kNear);
  g.neg(edi);
  g.L(di_pos);
  g.xor_(edx, edx);
  g.div(edi);
  Label r_pos, q_pos;
  g.test(esi, esi);
  g.jns(r_pos, kNear);
  g.neg(edx);
  g.L(r_pos);
  g.pop(rsi);
  g.test(esi, esi);
  g.jns(q_pos, kNear);
  g.neg(eax);
  g.L(q_pos);
  g.mov(dword[r15 + r8], edx);
  g.mov(dword[r15 + rcx], eax);
}

// /: words give the remainder in a and the quotient above it (where b was, if there is room
// for a new item there); longs, signed, the same in place. A zero divisor goes the slow way.
void emit_div(Emitter& e) {
  auto& g = e.g;
  two_operands(e);
  Label w4;
  g.cmp(esi, 4);
  g.je(w4, kNear);
  g.cmp(esi, 2);
  g.jne(e.slow(), kNear);
  // Words: after b is lifted, the quotient is pushed as a new item: open_item's room check.
  e.load_pdl_limit(edi);
  g.lea(eax, ptr[rcx - 2 + 5]);
  g.cmp(eax, edi);
  g.jae(e.slow(), kNear);
  g.movzx(edi, word[r15 + rcx]);
  g.test(edi, edi);
  g.jz(e.slow(), kNear);
  g.mov(r8d, edx);
  g.movzx(eax, word[r15 + r8]);
  g.xor_(edx, edx);
  g.div(edi);
  g.mov(word[r15 + r8], dx);
  g.mov(word[r15 + rcx - 2], r8w);  // the quotient's link word: a
  g.mov(word[r15 + rcx], ax);
  e.go_on(e.ret());
  g.L(w4);
  g.mov(edi, dword[r15 + rcx]);
  g.test(edi, edi);
  g.jz(e.slow(), kNear);
  g.mov(r8d, edx);
  divide_longs(e);
  e.go_on(e.ret());
}

// ~: a byte complemented, a word or long negated.
void emit_neg(Emitter& e) {
  auto& g = e.g;
  by_width(e, [&](int w) {
    if (w == 1)
      g.not_(at(ecx, w));
    else
      g.neg(at(ecx, w));
    e.go_on(e.ret());
  });
}

// ^ and ^^: bytes get their low bit set, words and longs K added.
template <int K>
void emit_inc(Emitter& e) {
  auto& g = e.g;
  by_width(e, [&](int w) {
    if (w == 1)
      g.or_(at(ecx, w), 1);
    else
      g.add(at(ecx, w), K);
    e.go_on(e.ret());
  });
}

// d: any item but a zero loses 1 (a byte its low bit flipped), true; a zero item is lifted
// by the handler.
void emit_dec(Emitter& e) {
  auto& g = e.g;
  const uint16_t on = uint16_t(e.ret() + kTrueOffset);
  by_width(e, [&](int w) {
    if (w == 2 && e.loops_back(on)) {
      // A counting loop (d and a jump straight back to it) on a word: the word stays in eax
      // from one step to the next, and is stored at every step.
      Label again;
      g.movzx(eax, word[r15 + rcx]);
      g.L(again);
      g.test(eax, eax);
      g.jz(e.slow(), kNear);
      g.dec(eax);
      g.mov(word[r15 + rcx], ax);
      e.next_round(again);
    }
    g.cmp(at(ecx, w), 0);
    g.je(e.slow(), kNear);
    if (w == 1)
      g.xor_(at(ecx, w), 1);
    else
      g.sub(at(ecx, w), 1);
    e.go_on(on);
  });
}

// \: an empty item, a byte or a word widened to the next integer kind with zero bytes, when
// the item may grow so far; the real kinds convert in the handler.
void emit_widen(Emitter& e) {
  auto& g = e.g;
  Label w0, w1, w2, go;
  e.load_pdl_limit(edx);
  g.test(esi, esi);
  g.jz(w0, kNear);
  g.cmp(esi, 1);
  g.je(w1, kNear);
  g.cmp(esi, 2);
  g.jne(e.slow(), kNear);
  g.lea(eax, ptr[rcx + 4]);  // reserve_top's room for 4 bytes
  g.cmp(eax, edx);
  g.jae(e.slow(), kNear);
  g.mov(word[r15 + rcx + 2], 0);
  g.jmp(go, kNear);
  g.L(w1);
  g.lea(eax, ptr[rcx + 2]);
  g.cmp(eax, edx);
  g.jae(e.slow(), kNear);
  g.mov(byte[r15 + rcx + 1], 0);
  g.jmp(go, kNear);
  g.L(w0);
  g.lea(eax, ptr[rcx + 1]);
  g.cmp(eax, edx);
  g.jae(e.slow(), kNear);
  g.mov(byte[r15 + rcx], 0);
  g.L(go);
  e.store_top_end(eax);
  e.go_on(e.ret());
}

// %: a byte, word or long keeps its first half (an empty item stays); reals convert in the
// handler.
void emit_narrow(Emitter& e) {
  auto& g = e.g;
  Label done;
  g.test(esi, esi);
  g.jz(done, kNear);
  g.cmp(esi, 4);
  g.ja(e.slow(), kNear);
  g.cmp(esi, 3);
  g.je(e.slow(), kNear);
  g.shr(esi, 1);
  g.add(esi, ecx);
  e.store_top_end(esi);
  g.L(done);
  e.go_on(e.ret());
}

// A real literal (a count byte, then the bytes): a new item holding them.
void emit_real_lit(Emitter& e) { pdl::fast::inline_bytes_item(e, 1); }

// A row of its own: the top item's place and length, then the body.
template <void (*Body)(Emitter&)>
void whole(Emitter& e) {
  top_item(e, ecx, esi);
  Body(e);
}

// b (the newest item, k bytes) lifted, a the newest.
void lift_top(Emitter& e, unsigned k) {
  e.g.lea(r10d, ptr[r9 - 2]);
  e.g.lea(r9d, ptr[r9 - int(2 + k)]);
}

// ---- Fast paths for places whose shape is known ----
// The translator lays these only where the PDL's variables are in r9d, r10d and r11d and the
// run's start checked every length they rely on: the operands' lengths, their links and their
// places above the floor need no look here. They do what the paths above do for those lengths,
// in the same order of stores, and leave by the slow path for the same reasons the shape does
// not rule out (no room, a zero divisor, a count that ends).

// The integer item of w bytes that begins `disp` bytes from top_begin.
Address item_at(int w, int disp = 0) {
  const RegExp x = r15 + r9 + disp;
  return w == 1 ? byte[x] : w == 2 ? word[x] : dword[x];
}

bool integer_length(unsigned k) { return k == 1 || k == 2 || k == 4; }

// The two newest items known, both integers of one length: that length, else 0.
unsigned two_integers(Shape& s) {
  if (!s.has(0) || !s.has(1) || s.len(0) != s.len(1) || !integer_length(s.len(0))) return 0;
  return s.len(0);
}

// + - *: a OR, XOR, AND b for bytes; a + b, a - b, a * b for words and longs; b lifted.
template <Fold F>
bool shaped_fold(Emitter* e, Shape& s) {
  const unsigned k = two_integers(s);
  if (!k) return false;
  if (e) {
    auto& g = e->g;
    const int w = int(k);
    const Address a = item_at(w, -int(2 + k)), b = item_at(w);
    const Reg& v = sized(eax, w);
    g.mov(v, b);
    if (F == Fold::Add) {
      if (w == 1)
        g.or_(a, v);
      else
        g.add(a, v);
    } else if (F == Fold::Sub) {
      if (w == 1)
        g.xor_(a, v);
      else
        g.sub(a, v);
    } else if (w == 1) {
      g.and_(a, v);
    } else {
      g.imul(v, a);
      g.mov(a, v);
    }
    lift_top(*e, k);
  }
  s.lift(2);
  s.push(k);
  return true;
}

// N: bytes test for a common bit, words compare unsigned, longs leave a - b in a and test it
// for zero or negative; both items lifted.
bool shaped_N(Emitter* e, Shape& s) {
  const unsigned k = two_integers(s);
  if (!k) return false;
  const bool third = s.has(2);
  const unsigned len3 = s.len(2);
  if (e) {
    auto& g = e->g;
    const int w = int(k);
    const Address a = item_at(w, -int(2 + k)), b = item_at(w);
    Label yes;
    below_second(*e, k, third, len3);
    const Reg& v = sized(eax, w);
    g.mov(v, a);
    if (w == 1) {
      g.test(b, v);
    } else if (w == 2) {
      g.cmp(v, b);
    } else {
      g.sub(v, b);
      g.mov(a, v);
      g.test(v, v);
    }
    lift_two(*e, k);  // neither changes the flags
    if (w == 1)
      g.jnz(yes, kNear);
    else if (w == 2)
      g.jbe(yes, kNear);
    else
      g.jle(yes, kNear);
    e->go_on(e->ret());
    g.L(yes);
    e->go_on(uint16_t(e->ret() + kTrueOffset));
  }
  s.lift(2);
  return true;
}

// /: two words (the quotient pushed where b was, if there is room for a new item there) or two
// longs; a zero divisor goes the slow way. The lengths stay.
bool shaped_div(Emitter* e, Shape& s) {
  const unsigned k = two_integers(s);
  if (k != 2 && k != 4) return false;
  if (e) {
    auto& g = e->g;
    if (k == 2) {
      g.lea(eax, ptr[r9 + 3]);  // open_item's room for the quotient
      g.cmp(eax, r11d);
      g.jae(e->slow(), kNear);
      g.movzx(edi, word[r15 + r9]);
      g.test(edi, edi);
      g.jz(e->slow(), kNear);
      g.lea(r8d, ptr[r9 - 4]);
      g.movzx(eax, word[r15 + r8]);
      g.xor_(edx, edx);
      g.div(edi);
      g.mov(word[r15 + r8], dx);
      g.mov(word[r15 + r9 - 2], r8w);  // the quotient's link word: a
      g.mov(word[r15 + r9], ax);
    } else {
      g.mov(edi, dword[r15 + r9]);
      g.test(edi, edi);
      g.jz(e->slow(), kNear);
      g.mov(ecx, r9d);
      g.lea(r8d, ptr[r9 - 6]);
      divide_longs(*e);
    }
  }
  return true;
}

// ~: a byte complemented, a word or long negated.
bool shaped_neg(Emitter* e, Shape& s) {
  if (!s.has(0) || !integer_length(s.len(0))) return false;
  const int w = int(s.len(0));
  if (e) {
    if (w == 1)
      e->g.not_(item_at(w));
    else
      e->g.neg(item_at(w));
  }
  return true;
}

// ^ and ^^: a byte gets its low bit set, a word or long K added.
template <int K>
bool shaped_inc(Emitter* e, Shape& s) {
  if (!s.has(0) || !integer_length(s.len(0))) return false;
  const int w = int(s.len(0));
  if (e) {
    if (w == 1)
      e->g.or_(item_at(w), 1);
    else
      e->g.add(item_at(w), K);
  }
  return true;
}

// d: a nonzero integer loses 1 (a byte its low bit flipped), on to the true return; a zero
// goes the slow way.
bool shaped_dec(Emitter* e, Shape& s) {
  if (!s.has(0) || !integer_length(s.len(0))) return false;
  const int w = int(s.len(0));
  if (e) {
    auto& g = e->g;
    g.cmp(item_at(w), 0);
    g.je(e->slow(), kNear);
    if (w == 1)
      g.xor_(item_at(w), 1);
    else
      g.sub(item_at(w), 1);
  }
  return true;
}

// %: a word or long keeps its first half (a byte would leave an empty item, which no shape
// holds: that one is the plain path's).
bool shaped_narrow(Emitter* e, Shape& s) {
  if (!s.has(0) || (s.len(0) != 2 && s.len(0) != 4)) return false;
  const unsigned k = s.len(0) / 2;
  if (e) e->g.lea(r10d, ptr[r9 + k]);
  s.item[0] = {uint8_t(k), Shape::kMade};
  return true;
}

// \: a byte or a word widened to the next integer kind with zero bytes, when the item may grow
// so far.
bool shaped_widen(Emitter* e, Shape& s) {
  if (!s.has(0) || (s.len(0) != 1 && s.len(0) != 2)) return false;
  const unsigned k = s.len(0);
  if (e) {
    auto& g = e->g;
    g.lea(eax, ptr[r9 + 2 * k]);  // reserve_top's room
    g.cmp(eax, r11d);
    g.jae(e->slow(), kNear);
    if (k == 1)
      g.mov(byte[r15 + r9 + 1], 0);
    else
      g.mov(word[r15 + r9 + 2], 0);
    g.mov(r10d, eax);
  }
  s.item[0] = {uint8_t(2 * k), Shape::kMade};
  return true;
}

}  // namespace

FastPath::EmitFn body(Rt r) {
  switch (r) {
    case Rt::real_add: return &emit_fold<Fold::Add>;
    case Rt::real_sub: return &emit_fold<Fold::Sub>;
    case Rt::real_mul: return &emit_fold<Fold::Mul>;
    case Rt::real_div: return &emit_div;
    case Rt::real_N: return &emit_N;
    case Rt::real_neg: return &emit_neg;
    case Rt::real_inc: return &emit_inc<1>;
    case Rt::real_inc2: return &emit_inc<2>;
    case Rt::real_dec: return &emit_dec;
    case Rt::real_narrow: return &emit_narrow;
    case Rt::real_widen: return &emit_widen;
    default: return nullptr;
  }
}

FastPath::ShapedFn shaped_body(Rt r) {
  switch (r) {
    case Rt::real_add: return &shaped_fold<Fold::Add>;
    case Rt::real_sub: return &shaped_fold<Fold::Sub>;
    case Rt::real_mul: return &shaped_fold<Fold::Mul>;
    case Rt::real_div: return &shaped_div;
    case Rt::real_N: return &shaped_N;
    case Rt::real_neg: return &shaped_neg;
    case Rt::real_inc: return &shaped_inc<1>;
    case Rt::real_inc2: return &shaped_inc<2>;
    case Rt::real_dec: return &shaped_dec;
    case Rt::real_narrow: return &shaped_narrow;
    case Rt::real_widen: return &shaped_widen;
    default: return nullptr;
  }
}

namespace {

// A real literal of 1 to 8 bytes (a count byte, then the bytes) where the shape is known.
bool shaped_lit(Emitter* e, Shape& s) { return pdl::fast::shaped_inline_item(e, s, 1); }

// A row of its own: the whole plain path and the integer kinds' shaped path.
template <Rt R, void (*Body)(Emitter&)>
FastPath own_row(Continues c) {
  return {&whole<Body>, c, true, 0, 0, shaped_body(R)};
}

}  // namespace

FastPath lit() { return {&emit_real_lit, Continues::AtReturn, true, 1, 1, &shaped_lit}; }
FastPath add() { return own_row<Rt::real_add, &emit_fold<Fold::Add>>(Continues::AtReturn); }
FastPath sub() { return own_row<Rt::real_sub, &emit_fold<Fold::Sub>>(Continues::AtReturn); }
FastPath mul() { return own_row<Rt::real_mul, &emit_fold<Fold::Mul>>(Continues::AtReturn); }
FastPath div() { return own_row<Rt::real_div, &emit_div>(Continues::AtReturn); }
FastPath neg() { return own_row<Rt::real_neg, &emit_neg>(Continues::AtReturn); }
FastPath N() { return own_row<Rt::real_N, &emit_N>(Continues::Elsewhere); }
FastPath inc() { return own_row<Rt::real_inc, &emit_inc<1>>(Continues::AtReturn); }
FastPath inc2() { return own_row<Rt::real_inc2, &emit_inc<2>>(Continues::AtReturn); }
FastPath widen() { return own_row<Rt::real_widen, &emit_widen>(Continues::AtReturn); }
FastPath narrow() { return own_row<Rt::real_narrow, &emit_narrow>(Continues::AtReturn); }
FastPath dec() { return own_row<Rt::real_dec, &emit_dec>(Continues::AtTrueReturn); }

}  // namespace tav::reals::fast
