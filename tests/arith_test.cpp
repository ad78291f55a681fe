// Integer and logical arithmetic of tav86: byte logic, word arithmetic, division, the counters
// and the width changes.
#include <gtest/gtest.h>

#include "support/rig.h"

namespace tav::test {
namespace {

struct Case {
  const char* name;
  Rt op;
  Items before;  // pushed in order, the last is the top item
  Items after;   // the items above the bottom item afterwards
  bool outcome;  // the true exit taken
  bool error;    // an error recorded
};

void check(const Case& c) {
  SCOPED_TRACE(c.name);
  Rig r;
  for (const auto& s : c.before) r.push(s);
  EXPECT_EQ(r.op(c.op), c.outcome);
  EXPECT_EQ(r.stack(), c.after);
  EXPECT_EQ(r.error_site() != 0, c.error);
}

TEST(Arith, SameCharacterIsByteLogicAndWordArithmetic) {
  const Case cases[] = {
      {"word add", Rt::op_add, {w(5), w(3)}, {w(8)}, false, false},
      {"word add carries and wraps", Rt::op_add, {w(65535), w(2)}, {w(1)}, false, false},
      {"word add carries into the high byte",
       Rt::op_add,
       {w(0x00FF), w(1)},
       {w(0x0100)},
       false,
       false},
      {"byte or", Rt::op_add, {b(0x0F), b(0xF0)}, {b(0xFF)}, false, false},
      {"byte or has no carry", Rt::op_add, {b(0xFF), b(0x01)}, {b(0xFF)}, false, false},
      {"word sub", Rt::op_sub, {w(5), w(3)}, {w(2)}, false, false},
      {"word sub borrows", Rt::op_sub, {w(3), w(5)}, {w(65534)}, false, false},
      {"byte xor", Rt::op_sub, {b(0x0F), b(0xF0)}, {b(0xFF)}, false, false},
      {"byte xor clears", Rt::op_sub, {b(0xFF), b(0x0F)}, {b(0xF0)}, false, false},
      {"word mul keeps the low word", Rt::op_mul, {w(300), w(300)}, {w(24464)}, false, false},
      {"word mul is unsigned", Rt::op_mul, {w(0xFFFF), w(0xFFFF)}, {w(1)}, false, false},
      {"byte and", Rt::op_mul, {b(0x0F), b(0xF0)}, {b(0x00)}, false, false},
      {"byte and keeps common bits", Rt::op_mul, {b(0x3C), b(0x0F)}, {b(0x0C)}, false, false},
      {"word N a < b", Rt::op_N, {w(3), w(5)}, {}, true, false},
      {"word N a > b", Rt::op_N, {w(5), w(3)}, {}, false, false},
      {"word N equal", Rt::op_N, {w(5), w(5)}, {}, true, false},
      {"word N is unsigned", Rt::op_N, {w(0xFFFF), w(1)}, {}, false, false},
      {"byte N no common bit", Rt::op_N, {b(0x0F), b(0xF0)}, {}, false, false},
      {"byte N common bit", Rt::op_N, {b(0x0F), b(0x18)}, {}, true, false},
      {"word negate", Rt::op_neg, {w(1)}, {w(65535)}, false, false},
      {"word negate 0", Rt::op_neg, {w(0)}, {w(0)}, false, false},
      {"byte complement", Rt::op_neg, {b(0x0F)}, {b(0xF0)}, false, false},
  };
  for (const Case& c : cases) check(c);
}

TEST(Arith, OperandChecks) {
  const std::string three = "\x01\x02\x03";
  const Case cases[] = {
      // Unequal lengths: nothing changes.
      {"byte under word", Rt::op_add, {b(1), w(2)}, {b(1), w(2)}, false, true},
      {"word under byte", Rt::op_mul, {w(1), b(2)}, {w(1), b(2)}, false, true},
      {"N unequal", Rt::op_N, {w(1), b(2)}, {w(1), b(2)}, false, true},
      {"one item above the empty bottom", Rt::op_sub, {w(9)}, {w(9)}, false, true},
      // Equal lengths other than 1 and 2: the top item is lifted, a stays.
      {"3-byte add", Rt::op_add, {three, three}, {three}, false, true},
      {"two empty items", Rt::op_add, {"", ""}, {""}, false, true},
      {"4-byte N", Rt::op_N, {w(1) + w(2), w(1) + w(2)}, {w(1) + w(2)}, false, true},
      {"4-byte negate", Rt::op_neg, {w(1) + w(2)}, {w(1) + w(2)}, false, true},
      {"empty negate", Rt::op_neg, {""}, {""}, false, true},
  };
  for (const Case& c : cases) check(c);
  Rig bottom;  // only the bottom item
  EXPECT_FALSE(bottom.op(Rt::op_add));
  EXPECT_EQ(bottom.error_site(), error_place(Rt::op_add, 0));
  EXPECT_EQ(bottom.items(), Items{""});
}

TEST(Arith, Division) {
  const std::string a3 = w(7) + "A", b3 = w(2) + "B";
  const Case cases[] = {
      {"7 / 2", Rt::op_div, {w(7), w(2)}, {w(1), w(3)}, false, false},
      {"unsigned", Rt::op_div, {w(65535), w(16)}, {w(15), w(4095)}, false, false},
      {"smaller dividend", Rt::op_div, {w(3), w(7)}, {w(3), w(0)}, false, false},
      {"by zero", Rt::op_div, {w(5), w(0)}, {w(5), w(0)}, false, true},
      {"3-byte items use their first words",
       Rt::op_div,
       {a3, b3},
       {w(1) + "A", w(3) + "B"},
       false,
       false},
      // Words would not fit: refused, nothing outside the items is touched.
      {"two bytes", Rt::op_div, {b(7), b(2)}, {b(7), b(2)}, false, true},
      {"two empty items", Rt::op_div, {"", ""}, {"", ""}, false, true},
      {"unequal", Rt::op_div, {w(7), b(2)}, {w(7), b(2)}, false, true},
  };
  for (const Case& c : cases) check(c);
  Rig r;
  r.push(w(5));
  r.push(w(0));
  r.op(Rt::op_div);
  EXPECT_EQ(r.error_site(), error_place(Rt::op_div, 3));
}

TEST(Arith, IncrementIgnoresLength) {
  const Case cases[] = {
      {"byte 255 wraps to 0", Rt::op_inc, {b(255)}, {b(0)}, false, false},
      {"word 65535 wraps to 0", Rt::op_inc, {w(65535)}, {w(0)}, false, false},
      {"word carries", Rt::op_inc, {w(0x00FF)}, {w(0x0100)}, false, false},
      {"longer item: first word only",
       Rt::op_inc,
       {std::string("\xFF\x00\x07", 3)},
       {std::string("\x00\x01\x07", 3)},
       false,
       false},
      {"empty stays empty", Rt::op_inc, {""}, {""}, false, false},
      {"^^ on a word", Rt::op_inc2, {w(65535)}, {w(1)}, false, false},
      {"^^ on a byte", Rt::op_inc2, {b(254)}, {b(0)}, false, false},
  };
  for (const Case& c : cases) check(c);
}

TEST(Arith, DecrementCountsAndRemovesItself) {
  Rig r;
  r.push(w(2));
  EXPECT_TRUE(r.op(Rt::op_dec));
  EXPECT_EQ(r.stack(), Items{w(1)});
  EXPECT_TRUE(r.op(Rt::op_dec));
  EXPECT_EQ(r.stack(), Items{w(0)});
  EXPECT_FALSE(r.op(Rt::op_dec));
  EXPECT_EQ(r.stack(), Items{});
  EXPECT_EQ(r.error_site(), 0);
  // A non-zero byte counts down like a word.
  r.push(b(1));
  EXPECT_TRUE(r.op(Rt::op_dec));
  EXPECT_EQ(r.stack(), Items{b(0)});
  // At the bottom item the lift fails: the item stays, holding 0xFFFF.
  Rig bottom;
  bottom.op(Rt::op_widen);
  bottom.m->set_word(pdl::top_begin(*bottom.m), 0);
  EXPECT_FALSE(bottom.op(Rt::op_dec));
  EXPECT_EQ(bottom.items(), Items{w(0xFFFF)});
  EXPECT_NE(bottom.error_site(), 0);
}

TEST(Arith, ShortItemsReadTheFreeSpaceAsItStands) {
  // d on a 1-byte 0: the word's high byte is the free byte after the item.
  for (uint8_t free_byte : {uint8_t(0), uint8_t(1)}) {
    Rig r;
    r.push(b(0));
    r.m->set_byte(pdl::top_end(*r.m), free_byte);
    const bool t = r.op(Rt::op_dec);
    EXPECT_EQ(t, free_byte != 0);
    EXPECT_EQ(r.stack(), t ? Items{b(0xFF)} : Items{});
  }
  // d on an empty item: the whole word is free space.
  {
    Rig r;
    r.push("");
    r.m->set_word(pdl::top_begin(*r.m), 0x0300);
    EXPECT_TRUE(r.op(Rt::op_dec));
    EXPECT_EQ(r.stack(), Items{""});
    EXPECT_EQ(r.m->word(pdl::top_begin(*r.m)), 0x02FF);
  }
  // \ on an empty item keeps the free byte as its first byte.
  Rig r;
  r.push("");
  r.m->set_byte(pdl::top_begin(*r.m), 0x77);
  r.op(Rt::op_widen);
  EXPECT_EQ(r.stack(), Items{w(0x0077)});
}

TEST(Arith, WidthChanges) {
  const Case cases[] = {
      {"% word", Rt::op_narrow, {w(0x1234)}, {b(0x34)}, false, false},
      {"% longer", Rt::op_narrow, {"ABCD"}, {"A"}, false, false},
      {"% byte", Rt::op_narrow, {b(0x34)}, {b(0x34)}, false, false},
      {"% empty", Rt::op_narrow, {""}, {""}, false, false},
      {"\\ byte", Rt::op_widen, {b(0x34)}, {w(0x0034)}, false, false},
      {"\\ word", Rt::op_widen, {w(0x1234)}, {w(0x0034)}, false, false},
      {"\\ longer", Rt::op_widen, {"ABCD"}, {std::string("A\0", 2)}, false, false},
  };
  for (const Case& c : cases) check(c);
}

// Places the top item by hand at [begin, end) with a valid link word below it.
void place_top(Machine& m, uint16_t begin, uint16_t end) {
  m.set_word(uint16_t(begin - 2), m.lay.first_item);
  pdl::set_top_begin(m, begin);
  pdl::set_top_end(m, end);
}

TEST(Arith, WidenNeedsRoomForTwoBytes) {
  Rig r;
  Machine& m = *r.m;
  const uint16_t limit = pdl::pdl_limit(m);
  place_top(m, uint16_t(limit - 3), uint16_t(limit - 2));  // may grow to 2 bytes
  m.set_byte(uint16_t(limit - 3), 0x34);
  r.op(Rt::op_widen);
  EXPECT_EQ(r.top(), w(0x34));
  place_top(m, uint16_t(limit - 2), uint16_t(limit - 1));  // may not
  EXPECT_EQ(r.op_status(Rt::op_widen), 2);
  EXPECT_EQ(r.output(), "\r\nPD ovfl");
}

TEST(Arith, CountersNeverWriteTheUpperStack) {
  // An empty item that ends right below pdl_limit: the word's high byte would be the sentinel.
  for (Rt op : {Rt::op_inc, Rt::op_dec}) {
    Rig r;
    Machine& m = *r.m;
    const uint16_t limit = pdl::pdl_limit(m);
    const uint16_t sentinel = m.word(limit);
    place_top(m, uint16_t(limit - 1), uint16_t(limit - 1));
    m.set_byte(uint16_t(limit - 1), op == Rt::op_inc ? 0xFF : 0x00);
    r.op(op);
    EXPECT_EQ(m.word(limit), sentinel);
  }
}

TEST(Arith, NAtTheBottomItemStillGivesItsOutcome) {
  Rig r;
  r.op(Rt::op_widen);  // the bottom item becomes a 2-byte word
  r.m->set_word(pdl::top_begin(*r.m), 3);
  r.push(w(5));
  EXPECT_TRUE(r.op(Rt::op_N));
  EXPECT_EQ(r.items(), Items{w(3)});
  EXPECT_NE(r.error_site(), 0);
}

// The same operators reached from TAV source.
TEST(Arith, FromTavSource) {
  struct TavCase {
    const char* src;
    Items after;
  } cases[] = {
      {"(5,3-)", {w(2)}},       {"(3,5-)", {w(65534)}}, {"(300,300*)", {w(24464)}},
      {"(7,2/)", {w(1), w(3)}}, {"(65535^)", {w(0)}},   {"(1^^)", {w(3)}},
      {"(4660%\\)", {w(0x34)}}, {"(1~)", {w(65535)}},   {"(3,5N'T';'F')", {"T"}},
      {"(5,3N'T';'F')", {"F"}}, {"(3(d:))", {}},
  };
  for (const auto& c : cases) expect_stack(c.src, c.after);
  Rig r;
  r.run_tav("(5,0/?)");
  EXPECT_EQ(r.stack(), (Items{w(5), w(0), w(error_place(Rt::op_div, 3))}));
}

}  // namespace
}  // namespace tav::test
