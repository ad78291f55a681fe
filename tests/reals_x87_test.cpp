// tav87's real operators against the host's x87 unit running the coprocessor's own instruction
// sequences, with operands weighted towards NaNs, infinities, zeros and subnormals.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>

#include "support/rig.h"

namespace tav::test {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr int kSets = 10000;  // the sanitizer build runs far slower
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int kSets = 10000;
#else
constexpr int kSets = 100000;
#endif
#else
constexpr int kSets = 100000;
#endif

// The reference: each operator's instructions on the host x87, the second operand of every
// arithmetic instruction a true memory operand, under the initial control word (or chop for %).
// Single results go to 4 bytes, double results to 8.
enum Op { Add, Sub, Mul, Div, Inc, Dec, Cmp, Narrow, Widen, kOps };
const char* const kNames[] = {"+", "-", "*", "/", "^", "d", "N", "%", "\\"};
const Rt kRoutines[] = {Rt::real_add, Rt::real_sub, Rt::real_mul,    Rt::real_div,  Rt::real_inc,
                        Rt::real_dec, Rt::real_N,   Rt::real_narrow, Rt::real_widen};

uint32_t ref_single(Op op, uint32_t a, uint32_t b) {
  uint32_t r = 0;
  switch (op) {
    case Add:
      __asm__ __volatile__("flds %1\n\tfadds %2\n\tfstps %0" : "=m"(r) : "m"(b), "m"(a));
      break;
    case Sub:
    case Cmp:
      __asm__ __volatile__("flds %1\n\tfsubs %2\n\tfstps %0" : "=m"(r) : "m"(a), "m"(b));
      break;
    case Mul:
      __asm__ __volatile__("flds %1\n\tfmuls %2\n\tfstps %0" : "=m"(r) : "m"(b), "m"(a));
      break;
    case Div:
      __asm__ __volatile__("flds %1\n\tfdivs %2\n\tfstps %0" : "=m"(r) : "m"(a), "m"(b));
      break;
    case Inc: __asm__ __volatile__("fld1\n\tfadds %1\n\tfstps %0" : "=m"(r) : "m"(a)); break;
    case Dec: __asm__ __volatile__("fld1\n\tfsubrs %1\n\tfstps %0" : "=m"(r) : "m"(a)); break;
    case Narrow: {  // to a 32-bit integer, chopped
      uint16_t cw, chop;
      __asm__ __volatile__("fnstcw %0" : "=m"(cw));
      chop = uint16_t(cw | 0x0C00);
      __asm__ __volatile__("fldcw %2\n\tflds %1\n\tfistpl %0\n\tfldcw %3"
                           : "=m"(r)
                           : "m"(a), "m"(chop), "m"(cw));
      break;
    }
    default: break;
  }
  return r;
}

uint64_t ref_double(Op op, uint64_t a, uint64_t b) {
  uint64_t r = 0;
  switch (op) {
    case Add:
      __asm__ __volatile__("fldl %1\n\tfaddl %2\n\tfstpl %0" : "=m"(r) : "m"(b), "m"(a));
      break;
    case Sub:
    case Cmp:
      __asm__ __volatile__("fldl %1\n\tfsubl %2\n\tfstpl %0" : "=m"(r) : "m"(a), "m"(b));
      break;
    case Mul:
      __asm__ __volatile__("fldl %1\n\tfmull %2\n\tfstpl %0" : "=m"(r) : "m"(b), "m"(a));
      break;
    case Div:
      __asm__ __volatile__("fldl %1\n\tfdivl %2\n\tfstpl %0" : "=m"(r) : "m"(a), "m"(b));
      break;
    case Inc: __asm__ __volatile__("fld1\n\tfaddl %1\n\tfstpl %0" : "=m"(r) : "m"(a)); break;
    case Dec: __asm__ __volatile__("fld1\n\tfsubrl %1\n\tfstpl %0" : "=m"(r) : "m"(a)); break;
    default: break;
  }
  return r;
}

// Narrowing a double gives a single; widening a single gives a double, an int32 a single.
uint32_t ref_double_to_single(uint64_t a) {
  uint32_t r;
  __asm__ __volatile__("fldl %1\n\tfstps %0" : "=m"(r) : "m"(a));
  return r;
}
uint64_t ref_single_to_double(uint32_t a) {
  uint64_t r;
  __asm__ __volatile__("flds %1\n\tfstpl %0" : "=m"(r) : "m"(a));
  return r;
}
uint32_t ref_int_to_single(uint32_t a) {
  uint32_t r;
  __asm__ __volatile__("fildl %1\n\tfstps %0" : "=m"(r) : "m"(a));
  return r;
}

// Operand patterns of a format with `frac` fraction bits and `exp` exponent bits: zeros,
// subnormals, infinities, quiet and signalling NaNs (both signs, random payloads), the extreme
// normals, values near 1, halves (which % rounds), and any normal.
struct Gen {
  std::mt19937_64 rng{19870801};
  uint64_t operator()(unsigned frac, unsigned exp) {
    const uint64_t fmask = (uint64_t(1) << frac) - 1, top = (uint64_t(1) << exp) - 1;
    const uint64_t sign = (rng() & 1) << (frac + exp);
    const uint64_t quiet = uint64_t(1) << (frac - 1);
    uint64_t f = rng() & fmask, e;
    switch (rng() % 12) {
      case 0: e = 0, f = 0; break;
      case 1: e = 0, f = f ? f : 1; break;
      case 2: e = top, f = 0; break;
      case 3:
      case 4: e = top, f |= quiet; break;
      case 5:
      case 6: e = top, f = (f & ~quiet) ? (f & ~quiet) : 1; break;
      case 7: e = rng() & 1 ? top - 1 : 1; break;
      case 8: e = (top >> 1) - 2 + rng() % 5; break;
      case 9: e = (top >> 1) + rng() % 33, f &= ~(fmask >> (rng() % 24)); break;
      default: e = rng() % top; break;
    }
    return sign | e << frac | f;
  }
};

void put(uint8_t* p, uint64_t v, unsigned n) {
  for (unsigned i = 0; i < n; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint64_t get(const uint8_t* p, unsigned n) {
  uint64_t v = 0;
  for (unsigned i = 0; i < n; ++i) v |= uint64_t(p[i]) << (8 * i);
  return v;
}

TEST(RealsX87, EveryOperatorAsTheHostCoprocessorComputesIt) {
  Rig r(Variant::Tav87);
  Gen g;
  for (unsigned n : {5u, 8u}) {
    for (int k = 0; k < kOps; ++k) {
      const Op op = Op(k);
      long nan_pairs = 0;
      for (int i = 0; i < kSets; ++i) {
        // Widening makes a 5-byte real of a 4-byte integer and an 8-byte real of a 5-byte one;
        // every other operator takes reals of the length.
        const unsigned na = op == Widen ? (n == 5 ? 4 : 5) : n;
        const uint64_t va = na == 8 ? g(52, 11) : g(23, 8), vb = n == 5 ? g(23, 8) : g(52, 11);
        uint8_t a[8] = {}, b[8] = {}, want[8] = {}, out[8] = {};
        const uint8_t spare = uint8_t(g.rng());
        if (na == 4) {
          put(a, g.rng(), 4);
        } else if (na == 5) {
          a[0] = spare;
          put(a + 1, va, 4);
        } else {
          put(a, va, 8);
        }
        if (n == 5) {
          b[0] = uint8_t(g.rng());
          put(b + 1, vb, 4);
        } else {
          put(b, vb, 8);
        }
        // The expected item (its length in `len`) and, for N, the outcome.
        unsigned len = n;
        bool outcome = false, lifted = false;
        std::memcpy(want, a, na);
        if (op == Narrow) {
          if (n == 5) {
            put(want, ref_single(op, uint32_t(va), 0), 4);
            len = 4;
          } else {
            want[0] = 0;
            put(want + 1, ref_double_to_single(va), 4);
            len = 5;
          }
        } else if (op == Widen) {
          if (n == 5) {
            want[0] = 0;
            put(want + 1, ref_int_to_single(uint32_t(get(a, 4))), 4);
          } else {
            put(want, ref_single_to_double(uint32_t(va)), 8);
          }
        } else if (op == Dec && get(a + (n == 5 ? 1 : 0), n == 5 ? 4 : 8) == 0) {
          lifted = true;  // a zero ends the count
        } else if (n == 5) {
          put(want + 1, ref_single(op, uint32_t(va), uint32_t(vb)), 4);
        } else {
          put(want, ref_double(op, va, vb), 8);
        }
        if (op == Cmp) outcome = (want[n - 1] & 0x80) || get(want + n - 4, 4) == 0;
        const bool two = op <= Div || op == Cmp;
        const uint32_t fa = uint32_t(n == 5 ? va >> 23 : va >> 52) & (n == 5 ? 0xFF : 0x7FF);
        const uint32_t fb = uint32_t(n == 5 ? vb >> 23 : vb >> 52) & (n == 5 ? 0xFF : 0x7FF);
        if (two && fa == (n == 5 ? 0xFFu : 0x7FFu) && fb == fa) ++nan_pairs;

        r.push("x");  // an item below the operands, so that N and d may lift
        r.push(std::string(reinterpret_cast<const char*>(a), na));
        if (two) r.push(std::string(reinterpret_cast<const char*>(b), n));
        const bool got = r.op(kRoutines[k]);
        const std::string top = r.top();
        std::string expect = op == Cmp || lifted
                                 ? std::string("x")
                                 : std::string(reinterpret_cast<const char*>(want), len);
        if (top != expect || (op == Cmp && got != outcome)) {
          std::memcpy(out, top.data(), std::min<size_t>(top.size(), 8));
          ADD_FAILURE() << "tav87 " << n << "-byte " << kNames[k] << " of " << std::hex << va
                        << " and " << vb << ": " << get(out, unsigned(top.size())) << " (outcome "
                        << got << "), the x87 " << get(want, len) << " (outcome " << outcome << ")";
          if (testing::Test::HasFailure() && i > 20) return;
        }
        while (r.items().size() > 1) pdl::lift(*r.m);
        r.m->set_word(r.m->lay.error_site, 0);
      }
      std::printf(
          "[ reals ] tav87 %u-byte %s: %d operand sets as the x87 (%ld of them two "
          "NaNs or infinities)\n",
          n, kNames[k], kSets, nan_pairs);
    }
  }
}

// The two cases where loading both operands first gave other bits: a quiet NaN minus a
// signalling one, and a quiet NaN divided by a negative signalling one.
TEST(RealsX87, TwoNaNsGiveTheFirstOperandsQuietNaN) {
  struct Case {
    const char* source;
    const char* text;
  };
  const Case cases[] = {
      {"('7FC0000005'H '7FA0000074'H -!TL)", "7FC0000005"},
      {"('7FC7F0CBA4'H 'FF94FC558D'H /!TL)", "7FC7F0CBA4"},
      {"('7FF4000000000001'H '7FF8000000000002'H +!TL)", "7FF8000000000002"},
      {"('7FF4000000000001'H '7FF4000000000002'H *!TL)", "7FFC000000000002"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Rig r(Variant::Tav87);
    r.run_tav(c.source);
    EXPECT_EQ(r.output(), c.text);
  }
}

}  // namespace
}  // namespace tav::test
