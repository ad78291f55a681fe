// The row a subsystem declares beside a routine's handler for the translator: how its calls
// continue, what inline operands follow them, and the function that lays its fast path.
#pragma once

#include <cstdint>

namespace tav {

class Emitter;

// Where a routine's fast path always goes on when it does not take its slow path: the region
// walk makes straight-line runs of such routines and charges them their instruction count once.
enum class Continues : uint8_t {
  Elsewhere,     // not one fixed place (a test with two outcomes, a call of code)
  AtReturn,      // at the return address, past the inline operands
  AtTrueReturn,  // three bytes past it (the routine is a predicate that holds)
};

struct FastPath {
  // Lays the common case into host code through `e`, leaving by e.slow() for everything
  // else. The translator lays it only for calls whose inline operands lie in the code area.
  using EmitFn = void (*)(Emitter& e);
  EmitFn emit = nullptr;
  Continues continues = Continues::Elsewhere;
  // The fast path works with top_begin, top_end and pdl_limit in host registers.
  bool keeps_registers = false;
  // Inline operand bytes the compiler lays after the call: `operand_bytes`, and, when
  // `count_width` is 1 or 2, as many more as the byte or word at the return address says.
  uint8_t operand_bytes = 0;
  uint8_t count_width = 0;
};

// Declares a subsystem's fast-path row (in its fast_paths.h): the translator's, defined in the
// subsystem's fast_paths.cpp; in a build without the translator, which leaves those files out,
// an empty row, as no routine has a fast path there.
#if TAV_TRANSLATOR
#define TAV_FAST_PATH(name) FastPath name()
#else
#define TAV_FAST_PATH(name)             \
  inline FastPath name() { return {}; } \
  static_assert(true)
#endif

}  // namespace tav
