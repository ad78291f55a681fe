// Conversions between numbers and decimal or hexadecimal text: #, O, ! and H.
#include <gtest/gtest.h>

#include "support/rig.h"

namespace tav::test {
namespace {

// One conversion: the item pushed first, the single item expected in its place, and the true or
// false outcome the operator returns.
struct Case {
  Rt op;
  std::string before, after;
  bool outcome;
};

// Each case gets a fresh Rig, and the whole stack is compared, so an operand left behind or an
// extra item fails too.
void check_all(std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(routine_name(c.op)) + " on \"" + c.before + "\"");
    Rig r;
    r.push(c.before);
    EXPECT_EQ(r.op(c.op), c.outcome);
    EXPECT_EQ(r.stack(), Items{c.after});
    EXPECT_EQ(r.error_site(), 0);  // failures are only the false outcome
  }
}

// The outcome is false even though the conversion succeeds. A one-byte item counts as 0 to 255
// without sign, and an empty one as 0.
TEST(Convert, DecimalText) {
  check_all({
      {Rt::op_num, w(0), "0", false},
      {Rt::op_num, w(65535), "65535", false},
      {Rt::op_num, w(10000), "10000", false},
      {Rt::op_num, w(9999), "9999", false},
      {Rt::op_num, w(100), "100", false},
      {Rt::op_num, w(10), "10", false},
      {Rt::op_num, b(7), "7", false},
      {Rt::op_num, b(255), "255", false},
      {Rt::op_num, "", "0", false},
      {Rt::op_num, w(1234) + w(0xFFFF), "1234", false},  // first word only
  });
}

// The item occupies limit - 4 up to limit - 2. The digit "7" alone would end at limit - 3, but
// five bytes from the same start would end at limit + 1, so the operator stops.
TEST(Convert, DecimalTextNeedsFiveBytesWhateverTheValue) {
  Rig r;
  Machine& m = *r.m;
  const uint16_t limit = pdl::pdl_limit(m);
  m.set_word(uint16_t(limit - 6), m.lay.first_item);
  pdl::set_top_begin(m, uint16_t(limit - 4));
  pdl::set_top_end(m, uint16_t(limit - 2));
  m.set_word(uint16_t(limit - 4), 7);
  EXPECT_EQ(r.op_status(Rt::op_num), 2);
  EXPECT_EQ(r.output(), "\r\nPD ovfl");
}

// Overflow wraps: 70000 - 65536 = 4464. Text after a 0 byte is not examined, or the x would make
// that case fail. A rejected text stays on the stack unchanged.
TEST(Convert, ParseDecimal) {
  check_all({
      {Rt::op_parse, "65535", w(65535), true},
      {Rt::op_parse, "65536", w(0), true},  // modulo 65536
      {Rt::op_parse, "70000", w(4464), true},
      {Rt::op_parse, "007", w(7), true},
      {Rt::op_parse, "", w(0), true},
      {Rt::op_parse, std::string("1\0", 2), w(1), true},  // a 0 byte ends the text
      {Rt::op_parse, std::string("1\0x", 3), w(1), true},
      {Rt::op_parse, "12A", "12A", false},
      {Rt::op_parse, "-5", "-5", false},
      {Rt::op_parse, " 5", " 5", false},
  });
}

// Bytes are written from last to first, so a word stored low byte first reads naturally: AB 00
// gives "00AB".
TEST(Convert, HexText) {
  check_all({
      {Rt::op_hex, w(0x00AB), "00AB", false},
      {Rt::op_hex, b(0x0F), "0F", false},
      {Rt::op_hex, "", "", false},
      {Rt::op_hex, "\x01\x23\x45\x67\x89", "8967452301", false},
      {Rt::op_hex, w(0xCDEF) + w(0x89AB), "89ABCDEF", false},
  });
}

// Digits pair up from the right and an odd count gets a leading zero: "ABC" becomes bytes BC 0A.
// Lowercase digits are refused.
TEST(Convert, ParseHex) {
  check_all({
      {Rt::op_unhex, "ABC", w(0x0ABC), true},
      {Rt::op_unhex, "1A2B", w(0x1A2B), true},
      {Rt::op_unhex, "FF", b(0xFF), true},
      {Rt::op_unhex, "7", b(0x07), true},
      {Rt::op_unhex, "", "", true},
      {Rt::op_unhex, "123456789", "\x89\x67\x45\x23\x01", true},
      {Rt::op_unhex, "abc", "abc", false},
      {Rt::op_unhex, "12G4", "12G4", false},
      {Rt::op_unhex, "FF ", "FF ", false},
  });
}

TEST(Convert, HexRoundTrip) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(char(i));
  // The explicit length keeps the 00 byte, which would otherwise end the literal.
  for (const std::string& s : {b(0), w(0x8001), std::string("\xFE\x00\x7F", 3), all}) {
    Rig r;
    r.push(s);
    r.op(Rt::op_hex);
    EXPECT_EQ(r.top().size(), 2 * s.size());
    EXPECT_TRUE(r.op(Rt::op_unhex));
    EXPECT_EQ(r.stack(), Items{s});
  }
}

TEST(Convert, HexTextNeedsRoomForTwiceTheLength) {
  Rig r;
  Machine& m = *r.m;
  const uint16_t limit = pdl::pdl_limit(m);
  m.set_word(uint16_t(limit - 9), m.lay.first_item);
  pdl::set_top_begin(m, uint16_t(limit - 7));
  pdl::set_top_end(m, uint16_t(limit - 4));  // 3 bytes; 6 would end at limit - 1
  r.op(Rt::op_hex);
  EXPECT_EQ(r.top().size(), 6u);
  // The six digits just produced serve as the next operand, cut to four bytes. Eight digits from
  // limit - 7 would end at limit + 1.
  pdl::set_top_end(m, uint16_t(pdl::top_begin(m) + 4));  // 4 bytes; 8 do not fit
  EXPECT_EQ(r.op_status(Rt::op_hex), 2);
}

TEST(Convert, FromTavSource) {
  // A true outcome runs the part before the semicolon, a false one the part after it, on top of
  // the unconverted text.
  struct TavCase {
    const char* src;
    Items after;
  } cases[] = {
      {"(65535#)", {"65535"}}, {"('123'O)", {w(123)}},     {"('12X'O'yes';'no')", {"12X", "no"}},
      {"(43981!)", {"ABCD"}},  {"('0ABC'H)", {w(0x0ABC)}}, {"('abc'H;'no')", {"abc", "no"}},
  };
  for (const auto& c : cases) expect_stack(c.src, c.after);
}

}  // namespace
}  // namespace tav::test
