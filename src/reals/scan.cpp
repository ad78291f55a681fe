// The literal grammar of tav86f and tav87: digits, one point, exponents E and D, a sign.
#include "reals/scan.h"

#include <cstring>

#include "machine/machine.h"
#include "reals/soft.h"

namespace tav {

namespace {

bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

}  // namespace

ScannedNumber scan_number(Machine& m, uint8_t c0, uint8_t c) {
  return scan_number(m, c0, c, [&m] {
    m.poll_work(1);
    return m.call_reader(m.lay.source_reader);
  });
}

ScannedNumber scan_number(Machine& m, uint8_t c0, uint8_t c, const std::function<uint8_t()>& next) {
  const reals::Flavor flavor =
      m.lay.variant == Variant::Tav87 ? reals::Flavor::Chip : reals::Flavor::Soft;

  ScannedNumber r;
  std::memset(r.bytes, 0, sizeof r.bytes);
  r.kind = 2;
  uint64_t M = 0;        // the kept digits
  bool dropped = false;  // digits beyond what M holds
  bool point = false;    // a "." has been seen
  int8_t p = 0;          // digit-position count, wrapping modulo 256
  unsigned x = 0;        // the exponent digits, clamped to 1023
  uint8_t x_sign = 0;    // the character that followed E or D

  // The start, by the first character.
  switch (c0) {
    case '-':
      if (c == '.') {
        point = true;
        r.kind = 5;
        c = next();
      } else if (!is_digit(c)) {
        r.end = c;  // "-" alone: the 2-byte 0, no sign applied
        return r;
      } else if (c == '0') {
        r.kind = 4;
      }
      break;
    case '0':
      if (c == 'E' || c == 'D') {
      } else if (c == '.') {
        point = true;
        r.kind = 5;
        c = next();
      } else if (is_digit(c)) {
        r.kind = 4;
      } else {
        r.end = c;
        return r;
      }
      break;
    case '.':
      point = true;
      r.kind = 5;
      break;
    default:
      if (!is_digit(c0)) {
        r.end = c0;  // not a number at all
        return r;
      }
      M = c0 - '0';
      break;
  }

  // The mantissa: digits and one point, until E, D or any other character.
  for (;;) {
    if (c == '.') {
      if (point) break;  // a second point ends the literal
      point = true;
      r.kind = 5;
      c = next();
    } else if (is_digit(c)) {
      if (M >> 60) {  // no room for another digit: drop it, counting it before the point
        if (!point) p = int8_t(p + 1);
        dropped = true;
      } else {
        if (point) p = int8_t(p - 1);
        M = M * 10 + (c - '0');
      }
      c = next();
    } else if (c == 'E' || c == 'D') {
      r.kind = c == 'E' ? 5 : 8;
      c = next();
      x_sign = c;
      if (c == '-' || c == '+') c = next();
      while (is_digit(c)) {
        x = x * 10 + (c - '0');
        if (x >= 1024) x = 1023;
        c = next();
      }
      break;
    } else {
      break;
    }
  }
  r.end = c;

  if (r.kind == 2 || r.kind == 4) {
    uint32_t v = r.kind == 2 ? uint32_t(M & 0xFFFF) : uint32_t(M);
    r.cut = dropped || M > (r.kind == 2 ? 0xFFFFu : 0xFFFFFFFFu);
    if (c0 == '-') v = 0u - v;
    for (unsigned i = 0; i < r.kind; ++i) r.bytes[i] = uint8_t(v >> (8 * i));
  } else if (M != 0) {
    const int D = p + (x_sign == '-' ? -int(x) : int(x));
    const reals::Packed out = reals::decimal_to_real(M, D, r.kind, flavor, r.bytes);
    if (c0 == '-' && out != reals::Packed::Underflow) reals::negate_real(r.bytes, r.kind);
  }
  // The work area shows the sign character and the kind of the number last scanned (tav86 has
  // no work area, so there is nothing to show).
  if (m.lay.real_work != 0) {
    m.set_byte(m.lay.real_work, c0);
    m.set_byte(uint16_t(m.lay.real_work + 23), r.kind);
  }
  return r;
}

std::string cut_integer_text(const ScannedNumber& n, const char* gives) {
  uint32_t v = 0;
  for (unsigned i = 0; i < n.kind && i < 4; ++i) v |= uint32_t(n.bytes[i]) << (8 * i);
  const std::string value = std::string(": it ") + gives + " " + std::to_string(v);
  return n.kind == 2 ? "does not fit in a word (0 to 65535)" + value + ", its value modulo 65536"
                     : "does not fit in 4 bytes (0 to 4294967295)" + value +
                           ", its value modulo 4294967296";
}

}  // namespace tav
