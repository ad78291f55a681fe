// The pushdown list: its operations, its structural operators, and the PD overflow stop.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/rig.h"

namespace tav::test {
namespace {

using Items = std::vector<std::string>;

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

}  // namespace
}  // namespace tav::test
