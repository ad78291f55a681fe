// The PDL shown on standard error: the item count and the top items as the operators show them.
#include "startup/pdl_view.h"

#include <cstdio>

#include "machine/diagnostics.h"

namespace tav {

namespace {

// The most bytes of one item shown, and the most items walked to count them.
constexpr unsigned kShownBytes = 16;
constexpr unsigned kMaxCounted = 100000;

std::string describe_item(const Machine& m, uint16_t begin, uint16_t end) {
  const uint16_t n = uint16_t(end - begin);
  char buf[32];
  std::snprintf(buf, sizeof buf, "[%u] ", unsigned(n));
  std::string s = buf;
  bool text = n != 0;
  for (uint16_t i = 0; i < n && i < kShownBytes; ++i) {
    const uint8_t c = m.byte(uint16_t(begin + i));
    if (c < 0x20 || c > 0x7E) text = false;
  }
  const unsigned k = n < kShownBytes ? n : kShownBytes;
  if (n == 1 || n == 2) {
    // A number as # and ! show it, and the characters too when they are printable.
    const unsigned v = n == 1 ? m.byte(begin) : m.word(begin);
    std::snprintf(buf, sizeof buf, n == 1 ? "%u %02X" : "%u %04X", v, v);
    s += buf;
    if (!text) return s;
    s += " '";
    for (unsigned i = 0; i < n; ++i) s += char(m.byte(uint16_t(begin + i)));
    return s + "'";
  }
  if (n == 0) return s + "''";
  if (text) {
    s += '\'';
    for (unsigned i = 0; i < k; ++i) s += char(m.byte(uint16_t(begin + i)));
    s += n > kShownBytes ? "'..." : "'";
    return s;
  }
  // As ! shows an item: the last byte first. A long one shows its first bytes only.
  if (n > kShownBytes) s += "...";
  for (unsigned i = k; i-- > 0;) {
    std::snprintf(buf, sizeof buf, "%02X", m.byte(uint16_t(begin + i)));
    s += buf;
  }
  return s;
}

}  // namespace

std::string describe_pdl(const Machine& m, unsigned shown) {
  // Items above the bottom item, top first; each item's link word lies just below it.
  std::string items;
  uint16_t begin = m.top_begin_var(), end = m.top_end_var();
  unsigned count = 0;
  bool more = false;
  while (m.word(uint16_t(begin - 2)) != 0) {
    if (count == kMaxCounted) {
      more = true;
      break;
    }
    if (count < shown) items += (count ? " | " : "") + describe_item(m, begin, end);
    ++count;
    const uint16_t below = m.word(uint16_t(begin - 2));
    end = uint16_t(begin - 2);
    if (below >= end) break;  // a link that points up: the list was overwritten
    begin = below;
  }
  std::string s =
      "PDL " + std::to_string(count) + (more ? "+" : "") + (count == 1 ? " item" : " items");
  if (count) s += ": " + items;
  if (count > shown) s += " | ...";
  return s;
}

void show_pdl_after_line(Machine& m) {
  if (m.opts.show_stack) say_pdl(m, "after the line");
}

}  // namespace tav
