// The 8087 model's arithmetic where long double has a 113-bit mantissa (WebAssembly): each
// result rounded to the coprocessor's 64-bit mantissa, to nearest even, exactly.
#include <cmath>
#include <cstring>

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

}  // namespace

long double Fpu87::add(long double x, long double y) { return rounded_sum(x, y); }

long double Fpu87::sub(long double x, long double y) { return rounded_sum(x, -y); }

long double Fpu87::mul(long double x, long double y) {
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
