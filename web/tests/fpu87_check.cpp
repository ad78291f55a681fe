// Prints a digest of the 8087 model's results over many pseudo-random operands, NaNs, infinities,
// zeros and denormals among them: every arithmetic instruction with single, double and integer
// memory operands under each rounding and precision setting, chains that leave the double range
// in the 80-bit register, and each result stored as a single, a double and an integer. Built for
// the host's x87 and for the browser's software model, the two digests must agree
// (web/tests/browser.test.mjs compares them; with a second argument each result is printed).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/cpu/fpu87.h"

namespace {

using pc::Fpu87;

uint64_t state = 88172645463325252ull;
uint64_t rnd() {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return state;
}

// Bits of a format with `frac` fraction bits and `exp` exponent bits: zeros, denormals,
// infinities, quiet and signalling NaNs (both signs, random payloads, sometimes equal ones),
// the extreme normals, values near 1, short significands, and any bits.
uint64_t pick(unsigned frac, unsigned exp, uint64_t other) {
  const uint64_t fmask = (uint64_t(1) << frac) - 1, top = (uint64_t(1) << exp) - 1;
  const uint64_t sign = (rnd() & 1) << (frac + exp);
  const uint64_t quiet = uint64_t(1) << (frac - 1);
  uint64_t f = rnd() & fmask, e;
  switch (rnd() % 14) {
    case 0: e = 0, f = 0; break;
    case 1: e = 0, f = f ? f >> (rnd() % frac) : 1; break;
    case 2: e = top, f = 0; break;
    case 3:
    case 4: e = top, f |= quiet; break;
    case 5:
    case 6: e = top, f = (f & ~quiet) ? (f & ~quiet) >> (rnd() % 8) : 1; break;
    case 7: e = rnd() & 1 ? top - 1 - rnd() % 3 : 1 + rnd() % 3; break;
    case 8: e = (top >> 1) - 2 + rnd() % 5; break;
    case 9: e = (top >> 1) + rnd() % 40, f &= ~(fmask >> (rnd() % frac)); break;
    case 10: return other ^ (rnd() & 1) << (frac + exp);  // the other operand, or its negation
    case 11: {  // the bits of a small integer, sign-extended to the format's width
      const uint64_t width = ~uint64_t(0) >> (63 - frac - exp);
      return uint64_t(int64_t(rnd() % 4001) - 2000) & width;
    }
    default: e = rnd() % top; break;
  }
  return sign | e << frac | f;
}

uint64_t hash = 1469598103934665603ull;
bool dump = false;
long line = 0;
void mix(uint64_t v) {
  hash = (hash ^ v) * 1099511628211ull;
  if (dump) std::printf("%ld %016llx\n", line, static_cast<unsigned long long>(v));
}

// The register's value as the three stores give it (FST m32, FST m64, FIST m32), no pop.
void stores(Fpu87& fpu) {
  uint8_t s[4], d[8], i[4];
  fpu.store(Fpu87::Single, s, false);
  fpu.store(Fpu87::Double, d, false);
  fpu.store(Fpu87::Int32, i, false);
  uint32_t vs, vi;
  uint64_t vd;
  std::memcpy(&vs, s, 4);
  std::memcpy(&vd, d, 8);
  std::memcpy(&vi, i, 4);
  mix(vs);
  mix(vd);
  mix(vi);
}

}  // namespace

int main(int argc, char** argv) {
  const long n = argc > 1 ? std::atol(argv[1]) : 200000;
  dump = argc > 2;
  const Fpu87::Arith ops[] = {Fpu87::Add,  Fpu87::Mul, Fpu87::Sub,
                              Fpu87::SubR, Fpu87::Div, Fpu87::DivR};
  for (long k = 0; k < n; ++k) {
    line = k;
    const auto f = Fpu87::Format(rnd() % 3);
    const unsigned frac = f == Fpu87::Double ? 52 : 23, exp = f == Fpu87::Double ? 11 : 8;
    const unsigned size = f == Fpu87::Double ? 8 : 4;
    // Mostly the initial control word; else any rounding and precision.
    const uint16_t control = rnd() % 4
                                 ? Fpu87::kInitialControl
                                 : uint16_t((Fpu87::kInitialControl & 0xF0FF) | (rnd() % 16) << 8);
    uint8_t a[8], b[8];
    const uint64_t va = f == Fpu87::Int32 ? rnd() : pick(frac, exp, 0);
    const uint64_t vb =
        f == Fpu87::Int32 ? (rnd() % 3 ? rnd() >> (rnd() % 64) : va) : pick(frac, exp, va);
    std::memcpy(a, &va, 8);
    std::memcpy(b, &vb, 8);
    const Fpu87::Arith op = ops[rnd() % 6];
    Fpu87 fpu;
    fpu.init();
    fpu.load_control(control);
    if (k % 8 == 7) {
      // A chain in the register: values far outside the formats' ranges, then denormals and
      // overflow of the 80-bit format itself.
      fpu.load(f, a);
      for (int j = 0; j < 40; ++j) {
        const uint64_t vc = f == Fpu87::Int32 ? rnd() : pick(frac, exp, 0);
        uint8_t c[8];
        std::memcpy(c, &vc, 8);
        fpu.arith(ops[rnd() % 6], f, c);
        if (j % 8 == 7) stores(fpu);
      }
      stores(fpu);
      continue;
    }
    fpu.load(f, a);
    fpu.arith(op, f, b);
    stores(fpu);
    // The three in one step, with FLD1 in place of the load now and then.
    uint8_t out[8] = {};
    Fpu87 one;
    one.init();
    one.load_control(control);
    one.load_arith_store(f, k % 5 ? a : nullptr, op, b, out);
    uint64_t v = 0;
    std::memcpy(&v, out, size);
    mix(v);
    // The stack's limits: a ninth load and an operation on an empty stack give the indefinite.
    if (k % 64 == 0) {
      Fpu87 full;
      full.init();
      for (int j = 0; j < 9; ++j) full.load(f, a);
      stores(full);
      Fpu87 empty;
      empty.init();
      empty.arith(op, f, b);
      stores(empty);
    }
  }
  // The operators' one step on normal operands under the initial control word, with short or
  // full significands: results on or near the middle between two doubles (or singles), where
  // rounding twice differs from rounding once.
  for (long k = 0; k < n; ++k) {
    line = n + k;
    const bool dbl = (k & 1) != 0;
    const unsigned frac = dbl ? 52 : 23, bias = dbl ? 1023 : 127;
    uint64_t v[2];
    for (uint64_t& w : v) {
      const unsigned keep = unsigned(rnd() % (frac + 1));  // significant fraction bits
      const uint64_t f = (rnd() & ((uint64_t(1) << frac) - 1)) >> (frac - keep) << (frac - keep);
      const uint64_t e = bias - 40 + rnd() % 80;
      w = (rnd() & 1) << (frac + (dbl ? 11 : 8)) | e << frac | f;
    }
    uint8_t a[8], b[8], out[8] = {};
    std::memcpy(a, &v[0], 8);
    std::memcpy(b, &v[1], 8);
    Fpu87 fpu;
    fpu.init();
    fpu.load_arith_store(dbl ? Fpu87::Double : Fpu87::Single, a, ops[rnd() % 6], b, out);
    uint64_t r = 0;
    std::memcpy(&r, out, dbl ? 8 : 4);
    mix(r);
  }
  std::printf("hash %016llx\n", static_cast<unsigned long long>(hash));
}
