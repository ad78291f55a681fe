// The compile classes of literals: quoted strings, integers, minus, and the real literals.
#include <string>

#include "compiler/compile_state.h"
#include "machine/diagnostics.h"
#include "reals/scan.h"

namespace tav::compiler {

namespace {

bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

// Decimal digits from the one given on, modulo 65,536; the character that ended them is left
// in k.look. `cut` tells whether the value did not fit in 16 bits.
uint16_t scan_integer(Compile& k, uint8_t first, bool& cut) {
  unsigned value = unsigned(first - '0');
  cut = false;
  uint8_t c = k.read();
  while (is_digit(c)) {
    value = value * 10u + unsigned(c - '0');
    if (value > 0xFFFF) cut = true;
    value &= 0xFFFF;
    c = k.read();
  }
  k.look = c;
  return uint16_t(value);
}

// For --warn: the integer literal whose first digit stands at `at` passes silently when its
// value did not fit, or when it stands before a "." in a program without reals.
void note_integer(Compile& k, const SourcePlace& at, bool cut, uint16_t value) {
  if (!k.map) return;
  if (cut)
    note_mistake(k.m, at,
                 "the number literal does not fit in a word (0 to 65535): it stands for " +
                     std::to_string(value) + ", its value modulo 65536");
  if (k.look == '.' && !has_reals(k.l.variant))
    note_mistake(k.m, at,
                 "a real literal, but this program has no real numbers: \".\" does nothing and "
                 "the digits after it are a literal of their own");
}

// A real-program number literal: E8 to the routine, the length byte, the number's bytes.
// `at` is the place of its first digit, for --warn.
End lay_number(Compile& k, uint8_t c0, uint8_t c, uint16_t routine, const SourcePlace& at) {
  k.m.set_byte(k.l.real_work, c0);  // lit_sign
  const ScannedNumber n = scan_number(k.m, c0, c, [&k] { return k.read(); });
  if (k.map && n.cut)
    note_mistake(k.m, at, "the number literal " + cut_integer_text(n, "stands for"));
  const uint8_t len = n.kind <= sizeof n.bytes ? n.kind : uint8_t(sizeof n.bytes);
  k.lay_call(routine);
  k.lay(len);
  for (uint8_t i = 0; i < len; ++i) k.lay(n.bytes[i]);
  k.look = n.end;
  return End::Lookahead;
}

}  // namespace

End quote_class(Compile& k, uint8_t q, uint16_t routine) {
  const uint8_t other = q == '\'' ? '"' : '\'';
  k.lay_call(routine);
  const uint16_t length_at = k.pos;
  k.lay_word(0);
  const uint16_t text = k.pos;
  // depth counts the open nested sections; at an even depth q closes and the other quote
  // opens, at an odd depth the roles are swapped.
  uint64_t depth = 0;
  if (k.map) k.map->open(SourceMap::Open::Literal);
  for (;;) {
    const uint8_t c = k.read();
    const bool even = depth % 2 == 0;
    const uint8_t closes = even ? q : other, opens = even ? other : q;
    if (c == closes) {
      if (depth == 0) break;
      --depth;
    } else if (c == opens) {
      if (depth == 0 && k.map) k.map->nested_quote();
      ++depth;
    }
    k.lay(c);
  }
  if (k.map) k.map->close();
  k.patch(length_at, uint16_t(k.pos - text));
  return End::Plain;
}

End number_class(Compile& k, uint8_t c, uint16_t routine) {
  const SourcePlace at = k.map ? place_of_compile(k.m) : SourcePlace{};
  bool cut = false;
  const uint16_t value = scan_integer(k, c, cut);
  k.lay_call(routine);
  k.lay_word(value);
  note_integer(k, at, cut, value);
  return End::Lookahead;
}

End minus_class(Compile& k, uint16_t routine) {
  const uint8_t c = k.read();  // nothing skipped: "- 3" is the operator, then 3
  if (has_reals(k.l.variant)) {
    if (is_digit(c) || c == '.')
      return lay_number(k, '-', c, routine_address(Rt::real_lit),
                        k.map ? place_of_compile(k.m) : SourcePlace{});
  } else if (is_digit(c)) {
    const SourcePlace at = k.map ? place_of_compile(k.m) : SourcePlace{};
    bool cut = false;
    const uint16_t value = scan_integer(k, c, cut);
    k.lay_call(routine_address(Rt::int_lit));
    k.lay_word(uint16_t(0u - value));
    note_integer(k, at, cut, uint16_t(0u - value));
    return End::Lookahead;
  }
  k.lay_call(routine);
  k.look = c;
  return End::Lookahead;
}

End real_class(Compile& k, uint8_t c, uint16_t routine) {
  const SourcePlace at = k.map ? place_of_compile(k.m) : SourcePlace{};
  const uint8_t next = k.read();
  return lay_number(k, c, next, routine, at);
}

}  // namespace tav::compiler
