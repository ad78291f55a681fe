// Prints a digest of the 8087 model's results (add, subtract, multiply, divide, then each stored as
// a double, a single and, scaled, a 32-bit integer) over many pseudo-random operands: built for the
// host's x87 and for WebAssembly, the two digests must agree (web/tests/browser.test.mjs compares
// them).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/fpu87.h"
using pc::Fpu87;
static uint64_t s = 88172645463325252ull;
static uint64_t rnd() {
  s ^= s << 13;
  s ^= s >> 7;
  s ^= s << 17;
  return s;
}
static double pick() {
  uint64_t r = rnd();
  switch (rnd() % 8) {
    case 0: {
      double d;
      std::memcpy(&d, &r, 8);
      return d;
    }                                                 // any bits
    case 1: return double(int64_t(r % 2001) - 1000);  // small integers
    case 2: {
      double d = 1.0 + double(r >> 11) * 0x1p-53;
      return (rnd() & 1) ? -d : d;
    }
    case 3: {
      double d;
      uint64_t b = (r & 0x800FFFFFFFFFFFFFull) | (uint64_t(1023 + int(rnd() % 130) - 65) << 52);
      std::memcpy(&d, &b, 8);
      return d;
    }
    case 4: {
      double d;
      uint64_t b = (r & 0x8000000000000FFFull) | (uint64_t(1023 + int(rnd() % 10)) << 52) |
                   (uint64_t(rnd() % 2) << 51);
      std::memcpy(&d, &b, 8);
      return d;
    }  // few bits
    case 5: return 1.0000001;
    case 6: {
      float f;
      uint32_t b = uint32_t(r);
      std::memcpy(&f, &b, 4);
      return f;
    }
    default: {
      double d;
      uint64_t b = (r & 0x800FFFFFFFFFFFFFull) | (uint64_t(1023 + int(rnd() % 4)) << 52);
      std::memcpy(&d, &b, 8);
      return d;
    }
  }
}
int main(int argc, char** argv) {
  long n = argc > 1 ? atol(argv[1]) : 1000000;
  bool dump = argc > 2;
  uint64_t h = 1469598103934665603ull;
  for (long i = 0; i < n; ++i) {
    uint8_t a[8], b[8], o[8], f[4];
    double x = pick(), y = pick();
    std::memcpy(a, &x, 8);
    std::memcpy(b, &y, 8);
    // Half the pairs as singles (the low four bytes of each pick).
    const bool single = (i & 1) != 0;
    long double X = single ? Fpu87::load_single(a) : Fpu87::load_double(a);
    long double Y = single ? Fpu87::load_single(b) : Fpu87::load_double(b);
    long double r[4] = {Fpu87::add(X, Y), Fpu87::sub(X, Y), Fpu87::mul(X, Y), Fpu87::div(X, Y)};
    for (int k = 0; k < 4; ++k) {
      Fpu87::store_double(r[k], o);
      Fpu87::store_single(r[k], f);
      uint64_t v;
      std::memcpy(&v, o, 8);
      uint32_t w;
      std::memcpy(&w, f, 4);
      h = (h ^ v) * 1099511628211ull;
      h = (h ^ w) * 1099511628211ull;
      // FISTP under each rounding setting.
      Fpu87 fpu;
      fpu.control =
          uint16_t((Fpu87::kInitialControl & ~Fpu87::kRoundingMask) | ((i + k) & 3) << 10);
      uint8_t n4[4];
      fpu.store_int32(Fpu87::mul(r[k], 1e6L), n4);
      uint32_t z;
      std::memcpy(&z, n4, 4);
      h = (h ^ z) * 1099511628211ull;
      if (dump) printf("%ld %d %016llx %08x %08x\n", i, k, (unsigned long long)v, w, z);
    }
  }
  printf("hash %016llx\n", (unsigned long long)h);
}
