// Integer and logical arithmetic of tav86 on bytes and words.
//
// One operator character does logic on 1-byte items and arithmetic on 2-byte items. The two
// operands are a (the item below the top) and b (the top item); results go into a in place.
#include "pdl/fast_paths.h"
#include "pdl/item_bytes.h"
#include "pdl/pdl.h"

namespace tav {
namespace {

using namespace pdl;

// Error places of the checks shared by the two-operand operators.
enum Check : unsigned {
  kNoOperand = 0,  // the top item is the bottom item
  kUnequal = 1,    // the two items differ in length
  kBadLength = 2,  // equal lengths, but neither 1 nor 2 (for /: shorter than 2)
  kDivideByZero = 3,
};
// The one check of ~: its item is neither a byte nor a word.
constexpr unsigned kNegLength = 0;

// The checks above in plain words.
constexpr const char* kMissingWords = "an operand is missing (the bottom item was reached)";
constexpr const char* kUnequalWords = "the two items differ in length";
constexpr const char* kNotByteOrWordWords = "the items are neither 1 nor 2 bytes long";
constexpr CheckWords kWords[] = {
    {Rt::op_add, kNoOperand, kMissingWords},
    {Rt::op_add, kUnequal, kUnequalWords},
    {Rt::op_add, kBadLength, kNotByteOrWordWords},
    {Rt::op_sub, kNoOperand, kMissingWords},
    {Rt::op_sub, kUnequal, kUnequalWords},
    {Rt::op_sub, kBadLength, kNotByteOrWordWords},
    {Rt::op_mul, kNoOperand, kMissingWords},
    {Rt::op_mul, kUnequal, kUnequalWords},
    {Rt::op_mul, kBadLength, kNotByteOrWordWords},
    {Rt::op_div, kNoOperand, kMissingWords},
    {Rt::op_div, kUnequal, kUnequalWords},
    {Rt::op_div, kBadLength, "the items are shorter than 2 bytes"},
    {Rt::op_div, kDivideByZero, "division by zero"},
    {Rt::op_N, kNoOperand, kMissingWords},
    {Rt::op_N, kUnequal, kUnequalWords},
    {Rt::op_N, kBadLength, kNotByteOrWordWords},
    {Rt::op_neg, kNegLength, "the item is neither 1 nor 2 bytes long"},
};

struct Pair {
  uint16_t a, b, n;  // first data bytes of a and b, and their common length
};

// pair_check: b must not be the bottom item and both items must have the same length.
// Records the error of routine `op` and gives false otherwise; nothing is changed.
inline bool pair_check(Machine& m, Rt op, Pair& p) {
  const uint16_t b = top_begin(m);
  const uint16_t a = m.word(uint16_t(b - 2));
  if (a == 0) {
    m.record(op, kNoOperand);
    return false;
  }
  const uint16_t n = uint16_t(top_end(m) - b);
  if (uint16_t(b - 2 - a) != n) {
    m.record(op, kUnequal);
    return false;
  }
  p = {a, b, n};
  return true;
}

// pair_fold: pair_check, then b is lifted; its bytes stay readable in the free space.
inline bool pair_fold(Machine& m, Rt op, Pair& p) {
  if (!pair_check(m, op, p)) return false;
  set_top_end(m, uint16_t(p.b - 2));
  set_top_begin(m, p.a);
  return true;
}

enum class Fold { Add, Sub, Mul };

template <Fold F>
uint16_t op_fold(Machine& m, uint16_t ret) {
  constexpr Rt op = F == Fold::Add ? Rt::op_add : F == Fold::Sub ? Rt::op_sub : Rt::op_mul;
  Pair p;
  if (!pair_fold(m, op, p)) return ret;
  if (p.n == 1) {
    const uint8_t x = m.byte(p.a), y = m.byte(p.b);
    m.set_byte(p.a, F == Fold::Add   ? uint8_t(x | y)
                    : F == Fold::Sub ? uint8_t(x ^ y)
                                     : uint8_t(x & y));
  } else if (p.n == 2) {
    const uint16_t x = m.word(p.a), y = m.word(p.b);
    m.set_word(p.a, F == Fold::Add   ? uint16_t(x + y)
                    : F == Fold::Sub ? uint16_t(x - y)
                                     : uint16_t(uint32_t(x) * y));
  } else {
    return m.fail(ret, op, kBadLength);
  }
  return ret;
}

// Unsigned division of the first words: the remainder replaces a's, the quotient b's. Items
// shorter than 2 bytes would need bytes outside the items, so they are refused unchanged.
uint16_t op_div(Machine& m, uint16_t ret) {
  Pair p;
  if (!pair_check(m, Rt::op_div, p)) return ret;
  if (p.n < 2) return m.fail(ret, Rt::op_div, kBadLength);
  const uint16_t y = m.word(p.b);
  if (y == 0) return m.fail(ret, Rt::op_div, kDivideByZero);
  const uint16_t x = m.word(p.a);
  m.set_word(p.b, uint16_t(x / y));
  m.set_word(p.a, uint16_t(x % y));
  return ret;
}

// N: bytes test for a common bit, words test a <= b (unsigned). Both items are consumed.
uint16_t op_N(Machine& m, uint16_t ret) {
  // Two 2-byte items, the usual comparison: the same steps as below with the checks folded
  // into one (a begins 4 bytes below b exactly when both are 2 bytes long).
  const uint16_t b = top_begin(m);
  if (uint16_t(top_end(m) - b) == 2) {
    const uint16_t a = m.word(uint16_t(b - 2));
    if (a == uint16_t(b - 4) && a != 0) {
      set_top_end(m, uint16_t(b - 2));
      set_top_begin(m, a);
      const bool t = m.word(a) <= m.word(b);
      lift(m);  // at the bottom item this records an error; the outcome stands
      return outcome(ret, t);
    }
  }
  Pair p;
  if (!pair_fold(m, Rt::op_N, p)) return ret;
  bool t;
  if (p.n == 1)
    t = (m.byte(p.a) & m.byte(p.b)) != 0;
  else if (p.n == 2)
    t = m.word(p.a) <= m.word(p.b);
  else
    return m.fail(ret, Rt::op_N, kBadLength);
  lift(m);  // at the bottom item this records an error; the outcome stands
  return outcome(ret, t);
}

// ~: complement of a byte, two's-complement negation of a word.
uint16_t op_neg(Machine& m, uint16_t ret) {
  const uint16_t b = top_begin(m), n = top_length(m);
  if (n == 1)
    m.set_byte(b, uint8_t(~m.byte(b)));
  else if (n == 2)
    m.set_word(b, uint16_t(0 - m.word(b)));
  else
    return m.fail(ret, Rt::op_neg, kNegLength);
  return ret;
}

// ^ and ^^: add to the first word with no length check, as a word increment does; on a
// 1-byte item the visible effect is the byte plus 1 modulo 256.
template <uint16_t K>
uint16_t op_inc(Machine& m, uint16_t ret) {
  store_first_word(m, uint16_t(first_word(m) + K));
  return ret;
}

// d: decrement the first word; true while it was not 0, otherwise the item is lifted. For an
// item shorter than 2 bytes the word's missing bytes are read from the free space as they are.
uint16_t op_dec(Machine& m, uint16_t ret) {
  const uint16_t tb = top_begin(m);
  if (tb != 0xFFFF) {  // the common case: both bytes of the word are contiguous on the host
    uint8_t* const p = m.data_host(tb);
    const uint16_t w = Machine::load16(p);
    p[0] = uint8_t(w - 1);
    if (uint16_t(tb + 1) < pdl_limit(m)) p[1] = uint8_t((w - 1) >> 8);
    if (w != 0) return yes(ret);
    lift(m);
    return ret;
  }
  const uint16_t w = first_word(m);
  store_first_word(m, uint16_t(w - 1));
  if (w != 0) return yes(ret);
  lift(m);
  return ret;
}

// %: keep the first byte only.
uint16_t op_narrow(Machine& m, uint16_t ret) {
  if (top_length(m) != 0) set_length(m, 1);
  return ret;
}

// \: widen to 2 bytes, the second byte 0. An empty item takes its first byte from the free
// space as it stands.
uint16_t op_widen(Machine& m, uint16_t ret) {
  reserve_top(m, 2);
  const uint16_t b = top_begin(m);
  m.set_byte(uint16_t(b + 1), 0);
  set_length(m, 2);
  return ret;
}

}  // namespace

void install_arith(HandlerTable& t) {
  t[unsigned(Rt::op_add)] = &op_fold<Fold::Add>;
  t.fast_path(Rt::op_add) = pdl::fast::add();
  t[unsigned(Rt::op_sub)] = &op_fold<Fold::Sub>;
  t.fast_path(Rt::op_sub) = pdl::fast::sub();
  t[unsigned(Rt::op_mul)] = &op_fold<Fold::Mul>;
  t.fast_path(Rt::op_mul) = pdl::fast::mul();
  t[unsigned(Rt::op_div)] = &op_div;
  t.fast_path(Rt::op_div) = pdl::fast::div();
  t[unsigned(Rt::op_neg)] = &op_neg;
  t.fast_path(Rt::op_neg) = pdl::fast::neg();
  t[unsigned(Rt::op_N)] = &op_N;
  t.fast_path(Rt::op_N) = pdl::fast::N();
  t[unsigned(Rt::op_inc)] = &op_inc<1>;
  t.fast_path(Rt::op_inc) = pdl::fast::inc();
  t[unsigned(Rt::op_inc2)] = &op_inc<2>;
  t.fast_path(Rt::op_inc2) = pdl::fast::inc2();
  t[unsigned(Rt::op_dec)] = &op_dec;
  t.fast_path(Rt::op_dec) = pdl::fast::dec();
  t[unsigned(Rt::op_narrow)] = &op_narrow;
  t.fast_path(Rt::op_narrow) = pdl::fast::narrow();
  t[unsigned(Rt::op_widen)] = &op_widen;
  t.fast_path(Rt::op_widen) = pdl::fast::widen();
  t.add_checks(kWords);
}

}  // namespace tav
