// tav86f's software real arithmetic on normal operands, in 64-bit words without unpacked copies.
#include "reals/soft_fast.h"

#include <cstring>
#include <utility>

#include "reals/soft.h"

namespace tav::reals {

namespace {

// The two layouts: fraction bits, the exponent field's all-ones value, the distance from the
// field to the unpacked exponent, where the significand sits in the unpacked mantissa, the
// shift past which an addend no longer counts, and half a unit of the last kept bit.
template <unsigned N>
struct Layout;
template <>
struct Layout<5> {
  static constexpr unsigned kFrac = 31, kTop = 255, kToUnpacked = 126, kPlace = 32, kCutoff = 32;
  static constexpr uint64_t kHalf = uint64_t(1) << 31;
  static constexpr int kBiasFromE = 896;  // pack's E minus the 5-byte exponent field
};
template <>
struct Layout<8> {
  static constexpr unsigned kFrac = 52, kTop = 2047, kToUnpacked = 1019, kPlace = 8, kCutoff = 52;
  static constexpr uint64_t kHalf = uint64_t(1) << 10;
  static constexpr int kBiasFromE = 0;
};

template <unsigned N>
uint64_t load(const uint8_t* b) {
  uint64_t v = 0;
  std::memcpy(&v, b, N);  // little-endian host: the item's bytes are the word's low bytes
  return v;
}

template <unsigned N>
void store(uint8_t* b, uint64_t v) {
  std::memcpy(b, &v, N);
}

// A normal operand's mantissa (as unpack_real places it), exponent and sign; false for the
// exponent fields 0 (which holds zero) and all ones.
template <unsigned N>
bool unpack(uint64_t v, uint64_t& m, int& e, bool& neg) {
  using L = Layout<N>;
  const unsigned field = unsigned(v >> L::kFrac) & L::kTop;
  if (field - 1 >= L::kTop - 1) return false;  // 0 (wraps) or all ones: one compare
  m = ((uint64_t(1) << L::kFrac) | (v & ((uint64_t(1) << L::kFrac) - 1))) << L::kPlace;
  e = int(field) - int(L::kToUnpacked);
  neg = (v >> (8 * N - 1)) & 1;
  return true;
}

// pack_real(m, e + 1022) and the sign, when the result lies in the normal range; false (a not
// written) for an underflow or an overflow.
template <unsigned N>
bool pack(uint8_t* a, uint64_t m, int e, bool neg) {
  using L = Layout<N>;
  const int shift = __builtin_clzll(m);  // m is not 0
  m <<= shift;
  int E = e + 1022 - shift;
  const uint64_t r = m + L::kHalf;
  if (r < m) {  // the rounding carried out of bit 63
    m = uint64_t(1) << 63;
    ++E;
  } else {
    m = r;
  }
  const int field = E - L::kBiasFromE;
  if (field <= 0 || field >= int(L::kTop)) return false;
  const uint64_t frac = (m << 1) >> (64 - L::kFrac);  // the bits below the leading 1
  store<N>(a, uint64_t(neg) << (8 * N - 1) | uint64_t(field) << L::kFrac | frac);
  return true;
}

template <unsigned N>
bool add(uint8_t* a, const uint8_t* b, bool flip) {
  uint64_t ma, mb;
  int ea, eb;
  bool sa, sb;
  if (!unpack<N>(load<N>(b), mb, eb, sb) || !unpack<N>(load<N>(a), ma, ea, sa)) return false;
  sb ^= flip;
  // acc: the operand with the smaller exponent (a when they are equal); opd: the other.
  uint64_t acc = mb, opd = ma;
  bool sacc = sb, sopd = sa;
  int E = ea;
  if (eb >= ea) {
    std::swap(acc, opd);
    std::swap(sacc, sopd);
    E = eb;
  }
  const int d = eb >= ea ? eb - ea : ea - eb;
  if (d >= int(Layout<N>::kCutoff)) return pack<N>(a, opd, E, sopd);
  acc >>= d;
  if (sacc == sopd) {
    const uint64_t s = acc + opd;
    if (s < acc) {  // carry out of bit 63
      acc = (s >> 1) | uint64_t(1) << 63;
      ++E;
    } else {
      acc = s;
    }
    return pack<N>(a, acc, E, sacc);
  }
  // Different signs: the larger-exponent operand minus the other; a borrow takes the
  // magnitude and the smaller operand's sign.
  uint64_t diff = opd - acc;
  bool sign = sopd;
  if (opd < acc) {
    diff = acc - opd;
    sign = sacc;
  }
  if (diff == 0) {
    std::memset(a, 0, N);
    return true;
  }
  return pack<N>(a, diff, E, sign);
}

template <unsigned N>
bool multiply(uint8_t* a, const uint8_t* b) {
  uint64_t ma, mb;
  int ea, eb;
  bool sa, sb;
  if (!unpack<N>(load<N>(b), mb, eb, sb) || !unpack<N>(load<N>(a), ma, ea, sa)) return false;
  // The shift-and-add product over a's 32 or 56 significand bits is the exact product shifted
  // right by the step count, truncated.
  constexpr unsigned kSteps = N == 5 ? 32 : 56;
  const uint64_t multiplier = N == 5 ? ma >> 32 : ma >> 8;
  const uint64_t acc = uint64_t((static_cast<unsigned __int128>(mb) * multiplier) >> kSteps);
  return pack<N>(a, acc, ea + eb, sa != sb);
}

// hi:lo / v for hi < v: the 64-bit quotient of one host division.
inline uint64_t divide_128(uint64_t hi, uint64_t lo, uint64_t v) {
#if defined(__x86_64__)
  uint64_t q, r;
  __asm__("divq %4" : "=a"(q), "=d"(r) : "a"(lo), "d"(hi), "rm"(v) : "cc");
  return q;
#else
  return uint64_t(((static_cast<unsigned __int128>(hi) << 64) | lo) / v);
#endif
}

template <unsigned N>
bool divide(uint8_t* a, const uint8_t* b) {
  uint64_t ma, mb;
  int ea, eb;
  bool sa, sb;
  if (!unpack<N>(load<N>(b), mb, eb, sb) || !unpack<N>(load<N>(a), ma, ea, sa)) return false;
  int E = 1 - eb + ea;
  // The restoring division's truncated quotient: 32 bits (5-byte) or 64 bits (8-byte) from the
  // first 1; a dividend below the divisor gives a first 0 and lowers the exponent by one.
  uint64_t acc;
  if constexpr (N == 5) {
    const uint64_t D = ma >> 32, V = mb >> 32;
    const bool ge = D >= V;
    acc = ((D << (ge ? 31 : 32)) / V) << 32;
    E -= ge ? 0 : 1;
  } else {
    // Both significands have their top bit at bit 60, so the quotient fits 64 bits: for
    // D >= V, D << 63 has the high word D >> 1 < V; for D < V, D << 64 has the high word D.
    if (ma >= mb) {
      acc = divide_128(ma >> 1, ma << 63, mb);
    } else {
      acc = divide_128(ma, 0, mb);
      --E;
    }
  }
  return pack<N>(a, acc, E, sa != sb);
}

}  // namespace

bool soft_fast_add(uint8_t* a, const uint8_t* b, unsigned n) {
  return n == 5 ? add<5>(a, b, false) : n == 8 && add<8>(a, b, false);
}

bool soft_fast_sub(uint8_t* a, const uint8_t* b, unsigned n) {
  return n == 5 ? add<5>(a, b, true) : n == 8 && add<8>(a, b, true);
}

bool soft_fast_mul(uint8_t* a, const uint8_t* b, unsigned n) {
  return n == 5 ? multiply<5>(a, b) : n == 8 && multiply<8>(a, b);
}

bool soft_fast_div(uint8_t* a, const uint8_t* b, unsigned n) {
  return n == 5 ? divide<5>(a, b) : n == 8 && divide<8>(a, b);
}

bool soft_fast_compare(uint8_t* a, const uint8_t* b, unsigned n, bool* le) {
  if (!soft_fast_sub(a, b, n)) return false;
  uint32_t last4;
  std::memcpy(&last4, a + n - 4, 4);
  *le = (a[n - 1] & 0x80) || last4 == 0;
  return true;
}

namespace {

// a - b by the full routine: b negated in a copy (its bytes stay as they are), nothing for a
// zero b.
template <unsigned N>
AddOutcome subtract_full(uint8_t* a, const uint8_t* b) {
  if (real_is_zero(b, N)) return {false, false};
  uint8_t nb[8];
  std::memcpy(nb, b, N);
  nb[N - 1] ^= 0x80;
  return add_real(a, nb, N);
}

}  // namespace

template <unsigned N>
uint32_t soft_add(uint8_t* a, const uint8_t* b) {
  if (!add<N>(a, b, false)) add_real(a, b, N);
  return 1;
}
template <unsigned N>
uint32_t soft_sub(uint8_t* a, const uint8_t* b) {
  if (!add<N>(a, b, true)) subtract_full<N>(a, b);
  return 1;
}
template <unsigned N>
uint32_t soft_mul(uint8_t* a, const uint8_t* b) {
  if (!multiply<N>(a, b)) multiply_real(a, b, N);
  return 1;
}
template <unsigned N>
uint32_t soft_div(uint8_t* a, const uint8_t* b) {
  if (divide<N>(a, b)) return 1;
  return divide_real(a, b, N) ? 1 : 0;
}
// A difference too small for the kind comes out as +0, and the sign of the exact difference
// gives the order.
template <unsigned N>
uint32_t soft_N(uint8_t* a, const uint8_t* b) {
  bool underflow = false, neg = false;
  if (!add<N>(a, b, true)) {
    const AddOutcome r = subtract_full<N>(a, b);
    underflow = r.underflow;
    neg = r.neg;
  }
  uint32_t last4;
  std::memcpy(&last4, a + N - 4, 4);
  const bool le = underflow ? neg : (a[N - 1] & 0x80) || last4 == 0;
  return le ? 2 : 1;
}
template <unsigned N, int K>
uint32_t soft_step(uint8_t* a) {
  // 1.0 of the kind, or -1.0 for a negative K.
  uint8_t one[8] = {};
  if (N == 5) {
    one[3] = 0x80;
    one[4] = 0x3F;
  } else {
    one[6] = 0xF0;
    one[7] = 0x3F;
  }
  if (K < 0) one[N - 1] ^= 0x80;
  for (int k = 0; k < (K < 0 ? -K : K); ++k)
    if (!add<N>(a, one, false)) add_real(a, one, N);
  return 1;
}

#define TAV_SOFT_OPS(N)                                    \
  template uint32_t soft_add<N>(uint8_t*, const uint8_t*); \
  template uint32_t soft_sub<N>(uint8_t*, const uint8_t*); \
  template uint32_t soft_mul<N>(uint8_t*, const uint8_t*); \
  template uint32_t soft_div<N>(uint8_t*, const uint8_t*); \
  template uint32_t soft_N<N>(uint8_t*, const uint8_t*);   \
  template uint32_t soft_step<N, 1>(uint8_t*);             \
  template uint32_t soft_step<N, 2>(uint8_t*);             \
  template uint32_t soft_step<N, -1>(uint8_t*)
TAV_SOFT_OPS(5);
TAV_SOFT_OPS(8);
#undef TAV_SOFT_OPS

}  // namespace tav::reals
