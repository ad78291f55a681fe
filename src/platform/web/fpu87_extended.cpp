// The 8087 model's arithmetic where long double has a 113-bit mantissa (WebAssembly): each
// result rounded to the coprocessor's 64-bit mantissa, to nearest even, exactly.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/fpu87.h"

namespace pc {

namespace {

using Bits = unsigned __int128;
constexpr int kDropped = 113 - 64;  // mantissa bits below the coprocessor's precision
constexpr Bits kSignBit = Bits(1) << 127;

Bits bits_of(long double v) {
  Bits b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

long double of_bits(Bits b) {
  long double v;
  std::memcpy(&v, &b, sizeof v);
  return v;
}

// The coprocessor's default NaN ("real indefinite"): negative, quiet, nothing else set.
long double indefinite() { return of_bits(kSignBit | (Bits(0x7FFF) << 112) | (Bits(1) << 111)); }

long double quieted(long double v) { return of_bits(bits_of(v) | (Bits(1) << 111)); }

// A NaN operand gives its own NaN, quieted; of two NaNs, the one with the larger significand.
long double nan_result(long double x, long double y) {
  if (std::isnan(x) && std::isnan(y)) {
    const Bits mask = (Bits(1) << 112) - 1;
    return quieted((bits_of(y) & mask) > (bits_of(x) & mask) ? y : x);
  }
  return quieted(std::isnan(x) ? x : y);
}

// v, the 113-bit rounding of an exact result, rounded to 64 bits: `away` says where the exact
// result lies from v (+1: farther from zero, -1: nearer to zero, 0: v is exact), so that a
// value that the first rounding put on a midpoint goes the way the exact one would.
long double round64(long double v, int away) {
  if (!std::isfinite(v) || v == 0) return v;
  const Bits b = bits_of(v);
  const Bits unit = Bits(1) << kDropped, half = unit >> 1;
  const Bits low = b & (unit - 1), base = b - low;
  bool up;
  if (low != half)
    up = low > half;
  else if (away != 0)
    up = away > 0;
  else
    up = ((base >> kDropped) & 1) != 0;  // a true tie: to even
  return of_bits(up ? base + unit : base);
}

int sign_of(long double v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

// The exact x + y is s + err (the error-free sum of two floating-point numbers).
long double rounded_sum(long double x, long double y) {
  if (std::isnan(x) || std::isnan(y)) return nan_result(x, y);
  const long double s = x + y;
  if (std::isnan(s)) return indefinite();  // infinities of opposite signs
  if (!std::isfinite(s) || s == 0) return s;
  const long double bb = s - x;
  const long double err = (x - (s - bb)) + (y - bb);
  return round64(s, sign_of(err) * sign_of(s));
}

// ---- the fast paths: finite, normal operands that fit the coprocessor's 64-bit mantissa ----
// (every value loaded from memory or made here does), worked on as integers, which costs a
// fraction of the 113-bit arithmetic's software.

struct Unpacked {
  bool neg;
  int exp;        // unbiased: the value is mant * 2^(exp - 63)
  uint64_t mant;  // 64 bits, top bit set
};

constexpr int kBias = 16383;

// False when v is zero, not finite, subnormal, or has bits below the 64-bit mantissa.
bool unpack(long double v, Unpacked& u) {
  const Bits b = bits_of(v);
  const int e = int((b >> 112) & 0x7FFF);
  if (e == 0 || e == 0x7FFF) return false;
  const Bits frac = b & ((Bits(1) << 112) - 1);
  if (frac & ((Bits(1) << kDropped) - 1)) return false;
  u.neg = (b >> 127) != 0;
  u.exp = e - kBias;
  u.mant = uint64_t(frac >> kDropped) | (uint64_t(1) << 63);
  return true;
}

// The value m * 2^(exp - 127) (m with its top bit at 127, `sticky` for any bits below m),
// rounded to 64 bits, to nearest even. False when the result leaves the normal range.
bool pack(bool neg, int exp, Bits m, bool sticky, long double& out) {
  uint64_t hi = uint64_t(m >> 64);
  const uint64_t lo = uint64_t(m);
  const uint64_t half = uint64_t(1) << 63;
  const bool up = lo > half || (lo == half && (sticky || (hi & 1)));
  if (up && ++hi == 0) {
    hi = half;
    ++exp;
  }
  const int e = exp + kBias;
  if (e <= 0 || e >= 0x7FFF) return false;
  const Bits frac = Bits(hi & ~half) << kDropped;
  out = of_bits((Bits(neg) << 127) | (Bits(e) << 112) | frac);
  return true;
}

int leading_zeros(Bits m) {
  const uint64_t hi = uint64_t(m >> 64);
  return hi ? __builtin_clzll(hi) : 64 + __builtin_clzll(uint64_t(m));
}

bool fast_sum(long double x, long double y, long double& out) {
  Unpacked a, b;
  if (!unpack(x, a) || !unpack(y, b)) return false;
  if (a.exp < b.exp || (a.exp == b.exp && a.mant < b.mant)) std::swap(a, b);
  // Both mantissas with their top bit at 126, so that a carry fits.
  Bits ma = Bits(a.mant) << 63, mb = Bits(b.mant) << 63;
  const int shift = a.exp - b.exp;
  bool sticky = false;
  if (shift >= 127) {
    sticky = mb != 0;
    mb = 0;
  } else if (shift > 0) {
    sticky = (mb & ((Bits(1) << shift) - 1)) != 0;
    mb >>= shift;
  }
  Bits m;
  if (a.neg == b.neg) {
    m = ma + mb;
  } else {
    m = ma - mb;
    // What the sticky bits stood for was subtracted too: borrow it, so that the bits kept are
    // those of the exact difference less a little (the sticky bit says "a little").
    if (sticky) --m;
  }
  if (m == 0) {
    if (sticky) return false;
    out = 0.0L;  // x - x is +0 when rounding to nearest
    return true;
  }
  // The value is m * 2^(a.exp - 126): move its top bit to 127. Bits lost to the alignment
  // (shift >= 64) leave m with at most two leading zeros, so the zeros shifted in stay below
  // the rounding place, where the sticky bit speaks for them.
  const int lz = leading_zeros(m);
  return pack(a.neg, a.exp + 1 - lz, m << lz, sticky, out);
}

bool fast_product(long double x, long double y, long double& out) {
  Unpacked a, b;
  if (!unpack(x, a) || !unpack(y, b)) return false;
  Bits m = Bits(a.mant) * Bits(b.mant);  // 127 or 128 bits: value m * 2^(ea + eb - 126)
  int exp = a.exp + b.exp;
  if (!(m >> 127)) {
    m <<= 1;
  } else {
    ++exp;
  }
  return pack(a.neg != b.neg, exp, m, false, out);
}

}  // namespace

long double Fpu87::add(long double x, long double y) {
  long double r;
  if (fast_sum(x, y, r)) return r;
  return rounded_sum(x, y);
}

long double Fpu87::sub(long double x, long double y) {
  // A NaN comes out with its own sign: only numbers are negated.
  if (std::isnan(x) || std::isnan(y)) return nan_result(x, y);
  long double r;
  if (fast_sum(x, -y, r)) return r;
  return rounded_sum(x, -y);
}

long double Fpu87::mul(long double x, long double y) {
  long double r;
  if (fast_product(x, y, r)) return r;
  if (std::isnan(x) || std::isnan(y)) return nan_result(x, y);
  const long double p = x * y;
  if (std::isnan(p)) return indefinite();  // zero times infinity
  if (!std::isfinite(p) || p == 0) return p;
  const long double err = std::fma(x, y, -p);
  return round64(p, sign_of(err) * sign_of(p));
}

long double Fpu87::div(long double x, long double y) {
  if (std::isnan(x) || std::isnan(y)) return nan_result(x, y);
  const long double q = x / y;
  if (std::isnan(q)) return indefinite();  // 0/0, infinity/infinity
  if (!std::isfinite(q) || q == 0) return q;
  const long double r = std::fma(-q, y, x);  // the exact remainder x - q*y
  return round64(q, sign_of(r) * sign_of(y) * sign_of(q));
}

}  // namespace pc
