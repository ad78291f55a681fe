// The software real arithmetic: 64-bit mantissas, 16-bit exponents, truncating shifts.
#pragma once

#include <cstdint>

namespace tav::reals {

// Which program a packed 5-byte real is made for: tav86f keeps 32 significant bits, tav87 an
// IEEE single in bytes 1 to 4 with byte 0 cleared.
enum class Flavor : uint8_t { Soft, Chip };

// The last two bytes of a real (sign, exponent and top fraction bits) both 0: the value is zero.
inline bool real_is_zero(const uint8_t* b, unsigned n) { return (b[n - 1] | b[n - 2]) == 0; }

// negate_real: flips the sign bit unless the value is zero (zero has no negative form).
inline void negate_real(uint8_t* b, unsigned n) {
  if (!real_is_zero(b, n)) b[n - 1] ^= 0x80;
}

// normalize: shifts m left until bit 63 is set; gives the shift count (0 for m = 0).
int normalize(uint64_t& m);
// m * 5/8 with the low bits lost (the caller raises the exponent by 4).
inline uint64_t times_ten(uint64_t m) {
  const uint64_t h = m >> 1;
  return h + (h >> 2);
}
// About m / 10, slightly below it; the exponent stays.
uint64_t divide_by_ten(uint64_t m);

// An unpacked real: the value is (-1)^neg * m * 2^(e - 64).
struct Unpacked {
  uint64_t m;
  int e;
  bool neg;
  bool zero;
};
Unpacked unpack_real(const uint8_t* b, unsigned n);

// How a packed result came out.
enum class Packed : uint8_t { Value, Underflow, Infinity };

// pack_real: the n (5 or 8) bytes of the real m * 2^(E - 1086) (m not 0), rounded half-up at
// the first dropped bit; +0 on underflow, infinity on overflow; always positive.
Packed pack_real(uint64_t m, int E, unsigned n, Flavor f, uint8_t* out);
// decimal_to_real: the bytes of M * 10^D (M >= 1), rounded by pack_real.
Packed decimal_to_real(uint64_t M, int D, unsigned n, Flavor f, uint8_t* out);

// The three arithmetic routines of tav86f. Each writes its result over a (n = 5 or 8 bytes).
struct AddOutcome {
  bool underflow;  // the difference was not 0 but came out as +0
  bool neg;        // the sign of the exact result before packing
};
AddOutcome add_real(uint8_t* a, const uint8_t* b, unsigned n);
void multiply_real(uint8_t* a, const uint8_t* b, unsigned n);
// False for a division by zero (a is left as it was).
bool divide_real(uint8_t* a, const uint8_t* b, unsigned n);

// Text conversion. scale_decimal gives F (standing for F / 2^64) and D with the value
// F / 2^64 * 10^D; make_digits the N rounded digits (N + 1 of them when the rounding carried).
struct Decimal {
  uint64_t F;
  int D;
};
Decimal scale_decimal(uint64_t m, int e);
// Writes the digit values (0 to 9) to out (room for N + 1); gives true when the rounding carried.
bool make_digits(uint64_t F, unsigned N, uint8_t* out);

// The texts of # in tav86f and tav87: out needs room for kMaxRealText bytes. Gives the length.
constexpr unsigned kMaxRealText = 22;  // -1.23456789012345D-300
unsigned format_real(const uint8_t* b, unsigned n, unsigned digits, char* out);
// A signed 4-byte integer: "-" when negative, then "0", then the magnitude's digits.
unsigned format_int4(uint32_t v, char* out);
// An unsigned 16-bit value without leading zeros.
unsigned format_word(uint16_t v, char* out);

}  // namespace tav::reals
