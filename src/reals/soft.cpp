// The software real arithmetic of tav86f, and the packing and text conversion both programs use.
#include "reals/soft.h"

#include <cstring>
#include <utility>

namespace tav::reals {

namespace {

void store_le(uint8_t* out, uint64_t v, unsigned n) {
  for (unsigned i = 0; i < n; ++i) out[i] = uint8_t(v >> (8 * i));
}

uint64_t load_le(const uint8_t* b, unsigned n) {
  uint64_t v = 0;
  for (unsigned i = 0; i < n; ++i) v |= uint64_t(b[i]) << (8 * i);
  return v;
}

// The infinity of each kind: exponent field all ones, fraction 0.
constexpr uint64_t kInf5 = uint64_t(255) << 31;
constexpr uint64_t kInf8 = uint64_t(2047) << 52;

// Steps 2 to 5 of pack_real: m is normalized and E is its biased exponent.
Packed round_and_store(uint64_t m, int E, unsigned n, Flavor f, uint8_t* out) {
  // Half a unit of the last bit kept: 32 bits (tav86f), 24 bits (tav87) or 53 bits.
  const uint64_t half = n == 8              ? uint64_t(1) << 10
                        : f == Flavor::Chip ? uint64_t(1) << 39
                                            : uint64_t(1) << 31;
  const uint64_t r = m + half;
  if (r < m) {  // carried out of bit 63
    m = uint64_t(1) << 63;
    ++E;
  } else {
    m = r;
  }
  if (n == 5) {
    const int e = E - 896;
    if (e <= 0) {
      std::memset(out, 0, 5);
      return Packed::Underflow;
    }
    if (e >= 255) {
      store_le(out, kInf5, 5);
      return Packed::Infinity;
    }
    store_le(out, (uint64_t(e) << 31) + ((m >> 32) & 0x7FFFFFFF), 5);
    if (f == Flavor::Chip) out[0] = 0;
    return Packed::Value;
  }
  if (E <= 0) {
    std::memset(out, 0, 8);
    return Packed::Underflow;
  }
  if (E >= 2047) {
    store_le(out, kInf8, 8);
    return Packed::Infinity;
  }
  store_le(out, (uint64_t(E) << 52) + ((m >> 11) & ((uint64_t(1) << 52) - 1)), 8);
  return Packed::Value;
}

}  // namespace

int normalize(uint64_t& m) {
  if (m == 0) return 0;
  const int s = __builtin_clzll(m);
  m <<= s;
  return s;
}

uint64_t divide_by_ten(uint64_t m) {
  const uint64_t h = m >> 1;
  uint64_t t = h + (h >> 1);  // about 3m/4
  uint64_t s = t;
  for (int i = 0; i < 15; ++i) {
    s >>= 4;
    t += s;
  }
  return t >> 3;
}

Unpacked unpack_real(const uint8_t* b, unsigned n) {
  Unpacked u{0, 0, false, true};
  if (real_is_zero(b, n)) return u;
  u.zero = false;
  const uint64_t v = load_le(b, n);
  if (n == 5) {
    u.m = ((uint64_t(1) << 31) + (v & 0x7FFFFFFF)) << 32;
    u.e = int((v >> 31) & 0xFF) - 126;
    u.neg = (v >> 39) & 1;
  } else {
    u.m = ((uint64_t(1) << 52) + (v & ((uint64_t(1) << 52) - 1))) << 8;
    u.e = int((v >> 52) & 0x7FF) - 1019;
    u.neg = v >> 63;
  }
  return u;
}

Packed pack_real(uint64_t m, int E, unsigned n, Flavor f, uint8_t* out) {
  const int shift = normalize(m);
  if (m == 0 || shift > E) {
    std::memset(out, 0, n);
    return Packed::Underflow;
  }
  return round_and_store(m, E - shift, n, f, out);
}

Packed decimal_to_real(uint64_t M, int D, unsigned n, Flavor f, uint8_t* out) {
  uint64_t m = M;
  int E = 1086;
  for (;;) {
    const int shift = normalize(m);
    if (m == 0 || shift > E) {
      std::memset(out, 0, n);
      return Packed::Underflow;
    }
    E -= shift;
    if (D < 0) {
      m = divide_by_ten(m);
      ++D;
    } else if (D > 0) {
      --D;
      m = times_ten(m);
      E += 4;
      if (E > 0xFFFF) {  // the 16-bit exponent carried out
        store_le(out, n == 5 ? kInf5 : kInf8, n);
        return Packed::Infinity;
      }
    } else {
      return round_and_store(m, E, n, f, out);
    }
  }
}

AddOutcome add_real(uint8_t* a, const uint8_t* b, unsigned n) {
  const Unpacked ub = unpack_real(b, n);
  if (ub.zero) return {false, bool(a[n - 1] & 0x80)};
  const Unpacked ua = unpack_real(a, n);
  if (ua.zero) {
    const Packed p = pack_real(ub.m, ub.e + 1022, n, Flavor::Soft, a);
    if (ub.neg) negate_real(a, n);
    return {p == Packed::Underflow, ub.neg};
  }
  // acc holds the operand with the smaller exponent (a when they are equal), opd the other.
  uint64_t acc = ub.m, opd = ua.m;
  bool sacc = ub.neg, sopd = ua.neg;
  int E, d;
  if (ub.e >= ua.e) {
    std::swap(acc, opd);
    std::swap(sacc, sopd);
    E = ub.e;
    d = ub.e - ua.e;
  } else {
    E = ua.e;
    d = ua.e - ub.e;
  }
  if (d >= (n == 5 ? 32 : 52)) {
    const Packed p = pack_real(opd, E + 1022, n, Flavor::Soft, a);
    if (sopd) negate_real(a, n);
    return {p == Packed::Underflow, sopd};
  }
  acc >>= d;
  if (sacc == sopd) {
    const uint64_t s = acc + opd;
    if (s < acc) {  // carry out of bit 63
      acc = (s >> 1) | (uint64_t(1) << 63);
      ++E;
    } else {
      acc = s;
    }
  } else {
    std::swap(acc, opd);
    std::swap(sacc, sopd);
    if (acc < opd) {  // the subtraction borrows: take the magnitude and the other sign
      acc = opd - acc;
      sacc = !sacc;
    } else {
      acc -= opd;
    }
    if (acc == 0) {
      std::memset(a, 0, n);
      return {false, false};
    }
  }
  const Packed p = pack_real(acc, E + 1022, n, Flavor::Soft, a);
  if (sacc) negate_real(a, n);
  return {p == Packed::Underflow, sacc};
}

void multiply_real(uint8_t* a, const uint8_t* b, unsigned n) {
  const Unpacked ub = unpack_real(b, n);
  const Unpacked ua = ub.zero ? ub : unpack_real(a, n);
  if (ub.zero || ua.zero) {
    std::memset(a, 0, n);
    return;
  }
  const int E = ua.e + ub.e;
  // Shift and add over the multiplier's bits from the lowest, each step shifting the partial
  // product right by one with the carry entering bit 63. Every truncation happens at a power
  // of two, so the outcome is the exact product shifted right by the step count, truncated.
  const unsigned steps = n == 5 ? 32 : 56;
  const uint64_t multiplier = n == 5 ? ua.m >> 32 : ua.m >> 8;
  const uint64_t acc = uint64_t((static_cast<unsigned __int128>(ub.m) * multiplier) >> steps);
  pack_real(acc, E + 1022, n, Flavor::Soft, a);
  if (ua.neg != ub.neg) negate_real(a, n);
}

bool divide_real(uint8_t* a, const uint8_t* b, unsigned n) {
  const Unpacked ub = unpack_real(b, n);
  if (ub.zero) return false;
  const Unpacked ua = unpack_real(a, n);
  if (ua.zero) {
    std::memset(a, 0, n);
    return true;
  }
  int E = 1 - ub.e + ua.e;
  // Restoring division gives the true quotient's bits one by one, truncated where the
  // quotient register fills: 32 bits (5-byte) or 64 bits (8-byte) from the first 1. When the
  // dividend is below the divisor the first bit is 0 and lowers the exponent by one.
  uint64_t acc;
  if (n == 5) {
    const uint64_t D = ua.m >> 32, V = ub.m >> 32;
    uint64_t q;
    if (D >= V) {
      q = (D << 31) / V;
    } else {
      q = (D << 32) / V;
      --E;
    }
    acc = q << 32;
  } else {
    const unsigned __int128 D = ua.m, V = ub.m;
    if (D >= V) {
      acc = uint64_t((D << 63) / V);
    } else {
      acc = uint64_t((D << 64) / V);
      --E;
    }
  }
  pack_real(acc, E + 1022, n, Flavor::Soft, a);
  if (ua.neg != ub.neg) negate_real(a, n);
  return true;
}

Decimal scale_decimal(uint64_t m, int e) {
  if (m == 0) return {0, 0};
  int D = 0;
  for (;;) {
    e -= normalize(m);
    if (e == 0) return {m, D};
    if (e > 0) {
      m = divide_by_ten(m);
      ++D;
      continue;
    }
    if (e < -3) {
      m = times_ten(m);
      e += 4;
      --D;
      continue;
    }
    if (e == -3) {
      const uint64_t t = times_ten(m);
      if (!(t >> 63)) {
        m = t;
        e = 1;
        --D;
        continue;
      }
    }
    return {m >> -e, D};
  }
}

bool make_digits(uint64_t F, unsigned N, uint8_t* out) {
  uint8_t d[24];
  d[0] = 0;  // the placeholder that a carry may reach
  for (unsigned i = 1; i <= N + 1; ++i) {
    F = times_ten(F);
    d[i] = uint8_t(F >> 60);
    F <<= 4;
  }
  d[N + 1] = uint8_t(d[N + 1] + 5);
  for (unsigned i = N + 1; i > 0 && d[i] > 9; --i) {
    d[i] = uint8_t(d[i] - 10);
    ++d[i - 1];
  }
  if (d[0] == 0) {
    std::memcpy(out, d + 1, N);
    return false;
  }
  out[0] = 1;
  std::memcpy(out + 1, d + 1, N);
  return true;
}

unsigned format_word(uint16_t v, char* out) {
  char tmp[5];
  unsigned k = 0;
  do {
    tmp[k++] = char('0' + v % 10);
    v = uint16_t(v / 10);
  } while (v);
  for (unsigned i = 0; i < k; ++i) out[i] = tmp[k - 1 - i];
  return k;
}

unsigned format_int4(uint32_t v, char* out) {
  char* p = out;
  uint32_t mag = v;
  if (v >> 31) {
    *p++ = '-';
    mag = 0u - v;  // the magnitude of -2^31 is 2^31
  }
  *p++ = '0';
  if (mag < 65536) return unsigned(p - out) + format_word(uint16_t(mag), p);
  const Decimal dec = scale_decimal(uint64_t(mag) << 32, 32);
  uint8_t dig[24];
  const unsigned count = unsigned(dec.D) + (make_digits(dec.F, unsigned(dec.D), dig) ? 1 : 0);
  for (unsigned i = 0; i < count; ++i) *p++ = char('0' + dig[i]);
  return unsigned(p - out);
}

unsigned format_real(const uint8_t* b, unsigned n, unsigned N, char* out) {
  char* p = out;
  const bool neg = b[n - 1] & 0x80;
  if (neg) *p++ = '-';
  const Unpacked u = unpack_real(b, n);
  Decimal dec = u.zero ? Decimal{0, 0} : scale_decimal(u.m, u.e);
  uint8_t dig[24];
  unsigned count = N;
  if (make_digits(dec.F, N, dig)) {
    ++dec.D;
    ++count;
  }
  const char* digits_begin = p;
  if (dec.D >= 0 && dec.D <= 6) {
    const unsigned before = unsigned(dec.D);
    for (unsigned i = 0; i < before; ++i) *p++ = char('0' + dig[i]);
    char* point = p;
    *p++ = '.';
    for (unsigned i = before; i < count; ++i) *p++ = char('0' + dig[i]);
    while (p > point + 1 && p[-1] == '0') --p;
    if (p == point + 1 && point == digits_begin) {  // only "." or "-.": a zero value
      p = out;
      *p++ = '0';
      *p++ = '.';
    }
    if (n == 8) {
      *p++ = 'D';
      *p++ = '0';
    }
    return unsigned(p - out);
  }
  *p++ = char('0' + dig[0]);
  char* point = p;
  *p++ = '.';
  for (unsigned i = 1; i < count; ++i) *p++ = char('0' + dig[i]);
  while (p > point + 1 && p[-1] == '0') --p;
  *p++ = n == 8 ? 'D' : 'E';
  int x = dec.D - 1;
  if (x < 0) {
    *p++ = '-';
    x = -x;
  }
  return unsigned(p - out) + format_word(uint16_t(x), p);
}

}  // namespace tav::reals
