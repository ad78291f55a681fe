// The 8087 numeric coprocessor of tav87, computed on the host's x87 80-bit extended arithmetic.
#pragma once

#include <cfloat>
#include <cstdint>

// The coprocessor's results are those of 64-bit-mantissa arithmetic rounded to nearest even,
// then stored to single or double. Only an x87 host gives exactly these bits through long
// double; on any other host the build stops rather than compute different bits.
#if !(defined(__x86_64__) || defined(__i386__))
#error "tav87 needs a host with x87 80-bit extended long double (x86 or x86-64)"
#endif
static_assert(LDBL_MANT_DIG == 64,
              "tav87 needs long double to be the x87 80-bit extended format (64-bit mantissa)");
#if defined(__FAST_MATH__)
#error "tav87 must not be built with fast-math: its reals must round as the coprocessor does"
#endif

namespace pc {

class Fpu87 {
 public:
  // The control word FNINIT gives: all exceptions masked, 64-bit precision, round to nearest.
  static constexpr uint16_t kInitialControl = 0x037F;
  // Rounding control field (bits 10 and 11) and its chop setting.
  static constexpr uint16_t kRoundingMask = 0x0C00;
  static constexpr uint16_t kChop = 0x0C00;

  // FNINIT: empty register stack, the initial control word. Also makes sure the host's own x87
  // control word has the precision and rounding the arithmetic below relies on.
  void init();

  uint16_t control = kInitialControl;
  uint16_t status = 0;
  uint8_t top = 0;
  uint16_t tags = 0xFFFF;

  // Loads (FLD m32real, FLD m64real, FILD m32int): exact, so NaNs are quieted and nothing else
  // changes. FLD1 is 1.0L.
  static long double load_single(const uint8_t* b);
  static long double load_double(const uint8_t* b);
  static long double load_int32(const uint8_t* b);

  // The arithmetic with memory operands: one rounding to the 64-bit mantissa, to nearest even.
  static long double add(long double x, long double y) { return x + y; }
  static long double sub(long double x, long double y) { return x - y; }
  static long double mul(long double x, long double y) { return x * y; }
  static long double div(long double x, long double y) { return x / y; }

  // Stores (FSTP m32real, FSTP m64real): rounded to nearest even, to a subnormal or zero on
  // underflow and to infinity on overflow, as the masked exceptions give.
  static void store_single(long double v, uint8_t* b);
  static void store_double(long double v, uint8_t* b);
  // FISTP m32int: rounded as the control word's rounding field says; a NaN or a value outside
  // the 32-bit range stores the integer indefinite 80000000h.
  void store_int32(long double v, uint8_t* b) const;
};

}  // namespace pc
