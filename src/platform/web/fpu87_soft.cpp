// The 8087 model's instructions for hosts without an x87 unit (the browser build): the same
// 80-bit register values and memory results the x87 gives, computed on integers.
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/bus/memory.h"
#include "platform/cpu/fpu87.h"

#if !TAV_FPU87_SOFT
#error "fpu87_soft.cpp is the 8087 model of hosts without an x87 unit"
#endif

namespace pc {

namespace {

using U128 = unsigned __int128;

constexpr int kBias = 16383;
constexpr int kMaxField = 0x7FFF;
constexpr uint64_t kTop = uint64_t(1) << 63;
constexpr uint64_t kQuiet = uint64_t(1) << 62;

enum Kind : uint8_t { Zero, Finite, Inf, NaN };

// A value taken apart. A finite one is mant * 2^(exp - 63) with mant's top bit set; a NaN keeps
// its 64 significand bits (integer bit included) in mant.
struct Num {
  Kind kind;
  bool neg;
  int32_t exp;
  uint64_t mant;
};

// The indefinite: the quiet NaN the masked invalid-operation response gives.
constexpr Num kIndefinite = {NaN, true, 0, kTop | kQuiet};

int clz64(uint64_t v) { return __builtin_clzll(v); }
int clz128(U128 v) {
  const auto hi = uint64_t(v >> 64);
  return hi ? clz64(hi) : 64 + clz64(uint64_t(v));
}

// Rounding control (bits 10 and 11 of the control word).
enum Rounding : unsigned { Nearest = 0, Down = 1, Up = 2, Chop = 3 };

// Where the bits dropped by a rounding lie against half a unit of the last place kept.
enum Rest : uint8_t { Exact, Below, Half, Above };

// Whether a magnitude with rest `r` beyond its last kept bit (odd: that bit) rounds away from
// zero.
bool rounds_up(unsigned rc, bool neg, Rest r, bool odd) {
  if (r == Exact) return false;
  switch (rc) {
    case Nearest: return r == Above || (r == Half && odd);
    case Down: return neg;
    case Up: return !neg;
    default: return false;
  }
}

// A destination's precision (significand bits, integer bit included) and exponent range of its
// normal numbers.
struct Format {
  int p;
  int32_t emin, emax;
};
constexpr Format kSingleFormat = {24, -126, 127};
constexpr Format kDoubleFormat = {53, -1022, 1023};

// The registers' format under the control word's precision field (00: 24 bits, 10: 53 bits,
// 11 and the reserved 01: 64 bits).
Format register_format(uint16_t control) {
  const unsigned pc = (control >> 8) & 3;
  return {pc == 0 ? 24 : pc == 2 ? 53 : 64, 1 - kBias, kBias};
}

// (-1)^neg * m * 2^(exp - 127), m nonzero, plus something below m's last bit when `sticky`,
// rounded to the format under the rounding control: a result below the normal range lies on
// the denormal grid (the masked underflow response), one above it is the masked overflow's.
Num round_to(bool neg, int64_t exp, U128 m, bool sticky, const Format& f, unsigned rc) {
  const int lz = clz128(m);
  m <<= lz;
  exp -= lz;
  const int64_t s = 128 - f.p + (exp < f.emin ? f.emin - exp : 0);  // bits dropped
  U128 q;
  Rest rest;
  if (s >= 129) {
    q = 0;
    rest = Below;
  } else if (s == 128) {
    q = 0;
    rest = m == (U128(1) << 127) && !sticky ? Half : Above;
  } else {
    q = m >> s;
    const U128 rem = m & ((U128(1) << s) - 1), half = U128(1) << (s - 1);
    if (rem > half || (rem == half && sticky))
      rest = Above;
    else if (rem == half)
      rest = Half;
    else
      rest = rem != 0 || sticky ? Below : Exact;
  }
  if (rounds_up(rc, neg, rest, (q & 1) != 0)) ++q;
  if (q == 0) return {Zero, neg, 0, 0};
  const int nb = 128 - clz128(q);
  const int64_t e = exp - 127 + s + nb - 1;
  if (e > f.emax) {
    // Overflow: infinity, or the largest finite number when the rounding goes towards zero.
    const bool to_inf = rc == Nearest || (rc == Up && !neg) || (rc == Down && neg);
    if (to_inf) return {Inf, neg, 0, kTop};
    return {Finite, neg, f.emax, ~uint64_t(0) << (64 - f.p)};
  }
  const uint64_t mant = nb <= 64 ? uint64_t(q) << (64 - nb) : uint64_t(q >> (nb - 64));
  return {Finite, neg, int32_t(e), mant};
}

Num unpack_register(uint16_t sign_exp, uint64_t mant) {
  const bool neg = (sign_exp & 0x8000) != 0;
  const int e = sign_exp & kMaxField;
  if (e == kMaxField) return {(mant << 1) == 0 ? Inf : NaN, neg, 0, mant};
  if (mant == 0) return {Zero, neg, 0, 0};
  // A denormal (exponent field 0) has the unit of exponent field 1.
  const int lz = clz64(mant);
  return {Finite, neg, (e == 0 ? 1 : e) - kBias - lz, mant << lz};
}

void pack_register(const Num& v, uint16_t& sign_exp, uint64_t& mant) {
  const auto sign = uint16_t(v.neg ? 0x8000 : 0);
  switch (v.kind) {
    case Zero:
      sign_exp = sign;
      mant = 0;
      return;
    case Inf:
      sign_exp = uint16_t(sign | kMaxField);
      mant = kTop;
      return;
    case NaN:
      sign_exp = uint16_t(sign | kMaxField);
      mant = v.mant;
      return;
    case Finite: break;
  }
  const int32_t field = v.exp + kBias;
  if (field >= 1) {
    sign_exp = uint16_t(sign | field);
    mant = v.mant;
  } else {  // a denormal: exact, as the rounding put it on the denormal grid
    sign_exp = sign;
    const int32_t shift = 1 - field;
    mant = shift >= 64 ? 0 : v.mant >> shift;
  }
}

// A single or double (`frac` fraction bits, `ebits` exponent bits) taken apart exactly; a
// signalling NaN stays one unless `quiet`, as FLD quiets it.
Num unpack_ieee(uint64_t bits, int frac, int ebits, bool quiet) {
  const bool neg = ((bits >> (frac + ebits)) & 1) != 0;
  const int emax = (1 << ebits) - 1, bias = emax >> 1;
  const int e = int((bits >> frac) & uint64_t(emax));
  const uint64_t f = bits & ((uint64_t(1) << frac) - 1);
  if (e == emax) {
    if (f == 0) return {Inf, neg, 0, kTop};
    return {NaN, neg, 0, kTop | (f << (63 - frac)) | (quiet ? kQuiet : 0)};
  }
  if (e == 0) {
    if (f == 0) return {Zero, neg, 0, 0};
    const int lz = clz64(f);  // f * 2^(1 - bias - frac), normalised
    return {Finite, neg, 64 - bias - frac - lz, f << lz};
  }
  return {Finite, neg, e - bias, kTop | (f << (63 - frac))};
}

Num unpack_int32(uint32_t u) {
  const auto v = int32_t(u);
  if (v == 0) return {Zero, false, 0, 0};
  const uint64_t mag = v < 0 ? uint64_t(-int64_t(v)) : uint64_t(v);
  const int lz = clz64(mag);
  return {Finite, v < 0, 63 - lz, mag << lz};
}

// Stored to a single or double: rounded, overflowing to infinity or the largest number as the
// rounding says, underflowing to a denormal or zero; a NaN keeps the top of its significand.
uint64_t pack_ieee(const Num& x, int frac, int ebits, const Format& f, unsigned rc) {
  const int emax = (1 << ebits) - 1, bias = emax >> 1;
  const uint64_t sign = uint64_t(x.neg) << (frac + ebits);
  const uint64_t fmask = (uint64_t(1) << frac) - 1;
  switch (x.kind) {
    case Zero: return sign;
    case Inf: return sign | uint64_t(emax) << frac;
    case NaN: return sign | uint64_t(emax) << frac | ((x.mant >> (63 - frac)) & fmask);
    case Finite: break;
  }
  const Num r = round_to(x.neg, x.exp, U128(x.mant) << 64, false, f, rc);
  if (r.kind == Zero) return sign;
  if (r.kind == Inf) return sign | uint64_t(emax) << frac;
  const int32_t field = r.exp + bias;
  if (field >= 1) return sign | uint64_t(field) << frac | ((r.mant >> (63 - frac)) & fmask);
  return sign | (r.mant >> (63 - frac + 1 - field));  // a denormal
}

// FIST: rounded to an integer; one out of range, an infinity or a NaN gives the integer
// indefinite.
uint32_t pack_int32(const Num& x, unsigned rc) {
  constexpr uint32_t kIntIndefinite = 0x80000000;
  if (x.kind == Zero) return 0;
  if (x.kind != Finite || x.exp >= 32) return kIntIndefinite;
  // The value is mant * 2^(exp - 63): drop 63 - exp bits.
  const int s = 63 - x.exp;
  uint64_t q;
  Rest rest;
  if (s >= 65) {
    q = 0;
    rest = Below;
  } else if (s == 64) {
    q = 0;
    rest = x.mant == kTop ? Half : Above;
  } else {
    q = x.mant >> s;
    const uint64_t rem = x.mant & ((uint64_t(1) << s) - 1), half = uint64_t(1) << (s - 1);
    rest = rem > half ? Above : rem == half ? Half : rem != 0 ? Below : Exact;
  }
  if (rounds_up(rc, x.neg, rest, (q & 1) != 0)) ++q;
  if (q > (x.neg ? uint64_t(0x80000000) : uint64_t(0x7FFFFFFF))) return kIntIndefinite;
  return x.neg ? uint32_t(-int64_t(q)) : uint32_t(q);
}

// Of two operands one or both NaNs: a signalling NaN quieted; of a quiet and a signalling one,
// the quiet one; of two of a kind, the one with the larger significand.
Num nan_result(const Num& a, const Num& b) {
  Num r;
  if (a.kind != NaN) {
    r = b;
  } else if (b.kind != NaN) {
    r = a;
  } else {
    const bool qa = (a.mant & kQuiet) != 0, qb = (b.mant & kQuiet) != 0;
    if (qa != qb)
      r = qa ? a : b;
    else if (a.mant != b.mant)
      r = a.mant > b.mant ? a : b;
    else
      r = a.neg ? b : a;
  }
  r.mant |= kQuiet;
  return r;
}

Num add(Num a, Num b, const Format& f, unsigned rc) {
  if (a.kind == NaN || b.kind == NaN) return nan_result(a, b);
  if (a.kind == Inf || b.kind == Inf) {
    if (a.kind == Inf && b.kind == Inf && a.neg != b.neg) return kIndefinite;
    return a.kind == Inf ? a : b;
  }
  if (a.kind == Zero && b.kind == Zero) {
    return {Zero, a.neg == b.neg ? a.neg : rc == Down, 0, 0};
  }
  if (b.kind == Zero) return round_to(a.neg, a.exp, U128(a.mant) << 64, false, f, rc);
  if (a.kind == Zero) return round_to(b.neg, b.exp, U128(b.mant) << 64, false, f, rc);
  if (a.exp < b.exp || (a.exp == b.exp && a.mant < b.mant)) std::swap(a, b);
  // Both significands with their top bit at 126, so that a carry fits; the smaller one
  // aligned, the bits shifted out kept as a sticky bit.
  const U128 ma = U128(a.mant) << 63;
  U128 mb = U128(b.mant) << 63;
  const int64_t d = int64_t(a.exp) - b.exp;
  bool sticky = false;
  if (d >= 127) {
    sticky = true;
    mb = 0;
  } else if (d > 0) {
    sticky = (mb & ((U128(1) << d) - 1)) != 0;
    mb >>= d;
  }
  U128 m;
  if (a.neg == b.neg) {
    m = ma + mb;
  } else {
    // What the sticky bit stands for is subtracted too: borrow it, so that the bits kept are
    // the exact difference's less a little, which the sticky bit says.
    m = ma - mb - (sticky ? 1 : 0);
    if (m == 0) return {Zero, rc == Down, 0, 0};  // x - x
  }
  return round_to(a.neg, int64_t(a.exp) + 1, m, sticky, f, rc);
}

Num mul(const Num& a, const Num& b, const Format& f, unsigned rc) {
  if (a.kind == NaN || b.kind == NaN) return nan_result(a, b);
  const bool neg = a.neg != b.neg;
  if (a.kind == Inf || b.kind == Inf) {
    if (a.kind == Zero || b.kind == Zero) return kIndefinite;
    return {Inf, neg, 0, kTop};
  }
  if (a.kind == Zero || b.kind == Zero) return {Zero, neg, 0, 0};
  return round_to(neg, int64_t(a.exp) + b.exp + 1, U128(a.mant) * b.mant, false, f, rc);
}

Num div(const Num& a, const Num& b, const Format& f, unsigned rc) {
  if (a.kind == NaN || b.kind == NaN) return nan_result(a, b);
  const bool neg = a.neg != b.neg;
  if (a.kind == Inf) return b.kind == Inf ? kIndefinite : Num{Inf, neg, 0, kTop};
  if (b.kind == Inf) return {Zero, neg, 0, 0};
  if (b.kind == Zero) return a.kind == Zero ? kIndefinite : Num{Inf, neg, 0, kTop};
  if (a.kind == Zero) return {Zero, neg, 0, 0};
  // 65 or 66 quotient bits and whether a remainder is left: enough for any rounding.
  const U128 n = U128(a.mant) << 64;
  U128 q = n / b.mant;
  U128 r = (n % b.mant) << 1;
  const bool bit = r >= b.mant;
  if (bit) r -= b.mant;
  q = q << 1 | U128(bit);
  return round_to(neg, int64_t(a.exp) - b.exp + 62, q, r != 0, f, rc);
}

Num arith(Fpu87::Arith op, const Num& st, const Num& m, uint16_t control) {
  const Format f = register_format(control);
  const unsigned rc = (control >> 10) & 3;
  auto negated = [](Num v) {
    if (v.kind != NaN) v.neg = !v.neg;  // a NaN keeps its sign
    return v;
  };
  switch (op) {
    case Fpu87::Add: return add(st, m, f, rc);
    case Fpu87::Mul: return mul(st, m, f, rc);
    case Fpu87::Sub: return add(st, negated(m), f, rc);
    case Fpu87::SubR: return add(m, negated(st), f, rc);
    case Fpu87::Div: return div(st, m, f, rc);
    case Fpu87::DivR: return div(m, st, f, rc);
  }
  return kIndefinite;
}

// A memory operand as the instruction reads it (a signalling NaN stays one for the NaN rules of
// the arithmetic; `quiet` for the loads).
Num operand(Fpu87::Format f, const uint8_t* m, bool quiet) {
  if (f == Fpu87::Single) return unpack_ieee(operand32(m), 23, 8, quiet);
  if (f == Fpu87::Double) return unpack_ieee(operand64(m), 52, 11, quiet);
  return unpack_int32(operand32(m));
}

void put(Fpu87::Format f, const Num& x, uint16_t control, uint8_t* m) {
  const unsigned rc = (control >> 10) & 3;
  if (f == Fpu87::Single) {
    const auto u = uint32_t(pack_ieee(x, 23, 8, kSingleFormat, rc));
    std::memcpy(m, &u, 4);
  } else if (f == Fpu87::Double) {
    const uint64_t u = pack_ieee(x, 52, 11, kDoubleFormat, rc);
    std::memcpy(m, &u, 8);
  } else {
    const uint32_t u = pack_int32(x, rc);
    std::memcpy(m, &u, 4);
  }
}

constexpr Num kOne = {Finite, false, 0, kTop};

// ---- The common case of the operators' one step, on the host's binary64 arithmetic ----
// Under the initial control word, FLD, one operation and FSTP round twice: to the 64-bit
// mantissa, then to the memory format. For singles, 64 >= 2 * 24 + 2 makes that the same as one
// rounding of the exact result, which binary64 arithmetic then rounding to binary32 also gives
// (53 >= 2 * 24 + 2). For doubles the two differ only where the exact result lies within a
// 64-bit unit of the middle between two doubles: the error of the binary64 operation, computed
// exactly, tells whether it does; only then (and for operands outside a safe range) the integer
// arithmetic above decides.

template <typename T, typename U>
T bit_cast_to(U u) {
  T t;
  std::memcpy(&t, &u, sizeof t);
  return t;
}

double apply(Fpu87::Arith op, double a, double b) {
  switch (op) {
    case Fpu87::Add: return a + b;
    case Fpu87::Mul: return a * b;
    case Fpu87::Sub: return a - b;
    case Fpu87::SubR: return b - a;
    case Fpu87::Div: return a / b;
    case Fpu87::DivR: return b / a;
  }
  return 0;
}

bool fast_single(Fpu87::Arith op, uint32_t x, uint32_t y, uint32_t& out) {
  const uint32_t ex = (x >> 23) & 0xFF, ey = (y >> 23) & 0xFF;
  if (ex - 1 >= 0xFE || ey - 1 >= 0xFE) return false;  // zeros, denormals, infinities, NaNs
  const auto r = float(apply(op, bit_cast_to<float>(x), bit_cast_to<float>(y)));
  out = bit_cast_to<uint32_t>(r);
  const uint32_t er = (out >> 23) & 0xFF;
  return er - 1 < 0xFE;  // a normal result: no underflow or overflow to decide
}

// The exact error of a binary64 product: a * b - p (Dekker's product; no fused multiply-add).
double product_error(double a, double b, double p) {
  constexpr double kSplit = 134217729.0;  // 2^27 + 1
  const double ca = kSplit * a, cb = kSplit * b;
  const double ah = ca - (ca - a), al = a - ah, bh = cb - (cb - b), bl = b - bh;
  return ((ah * bh - p) + ah * bl + al * bh) + al * bl;
}

bool fast_double(Fpu87::Arith op, uint64_t x, uint64_t y, uint64_t& out) {
  // Operands between 2^-255 and 2^256: no product, quotient or error term leaves the normal
  // range.
  const uint64_t ex = (x >> 52) & 0x7FF, ey = (y >> 52) & 0x7FF;
  if (ex - 0x300 >= 0x200 || ey - 0x300 >= 0x200) return false;
  double a = bit_cast_to<double>(x), b = bit_cast_to<double>(y);
  if (op == Fpu87::SubR || op == Fpu87::DivR) std::swap(a, b);
  double s, e;
  switch (op) {
    case Fpu87::Add:
    case Fpu87::Sub:
    case Fpu87::SubR: {
      if (op != Fpu87::Add) b = -b;
      s = a + b;
      const double bb = s - a;
      e = (a - (s - bb)) + (b - bb);
      break;
    }
    case Fpu87::Mul:
      s = a * b;
      e = product_error(a, b, s);
      break;
    default: {
      s = a / b;
      const double p = s * b;
      e = ((a - p) - product_error(s, b, p)) / b;  // the exact remainder, over b
      break;
    }
  }
  out = bit_cast_to<uint64_t>(s);
  if (e == 0) return true;  // exact: both roundings keep it
  const uint64_t es = (out >> 52) & 0x7FF;
  // A power of two has a finer unit below it: left to the exact arithmetic.
  if ((out & ((uint64_t(1) << 52) - 1)) == 0 || es < 0x100) return false;
  const double unit = bit_cast_to<double>((es - 52) << 52);
  const double d = (e < 0 ? -e : e) - unit / 2;
  return (d < 0 ? -d : d) > unit * 0x1p-10;
}

}  // namespace

void Fpu87::init() {
  control = kInitialControl;
  top = 0;
  full = 0;
}

void Fpu87::load(Format f, const uint8_t* m) {
  top = uint8_t((top - 1) & 7);
  const auto bit = uint8_t(1u << top);
  const Num v = (full & bit) ? kIndefinite : operand(f, m, true);  // stack overflow
  pack_register(v, regs_[top].sign_exp, regs_[top].mant);
  full |= bit;
}

void Fpu87::load_one() {
  top = uint8_t((top - 1) & 7);
  const auto bit = uint8_t(1u << top);
  pack_register((full & bit) ? kIndefinite : kOne, regs_[top].sign_exp, regs_[top].mant);
  full |= bit;
}

void Fpu87::arith(Arith op, Format f, const uint8_t* m) {
  const auto bit = uint8_t(1u << top);
  Reg& x = regs_[top];
  if (!(full & bit)) {  // stack underflow: the result is the indefinite
    pack_register(kIndefinite, x.sign_exp, x.mant);
    full |= bit;
    return;
  }
  const Num r = pc::arith(op, unpack_register(x.sign_exp, x.mant), operand(f, m, false), control);
  pack_register(r, x.sign_exp, x.mant);
}

void Fpu87::store(Format f, uint8_t* m, bool pop) {
  const auto bit = uint8_t(1u << top);
  const Num x = (full & bit) ? unpack_register(regs_[top].sign_exp, regs_[top].mant) : kIndefinite;
  put(f, x, control, m);
  if (pop) {
    full = uint8_t(full & ~bit);
    top = uint8_t((top + 1) & 7);
  }
}

void Fpu87::load_arith_store(Format f, const uint8_t* x, Arith op, const uint8_t* y, uint8_t* out) {
  if (full & (1u << ((top - 1) & 7))) {
    // A full stack overflows at the load: the instructions one by one give its response.
    if (x)
      load(f, x);
    else
      load_one();
    arith(op, f, y);
    store(f, out, true);
    return;
  }
  if (control == kInitialControl && x && f != Int32) {
    if (f == Single) {
      uint32_t r;
      if (fast_single(op, operand32(x), operand32(y), r)) {
        std::memcpy(out, &r, 4);
        return;
      }
    } else {
      uint64_t r;
      if (fast_double(op, operand64(x), operand64(y), r)) {
        std::memcpy(out, &r, 8);
        return;
      }
    }
  }
  // The register the load would take holds the value only between the instructions: the
  // register stack ends as it began.
  put(f, pc::arith(op, x ? operand(f, x, true) : kOne, operand(f, y, false), control), control,
      out);
}

}  // namespace pc
