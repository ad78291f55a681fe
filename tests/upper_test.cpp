// The upper stack (m, n, nL, l, Qm) and the saved machine state of h, its save and restore forms.
#include "pdl/upper.h"

#include <gtest/gtest.h>

#include "support/rig.h"

namespace tav::test {
namespace {

std::string word(uint16_t w) { return std::string{char(w & 0xFF), char(w >> 8)}; }
uint16_t word_of(const std::string& s) { return uint16_t(uint8_t(s[0]) | uint8_t(s[1]) << 8); }

TEST(UpperStack, GivesItemsBackLastInFirstOutAndLShowsTheBoundary) {
  Rig r;
  const uint16_t limit0 = pdl::pdl_limit(*r.m);
  auto res = r.run_tav("('one' 'two' m m l n n l)");
  EXPECT_FALSE(res.stopped);
  // Each entry takes its bytes and a length word.
  EXPECT_EQ(r.stack(), (Items{word(uint16_t(limit0 - 10)), "one", "two", word(limit0)}));
  EXPECT_EQ(pdl::pdl_limit(*r.m), limit0);
  EXPECT_EQ(r.error_site(), 0);
}

TEST(UpperStack, EmptyEntriesAndDrop) {
  Rig r;
  const uint16_t limit0 = pdl::pdl_limit(*r.m);
  r.run_tav("('' m n 'x' m nL l)");
  EXPECT_EQ(r.stack(), (Items{"", word(limit0)}));
  EXPECT_EQ(r.error_site(), 0);
  // The sentinel under the first entry is what l then r would read.
  EXPECT_EQ(r.m->word(limit0), 0xFFFF);
}

TEST(UpperStack, EmptyStackAndBottomItemAreErrors) {
  struct Case {
    const char* source;
    Rt where;
    Items after;
  };
  const Case cases[] = {
      {"(n)", Rt::op_n, {""}},  // n has pushed its empty item before it finds nothing
      {"(nL)", Rt::op_nL, {}},
      {"(m)", Rt::lift, {}},
  };
  for (const Case& c : cases) {
    Rig r;
    const uint16_t limit0 = pdl::pdl_limit(*r.m);
    r.run_tav(c.source);
    EXPECT_EQ(r.stack(), c.after) << c.source;
    EXPECT_EQ(r.error_site(), error_place(c.where, 0)) << c.source;
    EXPECT_EQ(pdl::pdl_limit(*r.m), limit0) << c.source;
  }
}

TEST(UpperStack, MeetsThePdlWithThePdStop) {
  // Every round moves a 1-byte item up: the PDL stays, the upper stack grows down to it.
  Rig r(Variant::Tav86, {}, Rig::top(0x3000));
  auto res = r.run_tav("('x' m :)");
  EXPECT_TRUE(res.stopped);
  EXPECT_EQ(res.status, 2);
  EXPECT_EQ(r.output(), "\r\nPD ovfl");
  EXPECT_LE(pdl::pdl_limit(*r.m) - pdl::top_end(*r.m), 6);
}

TEST(UpperStack, QmMovesTheWindowWithoutTouchingTheWorkspace) {
  Rig r;
  Machine& m = *r.m;
  const Layout& l = m.lay;
  const uint16_t limit0 = pdl::pdl_limit(m);
  const std::string text = "hello, world";
  m.mem.write_block(m.ws_seg, 0, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  m.set_word(l.text_end, uint16_t(text.size()));
  m.set_word(l.win_begin, 7);
  m.set_word(l.win_end, 12);
  r.op(Rt::op_Qm);
  EXPECT_EQ(pdl::pdl_limit(m), limit0 - 7);
  EXPECT_EQ(r.stack(), Items{});
  m.set_word(l.win_end, 7);
  r.op(Rt::op_Qm);  // an empty window makes an entry of length 0
  r.op(Rt::op_n);
  r.op(Rt::op_n);
  EXPECT_EQ(r.stack(), (Items{"", "world"}));
  EXPECT_EQ(m.word(l.win_begin), 7);
  EXPECT_EQ(m.word(l.text_end), text.size());
  EXPECT_EQ(pdl::pdl_limit(m), limit0);
}

TEST(UpperStack, QmStopsWhenAnItemOfTheWindowWouldNotFit) {
  Rig r(Variant::Tav86, {}, Rig::top(0x3000));
  Machine& m = *r.m;
  // A filler item leaves 100 bytes of free space; a window of 97 bytes then does not fit.
  r.push(std::string(uint16_t(pdl::pdl_limit(m) - pdl::top_end(m) - 102), 'f'));
  const uint16_t room = uint16_t(pdl::pdl_limit(m) - pdl::top_end(m));
  ASSERT_EQ(room, 100);
  m.set_word(m.lay.win_begin, 0);
  m.set_word(m.lay.win_end, uint16_t(room - 3));
  m.set_word(m.lay.text_end, uint16_t(room - 3));
  EXPECT_EQ(r.op_status(Rt::op_Qm), 2);
  EXPECT_EQ(r.output(), "\r\nPD ovfl");
}

TEST(UpperStack, QmOfADescriptorOutOfOrderIsAnError) {
  Rig r;
  Machine& m = *r.m;
  m.set_word(m.lay.win_end, 5);  // past text_end
  const uint16_t limit = pdl::pdl_limit(m);
  r.op(Rt::op_Qm);
  EXPECT_EQ(r.error_site(), error_place(Rt::op_Qm, 0));
  EXPECT_EQ(pdl::pdl_limit(m), limit);
}

TEST(UpperStack, ExactRoomOfEachOperatorThatPushes) {
  // Free space F = pdl_limit - top_end, made exact by a filler item: each operator fits with
  // one byte more than its stop needs. n and l open a new item of 0 and 2 bytes; the save of
  // h replaces an empty item by a 4-byte one; Qm needs the room of an item of the window's
  // length (2 here) but the PDL stays as it was.
  struct Case {
    Rt op;
    const char* before;  // the item pushed after the filler (nullptr: none)
    bool entry;          // a 1-byte entry on the upper stack first
    unsigned stop_at;    // the largest F that stops
  };
  const Case cases[] = {
      {Rt::op_n, nullptr, true, 3},
      {Rt::op_l, nullptr, false, 5},
      {Rt::op_h, "", false, 5},
      {Rt::op_Qm, nullptr, false, 5},
  };
  for (const Case& c : cases) {
    for (unsigned f : {c.stop_at, c.stop_at + 1}) {
      Rig r(Variant::Tav86, {}, Rig::top(0x3000));
      Machine& m = *r.m;
      m.set_word(m.lay.win_begin, 0);
      m.set_word(m.lay.win_end, 2);
      m.set_word(m.lay.text_end, 2);
      if (c.entry) {
        r.push("e");
        r.op(Rt::op_m);
      }
      // The filler and the item after it take their bytes and a link word each.
      const unsigned after = c.before ? 2 + unsigned(std::string(c.before).size()) : 0;
      const unsigned free0 = pdl::pdl_limit(m) - pdl::top_end(m);
      r.push(std::string(free0 - 2 - after - f, 'x'));
      if (c.before) r.push(c.before);
      ASSERT_EQ(unsigned(pdl::pdl_limit(m) - pdl::top_end(m)), f);
      const uint16_t limit = pdl::pdl_limit(m);
      const int status = r.op_status(c.op);
      if (f == c.stop_at) {
        EXPECT_EQ(status, 2) << routine_name(c.op) << " F=" << f;
        EXPECT_EQ(r.output(), "\r\nPD ovfl") << routine_name(c.op);
      } else {
        EXPECT_EQ(status, -1) << routine_name(c.op) << " F=" << f;
        EXPECT_EQ(r.error_site(), 0) << routine_name(c.op);
        // Each result ends within the free space; n and Qm move pdl_limit by their entry.
        EXPECT_LE(pdl::top_end(m), uint16_t(pdl::pdl_limit(m) - 1)) << routine_name(c.op);
        if (c.op == Rt::op_n) {
          EXPECT_EQ(pdl::pdl_limit(m), limit + 3);
        }
        if (c.op == Rt::op_Qm) {
          EXPECT_EQ(pdl::pdl_limit(m), limit - 4);
        }
      }
    }
  }
}

// ---- h ----

uint16_t state_sp(const std::string& item) { return word_of(item.substr(2)); }

TEST(SavedState, SaveLaysTheSnapshotAndAFullRestoreLoadsIt) {
  Rig r;
  Machine& m = *r.m;
  pc::Cpu& c = m.cpu;
  const uint16_t sp0 = c.sp();
  c.flags = 0xF0D7;
  c.ax() = 0x1111, c.bx() = 0x2222, c.cx() = 0x3333, c.dx() = 0x4444;
  c.bp() = 0x5555, c.si() = 0x6666, c.di() = 0x7777;
  const uint16_t ds = c.ds(), es = c.es();
  r.push("");
  r.op(Rt::op_h);
  ASSERT_EQ(r.stack().size(), 1u);
  const std::string s = r.top();
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(word_of(s), m.stack_seg);
  EXPECT_EQ(state_sp(s), sp0 - 20);
  EXPECT_EQ(c.sp(), sp0 - 20);
  const uint16_t want[10] = {es,     ds,     0x7777, 0x6666, 0x5555,
                             0x4444, 0x3333, 0x2222, 0x1111, 0xF0D7};
  for (unsigned i = 0; i < 10; ++i)
    EXPECT_EQ(m.mem.read16(m.stack_seg, uint16_t(sp0 - 20 + 2 * i)), want[i]) << i;

  c.ax() = c.bx() = c.cx() = c.dx() = c.bp() = c.si() = c.di() = 0;
  c.flags = 0xF002;
  c.sp() = uint16_t(sp0 - 26);  // three levels deeper
  r.op(Rt::op_h);
  EXPECT_EQ(r.stack(), Items{});
  EXPECT_EQ(c.sp(), sp0);
  EXPECT_EQ(c.ax(), 0x1111);
  EXPECT_EQ(c.di(), 0x7777);
  EXPECT_EQ(c.flags, 0xF0D7);
  EXPECT_EQ(r.error_site(), 0);
}

TEST(SavedState, RestoreWithoutRegistersDropsTheSnapshot) {
  Rig r;
  Machine& m = *r.m;
  const uint16_t sp0 = m.cpu.sp();
  r.push("");
  r.op(Rt::op_h);
  m.cpu.ax() = 0xABCD;
  m.cpu.sp() = uint16_t(sp0 - 30);
  r.push("zz");  // its content does not matter
  r.op(Rt::op_h);
  EXPECT_EQ(r.stack(), Items{});
  EXPECT_EQ(m.cpu.sp(), sp0);
  EXPECT_EQ(m.cpu.ax(), 0xABCD);
  EXPECT_EQ(r.error_site(), 0);
}

TEST(SavedState, InvalidStatesEndWithAnErrorAndChangeNothing) {
  // How each case spoils the state item or the stack after a save at sp0 - 20.
  enum Spoil { kLength3, kLength5, kSegment, kSpOutside, kSpBelow, kOverwritten, kTaken };
  struct Case {
    Spoil spoil;
    unsigned check;
  };
  const Case cases[] = {{kLength3, 1}, {kLength5, 1},     {kSegment, 2}, {kSpOutside, 3},
                        {kSpBelow, 4}, {kOverwritten, 5}, {kTaken, 5}};
  for (const Case& cs : cases) {
    Rig r;
    Machine& m = *r.m;
    r.push("");
    r.op(Rt::op_h);
    std::string s = r.top();
    const uint16_t saved = state_sp(s);
    m.cpu.sp() = uint16_t(saved - 8);
    switch (cs.spoil) {
      case kLength3: s.resize(3); break;
      case kLength5: s.push_back('x'); break;
      case kSegment: s[0] = char(s[0] + 1); break;
      case kSpOutside: s[2] = char(0x10), s[3] = 0; break;
      case kSpBelow: m.cpu.sp() = uint16_t(saved + 2); break;  // that level has returned
      case kOverwritten: m.mem.write16(m.stack_seg, uint16_t(saved + 6), 0x1234); break;
      case kTaken:
        // A restore took the snapshot; a copy kept of the state item is stale after that, even
        // where the stack is deep again and the old words still stand.
        r.op(Rt::op_pG);
        r.push("zz");
        r.op(Rt::op_h);
        m.cpu.sp() = uint16_t(saved - 8);
        break;
    }
    r.op(Rt::op_L);
    r.push(s);
    const Items before = r.items();
    const uint16_t sp = m.cpu.sp();
    m.cpu.ax() = 0x5A5A;
    r.op(Rt::op_h);
    EXPECT_EQ(r.error_site(), error_place(Rt::op_h, cs.check)) << cs.spoil;
    EXPECT_EQ(r.items(), before) << cs.spoil;
    EXPECT_EQ(m.cpu.sp(), sp) << cs.spoil;
    EXPECT_EQ(m.cpu.ax(), 0x5A5A) << cs.spoil;
  }
}

TEST(SavedState, NothingToTakeIsAnError) {
  Rig r;
  r.op(Rt::op_h);  // only the bottom item
  EXPECT_EQ(r.error_site(), error_place(Rt::op_h, 0));
  Rig r2;
  const uint16_t sp = r2.m->cpu.sp();
  r2.push("zz");  // a 2-byte item right above the bottom item
  r2.op(Rt::op_h);
  EXPECT_EQ(r2.error_site(), error_place(Rt::op_h, 0));
  EXPECT_EQ(r2.stack(), Items{"zz"});
  EXPECT_EQ(r2.m->cpu.sp(), sp);
}

TEST(SavedState, ARestoreNeverUnwindsPastTheHostCallRunningIt) {
  Rig r;
  Machine& m = *r.m;
  r.push("");
  r.op(Rt::op_h);  // saved outside the host call below
  const uint16_t at = r.pos;
  r.call(Rt::op_h);
  r.ret();
  const uint16_t sp = m.cpu.sp();
  const auto res = r.run(at);
  EXPECT_FALSE(res.stopped);
  EXPECT_EQ(r.error_site(), error_place(Rt::op_h, 3));
  EXPECT_EQ(r.stack().size(), 1u);
  EXPECT_EQ(m.cpu.sp(), sp);
}

TEST(SavedState, SameLevelSaveAndRestoreThenTheStateIsStale) {
  Rig r;
  auto res = r.run_tav("(''h pG h h ?)");
  EXPECT_FALSE(res.stopped);
  auto st = r.stack();
  ASSERT_EQ(st.size(), 2u);
  EXPECT_EQ(st[0].size(), 4u);
  EXPECT_EQ(st[1], word(error_place(Rt::op_h, 4)));
}

TEST(SavedState, NonLocalExitOutOfNestedCalls) {
  // The main body saves and keeps the state on the upper stack, then calls b, which calls c,
  // which runs a block whose main body calls d; d restores. Everything after the calls is
  // abandoned, the inner block's epilogue with it, while the PDL keeps what the levels pushed.
  Rig r;
  Machine& m = *r.m;
  const uint16_t def = m.lay.def_table;
  const uint16_t exit_addr = routine_address(Rt::exit_program);
  auto res = r.run_tav(
      "{(@c 'b-after';)b"
      " ('c' {('d' n h 'd-after')d (@d 'inner-after';)} 'c-after';)c"
      " (''h m @b 'main-after';)}");
  EXPECT_FALSE(res.stopped);
  EXPECT_FALSE(res.outcome);  // d's body returned false for the main body
  EXPECT_EQ(r.stack(), (Items{"c", "d", "d-after"}));
  EXPECT_EQ(r.error_site(), 0);
  // The outer block's epilogue ran; the inner one's was skipped, so d keeps its binding.
  EXPECT_EQ(m.word(uint16_t(def + 2 * 'b')), exit_addr);
  EXPECT_EQ(m.word(uint16_t(def + 2 * 'c')), exit_addr);
  EXPECT_NE(m.word(uint16_t(def + 2 * 'd')), exit_addr);
  const auto* saves = pdl::live_saves(m);
  EXPECT_TRUE(saves == nullptr || saves->empty());
}

TEST(SavedState, NonLocalExitLeavesTheWorkspaceAsTheInnerLevelsMadeIt) {
  // The restore takes back only the machine stack: text inserted and a level narrowed by the
  // abandoned calls stay, and the program widens back afterwards.
  Rig r;
  Machine& m = *r.m;
  const uint16_t limit = m.word(m.lay.ws_limit);
  auto res = r.run_tav(
      "{(@c 'b-after';)b"
      " ('XY'Iz J< 'Q'I n h 'c-after';)c"
      " (''h m @b 'main-after';)}");
  EXPECT_FALSE(res.stopped);
  EXPECT_EQ(r.stack(), (Items{"c-after"}));
  EXPECT_EQ(m.word(m.lay.text_begin), 0);
  EXPECT_EQ(m.word(m.lay.text_end), 3);
  EXPECT_EQ(m.word(m.lay.win_begin), 2);
  EXPECT_EQ(m.word(m.lay.win_end), 3);
  EXPECT_LT(m.word(m.lay.ws_limit), limit);  // the narrowed level is still open
  r.run_tav("(>JZqt)");
  EXPECT_EQ(r.output(), "XYQ");
  EXPECT_EQ(m.word(m.lay.ws_limit), limit);
}

TEST(SavedState, RestoreGivesTheRestoringBodysOutcomeToTheSavingLevel) {
  Rig r;
  auto res = r.run_tav("{(n 0 h ;)e (@e 'no')f ({(''h m @f 'no';)} 'true'; 'false')}");
  EXPECT_FALSE(res.stopped);
  EXPECT_EQ(r.stack(), Items{"true"});
}

}  // namespace
}  // namespace tav::test
