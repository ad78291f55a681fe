// Conversions between numbers and decimal or hexadecimal text, in place in the top item.
//
// `!` and `H` are the same in all three programs; `#` and `O` here are tav86's (the real
// programs bind their own through the operator table).
#include <cstring>
#include <string>

#include "machine/diagnostics.h"
#include "pdl/fast_paths.h"
#include "pdl/item_bytes.h"
#include "pdl/pdl.h"

namespace tav {
namespace {

using namespace pdl;

constexpr char kHexDigits[] = "0123456789ABCDEF";

// The value of a hexadecimal digit ("0" to "9", "A" to "F"), or -1.
constexpr int hex_value(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// #: unsigned decimal text of the item's value (0 for an empty item, the byte for one byte,
// the first word otherwise), without leading zeros.
uint16_t op_num(Machine& m, uint16_t ret) {
  reserve_top(m, 5);
  const uint16_t n = top_length(m);
  unsigned v = n == 0 ? 0 : n == 1 ? first_byte(m) : first_word(m);
  uint8_t text[5];
  unsigned len = 0;
  bool started = false;
  for (unsigned d : {10000u, 1000u, 100u, 10u}) {
    if (v >= d) started = true;
    if (started) text[len++] = uint8_t('0' + v / d);
    v %= d;
  }
  text[len++] = uint8_t('0' + v);
  m.mem.write_block(m.data_seg, top_begin(m), text, len);
  set_length(m, uint16_t(len));
  return ret;
}

// O: decimal text to a word, modulo 65536. A 0 byte is written after the text, so a 0 byte
// inside the item ends the text there. False, with the item unchanged, on any other non-digit.
uint16_t op_parse(Machine& m, uint16_t ret) {
  reserve_top(m, 2);
  const uint16_t b = top_begin(m), n = top_length(m);
  m.set_byte(top_end(m), 0);
  bool ok = true, cut = false;
  unsigned v = 0;
  m.poll_work(n);
  with_data_bytes(m, b, n, [&](auto p) {
    for (uint16_t i = 0; i < n && p[i] != 0; ++i) {
      const uint8_t c = p[i];
      if (c < '0' || c > '9') {
        ok = false;
        return;
      }
      v = v * 10u + unsigned(c - '0');
      if (v > 0xFFFF) cut = true;
      v &= 0xFFFF;
    }
  });
  if (!ok) return ret;
  if (cut)
    note_mistake(m, place_of_now(m),
                 "O: the number does not fit in a word (0 to 65535): it gives " +
                     std::to_string(v) + ", its value modulo 65536");
  m.set_word(b, uint16_t(v));
  set_length(m, 2);
  return yes(ret);
}

// !: hexadecimal text of the whole item, two digits per byte, the most significant (last)
// byte first. Done in place: the bytes are reversed, then spread out from the end backwards,
// so every byte is read before its place is written.
uint16_t op_hex(Machine& m, uint16_t ret) {
  const uint16_t n = top_length(m);
  if (n == 0) return ret;
  const uint32_t out = 2u * n;
  reserve_top(m, out);
  m.poll_work(out);
  with_data_bytes(m, top_begin(m), out, [&](auto p) {
    for (uint16_t i = 0, j = uint16_t(n - 1); i < j; ++i, --j) {
      const uint8_t t = p[i];
      p[i] = p[j];
      p[j] = t;
    }
    for (uint32_t k = n; k-- > 0;) {
      const uint8_t v = p[k];
      p[2 * k] = uint8_t(kHexDigits[v >> 4]);
      p[2 * k + 1] = uint8_t(kHexDigits[v & 15]);
    }
  });
  set_top_end(m, uint16_t(top_begin(m) + out));
  return ret;
}

// H: hexadecimal text (upper-case digits only) to a little-endian number of ceil(n/2) bytes.
// False, with the item unchanged, on any other character. The bytes are written forwards over
// the text behind the characters still to be read, then reversed.
uint16_t op_unhex(Machine& m, uint16_t ret) {
  const uint16_t n = top_length(m);
  if (n == 0) return yes(ret);
  bool ok = true;
  const uint16_t bytes = uint16_t((uint32_t(n) + 1) / 2);
  m.poll_work(n);
  with_data_bytes(m, top_begin(m), n, [&](auto p) {
    for (uint16_t i = 0; i < n; ++i)
      if (hex_value(p[i]) < 0) {
        ok = false;
        return;
      }
    uint16_t src = 0, dst = 0;
    if (n & 1) p[dst++] = uint8_t(hex_value(p[src++]));
    while (src < n) {
      const int hi = hex_value(p[src]), lo = hex_value(p[src + 1]);
      src = uint16_t(src + 2);
      p[dst++] = uint8_t(hi << 4 | lo);
    }
    for (uint16_t i = 0, j = uint16_t(bytes - 1); i < j; ++i, --j) {
      const uint8_t t = p[i];
      p[i] = p[j];
      p[j] = t;
    }
  });
  if (!ok) return ret;
  set_length(m, bytes);
  return yes(ret);
}

}  // namespace

void install_convert(HandlerTable& t) {
  t[unsigned(Rt::op_hex)] = &op_hex;
  t[unsigned(Rt::op_unhex)] = &op_unhex;
  t[unsigned(Rt::op_num)] = &op_num;
  t.fast_path(Rt::op_num) = pdl::fast::num();
  t[unsigned(Rt::op_parse)] = &op_parse;
  t.fast_path(Rt::op_parse) = pdl::fast::parse();
}

}  // namespace tav
