// Real-number operators of tav86f and tav87: every number kind, chosen by item length.
#include "reals/reals.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "machine/diagnostics.h"
#include "machine/machine.h"
#include "pdl/pdl.h"
#include "platform/cpu/fpu87.h"
#include "reals/fast_paths.h"
#include "reals/real_fast_paths.h"
#include "reals/scan.h"
#include "reals/soft.h"
#include "reals/soft_fast.h"

namespace tav {

namespace {

using reals::Flavor;

bool chip(const Machine& m) { return m.lay.variant == Variant::Tav87; }

using F = pc::Fpu87;

// The coprocessor of tav87 (made with the machine, initialised by start-up).
pc::Fpu87& fpu(Machine& m) { return *m.fpu; }

// check_number: the lengths that are number kinds.
bool number_length(unsigned n) { return n <= 2 || n == 4 || n == 5 || n == 8; }

uint16_t get16(const uint8_t* b) { return uint16_t(b[0] | b[1] << 8); }
uint32_t get32(const uint8_t* b) {
  return uint32_t(b[0] | b[1] << 8 | b[2] << 16) | uint32_t(b[3]) << 24;
}
void put16(uint8_t* b, uint16_t v) {
  b[0] = uint8_t(v);
  b[1] = uint8_t(v >> 8);
}
void put32(uint8_t* b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[i] = uint8_t(v >> (8 * i));
}

void read_top(const Machine& m, uint8_t* buf, unsigned n) {
  m.mem.read_block(m.data_seg, pdl::top_begin(m), buf, n);
}
// The top item becomes these n bytes.
void write_top(Machine& m, const uint8_t* buf, unsigned n) {
  m.mem.write_block(m.data_seg, pdl::top_begin(m), buf, n);
  pdl::set_length(m, uint16_t(n));
}
// Pushes n bytes where the item just lifted lay, which the caller knows to have room.
void push_in_place(Machine& m, const uint8_t* buf, unsigned n) {
  const uint16_t te = pdl::top_end(m);
  m.set_word(te, pdl::top_begin(m));
  pdl::set_top_begin(m, uint16_t(te + 2));
  write_top(m, buf, n);
}

// ---- conversions between kinds, on values held on the host ----

// 4-byte integer to 5-byte real: exact in tav86f, rounded to a single in tav87.
void int4_to_real5(Machine& m, uint8_t* v) {
  if (chip(m)) {
    fpu(m).load(F::Int32, v);
    v[0] = 0;
    fpu(m).store(F::Single, v + 1, true);
    return;
  }
  const uint32_t i = get32(v);
  const uint32_t mag = (i >> 31) ? 0u - i : i;
  std::memset(v, 0, 5);
  if (mag == 0) return;
  reals::decimal_to_real(mag, 0, 5, Flavor::Soft, v);
  if (i >> 31) reals::negate_real(v, 5);
}

// A real repacked as the other real kind (5 to 8 bytes is exact; 8 to 5 rounds).
void soft_repack(uint8_t* v, unsigned from, unsigned to) {
  const reals::Unpacked u = reals::unpack_real(v, from);
  std::memset(v, 0, 8);
  if (u.zero) return;
  reals::pack_real(u.m, u.e + 1022, to, Flavor::Soft, v);
  if (u.neg) reals::negate_real(v, to);
}

void real5_to_real8(Machine& m, uint8_t* v) {
  if (chip(m)) {
    fpu(m).load(F::Single, v + 1);
    fpu(m).store(F::Double, v, true);
    return;
  }
  soft_repack(v, 5, 8);
}

void real8_to_real5(Machine& m, uint8_t* v) {
  if (chip(m)) {
    fpu(m).load(F::Double, v);
    v[0] = 0;
    fpu(m).store(F::Single, v + 1, true);
    return;
  }
  soft_repack(v, 8, 5);
}

// 5-byte real to 4-byte integer, truncated toward zero.
void real5_to_int4(Machine& m, uint8_t* v) {
  if (chip(m)) {
    F& f = fpu(m);
    const uint16_t saved = f.control_word();
    f.load_control(uint16_t((saved & ~F::kRoundingMask) | F::kChop));
    f.load(F::Single, v + 1);
    f.store(F::Int32, v, true);
    f.load_control(saved);
    return;
  }
  const reals::Unpacked u = reals::unpack_real(v, 5);
  uint32_t r = 0;
  if (!u.zero && u.e > 0) r = u.e >= 32 ? 0x7FFFFFFFu : uint32_t(u.m >> (64 - u.e));
  if (u.neg) r = 0u - r;
  put32(v, r);
}

// One step of widen_kind on a value: gives the new length.
unsigned widen_value(Machine& m, uint8_t* v, unsigned n) {
  switch (n) {
    case 0: v[0] = 0; return 1;
    case 1: v[1] = 0; return 2;
    case 2: v[2] = v[3] = 0; return 4;
    case 4: int4_to_real5(m, v); return 5;
    case 5: real5_to_real8(m, v); return 8;
    default: return n;
  }
}

// ---- real arithmetic of the two cores ----

enum class Op : uint8_t { Add, Sub, Mul, Div };

// tav87: load, operate with the other operand in memory, store into a and pop (a's byte 0
// stays for 5 bytes). Which operand is loaded matters when both are NaNs: the coprocessor
// then prefers the quiet one, or of two alike the one with the larger significand.
void chip_arith(Machine& m, Op op, uint8_t* a, const uint8_t* b, unsigned n) {
  F& f = fpu(m);
  const F::Format k = n == 5 ? F::Single : F::Double;
  uint8_t* ra = n == 5 ? a + 1 : a;
  const uint8_t* rb = n == 5 ? b + 1 : b;
  switch (op) {
    case Op::Add: f.load_arith_store(k, rb, F::Add, ra, ra); break;  // load b, add a
    case Op::Sub: f.load_arith_store(k, ra, F::Sub, rb, ra); break;  // load a, subtract b
    case Op::Mul: f.load_arith_store(k, rb, F::Mul, ra, ra); break;  // load b, multiply by a
    default: f.load_arith_store(k, ra, F::Div, rb, ra); break;       // load a, divide by b
  }
}

// a - b into a, for - and N. tav86f: +0 from an underflow is told apart, with its true sign.
reals::AddOutcome real_subtract(Machine& m, uint8_t* a, const uint8_t* b, unsigned n) {
  if (chip(m)) {
    chip_arith(m, Op::Sub, a, b, n);
    return {false, false};
  }
  if (reals::real_is_zero(b, n)) return {false, false};
  uint8_t nb[8];
  std::memcpy(nb, b, n);
  nb[n - 1] ^= 0x80;
  return reals::add_real(a, nb, n);
}

// The real 1.0 of each kind.
constexpr uint8_t kOne5[5] = {0, 0, 0, 0x80, 0x3F};
constexpr uint8_t kOne8[8] = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F};

// a + 1.0 or a - 1.0 for ^ and d (tav87: FLD1, then add the item or reverse-subtract it).
void real_step(Machine& m, uint8_t* a, unsigned n, bool up) {
  if (chip(m)) {
    F& f = fpu(m);
    const F::Format k = n == 5 ? F::Single : F::Double;
    uint8_t* ra = n == 5 ? a + 1 : a;
    f.load_arith_store(k, nullptr, up ? F::Add : F::SubR, ra, ra);  // FLD1, then the item
    return;
  }
  uint8_t one[8];
  std::memcpy(one, n == 5 ? kOne5 : kOne8, n);
  if (!up) one[n - 1] ^= 0x80;
  if (!reals::soft_fast_add(a, one, n)) reals::add_real(a, one, n);
}

// ---- operand taking ----

struct Operands {
  uint8_t a[8], b[8];
  unsigned na, nb;
};

// The checks of the real-number operators (error place = routine address + 1 + check).
constexpr unsigned kBadKindB = 0;    // b (the top item) is no number kind
constexpr unsigned kNoOperandA = 1;  // b is the bottom item: there is no a
constexpr unsigned kBadKindA = 2;    // a is no number kind
constexpr unsigned kDivideWord = 3;  // 2-byte division by zero
constexpr unsigned kDivideLong = 4;  // 4-byte division by zero
constexpr unsigned kDivideReal = 5;  // real division by zero
constexpr unsigned kBadKindTop = 0;  // a one-operand operator's item is no number kind

// The checks above in plain words: the two-operand operators check b, that there is an a, then a.
constexpr const char* kNoNumberWords =
    "the item is not a number: its length is not 0, 1, 2, 4, 5 or 8";
constexpr const char* kTopNoNumberWords =
    "the top item is not a number: its length is not 0, 1, 2, 4, 5 or 8";
constexpr const char* kMissingWords = "an operand is missing (the bottom item was reached)";
constexpr const char* kBelowNoNumberWords =
    "the item below the top is not a number: its length is not 0, 1, 2, 4, 5 or 8";
constexpr CheckWords kWords[] = {
    {Rt::check_number, kBadKindTop, kNoNumberWords},
    {Rt::real_add, kBadKindB, kTopNoNumberWords},
    {Rt::real_add, kNoOperandA, kMissingWords},
    {Rt::real_add, kBadKindA, kBelowNoNumberWords},
    {Rt::real_sub, kBadKindB, kTopNoNumberWords},
    {Rt::real_sub, kNoOperandA, kMissingWords},
    {Rt::real_sub, kBadKindA, kBelowNoNumberWords},
    {Rt::real_mul, kBadKindB, kTopNoNumberWords},
    {Rt::real_mul, kNoOperandA, kMissingWords},
    {Rt::real_mul, kBadKindA, kBelowNoNumberWords},
    {Rt::real_div, kBadKindB, kTopNoNumberWords},
    {Rt::real_div, kNoOperandA, kMissingWords},
    {Rt::real_div, kBadKindA, kBelowNoNumberWords},
    {Rt::real_div, kDivideWord, "division by zero"},
    {Rt::real_div, kDivideLong, "division of a 4-byte integer by zero (the quotient is 0)"},
    {Rt::real_div, kDivideReal, "division of a real by zero (the result is infinity)"},
    {Rt::real_N, kBadKindB, kTopNoNumberWords},
    {Rt::real_N, kNoOperandA, kMissingWords},
    {Rt::real_N, kBadKindA, kBelowNoNumberWords},
    {Rt::real_neg, kBadKindTop, kNoNumberWords},
    {Rt::real_inc, kBadKindTop, kNoNumberWords},
    {Rt::real_inc2, kBadKindTop, kNoNumberWords},
    {Rt::real_dec, kBadKindTop, kNoNumberWords},
    {Rt::real_narrow, kBadKindTop, kNoNumberWords},
    {Rt::real_widen, kBadKindTop, kNoNumberWords},
    {Rt::real_num, kBadKindTop, kNoNumberWords},
};

bool fail_check(Machine& m, Rt who, unsigned check) {
  m.record(who, check);
  return false;
}

// take_operands: b checked and lifted, then a checked. False: the operator ended with an error.
bool take_operands(Machine& m, Rt who, Operands& o) {
  o.nb = pdl::top_length(m);
  if (!number_length(o.nb)) return fail_check(m, who, kBadKindB);
  if (pdl::at_bottom(m)) return fail_check(m, who, kNoOperandA);
  read_top(m, o.b, o.nb);
  pdl::lift(m);
  o.na = pdl::top_length(m);
  if (!number_length(o.na)) return fail_check(m, who, kBadKindA);
  read_top(m, o.a, o.na);
  return true;
}

// match_kinds: the shorter operand widened step by step to the longer one's kind; a is
// written back widened. The room needed is that of both items at the common length.
unsigned match_kinds(Machine& m, Operands& o) {
  if (o.na == o.nb) return o.na;
  const unsigned n = std::max(o.na, o.nb);
  pdl::reserve_top(m, n + 2 + n);
  while (o.na < n) o.na = widen_value(m, o.a, o.na);
  while (o.nb < n) o.nb = widen_value(m, o.b, o.nb);
  write_top(m, o.a, n);
  return n;
}

// ---- the two-operand operators ----

// The common case: a and b reals of one length. `fast` computes the result from the two items'
// bytes and it replaces a, as the general path would have it; when `fast` declines (tav86f's
// uncommon operands) nothing has changed and the general path runs.
template <class Fast>
bool same_kind_reals(Machine& m, Fast fast) {
  const unsigned n = pdl::top_length(m);
  if (n != 5 && n != 8) return false;
  const uint16_t tb = pdl::top_begin(m), below = pdl::link(m);
  if (below == 0 || uint16_t(tb - 2 - below) != n) return false;
  uint8_t a[8], b[8];
  const uint8_t* pb = b;
  if (pc::Memory::contiguous(m.data_seg, below) >= 2 * n + 2) {
    // The usual layout, both items in one run of host memory: b is read where it lies.
    const uint8_t* p = m.mem.host(m.data_seg, below);
    std::memcpy(a, p, n);
    pb = p + n + 2;
  } else {
    m.mem.read_block(m.data_seg, below, a, n);
    m.mem.read_block(m.data_seg, tb, b, n);
  }
  if (!fast(a, pb, n)) return false;
  pdl::lift(m);
  m.mem.write_block(m.data_seg, below, a, n);
  return true;
}

// The common case of a two-operand operator: tav87's coprocessor takes every pair of reals of
// one length, tav86f's fast paths the normal ones.
bool common_reals(Machine& m, Op op, bool (*soft)(uint8_t*, const uint8_t*, unsigned)) {
  if (!chip(m)) return same_kind_reals(m, soft);
  return same_kind_reals(m, [&m, op](uint8_t* a, const uint8_t* b, unsigned n) {
    chip_arith(m, op, a, b, n);
    return true;
  });
}

uint16_t real_add(Machine& m, uint16_t ret) {
  if (common_reals(m, Op::Add, &reals::soft_fast_add)) return ret;
  Operands o;
  if (!take_operands(m, Rt::real_add, o)) return ret;
  if (o.na == 0) {
    write_top(m, o.b, o.nb);
    return ret;
  }
  if (o.nb == 0) return ret;
  const unsigned n = match_kinds(m, o);
  switch (n) {
    case 1: o.a[0] |= o.b[0]; break;
    case 2: put16(o.a, uint16_t(get16(o.a) + get16(o.b))); break;
    case 4: put32(o.a, get32(o.a) + get32(o.b)); break;
    default:
      if (chip(m))
        chip_arith(m, Op::Add, o.a, o.b, n);
      else
        reals::add_real(o.a, o.b, n);
  }
  write_top(m, o.a, n);
  return ret;
}

// ~ on a value held on the host.
void negate_value(uint8_t* v, unsigned n) {
  switch (n) {
    case 0: break;
    case 1: v[0] = uint8_t(~v[0]); break;
    case 2: put16(v, uint16_t(0u - get16(v))); break;
    case 4: put32(v, 0u - get32(v)); break;
    default: reals::negate_real(v, n);
  }
}

uint16_t real_sub(Machine& m, uint16_t ret) {
  if (common_reals(m, Op::Sub, &reals::soft_fast_sub)) return ret;
  Operands o;
  if (!take_operands(m, Rt::real_sub, o)) return ret;
  if (o.nb == 0) return ret;
  if (o.na == 0) {
    if (o.nb > 1) negate_value(o.b, o.nb);
    write_top(m, o.b, o.nb);
    return ret;
  }
  const unsigned n = match_kinds(m, o);
  switch (n) {
    case 1: o.a[0] ^= o.b[0]; break;
    case 2: put16(o.a, uint16_t(get16(o.a) - get16(o.b))); break;
    case 4: put32(o.a, get32(o.a) - get32(o.b)); break;
    default: real_subtract(m, o.a, o.b, n);
  }
  write_top(m, o.a, n);
  return ret;
}

uint16_t real_mul(Machine& m, uint16_t ret) {
  if (common_reals(m, Op::Mul, &reals::soft_fast_mul)) return ret;
  Operands o;
  if (!take_operands(m, Rt::real_mul, o)) return ret;
  if (o.na == 0 || o.nb == 0) {
    const unsigned n = o.na == 0 ? o.nb : o.na;
    std::memset(o.a, 0, 8);
    write_top(m, o.a, n);
    return ret;
  }
  const unsigned n = match_kinds(m, o);
  switch (n) {
    case 1: o.a[0] &= o.b[0]; break;
    case 2: put16(o.a, uint16_t(uint32_t(get16(o.a)) * get16(o.b))); break;
    case 4: put32(o.a, uint32_t(uint64_t(get32(o.a)) * get32(o.b))); break;
    default:
      if (chip(m))
        chip_arith(m, Op::Mul, o.a, o.b, n);
      else
        reals::multiply_real(o.a, o.b, n);
  }
  write_top(m, o.a, n);
  return ret;
}

uint16_t real_div(Machine& m, uint16_t ret) {
  if (common_reals(m, Op::Div, &reals::soft_fast_div)) return ret;
  Operands o;
  if (!take_operands(m, Rt::real_div, o)) return ret;
  if (o.na == 0) {
    // An empty a: the zero of b's kind, and for integers a zero quotient above it.
    std::memset(o.a, 0, 8);
    write_top(m, o.a, o.nb);
    if (o.nb < 5) pdl::push_bytes(m, o.a, uint16_t(o.nb));
    return ret;
  }
  unsigned n = match_kinds(m, o);
  if (n == 1) {
    // Bytes divide as words: a widened in place, b's byte taken with a high byte 0.
    pdl::reserve_top(m, 2);
    o.a[1] = 0;
    o.b[1] = 0;
    write_top(m, o.a, 2);
    n = 2;
  }
  if (n == 2) {
    const uint16_t x = get16(o.a), y = get16(o.b);
    if (y == 0) return m.fail(ret, Rt::real_div, kDivideWord);
    put16(o.a, uint16_t(x % y));
    write_top(m, o.a, 2);
    pdl::push_word(m, uint16_t(x / y));
    return ret;
  }
  if (n == 4) {
    const uint32_t x = get32(o.a), y = get32(o.b);
    const bool xn = x >> 31, yn = y >> 31;
    const uint32_t ux = xn ? 0u - x : x, uy = yn ? 0u - y : y;
    uint32_t q = 0, r = ux;
    if (uy == 0) {
      // Every trial subtraction fails: remainder a, quotient 0, and the error is recorded.
      m.record(Rt::real_div, kDivideLong);
    } else {
      q = ux / uy;
      r = ux % uy;
    }
    put32(o.a, xn ? 0u - r : r);
    put32(o.b, xn != yn ? 0u - q : q);
    write_top(m, o.a, 4);
    push_in_place(m, o.b, 4);  // the quotient takes b's old place
    return ret;
  }
  if (chip(m)) {
    chip_arith(m, Op::Div, o.a, o.b, n);
    write_top(m, o.a, n);
    return ret;
  }
  if (!reals::divide_real(o.a, o.b, n)) {
    // Division by zero: +infinity of the kind, whatever the signs, and an error.
    std::memcpy(o.a, n == 5 ? "\x00\x00\x00\x80\x7F" : "\x00\x00\x00\x00\x00\x00\xF0\x7F", n);
    write_top(m, o.a, n);
    return m.fail(ret, Rt::real_div, kDivideReal);
  }
  write_top(m, o.a, n);
  return ret;
}

uint16_t real_N(Machine& m, uint16_t ret) {
  bool le = false;
  const auto soft = [&le](uint8_t* a, const uint8_t* b, unsigned n) {
    return reals::soft_fast_compare(a, b, n, &le);
  };
  const auto coprocessor = [&m, &le](uint8_t* a, const uint8_t* b, unsigned n) {
    chip_arith(m, Op::Sub, a, b, n);
    le = (a[n - 1] & 0x80) || get32(a + n - 4) == 0;
    return true;
  };
  if (chip(m) ? same_kind_reals(m, coprocessor) : same_kind_reals(m, soft)) {
    pdl::lift(m);
    return tav::outcome(ret, le);
  }
  Operands o;
  if (!take_operands(m, Rt::real_N, o)) return ret;
  const unsigned n = match_kinds(m, o);
  bool outcome = true;
  switch (n) {
    case 0: break;
    case 1: outcome = (o.a[0] & o.b[0]) != 0; break;
    case 2: outcome = get16(o.a) <= get16(o.b); break;
    case 4: {
      const uint32_t d = get32(o.a) - get32(o.b);
      put32(o.a, d);
      outcome = d == 0 || (d >> 31);
      break;
    }
    default: {
      const reals::AddOutcome r = real_subtract(m, o.a, o.b, n);
      outcome = (o.a[n - 1] & 0x80) || get32(o.a + n - 4) == 0;
      // A difference too small for the kind comes out as +0: its sign still gives the order.
      if (r.underflow) outcome = r.neg;
    }
  }
  write_top(m, o.a, n);
  pdl::lift(m);
  return tav::outcome(ret, outcome);
}

// ---- the one-operand operators ----

// check_number on the top item: its length, or false after recording the error.
bool check_top(Machine& m, Rt who, unsigned& n) {
  n = pdl::top_length(m);
  if (number_length(n)) return true;
  m.record(who, kBadKindTop);
  return false;
}

uint16_t real_neg(Machine& m, uint16_t ret) {
  unsigned n;
  if (!check_top(m, Rt::real_neg, n)) return ret;
  uint8_t v[8];
  read_top(m, v, n);
  negate_value(v, n);
  write_top(m, v, n);
  return ret;
}

void increment(Machine& m, Rt who) {
  unsigned n;
  if (!check_top(m, who, n) || n == 0) return;
  uint8_t v[8];
  read_top(m, v, n);
  switch (n) {
    case 1: v[0] |= 1; break;
    case 2: put16(v, uint16_t(get16(v) + 1)); break;
    case 4: put32(v, get32(v) + 1); break;
    default: real_step(m, v, n, true);
  }
  write_top(m, v, n);
}

uint16_t real_inc(Machine& m, uint16_t ret) {
  increment(m, Rt::real_inc);
  return ret;
}

uint16_t real_inc2(Machine& m, uint16_t ret) {
  increment(m, Rt::real_inc2);
  increment(m, Rt::real_inc2);
  return ret;
}

uint16_t real_dec(Machine& m, uint16_t ret) {
  unsigned n;
  if (!check_top(m, Rt::real_dec, n)) return ret;
  uint8_t v[8] = {};
  read_top(m, v, n);
  // A zero ends the count: every byte 0 (tav87 does not look at a 5-byte real's byte 0).
  const unsigned from = chip(m) && n == 5 ? 1 : 0;
  bool zero = true;
  for (unsigned i = from; i < n; ++i) zero = zero && v[i] == 0;
  if (zero) {
    pdl::lift(m);
    return ret;
  }
  switch (n) {
    case 1: v[0] ^= 1; break;
    case 2: put16(v, uint16_t(get16(v) - 1)); break;
    case 4: put32(v, get32(v) - 1); break;
    default: real_step(m, v, n, false);
  }
  write_top(m, v, n);
  return yes(ret);
}

uint16_t real_narrow(Machine& m, uint16_t ret) {
  unsigned n;
  if (!check_top(m, Rt::real_narrow, n)) return ret;
  uint8_t v[8];
  read_top(m, v, n);
  switch (n) {
    case 0: return ret;
    case 1:
    case 2:
    case 4: pdl::set_length(m, uint16_t(n / 2)); return ret;
    case 5:
      real5_to_int4(m, v);
      write_top(m, v, 4);
      return ret;
    default:
      real8_to_real5(m, v);
      write_top(m, v, 5);
      return ret;
  }
}

uint16_t real_widen(Machine& m, uint16_t ret) {
  unsigned n;
  if (!check_top(m, Rt::real_widen, n) || n == 8) return ret;
  static constexpr uint8_t kNext[6] = {1, 2, 4, 0, 5, 8};
  pdl::reserve_top(m, kNext[n]);
  uint8_t v[8];
  read_top(m, v, n);
  const unsigned to = widen_value(m, v, n);
  write_top(m, v, to);
  return ret;
}

// ---- text conversion ----

uint16_t real_num(Machine& m, uint16_t ret) {
  unsigned n;
  if (!check_top(m, Rt::real_num, n)) return ret;
  const unsigned five = chip(m) ? 13 : 15;
  // Room for the longest text of each kind, whatever the value.
  const unsigned room = n == 0   ? 1
                        : n == 1 ? 3
                        : n == 2 ? 5
                        : n == 4 ? 12
                        : n == 5 ? five
                                 : reals::kMaxRealText;
  pdl::reserve_top(m, room);
  uint8_t v[8] = {};
  read_top(m, v, n);
  char text[reals::kMaxRealText];
  unsigned len;
  switch (n) {
    case 0:
    case 1:
    case 2: len = reals::format_word(n == 1 ? v[0] : get16(v), text); break;
    case 4: len = reals::format_int4(get32(v), text); break;
    default: len = reals::format_real(v, n, n == 8 ? 15 : chip(m) ? 7 : 9, text);
  }
  write_top(m, reinterpret_cast<const uint8_t*>(text), len);
  return ret;
}

// O: the item read through source_reader by the literal scanner; true when it is exactly one
// number. The reader vector and its variables are put back afterwards, so that O inside a
// reader routine of a compile in progress leaves that compile's source alone.
uint16_t real_parse(Machine& m, uint16_t ret) {
  const Layout& l = m.lay;
  const uint16_t tb = pdl::top_begin(m), te = pdl::top_end(m);
  m.set_byte(te, 0);  // the end mark, in the free space above the item
  const uint16_t saved[4] = {m.word(l.source_reader), m.word(l.rd_ptr), m.word(l.rd_end),
                             m.word(l.rd_seg)};
  m.set_word(l.source_reader, routine_address(Rt::memory_reader));
  m.set_word(l.rd_seg, m.data_seg);
  m.set_word(l.rd_ptr, tb);
  m.set_word(l.rd_end, uint16_t(te + 1));
  ScannedNumber r{};
  r.kind = 2;
  const uint8_t c0 = m.call_reader(l.source_reader);
  if (c0 != 0) {
    const uint8_t c = m.call_reader(l.source_reader);
    r = scan_number(m, c0, c);
  }
  m.set_word(l.source_reader, saved[0]);
  m.set_word(l.rd_ptr, saved[1]);
  m.set_word(l.rd_end, saved[2]);
  m.set_word(l.rd_seg, saved[3]);
  if (r.end != 0) return ret;  // not one complete number
  if (r.cut) note_mistake(m, place_of_now(m), "O: the number " + cut_integer_text(r, "gives"));
  pdl::reserve_top(m, r.kind);
  write_top(m, r.bytes, r.kind);
  return yes(ret);
}

// ---- literals and the kind check as routines ----

// The real literal routine: a length byte n and n bytes follow the call; they become an item.
uint16_t real_lit(Machine& m, uint16_t ret) {
  const uint8_t n = m.mem.read8(m.code_seg, ret);
  pdl::push_copy(m, m.code_seg, uint16_t(ret + 1), n);
  return uint16_t(ret + 1 + n);
}

// check_number called from code: AL = the top item's length; an error for a length that is no
// number kind.
uint16_t check_number(Machine& m, uint16_t ret) {
  unsigned n;
  check_top(m, Rt::check_number, n);
  m.cpu.set_al(uint8_t(n));
  return ret;
}

}  // namespace

void install_reals(HandlerTable& t) {
  t[unsigned(Rt::real_lit)] = &real_lit;
  t.fast_path(Rt::real_lit) = reals::fast::lit();
  t[unsigned(Rt::check_number)] = &check_number;
  t[unsigned(Rt::real_add)] = &real_add;
  t.fast_path(Rt::real_add) = reals::fast::add();
  t[unsigned(Rt::real_sub)] = &real_sub;
  t.fast_path(Rt::real_sub) = reals::fast::sub();
  t[unsigned(Rt::real_mul)] = &real_mul;
  t.fast_path(Rt::real_mul) = reals::fast::mul();
  t[unsigned(Rt::real_div)] = &real_div;
  t.fast_path(Rt::real_div) = reals::fast::div();
  t[unsigned(Rt::real_neg)] = &real_neg;
  t.fast_path(Rt::real_neg) = reals::fast::neg();
  t[unsigned(Rt::real_N)] = &real_N;
  t.fast_path(Rt::real_N) = reals::fast::N();
  t[unsigned(Rt::real_inc)] = &real_inc;
  t.fast_path(Rt::real_inc) = reals::fast::inc();
  t[unsigned(Rt::real_inc2)] = &real_inc2;
  t.fast_path(Rt::real_inc2) = reals::fast::inc2();
  t[unsigned(Rt::real_dec)] = &real_dec;
  t.fast_path(Rt::real_dec) = reals::fast::dec();
  t[unsigned(Rt::real_narrow)] = &real_narrow;
  t.fast_path(Rt::real_narrow) = reals::fast::narrow();
  t[unsigned(Rt::real_widen)] = &real_widen;
  t.fast_path(Rt::real_widen) = reals::fast::widen();
  t[unsigned(Rt::real_num)] = &real_num;
  t[unsigned(Rt::real_parse)] = &real_parse;
  t.add_checks(kWords);
  reals::real_fast::install(t);  // the real kinds in front of the integer kinds' rows
}

}  // namespace tav
