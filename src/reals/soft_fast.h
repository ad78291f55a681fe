// The common paths of tav86f's software reals, computed straight on the item bytes.
#pragma once

#include <cstdint>

namespace tav::reals {

// Each takes a (the item below the top, which receives the result) and b (the top item) as
// n = 5 or 8 bytes of tav86f's layouts, and gives exactly the bytes add_real, multiply_real
// and divide_real give (the same truncations, rounding and range rules), written over a.
//
// They handle the common case only: both operands normal numbers (neither zero nor of the
// lowest or highest exponent field) and a result inside the normal range (or an exact +0 from
// a cancellation). For anything else they return false and leave a untouched; the caller then
// runs the full routine. No other state is read or written, so they can be called from
// translated code with pointers to the item bytes.
bool soft_fast_add(uint8_t* a, const uint8_t* b, unsigned n);
bool soft_fast_sub(uint8_t* a, const uint8_t* b, unsigned n);  // a - b
bool soft_fast_mul(uint8_t* a, const uint8_t* b, unsigned n);
bool soft_fast_div(uint8_t* a, const uint8_t* b, unsigned n);
// N on two reals: a - b into a as soft_fast_sub, and *le = the outcome (the difference's sign
// bit set, or its last four bytes all 0).
bool soft_fast_compare(uint8_t* a, const uint8_t* b, unsigned n, bool* le);

// Whole operators on reals of N bytes (5 or 8) for translated code, which knows N: the common
// path above inline, else the full routine, so that a ends exactly as the handler leaves it.
// Each gives 0 when nothing was done and the handler must run (a division by zero, which the
// handler records), 1 otherwise; soft_N gives 2 for a <= b (a - b into a). soft_step adds (or
// subtracts) 1.0 of the kind to a, K times.
template <unsigned N>
uint32_t soft_add(uint8_t* a, const uint8_t* b);
template <unsigned N>
uint32_t soft_sub(uint8_t* a, const uint8_t* b);
template <unsigned N>
uint32_t soft_mul(uint8_t* a, const uint8_t* b);
template <unsigned N>
uint32_t soft_div(uint8_t* a, const uint8_t* b);
template <unsigned N>
uint32_t soft_N(uint8_t* a, const uint8_t* b);
template <unsigned N, int K>
uint32_t soft_step(uint8_t* a);

}  // namespace tav::reals
