// The pushdown list: its operations, its structural operators, and the PD overflow stop.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/rig.h"

namespace tav::test {
namespace {

TEST(Pdl, OpenItemAndReserveTopStopAtTheirExactLimits) {
  Rig r;
  Machine& m = *r.m;
  const uint16_t limit = pdl::pdl_limit(m);
  // A new item may end at pdl_limit - 2; one byte more is the PD stop.
  const uint16_t n = uint16_t(limit - 2 - (pdl::top_end(m) + 2));
  uint16_t b = pdl::open_item(m, n);
  pdl::set_length(m, n);
  EXPECT_EQ(pdl::top_end(m), limit - 2);
  // The top item may grow in place to pdl_limit - 1, not further.
  EXPECT_EQ(pdl::reserve_top(m, uint16_t(limit - 1 - b)), limit - 1);
  try {
    pdl::reserve_top(m, uint16_t(limit - b));
    ADD_FAILURE() << "no stop";
  } catch (const pc::Halt& h) {
    EXPECT_EQ(h.status, 2);
  }
  EXPECT_EQ(r.output(), "\r\nPD ovfl");
  Rig r2;
  const uint16_t n2 = uint16_t(pdl::pdl_limit(*r2.m) - 1 - (pdl::top_end(*r2.m) + 2));
  try {
    pdl::open_item(*r2.m, n2);
    ADD_FAILURE() << "no stop";
  } catch (const pc::Halt& h) {
    EXPECT_EQ(h.status, 2);
  }
}

TEST(Pdl, LiftNeverRemovesTheBottomItem) {
  Rig r;
  EXPECT_FALSE(pdl::lift(*r.m));
  EXPECT_NE(r.error_site(), 0);
  EXPECT_EQ(r.items(), Items{""});
  r.push("AB");
  r.op(Rt::op_L);
  EXPECT_EQ(r.items(), Items{""});
}

TEST(Pdl, LLWithOneOrNoItems) {
  Rig r;
  r.push("A");
  r.op(Rt::op_LL);
  EXPECT_EQ(r.items(), Items{""});
  EXPECT_NE(r.error_site(), 0);
  Rig r2;
  r2.op(Rt::op_LL);
  EXPECT_EQ(r2.items(), Items{""});
  EXPECT_NE(r2.error_site(), 0);
}

TEST(Pdl, ExchangeKeepsTheSizeAndTradesLengths) {
  Rig r;
  r.push("X");
  r.push("YZ");
  const uint16_t end = pdl::top_end(*r.m);
  r.op(Rt::op_xchg);
  EXPECT_EQ(r.stack(), (Items{"YZ", "X"}));
  EXPECT_EQ(pdl::top_end(*r.m), end);
  r.op(Rt::op_xchg);
  EXPECT_EQ(r.stack(), (Items{"X", "YZ"}));
  r.push("ab");
  r.op(Rt::op_xchg);  // equal lengths swap in place
  EXPECT_EQ(r.stack(), (Items{"X", "ab", "YZ"}));
  EXPECT_EQ(r.error_site(), 0);
}

TEST(Pdl, ExchangeAtTheBottom) {
  Rig only;
  only.op(Rt::op_xchg);  // only the bottom item
  EXPECT_NE(only.error_site(), 0);
  Rig one;
  one.push("A");
  one.op(Rt::op_xchg);  // one item above an empty bottom item
  EXPECT_NE(one.error_site(), 0);
  EXPECT_EQ(one.items(), (Items{"", "A"}));
  Rig bottom;
  // Make the bottom item non-empty in place, then exchange it with the item above.
  pdl::set_length(*bottom.m, 0);
  bottom.m->set_byte(pdl::top_begin(*bottom.m), 'Q');
  pdl::set_length(*bottom.m, 1);
  bottom.push("RS");
  bottom.op(Rt::op_xchg);
  EXPECT_EQ(bottom.items(), (Items{"RS", "Q"}));
  EXPECT_EQ(bottom.error_site(), 0);
}

TEST(Pdl, ExchangeOfUnequalItemsNeedsScratchRoom) {
  Rig r;
  Machine& m = *r.m;
  r.push("ABC");  // a: 3 bytes
  // Fill so that fewer than la + 3 bytes stay free beyond top_end.
  const uint16_t free = uint16_t(pdl::pdl_limit(m) - pdl::top_end(m));
  const uint16_t n = uint16_t(free - 2 - 5);  // leaves 5 bytes: fewer than 3 + 3 after b
  std::string big(n, 'b');
  r.push(big);
  EXPECT_EQ(r.op_status(Rt::op_xchg), 2);
  EXPECT_EQ(r.output(), "\r\nPD ovfl");
}

TEST(Pdl, DropSecondItem) {
  Rig r;
  r.push("A");
  r.push("BC");
  r.op(Rt::op_xchgL);
  EXPECT_EQ(r.stack(), Items{"BC"});
  r.op(Rt::op_xchgL);  // BC is directly above the bottom item: nothing changes
  EXPECT_EQ(r.stack(), Items{"BC"});
  EXPECT_NE(r.error_site(), 0);
}

TEST(Pdl, ConcatenateAndDuplicate) {
  Rig r;
  r.push("AB");
  r.push("CDE");
  r.op(Rt::op_cat);
  EXPECT_EQ(r.stack(), Items{"ABCDE"});
  r.op(Rt::op_pG);
  EXPECT_EQ(r.stack(), (Items{"ABCDE", "ABCDE"}));
  r.push("");
  r.push("");
  r.op(Rt::op_cat);
  EXPECT_EQ(r.stack(), (Items{"ABCDE", "ABCDE", ""}));
  r.op(Rt::op_pG);
  EXPECT_EQ(r.stack(), (Items{"ABCDE", "ABCDE", "", ""}));
  EXPECT_EQ(r.error_site(), 0);
  Rig b;
  b.op(Rt::op_cat);
  EXPECT_NE(b.error_site(), 0);
  EXPECT_EQ(b.items(), Items{""});
}

TEST(Pdl, EqualityConsumesBothOnlyWhenEqual) {
  struct Case {
    std::string a, b;
    bool equal;
  };
  const Case cases[] = {
      {"AB", "AB", true},
      {"AB", "AC", false},
      {"A", std::string("A\0", 2), false},
      {"", "", true},
  };
  for (const auto& c : cases) {
    Rig r;
    r.push(c.a);
    r.push(c.b);
    EXPECT_EQ(r.op(Rt::op_eq), c.equal) << c.a << "/" << c.b;
    EXPECT_EQ(r.stack(), c.equal ? Items{} : Items{c.a});
    EXPECT_EQ(r.error_site(), 0);
  }
  Rig bottom;
  EXPECT_TRUE(bottom.op(Rt::op_eq));
  EXPECT_NE(bottom.error_site(), 0);
  EXPECT_EQ(bottom.items(), Items{""});
}

TEST(Pdl, ErrorPlaceMovesToThePdlOnce) {
  Rig r;
  EXPECT_FALSE(r.op(Rt::op_err));
  EXPECT_EQ(r.stack(), Items{});
  r.op(Rt::op_L);  // an error at the bottom item
  const uint16_t e = r.error_site();
  EXPECT_TRUE(r.op(Rt::op_err));
  ASSERT_EQ(r.stack().size(), 1u);
  EXPECT_EQ(r.m->word(pdl::top_begin(*r.m)), e);
  EXPECT_EQ(r.error_site(), 0);
  EXPECT_FALSE(r.op(Rt::op_err));
}

TEST(Pdl, ExchangeRoomIsNeededOnlyForUnequalLengths) {
  // Places a below b so that `room` bytes stay free between top_end and pdl_limit.
  auto setup = [](Rig& r, uint16_t la, uint16_t lb, uint16_t room) {
    Machine& m = *r.m;
    const uint16_t te = uint16_t(pdl::pdl_limit(m) - room);
    const uint16_t sb = uint16_t(te - lb), sa = uint16_t(sb - 2 - la);
    m.set_word(uint16_t(sa - 2), m.lay.first_item);
    m.set_word(uint16_t(sb - 2), sa);
    m.mem.fill(m.data_seg, sa, 'a', la);
    m.mem.fill(m.data_seg, sb, 'b', lb);
    pdl::set_top_begin(m, sb);
    pdl::set_top_end(m, te);
  };
  {
    Rig r;  // equal lengths swap in place, even with the top item ending at pdl_limit - 1
    setup(r, 3, 3, 1);
    EXPECT_EQ(r.op_status(Rt::op_xchg), -1);
    EXPECT_EQ(r.stack(), (Items{"bbb", "aaa"}));
  }
  {
    Rig r;  // unequal: la + 3 bytes beyond top_end must stay below pdl_limit
    setup(r, 3, 1, 3 + 3 + 1);
    EXPECT_EQ(r.op_status(Rt::op_xchg), -1);
    EXPECT_EQ(r.stack(), (Items{"b", "aaa"}));
    EXPECT_EQ(pdl::top_end(*r.m), pdl::pdl_limit(*r.m) - 7);
  }
  {
    Rig r;
    setup(r, 3, 1, 3 + 3);
    EXPECT_EQ(r.op_status(Rt::op_xchg), 2);
    EXPECT_EQ(r.output(), "\r\nPD ovfl");
  }
}

TEST(Pdl, TakeWordAndTakeAddressGoOnAtTheBottomItem) {
  Rig r;
  Machine& m = *r.m;
  const uint16_t tb = pdl::top_begin(m);
  m.set_word(tb, 0x1234);
  m.set_word(uint16_t(tb + 2), 0x5678);
  pdl::set_length(m, 4);
  pdl::Address a{};
  EXPECT_TRUE(pdl::take_address(m, a));
  EXPECT_EQ(a.off, 0x1234);
  EXPECT_EQ(a.seg, 0x5678);
  EXPECT_EQ(r.error_site(), error_place(Rt::lift, 0));
  EXPECT_EQ(pdl::take_word(m), 0x1234);
  EXPECT_EQ(r.items(), Items{w(0x1234) + w(0x5678)});
  pdl::set_length(m, 3);  // neither 2 nor 4 bytes: refused, nothing changes
  m.set_word(m.lay.error_site, 0);
  EXPECT_FALSE(pdl::take_address(m, a));
  EXPECT_EQ(r.error_site(), error_place(Rt::address_segment, 0));
  EXPECT_EQ(r.items().size(), 1u);
}

TEST(Pdl, EqualityOfAnEmptyItemWithTheEmptyBottomItem) {
  Rig r;
  r.push("");
  EXPECT_TRUE(r.op(Rt::op_eq));
  EXPECT_EQ(r.items(), Items{""});
  EXPECT_EQ(r.error_site(), error_place(Rt::lift, 0));
}

// The structural operators as a program uses them.
TEST(Pdl, FromTavSource) {
  struct TavCase {
    const char* src;
    Items after;
  } cases[] = {
      {"('X''YZ'&)", {"YZ", "X"}},
      {"('A''B''C'&L)", {"A", "C"}},
      {"('A''B'LL)", {}},
      {"('AB''CD'|)", {"ABCD"}},
      {"('AB'pG)", {"AB", "AB"}},
      {"('AB''AB'='T';'F')", {"T"}},
      {"('AB''AC'='T';'F')", {"AB", "F"}},
      {"('AB''X'='T';'AB'='U';'F')", {"U"}},  // one subject against several candidates
      {"(L&?'T';'F')", {w(error_place(Rt::lift, 0)), "T"}},   // the first failure is kept
      {"(L?,?'T';'F')", {w(error_place(Rt::lift, 0)), "F"}},  // read once only
  };
  for (const auto& c : cases) expect_stack(c.src, c.after);
}

}  // namespace
}  // namespace tav::test
