// Loads, stores and initialisation of the 8087 model on the host's x87 unit.
#include "platform/cpu/fpu87.h"

#include <cmath>
#include <cstring>

namespace pc {

namespace {

uint16_t host_control() {
  uint16_t cw;
  __asm__ __volatile__("fnstcw %0" : "=m"(cw));
  return cw;
}

}  // namespace

void Fpu87::init() {
  control = kInitialControl;
  status = 0;
  top = 0;
  tags = 0xFFFF;
  // The host runs its x87 unit with the same control word by default (64-bit precision,
  // round to nearest, exceptions masked). Should anything have changed that, put it back, so
  // that long double arithmetic rounds as the coprocessor does.
  const uint16_t cw = host_control();
  if ((cw & 0x0F3F) != (kInitialControl & 0x0F3F)) {
    const uint16_t want = uint16_t((cw & ~0x0F3F) | (kInitialControl & 0x0F3F));
    __asm__ __volatile__("fldcw %0" : : "m"(want));
  }
}

long double Fpu87::load_single(const uint8_t* b) {
  float f;
  std::memcpy(&f, b, 4);
  return f;
}

long double Fpu87::load_double(const uint8_t* b) {
  double d;
  std::memcpy(&d, b, 8);
  return d;
}

long double Fpu87::load_int32(const uint8_t* b) {
  int32_t i;
  std::memcpy(&i, b, 4);
  return i;
}

void Fpu87::store_single(long double v, uint8_t* b) {
  const float f = static_cast<float>(v);
  std::memcpy(b, &f, 4);
}

void Fpu87::store_double(long double v, uint8_t* b) {
  const double d = static_cast<double>(v);
  std::memcpy(b, &d, 8);
}

void Fpu87::store_int32(long double v, uint8_t* b) const {
  long double r;
  switch ((control & kRoundingMask) >> 10) {
    case 0: r = std::nearbyint(v); break;  // the host rounds to nearest even
    case 1: r = std::floor(v); break;
    case 2: r = std::ceil(v); break;
    default: r = std::trunc(v); break;
  }
  uint32_t u = 0x80000000u;  // the integer indefinite
  if (r >= -2147483648.0L && r <= 2147483647.0L) u = uint32_t(int32_t(r));
  std::memcpy(b, &u, 4);
}

}  // namespace pc
