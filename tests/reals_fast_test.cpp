// The fast common paths of tav86f's software reals against the full routines, on random operand
// pairs of every kind. TAV_FAST_REALS_PAIRS sets the count per operator and length.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "reals/soft.h"
#include "reals/soft_fast.h"

namespace tav::reals {
namespace {

long pairs() {
  if (const char* s = std::getenv("TAV_FAST_REALS_PAIRS")) return std::atol(s);
#if defined(__SANITIZE_ADDRESS__)
  return 20000;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return 20000;
#endif
#endif
  return 200000;
}

// Patterns of the layout with `frac` fraction bits and `exp` exponent bits, packed in n bytes:
// zero, the lowest and highest fields and their neighbours, near exponents with shared leading
// fraction bits (differences that cancel), fractions ending in a run of ones or zeros (ties
// and carries in the rounding), mid-range and any pattern.
struct Gen {
  std::mt19937_64 rng{31415926};
  unsigned frac, exp;
  uint64_t make(bool neg, uint64_t field, uint64_t f) const {
    return uint64_t(neg) << (frac + exp) | field << frac | (f & ((uint64_t(1) << frac) - 1));
  }
  void pair(uint64_t& a, uint64_t& b) {
    const uint64_t top = (uint64_t(1) << exp) - 1;
    uint64_t fa = rng(), fb = rng(), ea, eb;
    switch (rng() % 8) {
      case 0: {
        const uint64_t picks[] = {0, 1, 2, top - 2, top - 1, top};
        ea = picks[rng() % 6];
        eb = picks[rng() % 6];
        if (rng() & 1) fa = 0;
        if (rng() & 1) fb = 0;
        break;
      }
      case 1:
      case 2:
        ea = 2 + rng() % (top - 3);
        eb = std::min<uint64_t>(top - 1, std::max<uint64_t>(1, ea + rng() % 7 - 3));
        fb = (fa & ~((uint64_t(1) << (rng() % (frac + 1))) - 1)) ^ (rng() & 3);
        break;
      case 3:
        ea = 2 + rng() % (top - 3);
        eb = std::min<uint64_t>(top - 1,
                                std::max<uint64_t>(1, ea + rng() % (2 * frac + 7) - frac - 3));
        break;
      case 4:
        ea = 2 + rng() % (top - 3);
        eb = 2 + rng() % (top - 3);
        fa = (rng() & 1) ? fa | ((uint64_t(1) << (rng() % 20)) - 1)
                         : fa & ~((uint64_t(1) << (rng() % 20)) - 1);
        fb = (rng() & 1) ? fb | ((uint64_t(1) << (rng() % 20)) - 1)
                         : fb & ~((uint64_t(1) << (rng() % 20)) - 1);
        break;
      case 5:
        ea = top / 4 + rng() % (top / 2);
        eb = top / 4 + rng() % (top / 2);
        break;
      default:
        ea = rng() % (top + 1);
        eb = rng() % (top + 1);
        break;
    }
    a = make(rng() & 1, ea, fa);
    b = make(rng() & 1, eb, fb);
    if (rng() % 64 == 0) b = a ^ (uint64_t(rng() & 1) << (frac + exp));  // x - x, x + x
  }
};

enum Op { Add, Sub, Mul, Div, Cmp };
const char* const kNames[] = {"+", "-", "*", "/", "N"};

// Today's routines, as the operators call them; `le` is N's outcome.
void full(Op op, uint8_t* a, const uint8_t* b, unsigned n, bool& le) {
  switch (op) {
    case Add: add_real(a, b, n); break;
    case Mul: multiply_real(a, b, n); break;
    case Div: divide_real(a, b, n); break;
    case Sub:
    case Cmp: {
      if (real_is_zero(b, n)) {
        le = (a[n - 1] & 0x80) || std::memcmp(a + n - 4, "\0\0\0\0", 4) == 0;
        break;
      }
      uint8_t nb[8];
      std::memcpy(nb, b, n);
      nb[n - 1] ^= 0x80;
      const AddOutcome r = add_real(a, nb, n);
      le = (a[n - 1] & 0x80) || std::memcmp(a + n - 4, "\0\0\0\0", 4) == 0;
      if (r.underflow) le = r.neg;
      break;
    }
  }
}

bool fast(Op op, uint8_t* a, const uint8_t* b, unsigned n, bool& le) {
  switch (op) {
    case Add: return soft_fast_add(a, b, n);
    case Sub: return soft_fast_sub(a, b, n);
    case Mul: return soft_fast_mul(a, b, n);
    case Div: return soft_fast_div(a, b, n);
    default: return soft_fast_compare(a, b, n, &le);
  }
}

// The whole operators translated code calls for one length: the common path or the full routine.
template <unsigned N>
uint32_t whole(Op op, uint8_t* a, const uint8_t* b) {
  switch (op) {
    case Add: return soft_add<N>(a, b);
    case Sub: return soft_sub<N>(a, b);
    case Mul: return soft_mul<N>(a, b);
    case Div: return soft_div<N>(a, b);
    default: return soft_N<N>(a, b);
  }
}

TEST(RealsFast, CommonPathsGiveTheFullRoutinesBytes) {
  const long count = pairs();
  for (unsigned n : {5u, 8u}) {
    Gen g;
    g.frac = n == 5 ? 31 : 52;
    g.exp = n == 5 ? 8 : 11;
    for (int k = 0; k <= Cmp; ++k) {
      const Op op = Op(k);
      long taken = 0;
      for (long i = 0; i < count; ++i) {
        uint64_t va, vb;
        g.pair(va, vb);
        uint8_t a[8], b[8], want[8], got[8];
        std::memcpy(a, &va, 8);
        std::memcpy(b, &vb, 8);
        std::memcpy(want, a, 8);
        std::memcpy(got, a, 8);
        bool le_want = false, le_got = false;
        full(op, want, b, n, le_want);
        // The whole operator gives the full routine's bytes and outcome on every pair, and 0
        // (a untouched) exactly for a division by zero.
        uint8_t all[8];
        std::memcpy(all, a, 8);
        const uint32_t r = n == 5 ? whole<5>(op, all, b) : whole<8>(op, all, b);
        const bool by_zero = op == Div && real_is_zero(b, n);
        if (std::memcmp(all, want, n) != 0 || (op == Cmp && r != (le_want ? 2u : 1u)) ||
            (op != Cmp && r != (by_zero ? 0u : 1u))) {
          ADD_FAILURE() << n << "-byte " << kNames[k] << std::hex << " of " << va << " and " << vb
                        << ": the whole operator gives a different result (" << r << ")";
          return;
        }
        if (fast(op, got, b, n, le_got)) {
          ++taken;
          if (std::memcmp(got, want, n) != 0 || (op == Cmp && le_got != le_want)) {
            ADD_FAILURE() << n << "-byte " << kNames[k] << std::hex << " of " << va << " and " << vb
                          << ": fast gives a different result";
            return;
          }
        } else if (std::memcmp(got, a, n) != 0) {
          ADD_FAILURE() << n << "-byte " << kNames[k] << std::hex << " of " << va << " and " << vb
                        << ": the uncommon case changed a";
          return;
        }
      }
      std::printf(
          "[ reals ] tav86f %u-byte %s: %ld pairs, %ld on the fast path, the rest "
          "left to the full routine\n",
          n, kNames[k], count, taken);
    }
  }
}

// The cases of the software arithmetic's edge list that are common ones.
TEST(RealsFast, KnownResults) {
  struct Case {
    Op op;
    unsigned n;
    uint64_t a, b, r;
  };
  const Case cases[] = {
      {Add, 5, 0x3F80000000, 0x3040000000, 0x3F80000002},  // a tie rounds up
      {Sub, 5, 0x3F80000000, 0x3040000000, 0x3F7FFFFFFD},
      {Add, 5, 0x3F80000000, 0x2F80000000, 0x3F80000000},  // 2^-32 does not count
      {Mul, 5, 0x4040000000, 0x3DCCCCCCCD, 0x3E9999999A},  // 3.0 * 0.1
      {Div, 5, 0x3F80000000, 0x4040000000, 0x3EAAAAAAAA},  // truncated
      {Div, 8, 0x3FF0000000000000, 0x4008000000000000, 0x3FD5555555555555},
      {Mul, 8, 0x3FB999999999999A, 0x4008000000000000, 0x3FD3333333333334},
      {Sub, 8, 0x4008000000000000, 0x4008000000000000, 0},                   // x - x is +0
      {Add, 8, 0x3FF0000000000000, 0x3CC0000000000000, 0x3FF0000000000002},  // 1 + 2^-51
  };
  for (const Case& c : cases) {
    uint8_t a[8], b[8];
    std::memcpy(a, &c.a, 8);
    std::memcpy(b, &c.b, 8);
    bool le;
    ASSERT_TRUE(fast(c.op, a, b, c.n, le)) << std::hex << c.a << " " << kNames[c.op] << " " << c.b;
    uint64_t r = 0;
    std::memcpy(&r, a, c.n);
    EXPECT_EQ(r, c.r) << std::hex << c.a << " " << kNames[c.op] << " " << c.b;
  }
  // Out of the range: overflow, underflow, zero and division by zero are the full routines'.
  uint8_t big[5] = {0xFF, 0xFF, 0xFF, 0xFF, 0x7E}, zero[5] = {};
  EXPECT_FALSE(soft_fast_mul(big, big, 5));
  EXPECT_FALSE(soft_fast_add(big, zero, 5));
  EXPECT_FALSE(soft_fast_div(big, zero, 5));
  EXPECT_EQ(big[4], 0x7E);
  // ^ and d on reals of each length, through the common path and at the edges of the range.
  struct Step {
    uint64_t a, up, up2, down;
  };
  const Step steps8[] = {
      {0x3FF0000000000000, 0x4000000000000000, 0x4008000000000000, 0},
      {0, 0x3FF0000000000000, 0x4000000000000000, 0xBFF0000000000000},
      {0x7FEFFFFFFFFFFFFF, 0x7FEFFFFFFFFFFFFF, 0x7FEFFFFFFFFFFFFF, 0x7FEFFFFFFFFFFFFF}};
  for (const Step& c : steps8) {
    uint8_t x[8];
    uint64_t r = 0;
    std::memcpy(x, &c.a, 8);
    soft_step<8, 1>(x);
    std::memcpy(&r, x, 8);
    EXPECT_EQ(r, c.up) << std::hex << c.a;
    std::memcpy(x, &c.a, 8);
    soft_step<8, 2>(x);
    std::memcpy(&r, x, 8);
    EXPECT_EQ(r, c.up2) << std::hex << c.a;
    std::memcpy(x, &c.a, 8);
    soft_step<8, -1>(x);
    std::memcpy(&r, x, 8);
    EXPECT_EQ(r, c.down) << std::hex << c.a;
  }
  uint8_t one5[5] = {0, 0, 0, 0x80, 0x3F};
  soft_step<5, -1>(one5);
  EXPECT_EQ(std::memcmp(one5, "\0\0\0\0\0", 5), 0);
}

}  // namespace
}  // namespace tav::reals
