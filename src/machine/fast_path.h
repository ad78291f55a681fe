// The row a subsystem declares beside a routine's handler for the translator: how its calls
// continue, what inline operands follow them, and the function that lays its fast path.
#pragma once

#include <cstdint>

namespace tav {

class Emitter;

// What translated code knows, at one place in a straight-line run, of the newest PDL items and
// upper-stack entries: their lengths (1 to 8), from the newest down. Known items lie one under
// another at or above the floor: item 0 begins at top_begin (top_end is top_begin plus its
// length), item j ends two bytes (its successor's link word) below where item j - 1 begins.
// Known entries follow one another upwards from pdl_limit, each a length word and its bytes,
// all below FFFFh. Lengths that came from a guess at the run's start carry the place the guess
// gave them (`tag`: items 0 to 7, entries 8 to 15); every use of one marks it relied on, and
// the run's start checks exactly the places relied on before it takes the code that relies on
// them. Lengths that the run's own code made (a pushed word, a sum) need no check.
struct Shape {
  static constexpr unsigned kMax = 8;
  static constexpr int8_t kMade = -1;
  struct Known {
    uint8_t len = 0;
    int8_t tag = kMade;
  };
  Known item[kMax]{};
  Known entry[kMax]{};
  uint8_t items = 0, entries = 0;
  uint16_t relied = 0;  // bit per tag
  // The length a routine may assume, and check itself, for the newest item or entry when
  // nothing is known of it (0: none).
  uint8_t speculate = 0;
  // The inline operand bytes after the call being laid, as the region walk took them.
  uint16_t operands = 0;
  // The units of bulk work the run's fast paths count up to here (Emitter::add_work): its start
  // checks once that they end no slice.
  uint32_t work = 0;
  // Bits a subsystem's fast paths set for a check they made that nothing later in the run can
  // undo (the routines after it in the run need not make it again).
  uint8_t checked = 0;

  // True when item j's length is known (marking it relied on).
  bool has(unsigned j) { return j < items && use(item[j]); }
  unsigned len(unsigned j) { return has(j) ? item[j].len : 0; }
  bool has_entry(unsigned k) { return k < entries && use(entry[k]); }
  unsigned entry_len(unsigned k) { return has_entry(k) ? entry[k].len : 0; }
  // The k newest items lifted (those below are known as before).
  void lift(unsigned k) {
    const unsigned d = k < items ? k : items;
    for (unsigned j = d; j < items; ++j) item[j - d] = item[j];
    items = uint8_t(items - d);
  }
  // A new newest item of n bytes (1 to 8); the oldest known one is forgotten when all are full.
  void push(Known k) {
    const unsigned keep = items < kMax ? items : kMax - 1;
    for (unsigned j = keep; j-- > 0;) item[j + 1] = item[j];
    item[0] = k;
    items = uint8_t(keep + 1);
  }
  void push(unsigned n) { push(Known{uint8_t(n), kMade}); }
  Known pop_entry() {
    const Known k = entry[0];
    for (unsigned j = 1; j < entries; ++j) entry[j - 1] = entry[j];
    --entries;
    return k;
  }
  // True when what `now` knows settles every length of this shape that `tags` name (the
  // places this shape's own guess gave): a check of them would pass. A length of `now` that
  // came from a guess counts only when its tag is among `checked`, the guesses its run's start
  // checked.
  bool holds_in(uint16_t tags, const Shape& now, uint16_t checked) const {
    for (unsigned t = 0; t < 2 * kMax; ++t) {
      if (!(tags >> t & 1)) continue;
      const unsigned j = t % kMax;
      const bool entry = t >= kMax;
      if (j >= (entry ? now.entries : now.items)) return false;
      const Known& k = entry ? now.entry[j] : now.item[j];
      if (k.len != (entry ? this->entry[j].len : item[j].len)) return false;
      if (k.tag >= 0 && !(checked >> k.tag & 1)) return false;
    }
    return true;
  }
  void push_entry(Known k) {
    const unsigned keep = entries < kMax ? entries : kMax - 1;
    for (unsigned j = keep; j-- > 0;) entry[j + 1] = entry[j];
    entry[0] = k;
    entries = uint8_t(keep + 1);
  }

 private:
  bool use(const Known& k) {
    if (k.tag >= 0) relied = uint16_t(relied | 1u << k.tag);
    return true;
  }
};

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
  // The fast path for a place inside a run where `s` is known: returns false, laying nothing,
  // when it has none for s. Otherwise it lays code (with
  // e; with no emitter it only says what it would lay) that relies on no more than it marks in
  // s, updates s to what holds after it, and falls through to the instruction it continues at
  // (a routine that does not continue at one place goes on itself, with e.go_on).
  using ShapedFn = bool (*)(Emitter* e, Shape& s);
  ShapedFn shaped = nullptr;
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
