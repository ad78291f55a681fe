// Random operand pairs through the real operators of both programs: tav86f against a second,
// step-by-step model of its software arithmetic, tav87 against MPFR rounding as the 8087 does.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <utility>

#include "support/rig.h"

namespace tav::test {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr int kPairs = 10000;  // the sanitizer build runs far slower
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int kPairs = 10000;
#else
constexpr int kPairs = 100000;
#endif
#else
constexpr int kPairs = 100000;
#endif

using u128 = unsigned __int128;

uint64_t load(const uint8_t* b, unsigned n) {
  uint64_t v = 0;
  for (unsigned i = 0; i < n; ++i) v |= uint64_t(b[i]) << (8 * i);
  return v;
}
void store(uint8_t* b, uint64_t v, unsigned n) {
  for (unsigned i = 0; i < n; ++i) b[i] = uint8_t(v >> (8 * i));
}

// ---- a second model of the software arithmetic, register by register ----
namespace model {

struct Regs {
  uint64_t acc = 0, opd = 0;
  uint8_t signs = 0;  // bit 7: the sign of acc's operand, bit 6: that of opd's
  void exchange() {
    std::swap(acc, opd);
    const uint8_t s7 = signs & 0x80, s6 = signs & 0x40;
    signs = uint8_t((s7 >> 1) | (s6 << 1));
  }
};

bool is_zero(const uint8_t* b, unsigned n) { return b[n - 1] == 0 && b[n - 2] == 0; }

// Whole bytes first, then single bits; an all-zero m reports no shift.
int normalize(uint64_t& m) {
  int moved = 0;
  while ((m >> 56) == 0) {
    if (moved == 56) return 0;
    m <<= 8;
    moved += 8;
  }
  while ((m >> 63) == 0) {
    m <<= 1;
    ++moved;
  }
  return moved;
}

// The mantissa with its 32 or 53 significant bits placed as the unpacked form has them.
bool unpack(const uint8_t* b, unsigned n, uint64_t& m, int& e, bool& neg) {
  if (is_zero(b, n)) return false;
  const uint64_t v = load(b, n);
  if (n == 5) {
    m = (v & 0x7FFFFFFFull) << 32 | uint64_t(1) << 63;
    e = int((v >> 31) & 255) - 126;
    neg = (v >> 39) & 1;
  } else {
    m = ((v & 0xFFFFFFFFFFFFFull) | uint64_t(1) << 52) << 8;
    e = int((v >> 52) & 2047) - 1019;
    neg = (v >> 63) & 1;
  }
  return true;
}

void pack(uint64_t m, int E, unsigned n, uint8_t* out, bool negative) {
  std::memset(out, 0, n);
  const int shift = normalize(m);
  if (shift > E) return;
  E -= shift;
  const u128 rounded = u128(m) + (n == 5 ? uint64_t(1) << 31 : uint64_t(1) << 10);
  if (rounded >> 64) {
    m = uint64_t(1) << 63;
    E += 1;
  } else {
    m = uint64_t(rounded);
  }
  if (n == 5) {
    const int e = E - 896;
    if (e <= 0) return;
    if (e >= 255)
      store(out, 0x7F80000000ull, 5);
    else
      store(out, uint64_t(e) * 0x80000000ull + ((m >> 32) & 0x7FFFFFFF), 5);
  } else {
    if (E <= 0) return;
    if (E >= 2047)
      store(out, 0x7FF0000000000000ull, 8);
    else
      store(out, uint64_t(E) * (uint64_t(1) << 52) + ((m >> 11) & 0xFFFFFFFFFFFFFull), 8);
  }
  if (negative && !is_zero(out, n)) out[n - 1] ^= 0x80;
}

void add(uint8_t* a, const uint8_t* b, unsigned n) {
  Regs r;
  int eB, eA;
  bool sB, sA;
  if (!unpack(b, n, r.acc, eB, sB)) return;
  if (!unpack(a, n, r.opd, eA, sA)) {
    pack(r.acc, eB + 1022, n, a, sB);
    return;
  }
  r.signs = uint8_t((sB ? 0x80 : 0) | (sA ? 0x40 : 0));
  int E, d;
  if (eB >= eA) {
    r.exchange();
    E = eB;
    d = eB - eA;
  } else {
    E = eA;
    d = eA - eB;
  }
  if (d >= (n == 5 ? 32 : 52)) {
    pack(r.opd, E + 1022, n, a, r.signs & 0x40);
    return;
  }
  r.acc >>= d;
  if (bool(r.signs & 0x80) == bool(r.signs & 0x40)) {
    const u128 sum = u128(r.acc) + r.opd;
    r.acc = uint64_t(sum);
    if (sum >> 64) {
      r.acc = (r.acc >> 1) | uint64_t(1) << 63;
      E += 1;
    }
  } else {
    r.exchange();
    const uint64_t old = r.acc;
    r.acc = old - r.opd;
    if (old < r.opd) {  // borrowed
      r.acc = r.opd - old;
      r.signs ^= 0xC0;
    }
    if (r.acc == 0) {
      std::memset(a, 0, n);
      return;
    }
  }
  pack(r.acc, E + 1022, n, a, r.signs & 0x80);
}

void multiply(uint8_t* a, const uint8_t* b, unsigned n) {
  uint64_t mB, mA;
  int eB, eA;
  bool sB, sA;
  if (!unpack(b, n, mB, eB, sB) || !unpack(a, n, mA, eA, sA)) {
    std::memset(a, 0, n);
    return;
  }
  Regs r;
  r.opd = mB;
  const uint64_t multiplier = n == 5 ? mA >> 32 : mA >> 8;
  const int steps = n == 5 ? 32 : 56;
  for (int i = 0; i < steps; ++i) {
    if ((multiplier >> i) & 1) {
      const u128 sum = u128(r.acc) + r.opd;
      r.acc = uint64_t(sum >> 1);  // the carry enters bit 63
    } else {
      r.acc >>= 1;
    }
  }
  pack(r.acc, eA + eB + 1022, n, a, sA != sB);
}

void divide(uint8_t* a, const uint8_t* b, unsigned n) {
  uint64_t mB, mA;
  int eB, eA;
  bool sB, sA;
  if (!unpack(b, n, mB, eB, sB)) {
    store(a, n == 5 ? 0x7F80000000ull : 0x7FF0000000000000ull, n);
    return;
  }
  int E = 1 - eB;
  if (!unpack(a, n, mA, eA, sA)) {
    std::memset(a, 0, n);
    return;
  }
  E += eA;
  u128 gd = n == 5 ? mA >> 32 : mA;  // the guard byte G above the dividend D
  const u128 v = n == 5 ? mB >> 32 : mB;
  const u128 mask = (u128(1) << (n == 5 ? 40 : 72)) - 1;
  uint64_t acc = 0;
  bool one_seen = false;
  for (;;) {
    int q = 0;
    if (gd >= v) {
      gd -= v;
      q = 1;
    }
    if (acc >> 63) break;
    if (n == 5)
      acc = (((acc >> 32) << 1) | uint64_t(q)) << 32;
    else
      acc = (acc << 1) | uint64_t(q);
    gd = (gd << 1) & mask;
    one_seen = one_seen || q;
    if (!one_seen) E -= 1;
  }
  pack(acc, E + 1022, n, a, sA != sB);
}

void subtract(uint8_t* a, const uint8_t* b, unsigned n) {
  if (is_zero(b, n)) return;
  uint8_t nb[8];
  std::memcpy(nb, b, n);
  nb[n - 1] ^= 0x80;
  add(a, nb, n);
}

}  // namespace model

// ---- operand patterns ----

struct Gen {
  std::mt19937_64 rng{20240611};
  uint64_t bits() { return rng(); }
  int range(int lo, int hi) { return int(rng() % uint64_t(hi - lo + 1)) + lo; }
};

// Exponent field widths and positions of the formats: 40-bit software real (fraction 31
// bits), single (23), double (52).
struct Format {
  unsigned frac_bits, exp_bits;
};

uint64_t make(Format f, uint64_t field, uint64_t frac, bool neg) {
  return (uint64_t(neg) << (f.frac_bits + f.exp_bits)) | (field << f.frac_bits) |
         (frac & ((uint64_t(1) << f.frac_bits) - 1));
}

// A pair of patterns: uniform, near in exponent (with shared leading fraction bits, so that
// differences cancel), mid-range, or zeros and the extreme exponents. finite_only leaves out
// NaNs.
std::pair<uint64_t, uint64_t> operands(Gen& g, Format f, bool finite_only) {
  const int top = (1 << f.exp_bits) - 1;
  const int mode = g.range(0, 9);
  uint64_t fa = g.bits(), fb = g.bits();
  int ea, eb;
  if (mode <= 2) {
    ea = g.range(0, top);
    eb = g.range(0, top);
  } else if (mode <= 6) {
    ea = g.range(0, top);
    eb = std::clamp(ea + g.range(-int(f.frac_bits) - 3, int(f.frac_bits) + 3), 0, top);
    if (mode >= 5)
      fb = (fa & ~((uint64_t(1) << g.range(0, int(f.frac_bits))) - 1)) ^ (g.bits() & 7);
  } else if (mode <= 8) {
    ea = g.range(top / 4, top - top / 4);
    eb = g.range(top / 4, top - top / 4);
  } else {
    const int picks[] = {0, 1, top - 1, top};
    ea = picks[g.range(0, 3)];
    eb = picks[g.range(0, 3)];
    if (g.range(0, 1)) fa = 0;
    if (g.range(0, 1)) fb = 0;
  }
  if (finite_only) {
    // No NaN operands: an all-ones exponent only with a zero fraction (infinity).
    if (ea == top) fa = 0;
    if (eb == top) fb = 0;
  }
  const bool na = g.bits() & 1, nb = g.bits() & 1;
  return {make(f, uint64_t(ea), fa, na), make(f, uint64_t(eb), fb, nb)};
}

const Rt kOps[] = {Rt::real_add, Rt::real_sub, Rt::real_mul, Rt::real_div};
const char* kOpNames[] = {"+", "-", "*", "/"};

// Runs one operator on two items and gives the result item's bytes.
void apply(Rig& r, Rt op, const uint8_t* a, const uint8_t* b, unsigned n, uint8_t* out) {
  pdl::push_bytes(*r.m, a, uint16_t(n));
  pdl::push_bytes(*r.m, b, uint16_t(n));
  r.op(op);
  ASSERT_EQ(pdl::top_length(*r.m), n);
  r.m->mem.read_block(r.m->data_seg, pdl::top_begin(*r.m), out, n);
  pdl::lift(*r.m);
  r.m->set_word(r.m->lay.error_site, 0);
}

// The value the software reads from a 5- or 8-byte pattern.
void soft_value(mpfr_t x, const uint8_t* b, unsigned n) {
  uint64_t m;
  int e;
  bool neg;
  if (!model::unpack(b, n, m, e, neg)) {
    mpfr_set_zero(x, 1);
    return;
  }
  mpfr_set_ui(x, m, MPFR_RNDN);
  mpfr_mul_2si(x, x, e - 64, MPFR_RNDN);
  if (neg) mpfr_neg(x, x, MPFR_RNDN);
}

TEST(RealsDiff, SoftwareAgainstItsModelAndTheExactResult) {
  Rig r(Variant::Tav86f);
  Gen g;
  mpfr_t x, y, exact, got, err, ulp, nearest;
  mpfr_inits2(320, x, y, exact, got, err, ulp, (mpfr_ptr)0);
  for (unsigned n : {5u, 8u}) {
    const Format f = n == 5 ? Format{31, 8} : Format{52, 11};
    const mpfr_prec_t p = n == 5 ? 32 : 53;
    mpfr_init2(nearest, p);
    for (int k = 0; k < 4; ++k) {
      long same = 0, rounded = 0, within = 0, outside = 0;
      for (int i = 0; i < kPairs; ++i) {
        auto [va, vb] = operands(g, f, false);
        uint8_t a[8], b[8], want[8], out[8];
        store(a, va, n);
        store(b, vb, n);
        std::memcpy(want, a, n);
        switch (k) {
          case 0: model::add(want, b, n); break;
          case 1: model::subtract(want, b, n); break;
          case 2: model::multiply(want, b, n); break;
          default: model::divide(want, b, n); break;
        }
        apply(r, kOps[k], a, b, n, out);
        if (std::memcmp(out, want, n) == 0) {
          ++same;
        } else {
          ADD_FAILURE() << "tav86f " << n << "-byte " << kOpNames[k] << " of " << std::hex << va
                        << " and " << vb << ": " << load(out, n) << ", the model " << load(want, n);
        }
        // Against the exact result, where both it and the result lie in the normal range.
        // Fields 0 and all ones are patterns the software never makes of a number in range.
        const unsigned top = (1u << f.exp_bits) - 1;
        auto field = [&](uint64_t v) { return unsigned(v >> f.frac_bits) & top; };
        const unsigned fo = field(load(out, n)), fa = field(va), fb = field(vb);
        soft_value(x, a, n);
        soft_value(y, b, n);
        if (k == 3 && mpfr_zero_p(y)) continue;
        switch (k) {
          case 0: mpfr_add(exact, x, y, MPFR_RNDN); break;
          case 1: mpfr_sub(exact, x, y, MPFR_RNDN); break;
          case 2: mpfr_mul(exact, x, y, MPFR_RNDN); break;
          default: mpfr_div(exact, x, y, MPFR_RNDN); break;
        }
        if (fo == 0 || fo == top || fa == 0 || fa == top || fb == 0 || fb == top ||
            mpfr_zero_p(exact)) {
          ++outside;
          continue;
        }
        soft_value(got, out, n);
        mpfr_set(nearest, exact, MPFR_RNDN);
        if (mpfr_equal_p(nearest, got)) {
          ++rounded;
          continue;
        }
        // Off the nearest: by less than one unit of the last place (the truncated shifts and
        // quotients), plus, in a sum, the operand that lies too far below the other to count.
        mpfr_sub(err, got, exact, MPFR_RNDN);
        mpfr_abs(err, err, MPFR_RNDN);
        mpfr_set_ui_2exp(ulp, 1, mpfr_get_exp(got) - p, MPFR_RNDN);
        const int d = int(fa) - int(fb), cutoff = n == 5 ? 32 : 52;
        if (k <= 1 && (d >= cutoff || -d >= cutoff)) {
          mpfr_abs(exact, d > 0 ? y : x, MPFR_RNDN);
          mpfr_add(ulp, ulp, exact, MPFR_RNDN);
        }
        if (mpfr_cmp(err, ulp) < 0)
          ++within;
        else
          ADD_FAILURE() << "tav86f " << n << "-byte " << kOpNames[k] << " of " << std::hex << va
                        << " and " << vb << " is off by a unit or more";
      }
      std::printf(
          "[ reals ] tav86f %u-byte %s: %d pairs, %ld as the model; %ld nearest, %ld "
          "within one unit (truncated), %ld out of the normal range\n",
          n, kOpNames[k], kPairs, same, rounded, within, outside);
    }
    mpfr_clear(nearest);
  }
  mpfr_clears(x, y, exact, got, err, ulp, (mpfr_ptr)0);
}

// The 8087's result: the exact result rounded to 64 bits, then stored to single or double
// (nearest even, subnormals on underflow, the default NaN for invalid operations).
void chip_reference(int k, unsigned n, const uint8_t* a, const uint8_t* b, uint8_t* out) {
  mpfr_t x, y, r64, s;
  mpfr_init2(x, 53);
  mpfr_init2(y, 53);
  mpfr_init2(r64, 64);
  mpfr_init2(s, n == 5 ? 24 : 53);
  if (n == 5) {
    float fa, fb;
    std::memcpy(&fa, a + 1, 4);
    std::memcpy(&fb, b + 1, 4);
    mpfr_set_flt(x, fa, MPFR_RNDN);
    mpfr_set_flt(y, fb, MPFR_RNDN);
  } else {
    double da, db;
    std::memcpy(&da, a, 8);
    std::memcpy(&db, b, 8);
    mpfr_set_d(x, da, MPFR_RNDN);
    mpfr_set_d(y, db, MPFR_RNDN);
  }
  switch (k) {
    case 0: mpfr_add(r64, x, y, MPFR_RNDN); break;
    case 1: mpfr_sub(r64, x, y, MPFR_RNDN); break;
    case 2: mpfr_mul(r64, x, y, MPFR_RNDN); break;
    default: mpfr_div(r64, x, y, MPFR_RNDN); break;
  }
  int t = mpfr_set(s, r64, MPFR_RNDN);
  const mpfr_exp_t emin = mpfr_get_emin(), emax = mpfr_get_emax();
  mpfr_set_emin(n == 5 ? -148 : -1073);
  mpfr_set_emax(n == 5 ? 128 : 1024);
  t = mpfr_check_range(s, t, MPFR_RNDN);
  mpfr_subnormalize(s, t, MPFR_RNDN);
  if (n == 5) {
    std::memcpy(out, a, 1);
    uint32_t bits = 0xFFC00000u;  // the default NaN
    if (!mpfr_nan_p(s)) {
      const float v = mpfr_get_flt(s, MPFR_RNDN);
      std::memcpy(&bits, &v, 4);
    }
    std::memcpy(out + 1, &bits, 4);
  } else {
    uint64_t bits = 0xFFF8000000000000ull;
    if (!mpfr_nan_p(s)) {
      const double v = mpfr_get_d(s, MPFR_RNDN);
      std::memcpy(&bits, &v, 8);
    }
    std::memcpy(out, &bits, 8);
  }
  mpfr_set_emin(emin);
  mpfr_set_emax(emax);
  mpfr_clears(x, y, r64, s, (mpfr_ptr)0);
}

TEST(RealsDiff, CoprocessorAgainstMpfr) {
  Rig r(Variant::Tav87);
  Gen g;
  for (unsigned n : {5u, 8u}) {
    const Format f = n == 5 ? Format{23, 8} : Format{52, 11};
    for (int k = 0; k < 4; ++k) {
      long same = 0, special = 0;
      for (int i = 0; i < kPairs; ++i) {
        auto [va, vb] = operands(g, f, true);
        uint8_t a[8], b[8], want[8], out[8];
        if (n == 5) {
          a[0] = uint8_t(g.bits());  // the spare byte: kept from a
          b[0] = uint8_t(g.bits());
          store(a + 1, va, 4);
          store(b + 1, vb, 4);
        } else {
          store(a, va, 8);
          store(b, vb, 8);
        }
        chip_reference(k, n, a, b, want);
        apply(r, kOps[k], a, b, n, out);
        const uint64_t res = n == 5 ? load(out + 1, 4) : load(out, 8);
        const unsigned field = unsigned(res >> f.frac_bits) & ((1u << f.exp_bits) - 1);
        if (field == 0 || field == (1u << f.exp_bits) - 1) ++special;
        if (std::memcmp(out, want, n) == 0)
          ++same;
        else
          ADD_FAILURE() << "tav87 " << n << "-byte " << kOpNames[k] << " of " << std::hex << va
                        << " and " << vb << ": " << res << ", the reference "
                        << (n == 5 ? load(want + 1, 4) : load(want, 8));
      }
      std::printf(
          "[ reals ] tav87 %u-byte %s: %d pairs, %ld as the reference (%ld of them "
          "zeros, subnormals, infinities or NaNs)\n",
          n, kOpNames[k], kPairs, same, special);
    }
  }
}

}  // namespace
}  // namespace tav::test
