// The workspace: window moves, levels, the descriptor forms of w, search and edit.
#include "workspace/workspace.h"

#include <gtest/gtest.h>

#include <ostream>

#include "support/rig.h"

namespace tav::ws {
void PrintTo(const Desc& d, std::ostream* os) {
  *os << "{tb " << d.text_begin << " wb " << d.win_begin << " we " << d.win_end << " te "
      << d.text_end << " lim " << d.ws_limit << " seg " << d.ws_seg << "}";
}
}  // namespace tav::ws

namespace tav::test {
namespace {

using ws::Desc;

std::string word_bytes(uint16_t w) { return std::string{char(w & 0xFF), char(w >> 8)}; }

// A rig whose workspace text is set up directly: the bytes at the start of the workspace
// segment, with the window and the text begin where a test wants them.
struct WsRig : Rig {
  using Rig::Rig;
  Desc desc() const { return ws::load(*m); }
  void set(const Desc& d) { ws::store(*m, d); }
  uint16_t seg() const { return desc().ws_seg; }
  void text(const std::string& s, uint16_t wb = 0, uint16_t we = 0, uint16_t tb = 0) {
    Desc d = desc();
    m->mem.write_block(d.ws_seg, 0, reinterpret_cast<const uint8_t*>(s.data()), s.size());
    d.text_begin = tb;
    d.win_begin = wb;
    d.win_end = we;
    d.text_end = uint16_t(s.size());
    set(d);
  }
  std::string bytes(uint16_t from, uint16_t to) const {
    std::string out;
    for (uint16_t i = from; i != to; ++i) out.push_back(char(m->mem.read8(seg(), i)));
    return out;
  }
  std::string text() const { return bytes(desc().text_begin, desc().text_end); }
  std::string window() const { return bytes(desc().win_begin, desc().win_end); }
  void window(uint16_t b, uint16_t e) { ws::set_window(*m, b, e); }
  void count(uint16_t n) { push(word_bytes(n)); }
  // Runs TAV source; an unimplemented routine or instruction fails the test with its message.
  Result tav(const std::string& src) {
    Result res = run_tav(src);
    if (res.stopped && res.status == 3) ADD_FAILURE() << diag.str();
    return res;
  }
};

// ---------------------------------------------------------------- the window

TEST(WsWindow, AAndBAtBothEndsOfTheText) {
  WsRig r;
  r.text("ABCDEF", 6, 6);
  Desc before = r.desc();
  EXPECT_FALSE(r.op(Rt::op_A));  // the window start stands at text_end
  EXPECT_EQ(r.desc(), before);
  r.window(2, 2);
  EXPECT_TRUE(r.op(Rt::op_A));  // an empty window moves as a whole
  EXPECT_EQ(r.desc().win_begin, 3);
  EXPECT_EQ(r.desc().win_end, 3);
  r.window(2, 5);
  EXPECT_TRUE(r.op(Rt::op_A));
  EXPECT_EQ(r.window(), "DE");
  r.window(5, 6);
  EXPECT_TRUE(r.op(Rt::op_A));  // the last byte: the window becomes empty at text_end
  EXPECT_EQ(r.desc().win_begin, 6);
  EXPECT_EQ(r.desc().win_end, 6);

  r.text("ABCDEF", 1, 3, 1);
  before = r.desc();
  EXPECT_FALSE(r.op(Rt::op_B));  // at text_begin, not at offset 0
  EXPECT_EQ(r.desc(), before);
  r.window(3, 3);
  EXPECT_TRUE(r.op(Rt::op_B));  // B never moves the window end
  EXPECT_EQ(r.window(), "C");
  EXPECT_EQ(r.error_site(), 0);
}

TEST(WsWindow, PlainMovesAndTheirPairs) {
  struct Case {
    Rt op;
    uint16_t wb, we;
  } cases[] = {
      {Rt::op_J, 1, 4},  {Rt::op_j, 2, 2},  {Rt::op_z, 4, 4},  {Rt::op_Z, 2, 6},
      {Rt::op_JZ, 1, 6}, {Rt::op_Jj, 1, 1}, {Rt::op_jJ, 1, 2},
  };
  for (const Case& c : cases) {
    WsRig r;
    r.text("ABCDEF", 2, 4, 1);
    r.op(c.op);
    EXPECT_EQ(r.desc().win_begin, c.wb) << routine_name(c.op);
    EXPECT_EQ(r.desc().win_end, c.we) << routine_name(c.op);
    EXPECT_EQ(r.desc().text_begin, 1);
    EXPECT_EQ(r.desc().text_end, 6);
  }
}

TEST(WsWindow, aSetsTheLengthOrPushesTheExcess) {
  WsRig r;
  r.text("0123456789", 4, 7);
  r.count(0);
  EXPECT_TRUE(r.op(Rt::op_a));
  EXPECT_EQ(r.desc().win_end, 4);
  r.count(6);
  EXPECT_TRUE(r.op(Rt::op_a));
  EXPECT_EQ(r.window(), "456789");
  EXPECT_EQ(r.stack(), Items{});

  const Desc before = r.desc();
  r.count(9);
  EXPECT_FALSE(r.op(Rt::op_a));
  EXPECT_EQ(r.desc(), before);
  EXPECT_EQ(r.stack(), Items{word_bytes(3)});
  r.op(Rt::op_L);
  // A count whose sum with win_begin passes 65,535 is too large, and the excess wraps.
  r.count(0xFFFF);
  EXPECT_FALSE(r.op(Rt::op_a));
  EXPECT_EQ(r.desc(), before);
  EXPECT_EQ(r.stack(), Items{word_bytes(uint16_t(4 + 0xFFFF - 10))});
  r.op(Rt::op_L);
  // The count is the first word of a longer item.
  r.push(std::string("\x02\x00XYZ", 5));
  EXPECT_TRUE(r.op(Rt::op_a));
  EXPECT_EQ(r.window(), "45");
  EXPECT_EQ(r.stack(), Items{});
}

TEST(WsWindow, bTakesTheBytesBeforeTheWindowEnd) {
  WsRig r;
  r.text("0123456789", 5, 7, 2);
  const Desc before = r.desc();
  r.count(6);  // only 5 bytes lie between text_begin and win_end
  EXPECT_FALSE(r.op(Rt::op_b));
  EXPECT_EQ(r.desc(), before);
  EXPECT_EQ(r.stack(), Items{});
  r.count(0xFFFF);
  EXPECT_FALSE(r.op(Rt::op_b));
  EXPECT_EQ(r.desc(), before);
  r.count(5);
  EXPECT_TRUE(r.op(Rt::op_b));
  EXPECT_EQ(r.window(), "23456");
  r.count(0);
  EXPECT_TRUE(r.op(Rt::op_b));
  EXPECT_EQ(r.desc().win_begin, 7);
  EXPECT_EQ(r.desc().win_end, 7);
}

TEST(WsWindow, qPushesThePlaceAndLengthAndYTakesThemBack) {
  WsRig r;
  r.text("HELLO WORLD", 6, 11);
  const std::string place = word_bytes(6) + word_bytes(r.seg());
  r.op(Rt::op_q);
  EXPECT_EQ(r.stack(), (Items{place, word_bytes(5)}));
  r.op(Rt::op_cat);  // q followed by | makes the window item
  r.window(0, 0);
  EXPECT_TRUE(r.op(Rt::op_Y));
  EXPECT_EQ(r.window(), "WORLD");
  EXPECT_EQ(r.stack(), Items{});

  r.window(3, 3);
  r.op(Rt::op_q);  // an empty window has a length of 0
  EXPECT_EQ(r.stack(), (Items{word_bytes(3) + word_bytes(r.seg()), word_bytes(0)}));
  r.op(Rt::op_LL);
  r.op(Rt::op_qL);
  EXPECT_EQ(r.stack(), (Items{word_bytes(3) + word_bytes(r.seg())}));
}

TEST(WsWindow, YWithAddressItemsClampsToTheText) {
  struct Case {
    uint16_t off, seg_delta;
    bool ok;
    uint16_t wb, we;
  } cases[] = {
      {4, 0, true, 4, 7},     // inside the window: only the start moves
      {1, 0, true, 2, 7},     // below text_begin: the start goes to text_begin
      {12, 0, true, 10, 10},  // beyond text_end: both ends go there
      {8, 0, true, 8, 8},     // beyond the window end: an empty window there
      {10, 0, true, 10, 10},  // text_end itself: inside the text, beyond the window
      {4, 1, false, 5, 7},    // another segment
  };
  for (const Case& c : cases) {
    WsRig r;
    r.text("0123456789", 5, 7, 2);
    r.push(word_bytes(c.off) + word_bytes(uint16_t(r.seg() + c.seg_delta)));
    EXPECT_EQ(r.op(Rt::op_Y), c.ok) << c.off;
    EXPECT_EQ(r.desc().win_begin, c.wb) << c.off;
    EXPECT_EQ(r.desc().win_end, c.we) << c.off;
    EXPECT_EQ(r.stack(), Items{}) << "lifted in every case";
  }
}

TEST(WsWindow, YWithWindowItemsMustLieInsideTheText) {
  struct Case {
    uint16_t off, len;
    bool ok;
  } cases[] = {
      {2, 8, true},       {2, 0, true}, {10, 0, true}, {1, 3, false},  // starts before text_begin
      {5, 6, false},                                                   // runs past text_end
      {5, 0xFFFF, false},  // the sum is taken without wrap-around
  };
  for (const Case& c : cases) {
    WsRig r;
    r.text("0123456789", 5, 7, 2);
    const Desc before = r.desc();
    r.push(word_bytes(c.off) + word_bytes(r.seg()) + word_bytes(c.len));
    EXPECT_EQ(r.op(Rt::op_Y), c.ok) << c.off << "+" << c.len;
    if (c.ok) {
      EXPECT_EQ(r.desc().win_begin, c.off);
      EXPECT_EQ(r.desc().win_end, c.off + c.len);
    } else {
      EXPECT_EQ(r.desc(), before);
    }
    EXPECT_EQ(r.stack(), Items{});
  }
  WsRig r;
  r.text("0123456789", 5, 7);
  r.push("12345");  // neither 4 nor 6 bytes
  EXPECT_FALSE(r.op(Rt::op_Y));
  EXPECT_EQ(r.stack(), Items{});
}

// ---------------------------------------------------------------- levels

TEST(WsLevels, NarrowMovesTheTailUpAndWritesTheRecord) {
  WsRig r;
  r.text("HEAD[WIN]TAIL", 4, 9);
  const Desc before = r.desc();
  r.op(Rt::op_lt);
  const Desc d = r.desc();
  const uint16_t lim = before.ws_limit;
  EXPECT_EQ(d.text_begin, 4);
  EXPECT_EQ(d.win_begin, 4);
  EXPECT_EQ(d.win_end, 9);
  EXPECT_EQ(d.text_end, 9);
  EXPECT_EQ(d.ws_limit, lim - 4 - 4);
  EXPECT_EQ(r.text(), "[WIN]");
  EXPECT_EQ(r.bytes(0, 4), "HEAD");  // the head never moves
  EXPECT_EQ(r.bytes(uint16_t(lim - 4), lim), "TAIL");
  EXPECT_EQ(r.bytes(d.ws_limit, uint16_t(d.ws_limit + 4)), word_bytes(lim) + word_bytes(0));
  r.op(Rt::op_gt);
  EXPECT_EQ(r.desc(), before);
  EXPECT_EQ(r.text(), "HEAD[WIN]TAIL");
  EXPECT_EQ(r.error_site(), 0);
}

TEST(WsLevels, NarrowCostsFourBytesAndStopsWithLess) {
  WsRig r;
  r.text("WHOLE", 0, 5);
  Desc d = r.desc();
  d.ws_limit = 9;  // exactly 4 bytes of room
  r.set(d);
  r.op(Rt::op_lt);
  EXPECT_EQ(r.desc().ws_limit, 5);
  EXPECT_EQ(r.desc().room(), 0);
  EXPECT_EQ(r.text(), "WHOLE");

  WsRig s;
  s.text("WHOLE", 0, 5);
  d = s.desc();
  d.ws_limit = 8;
  s.set(d);
  EXPECT_EQ(s.op_status(Rt::op_lt), 2);
  EXPECT_EQ(s.output(), "\r\nWS ovfl");
  EXPECT_EQ(s.desc(), d);
}

TEST(WsLevels, SeveralLevelsRestoreTheDescriptorExactly) {
  WsRig r;
  r.text("0123456789", 2, 8);
  const Desc outer = r.desc();
  r.op(Rt::op_lt);
  const Desc first = r.desc();
  EXPECT_EQ(first.room(), outer.room() - 4);
  r.window(3, 5);
  const Desc first_moved = r.desc();
  r.op(Rt::op_lt);
  EXPECT_EQ(r.text(), "34");
  r.op(Rt::op_Zlt);  // a third level: the window to the text end, then narrow
  EXPECT_EQ(r.text(), "34");
  r.op(Rt::op_gt);
  r.op(Rt::op_gt);
  EXPECT_EQ(r.desc(), first_moved);
  EXPECT_EQ(r.text(), "234567");
  r.op(Rt::op_gt);
  Desc expect = outer;
  expect.win_begin = 3;
  expect.win_end = 5;
  EXPECT_EQ(r.desc(), expect);
  EXPECT_EQ(r.text(), "0123456789");
  EXPECT_EQ(r.error_site(), 0);
  r.op(Rt::op_gt);  // the outermost level
  EXPECT_EQ(r.error_site(), error_place(Rt::op_gt, 1));
  EXPECT_EQ(r.desc(), expect);
}

TEST(WsLevels, TextInsertedAtAnEmptyLevelStandsBeforeTheOldTail) {
  WsRig r;
  r.text("ABCDEF", 1, 3);
  r.op(Rt::op_zlt);
  EXPECT_EQ(r.desc().text_begin, 3);
  EXPECT_EQ(r.desc().text_end, 3);
  r.push("xyz");
  r.op(Rt::op_I);
  r.op(Rt::op_gt);
  EXPECT_EQ(r.text(), "ABCxyzDEF");
  EXPECT_EQ(r.window(), "xyz");
  // J< narrows to the text start through the window end; J> widens after moving the start.
  r.op(Rt::op_Jlt);
  EXPECT_EQ(r.text(), "ABCxyz");
  r.window(4, 5);
  r.op(Rt::op_Jgt);
  EXPECT_EQ(r.text(), "ABCxyzDEF");
  EXPECT_EQ(r.window(), "ABCxy");
  r.op(Rt::op_Zgt);  // back at the outermost level: only the error, and the window end moved
  EXPECT_EQ(r.window(), "ABCxyzDEF");
  EXPECT_EQ(r.error_site(), error_place(Rt::op_Zgt, 1));
}

TEST(WsLevels, WidenThenNarrowAtTheOutermostLevelStillNarrows) {
  WsRig r;
  r.text("ABCDEF", 2, 4);
  r.op(Rt::op_gtlt);
  EXPECT_EQ(r.error_site(), error_place(Rt::op_gtlt, 1));
  EXPECT_EQ(r.text(), "CD");
  // At an inner level >< re-narrows to the window as it stands after the widening.
  WsRig s;
  s.text("ABCDEF", 2, 4);
  s.op(Rt::op_lt);
  s.window(3, 4);
  s.op(Rt::op_gtlt);
  EXPECT_EQ(s.text(), "D");
  s.op(Rt::op_gt);
  EXPECT_EQ(s.text(), "ABCDEF");
  EXPECT_EQ(s.error_site(), 0);
}

TEST(WsLevels, WidenTrustsOnlyRecordsThatNarrowWrote) {
  // A block of data memory followed by four bytes that look like a level record.
  WsRig r;
  Machine& m = *r.m;
  const uint16_t o = 0x6000;
  m.mem.write_block(m.data_seg, o, reinterpret_cast<const uint8_t*>("BLOCK"), 5);
  m.set_word(o + 5, 0x6100);
  m.set_word(o + 7, 0);
  r.push(word_bytes(o));
  r.count(5);
  r.op(Rt::op_w);
  const Desc block = r.desc();
  EXPECT_EQ(block.ws_limit, o + 5);
  r.op(Rt::op_gt);
  EXPECT_EQ(r.error_site(), error_place(Rt::op_gt, 1));
  EXPECT_EQ(r.desc(), block);
  EXPECT_EQ(r.text(), "BLOCK");

  // A record whose words were overwritten after < is refused too.
  WsRig s;
  s.text("ABCDEF", 2, 4);
  s.op(Rt::op_lt);
  const Desc inner = s.desc();
  s.m->mem.write16(inner.ws_seg, inner.ws_limit, uint16_t(inner.ws_limit + 1));
  s.op(Rt::op_gt);
  EXPECT_EQ(s.error_site(), error_place(Rt::op_gt, 2));
  EXPECT_EQ(s.desc(), inner);
}

// A level made by the size form of w has no record at its limit: > refuses there however the
// bytes past the block look, also after the block's own levels are closed again and after a
// switch from it and back.
TEST(WsLevels, SizeFormLevelHasNoRecordBelowIt) {
  WsRig r;
  Machine& m = *r.m;
  const uint16_t a = 0x6000, b = 0x6100;
  m.mem.write_block(m.data_seg, a, reinterpret_cast<const uint8_t*>("0123456789"), 10);
  // Past each block four bytes that would pass for a level record.
  m.set_word(a + 10, a + 20);
  m.set_word(a + 12, a);
  m.set_word(b + 4, b + 8);
  m.set_word(b + 6, b);
  const Desc outer = r.desc();
  r.push(word_bytes(a));
  r.count(10);
  r.op(Rt::op_w);
  r.window(a + 5, a + 10);
  r.op(Rt::op_D);  // five bytes of room
  r.window(a + 1, a + 3);
  const Desc inner_base = r.desc();
  r.op(Rt::op_lt);
  EXPECT_EQ(r.text(), "12");
  r.op(Rt::op_gt);
  EXPECT_EQ(r.desc(), inner_base);
  EXPECT_EQ(r.error_site(), 0);
  r.op(Rt::op_gt);
  EXPECT_EQ(r.error_site(), error_place(Rt::op_gt, 1));
  EXPECT_EQ(r.desc(), inner_base);
  // A second block, then back to the first one with the descriptor the switch pushed.
  r.m->set_word(r.m->lay.error_site, 0);
  r.push(word_bytes(b) + word_bytes(m.data_seg));
  r.count(4);
  r.op(Rt::op_w);
  r.op(Rt::op_gt);
  EXPECT_EQ(r.error_site(), error_place(Rt::op_gt, 1));
  r.op(Rt::op_w);
  EXPECT_EQ(r.desc(), inner_base);
  r.m->set_word(r.m->lay.error_site, 0);
  r.op(Rt::op_gt);
  EXPECT_EQ(r.error_site(), error_place(Rt::op_gt, 1));
  EXPECT_EQ(r.desc(), inner_base);
  EXPECT_EQ(r.text(), "01234");
  EXPECT_EQ(r.bytes(a + 10, a + 14), word_bytes(a + 20) + word_bytes(a));  // left as they were
  EXPECT_EQ(r.bytes(b + 4, b + 8), word_bytes(b + 8) + word_bytes(b));
  r.op(Rt::op_w);
  EXPECT_EQ(r.desc(), outer);
  EXPECT_EQ(r.stack(), Items{});
}

// ---------------------------------------------------------------- w

TEST(WsDescriptor, SaveAndRestoreLeaveEverythingAsItWas) {
  WsRig r;
  r.text("ABCDEF", 2, 4);
  r.push("keep");
  const Desc before = r.desc();
  r.push("");
  r.op(Rt::op_w);
  ASSERT_EQ(r.stack().size(), 2u);
  std::string saved;
  for (uint16_t w : {before.text_begin, before.win_begin, before.win_end, before.text_end,
                     before.ws_limit, before.ws_seg})
    saved += word_bytes(w);
  EXPECT_EQ(r.top(), saved);
  r.window(0, 6);
  r.op(Rt::op_lt);
  r.op(Rt::op_w);
  EXPECT_EQ(r.desc(), before);
  EXPECT_EQ(r.stack(), Items{"keep"});
}

TEST(WsDescriptor, ShortItemsReplaceLeadingFieldsAndLongOnesAreRefused) {
  WsRig r;
  r.text("ABCDEF", 2, 4);
  r.push(std::string("\x01\x00\x05", 3));  // text_begin = 1, low byte of win_begin = 5
  r.op(Rt::op_w);
  EXPECT_EQ(r.desc().text_begin, 1);
  EXPECT_EQ(r.desc().win_begin, 5);
  EXPECT_EQ(r.desc().win_end, 4);  // out of order now: the operators refuse to work
  EXPECT_EQ(r.stack(), Items{});

  WsRig s;
  s.text("ABCDEF", 2, 4);
  const Desc before = s.desc();
  const std::string long_item(13, '\x01');
  s.push(long_item);
  s.op(Rt::op_w);
  EXPECT_EQ(s.error_site(), error_place(Rt::op_w, 1));
  EXPECT_EQ(s.desc(), before);
  EXPECT_EQ(s.stack(), Items{long_item});
}

TEST(WsDescriptor, SizeFormOverAPdlItemHasNoRoom) {
  auto setup = [](WsRig& r, Desc& outer) {
    r.text("OUTER", 1, 2);
    outer = r.desc();
    r.push("HELLO");
    const uint16_t item = pdl::top_begin(*r.m);
    r.push(word_bytes(item));  // the address item p would push
    r.count(5);
    r.op(Rt::op_w);
    return item;
  };
  WsRig r;
  Desc outer;
  const uint16_t item = setup(r, outer);
  Desc d = r.desc();
  EXPECT_EQ(d, (Desc{item, item, uint16_t(item + 5), uint16_t(item + 5), uint16_t(item + 5),
                     r.m->data_seg}));
  ASSERT_EQ(r.stack().size(), 2u);
  EXPECT_EQ(r.stack()[0], "HELLO");
  // e with count 1 fails and pushes the excess 1.
  r.count(1);
  EXPECT_FALSE(r.op(Rt::op_e));
  EXPECT_EQ(r.top(), word_bytes(1));
  r.op(Rt::op_L);
  // D works within the item's bytes.
  r.window(uint16_t(item + 1), uint16_t(item + 3));
  r.op(Rt::op_D);
  EXPECT_EQ(r.text(), "HLO");
  EXPECT_EQ(r.stack()[0], "HLOLO");
  // > at this level has no record to read.
  d = r.desc();
  r.op(Rt::op_gt);
  EXPECT_EQ(r.error_site(), error_place(Rt::op_gt, 1));
  EXPECT_EQ(r.desc(), d);
  // w on the descriptor item the switch pushed goes back.
  r.op(Rt::op_w);
  EXPECT_EQ(r.desc(), outer);
  EXPECT_EQ(r.stack(), Items{"HLOLO"});

  // I with a non-empty item in a workspace without room is the WS stop.
  WsRig s;
  setup(s, outer);
  s.push("x");
  EXPECT_EQ(s.op_status(Rt::op_I), 2);
  EXPECT_EQ(s.output(), "\r\nWS ovfl");
}

TEST(WsDescriptor, SizeFormRefusesBadAddressesAndBlocksPastTheSegmentEnd) {
  WsRig r;
  r.text("ABC", 0, 1);
  const Desc before = r.desc();
  const std::string addr = word_bytes(0xFFF0) + word_bytes(0x3000);
  r.push(addr);
  r.count(0x10);  // would end at 10000h
  r.op(Rt::op_w);
  EXPECT_EQ(r.error_site(), error_place(Rt::op_w, 2));
  EXPECT_EQ(r.desc(), before);
  EXPECT_EQ(r.stack(), Items{addr});  // the size is lifted, the address item stays

  WsRig s;
  s.push("BAD");
  s.count(1);
  const Desc sb = s.desc();
  s.op(Rt::op_w);
  EXPECT_EQ(s.error_site(), error_place(Rt::address_segment, 0));
  EXPECT_EQ(s.desc(), sb);
  EXPECT_EQ(s.stack(), Items{"BAD"});

  // A 4-byte address item names any segment; a block ending at FFFFh is allowed.
  WsRig t;
  t.push(addr);
  t.count(0xF);
  t.op(Rt::op_w);
  EXPECT_EQ(t.desc(), (Desc{0xFFF0, 0xFFF0, 0xFFFF, 0xFFFF, 0xFFFF, 0x3000}));
  EXPECT_EQ(t.error_site(), 0);
}

// Every item of 1 or 3 to 12 bytes (2 bytes is the size form) replaces exactly the leading
// descriptor bytes it covers, without any test of the values.
TEST(WsDescriptor, PartialItemsReplaceOnlyTheirLeadingBytes) {
  for (uint16_t len = 1; len <= 12; ++len) {
    if (len == 2) continue;
    WsRig r;
    r.text("ABCDEF", 2, 4, 1);
    const Desc before = r.desc();
    std::string old;
    for (uint16_t w : {before.text_begin, before.win_begin, before.win_end, before.text_end,
                       before.ws_limit, before.ws_seg})
      old += word_bytes(w);
    std::string item;
    for (uint16_t i = 0; i < len; ++i) item.push_back(char(0xA0 + i));
    r.push("keep");
    r.push(item);
    r.op(Rt::op_w);
    r.push("");
    r.op(Rt::op_w);  // the descriptor as it now stands
    EXPECT_EQ(r.top(), item + old.substr(len)) << len;
    EXPECT_EQ(r.stack().size(), 2u) << len;
    EXPECT_EQ(r.error_site(), 0) << len;
  }
}

// An out-of-order descriptor: every operator ends with an error and changes nothing, not even
// its operands.
TEST(WsDescriptor, OperatorsRefuseADescriptorOutOfOrder) {
  const Rt ops[] = {Rt::op_A,   Rt::op_B,    Rt::op_a,   Rt::op_b, Rt::op_J,  Rt::op_j,  Rt::op_z,
                    Rt::op_Z,   Rt::op_q,    Rt::op_qL,  Rt::op_Y, Rt::op_lt, Rt::op_gt, Rt::op_JZ,
                    Rt::op_Zlt, Rt::op_gtlt, Rt::op_E,   Rt::op_F, Rt::op_U,  Rt::op_V,  Rt::op_M,
                    Rt::op_f,   Rt::op_e,    Rt::op_I,   Rt::op_D, Rt::op_Q,  Rt::op_Ez, Rt::op_ED,
                    Rt::op_FD,  Rt::op_Iz,   Rt::op_Ilt, Rt::op_QD};
  for (Rt op : ops) {
    WsRig r;
    r.text("ABCDEF", 0, 0);
    Desc d = r.desc();
    d.win_begin = 5;
    d.win_end = 2;
    r.set(d);
    r.push("AB");
    r.push(word_bytes(1));
    EXPECT_FALSE(r.op(op)) << routine_name(op);
    EXPECT_EQ(r.desc(), d) << routine_name(op);
    EXPECT_EQ(r.stack(), (Items{"AB", word_bytes(1)})) << routine_name(op);
    EXPECT_EQ(r.error_site(), error_place(op, ws::kOrderCheck)) << routine_name(op);
  }
  // text_end beyond ws_limit is out of order too.
  WsRig r;
  r.text("ABCDEF", 0, 6);
  Desc d = r.desc();
  d.ws_limit = 3;
  r.set(d);
  r.push("x");
  EXPECT_FALSE(r.op(Rt::op_I));
  EXPECT_EQ(r.desc(), d);
}

// ---------------------------------------------------------------- matching and searching

TEST(WsSearch, EMatchesOnlyWithinTheText) {
  WsRig r;
  r.text("ABCDEF", 2, 5);
  r.push("");
  EXPECT_TRUE(r.op(Rt::op_E));
  EXPECT_EQ(r.desc().win_end, 2);
  r.push("CD");
  EXPECT_TRUE(r.op(Rt::op_E));
  EXPECT_EQ(r.window(), "CD");
  r.push("CE");
  EXPECT_FALSE(r.op(Rt::op_E));
  EXPECT_EQ(r.window(), "CD");
  // The bytes beyond text_end agree, but they are not text.
  Desc d = r.desc();
  d.text_end = 4;
  r.set(d);
  r.push("CDE");
  EXPECT_FALSE(r.op(Rt::op_E));
  EXPECT_EQ(r.desc(), d);
  EXPECT_EQ(r.stack(), Items{});
}

TEST(WsSearch, FFindsTheLeftmostOccurrenceFromTheWindowStart) {
  WsRig r;
  r.text("ABCABD", 0, 0);
  r.push("ABD");
  EXPECT_TRUE(r.op(Rt::op_F));
  EXPECT_EQ(r.desc().win_begin, 3);
  EXPECT_EQ(r.desc().win_end, 6);
  r.window(0, 0);
  r.push("ABC");
  EXPECT_TRUE(r.op(Rt::op_F));
  EXPECT_EQ(r.desc().win_begin, 0);
  EXPECT_EQ(r.desc().win_end, 3);
  r.push("ABC");  // found again where the window stands
  EXPECT_TRUE(r.op(Rt::op_F));
  EXPECT_EQ(r.desc().win_begin, 0);
  r.window(3, 6);
  r.op(Rt::op_z);
  r.push("D");
  EXPECT_FALSE(r.op(Rt::op_F));  // the search starts at 6 = text_end
  EXPECT_EQ(r.desc().win_begin, 6);
  r.push("");
  r.window(2, 5);
  EXPECT_TRUE(r.op(Rt::op_F));
  EXPECT_EQ(r.desc().win_begin, 2);
  EXPECT_EQ(r.desc().win_end, 2);
  EXPECT_EQ(r.stack(), Items{});
}

TEST(WsSearch, NoSearchMatchesPastTextEnd) {
  // The memory holds XXABCXABC, but the text ends after XXABCXAB.
  for (Rt op : {Rt::op_F, Rt::op_U, Rt::op_V, Rt::op_FD}) {
    WsRig r;
    r.text("XXABCXABC", 3, 5);
    Desc d = r.desc();
    d.text_end = 8;
    r.set(d);
    r.push("ABC");
    EXPECT_FALSE(r.op(op)) << routine_name(op);
    EXPECT_EQ(r.desc(), d) << routine_name(op);
    EXPECT_EQ(r.stack(), Items{}) << routine_name(op);
    // One byte shorter, the pattern ends exactly at text_end.
    r.push("AB");
    EXPECT_TRUE(r.op(op)) << routine_name(op);
  }
}

TEST(WsSearch, UpToAndThroughTheNextOccurrence) {
  WsRig r;
  r.text("KEY=VALUE;", 0, 0);
  r.push("=");
  EXPECT_TRUE(r.op(Rt::op_U));
  EXPECT_EQ(r.window(), "KEY");
  const Desc key = r.desc();
  r.push(";");
  EXPECT_TRUE(r.op(Rt::op_V));
  EXPECT_EQ(r.window(), "KEY=VALUE;");
  r.set(key);
  r.push(";");
  EXPECT_TRUE(r.op(Rt::op_U));
  EXPECT_EQ(r.window(), "=VALUE");
  // Empty patterns: U leaves an empty window at the old end, V leaves the window alone.
  r.set(key);
  r.push("");
  EXPECT_TRUE(r.op(Rt::op_U));
  EXPECT_EQ(r.desc().win_begin, 3);
  EXPECT_EQ(r.desc().win_end, 3);
  r.set(key);
  r.push("");
  EXPECT_TRUE(r.op(Rt::op_V));
  EXPECT_EQ(r.desc(), key);
  r.push("#");
  EXPECT_FALSE(r.op(Rt::op_U));
  EXPECT_EQ(r.desc(), key);
  r.push("#");
  EXPECT_FALSE(r.op(Rt::op_V));
  EXPECT_EQ(r.desc(), key);
  EXPECT_EQ(r.stack(), Items{});
}

TEST(WsSearch, MMatchesARangeAtTheWindowStart) {
  struct Case {
    const char *text, *lo, *hi;
    bool ok;
    const char* window;
  } cases[] = {
      {"mouse", "a", "z", true, "m"},
      {"{x", "a", "z", false, ""},
      {"12", "10", "25", true, "12"},
      {"2x", "10", "25", true, "2"},
      {"30", "10", "25", false, ""},
      {"09", "10", "25", false, ""},
      {"1", "10", "25", false, ""},
      {"25", "10", "25", true, "2"},
      {"10", "10", "25", true, "10"},
      {"abc", "", "a", true, ""},
      {"zzz", "b", "", true, "z"},
      {"a", "b", "", false, ""},
      {"ab", "ab", "a", false, ""},            // hi is a proper prefix of t
      {"\xff", "\x80", "\xff", true, "\xff"},  // bytes compare unsigned
  };
  for (const Case& c : cases) {
    WsRig r;
    r.text(c.text, 0, 0);
    r.push(c.lo);
    r.push(c.hi);
    EXPECT_EQ(r.op(Rt::op_M), c.ok) << c.text << " " << c.lo << " " << c.hi;
    EXPECT_EQ(r.window(), c.window) << c.text << " " << c.lo << " " << c.hi;
    EXPECT_EQ(r.desc().win_begin, 0);
    EXPECT_EQ(r.stack(), Items{});
  }
}

// A workspace whose segment crosses the 1 MiB wrap: the text is not contiguous on the host, and
// searches, matches and edits must still see it as one run of bytes.
TEST(WsSearch, TextAcrossTheOneMegabyteWrap) {
  WsRig r;
  Machine& m = *r.m;
  const uint16_t seg = 0xFFF0;  // offset 100h is physical address 0
  const std::string text =
      "..a.ab.abc..."
      "xyz"
      "..abcd";
  const uint16_t o = 0x100 - 13;  // "xyz" starts at the wrap
  m.mem.write_block(seg, o, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  const uint16_t end = uint16_t(o + text.size());
  r.set(Desc{o, o, o, end, uint16_t(end + 16), seg});
  r.push(".xyz..a");
  EXPECT_TRUE(r.op(Rt::op_F));
  EXPECT_EQ(r.desc().win_begin, o + 12);
  EXPECT_EQ(r.window(), ".xyz..a");
  r.push("abcd");
  EXPECT_TRUE(r.op(Rt::op_F));
  EXPECT_EQ(r.desc().win_begin, o + 18);
  r.window(o, o);
  r.push("bcd");
  EXPECT_TRUE(r.op(Rt::op_U));
  EXPECT_EQ(r.window(),
            ".."
            "a.ab.abc..."
            "xyz"
            "..a");
  r.window(uint16_t(o + 12), uint16_t(o + 12));
  r.push(".xy");
  EXPECT_TRUE(r.op(Rt::op_E));
  r.push("abcde");
  EXPECT_FALSE(r.op(Rt::op_F));
  // Edits across the wrap move the tail as one block.
  r.window(uint16_t(o + 12), uint16_t(o + 14));
  r.op(Rt::op_D);
  EXPECT_EQ(r.text(),
            "..a.ab.abc.."
            "yz..abcd");
  r.push("XY");
  r.op(Rt::op_I);
  EXPECT_EQ(r.text(),
            "..a.ab.abc.."
            "XY"
            "yz..abcd");
  EXPECT_EQ(r.error_site(), 0);
}

// ---------------------------------------------------------------- editing

TEST(WsEdit, fOverwritesTheWindowStartWhileItFits) {
  WsRig r;
  r.text("ABCDE", 0, 5);
  r.push("xy");
  EXPECT_TRUE(r.op(Rt::op_f));
  EXPECT_TRUE(r.op(Rt::op_f));
  EXPECT_EQ(r.desc().win_begin, 4);
  EXPECT_EQ(r.stack(), Items{"xy"});
  EXPECT_FALSE(r.op(Rt::op_f));
  EXPECT_EQ(r.stack(), Items{});
  EXPECT_EQ(r.text(), "xyxyE");
  r.push("");
  EXPECT_TRUE(r.op(Rt::op_f));
  EXPECT_EQ(r.stack(), Items{""});
}

TEST(WsEdit, eAddsRoomBytesAsTheyStand) {
  WsRig r;
  r.text("ABCDEFGH", 2, 4);
  Desc d = r.desc();
  d.ws_limit = 14;  // 6 bytes of room
  r.set(d);
  r.count(0);
  EXPECT_TRUE(r.op(Rt::op_e));
  EXPECT_EQ(r.desc().win_begin, 8);
  EXPECT_EQ(r.desc().win_end, 8);
  const Desc before = r.desc();
  r.count(8);
  EXPECT_FALSE(r.op(Rt::op_e));
  EXPECT_EQ(r.stack(), Items{word_bytes(2)});
  r.op(Rt::op_L);
  r.count(0xFFFF);  // past 65,535: the excess wraps
  EXPECT_FALSE(r.op(Rt::op_e));
  EXPECT_EQ(r.stack(), Items{word_bytes(uint16_t(8 + 0xFFFF - 14))});
  r.op(Rt::op_L);
  EXPECT_EQ(r.desc(), before);
  // Bytes deleted from the end of the text come back: the room is never cleared.
  r.window(5, 8);
  r.op(Rt::op_D);
  EXPECT_EQ(r.text(), "ABCDE");
  r.count(3);
  EXPECT_TRUE(r.op(Rt::op_e));
  EXPECT_EQ(r.window(), "FGH");
  r.count(3);
  EXPECT_TRUE(r.op(Rt::op_e));
  EXPECT_EQ(r.window(), std::string(3, '\0'));  // the room at start-up is cleared
}

TEST(WsEdit, InsertFillsTheRoomExactlyAndStopsOneByteBeyond) {
  WsRig r;
  r.text("ABCDEF", 1, 3);
  Desc d = r.desc();
  d.ws_limit = 10;
  r.set(d);
  r.push("");
  r.op(Rt::op_I);
  EXPECT_EQ(r.desc().win_begin, 3);
  EXPECT_EQ(r.desc().win_end, 3);
  EXPECT_EQ(r.stack(), Items{});
  r.push("wxyz");  // exactly the room
  r.op(Rt::op_I);
  EXPECT_EQ(r.text(), "ABCwxyzDEF");
  EXPECT_EQ(r.window(), "wxyz");
  EXPECT_EQ(r.desc().room(), 0);
  EXPECT_EQ(r.stack(), Items{});

  WsRig s;
  s.text("ABCDEF", 1, 3);
  d = s.desc();
  d.ws_limit = 9;
  s.set(d);
  s.push("wxyz");  // one byte more than the room
  EXPECT_EQ(s.op_status(Rt::op_I), 2);
  EXPECT_EQ(s.output(), "\r\nWS ovfl");
  EXPECT_EQ(s.text(), "ABCDEF");
}

TEST(WsEdit, InsertPairs) {
  WsRig r;
  r.text("[]", 1, 1);
  r.push("A");
  r.op(Rt::op_Iz);
  r.push("B");
  r.op(Rt::op_Iz);
  EXPECT_EQ(r.text(), "[AB]");
  EXPECT_EQ(r.desc().win_begin, 3);
  EXPECT_EQ(r.desc().win_end, 3);
  r.push("cd");
  r.op(Rt::op_Ilt);
  EXPECT_EQ(r.text(), "cd");
  r.op(Rt::op_gt);
  EXPECT_EQ(r.text(), "[ABcd]");
  EXPECT_EQ(r.error_site(), 0);
}

TEST(WsEdit, DeleteCutAndCopy) {
  WsRig r;
  r.text("ABXYZCD", 2, 2);
  r.op(Rt::op_D);
  EXPECT_EQ(r.text(), "ABXYZCD");
  r.window(2, 5);
  r.op(Rt::op_Q);
  EXPECT_EQ(r.stack(), Items{"XYZ"});
  EXPECT_EQ(r.text(), "ABXYZCD");
  r.op(Rt::op_QD);
  EXPECT_EQ(r.stack(), (Items{"XYZ", "XYZ"}));
  EXPECT_EQ(r.text(), "ABCD");
  EXPECT_EQ(r.desc().win_begin, 2);
  EXPECT_EQ(r.desc().win_end, 2);
  r.op(Rt::op_Q);
  EXPECT_EQ(r.top(), "");
}

TEST(WsEdit, MatchAndFindThenDelete) {
  WsRig r;
  r.text("a-b-c", 1, 1);
  r.push("x");
  EXPECT_FALSE(r.op(Rt::op_ED));
  EXPECT_EQ(r.text(), "a-b-c");
  EXPECT_EQ(r.stack(), Items{});
  r.push("-");
  EXPECT_TRUE(r.op(Rt::op_ED));
  EXPECT_EQ(r.text(), "ab-c");
  r.push("-");
  EXPECT_TRUE(r.op(Rt::op_FD));
  EXPECT_EQ(r.text(), "abc");
  EXPECT_EQ(r.desc().win_begin, 2);
  EXPECT_EQ(r.desc().win_end, 2);
  r.push("bc");  // Ez steps over a match
  r.window(1, 1);
  EXPECT_TRUE(r.op(Rt::op_Ez));
  EXPECT_EQ(r.desc().win_begin, 3);
  EXPECT_EQ(r.desc().win_end, 3);
}

TEST(WsEdit, DeleteWindowHelperForOtherSubsystems) {
  WsRig r;
  r.text("#REST", 0, 1);
  EXPECT_TRUE(ws::delete_window(*r.m));
  EXPECT_EQ(r.text(), "REST");
  ws::Window w;
  EXPECT_TRUE(ws::window(*r.m, w));
  EXPECT_EQ(w.off, 0);
  EXPECT_EQ(w.length, 0);
  EXPECT_EQ(w.seg, r.seg());
}

// ---------------------------------------------------------------- operands at the bottom item

// When only the bottom item is there, its lift records an error and leaves it in place, and the
// operator goes on with its bytes.
TEST(WsBottom, OperatorsGoOnWithTheBottomItemsBytes) {
  struct Case {
    Rt op;
    uint16_t wb, we;
    bool ok, lifts;  // lifts: the operator lifts its operand here (and so records the error)
    const char *window, *text;
  } cases[] = {
      {Rt::op_E, 2, 2, true, true, "AB", "xxAByyAB"},
      {Rt::op_F, 3, 3, true, true, "AB", "xxAByyAB"},
      {Rt::op_U, 0, 0, true, true, "xx", "xxAByyAB"},
      {Rt::op_V, 0, 3, true, true, "xxAByyAB", "xxAByyAB"},
      {Rt::op_FD, 3, 3, true, true, "", "xxAByy"},
      {Rt::op_I, 1, 2, false, true, "AB", "xxABAByyAB"},  // no predicate: returns normally
      {Rt::op_f, 4, 8, true, false, "AB", "xxABABAB"},    // f keeps its item on success
      {Rt::op_f, 4, 5, false, true, "y", "xxAByyAB"},
      {Rt::op_a, 0, 0, false, true, "", "xxAByyAB"},  // the count is 4241h
      {Rt::op_b, 2, 6, false, true, "AByy", "xxAByyAB"},
      {Rt::op_e, 0, 0, false, true, "", "xxAByyAB"},
  };
  for (const Case& c : cases) {
    WsRig r;
    r.text("xxAByyAB", c.wb, c.we);
    r.m->mem.write_block(r.m->data_seg, pdl::top_begin(*r.m),
                         reinterpret_cast<const uint8_t*>("AB"), 2);
    pdl::set_length(*r.m, 2);
    Desc d = r.desc();
    d.ws_limit = 20;
    r.set(d);
    const char* name = routine_name(c.op);
    const bool pushes_excess = c.op == Rt::op_a || c.op == Rt::op_e;
    EXPECT_EQ(r.op(c.op), c.ok) << name;
    EXPECT_EQ(r.window(), c.window) << name;
    EXPECT_EQ(r.text(), c.text) << name;
    EXPECT_EQ(r.items().front(), "AB") << name;
    EXPECT_EQ(r.stack().size(), pushes_excess ? 1u : 0u) << name;
    EXPECT_EQ(r.error_site(), c.lifts ? error_place(Rt::lift, 0) : 0) << name;
  }
  // w on the empty bottom item saves the descriptor above it.
  WsRig r;
  r.text("abc", 1, 2);
  r.op(Rt::op_w);
  EXPECT_EQ(r.items().front(), "");
  ASSERT_EQ(r.stack().size(), 1u);
  EXPECT_EQ(r.top().size(), 12u);
  EXPECT_EQ(r.error_site(), error_place(Rt::lift, 0));
}

// ---------------------------------------------------------------- TAV programs

// The same in the three programs, whose descriptors lie at different (in tav86f odd) offsets.
TEST(WsTav, ReplaceEveryOccurrence) {
  for (Variant v : {Variant::Tav86, Variant::Tav86f, Variant::Tav87}) {
    WsRig r(v);
    r.text("one cat, two cats", 0, 0);
    auto res = r.tav("((J'cat'FD'dog'Iz:;) JZ<qt>)");
    EXPECT_FALSE(res.stopped);
    EXPECT_EQ(r.output(), "one dog, two dogs");
    EXPECT_EQ(r.error_site(), 0);
  }
}

TEST(WsTav, CutValuesAndKeepKeys) {
  WsRig r;
  r.text("a=1;bb=22;ccc=333;", 0, 0);
  // Every key goes to the PDL; the values are cut out of the text.
  auto res = r.tav("(('='UQzA';'UDA:;) JZqt)");
  EXPECT_FALSE(res.stopped);
  EXPECT_EQ(r.stack(), (Items{"a", "bb", "ccc"}));
  EXPECT_EQ(r.output(), "a=;bb=;ccc=;");
}

TEST(WsTav, LevelsAndSaves) {
  WsRig r;
  r.text("head [inner] tail", 0, 0);
  // Narrow to the bracketed text, replace it, widen, and type the whole text.
  auto res = r.tav("('['Fz']'U< JZD'NEW'I> JZqt)");
  EXPECT_FALSE(res.stopped);
  EXPECT_EQ(r.output(), "head [NEW] tail");
  EXPECT_EQ(r.error_site(), 0);
  WsRig s;
  s.text("abc", 0, 0);
  // Save, narrow, insert, widen, then restore the saved descriptor: the text is as it was, and a
  // further > finds the outermost level.
  res = s.tav("(''w JZ< 'x'I > w >)");
  EXPECT_FALSE(res.stopped);
  EXPECT_EQ(s.stack(), Items{});
  EXPECT_EQ(s.text(), "abc");
  EXPECT_EQ(s.error_site(), error_place(Rt::op_gt, 1));
}

// The size form over a PDL item found with p: no room (e fails with the excess 1), D works
// within the item's bytes, > finds no level, and w on the pushed descriptor goes back.
TEST(WsTav, SizeFormOverAnItemThatpFound) {
  WsRig r;
  r.text("OUTER", 0, 0);
  auto res = r.tav("('HELLO'pw (1e;1=;) A1aD JZqt > w JZqt ?)");
  EXPECT_FALSE(res.stopped);
  EXPECT_EQ(r.output(), "HLLOOUTER");
  EXPECT_EQ(r.stack(), (Items{"HLLOO", word_bytes(error_place(Rt::op_gt, 1))}));
}

TEST(WsTav, InsertOverflowStopsTheProgram) {
  WsRig r;
  r.text("ab", 0, 0);
  Desc d = r.desc();
  d.ws_limit = 5;
  r.set(d);
  auto res = r.tav("('cd'Iz 'e'Iz 'f'Iz 'never'T)");
  EXPECT_TRUE(res.stopped);
  EXPECT_EQ(res.status, 2);
  EXPECT_EQ(r.output(), "\r\nWS ovfl");
  EXPECT_EQ(r.text(), "cdeab");
}

}  // namespace
}  // namespace tav::test
