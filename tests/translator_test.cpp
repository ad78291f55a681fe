// The translator drops its code when the bytes it was made from change: code rewritten after
// it ran behaves as rewritten, whichever way the bytes were written.
#include "machine/translator.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/rig.h"

namespace tav::test {
namespace {

class Rewrite : public testing::Test {
 protected:
  void SetUp() override {
    if (!Translator::allowed_by_environment()) GTEST_SKIP() << "TAV_JIT=0: no translator";
    t = r.m->translator();
    ASSERT_NE(t, nullptr);
    t->set_hot_threshold(1);
    cs = r.m->code_seg;
    // sub: a laid subroutine that pushes 5.
    sub = r.pos;
    r.call(Rt::int_lit);
    r.word(5);
    r.ret();
    // main: calls sub, pushes 9.
    main = r.pos;
    r.call(sub);
    r.call(Rt::int_lit);
    r.word(9);
    r.ret();
    ASSERT_FALSE(r.run(main).stopped);
    ASSERT_EQ(r.stack(), (Items{w(5), w(9)}));
    ASSERT_GT(t->regions(), 0u);
    clear();
  }
  void clear() {
    while (r.stack().size() > 0) pdl::lift(*r.m);
  }
  // Runs main again: sub, rewritten to a bare return, pushes nothing now.
  void expect_rewritten(uint64_t flushes_before) {
    EXPECT_GT(t->flushes(), flushes_before);
    ASSERT_FALSE(r.run(main).stopped);
    EXPECT_EQ(r.stack(), (Items{w(9)}));
  }
  // Lays 8086 code that stores C3h (RETN) at sub's first byte with STOSB, then returns.
  uint16_t lay_stosb_writer() {
    const uint16_t at = r.pos;
    for (uint8_t b : {0x06, 0x0E, 0x07, 0xBF}) r.byte(b);  // push es; push cs; pop es; mov di,
    r.word(sub);
    for (uint8_t b : {0xB0, 0xC3, 0xAA, 0x07, 0xC3}) r.byte(b);  // mov al, C3h; stosb; pop es; ret
    return at;
  }

  Rig r;
  Translator* t = nullptr;
  uint16_t cs = 0, sub = 0, main = 0;
};

TEST_F(Rewrite, ByAMemoryOperator) {
  const uint64_t f = t->flushes();
  r.push("\xC3");
  r.push(w(sub) + w(cs));
  r.op(Rt::op_S);
  expect_rewritten(f);
}

TEST_F(Rewrite, ByTheHostsBlockWritesAsDosReadsUse) {
  const uint64_t f = t->flushes();
  const uint8_t ret = 0xC3;
  r.m->mem.write_block(cs, sub, &ret, 1);
  expect_rewritten(f);
}

TEST_F(Rewrite, ByAStoreOfInterpretedMachineCode) {
  r.pos = uint16_t(main + 0x40);
  const uint16_t writer = r.pos;
  for (uint8_t b : {0x2E, 0xC6, 0x06}) r.byte(b);  // mov byte [cs:sub], C3h
  r.word(sub);
  r.byte(0xC3);
  r.ret();
  const uint16_t go = r.pos;
  r.call(writer);
  r.ret();
  const uint64_t f = t->flushes();
  ASSERT_FALSE(r.run(go).stopped);
  expect_rewritten(f);
}

TEST_F(Rewrite, ByAStringInstruction) {
  r.pos = uint16_t(main + 0x40);
  const uint16_t writer = lay_stosb_writer();
  const uint16_t go = r.pos;
  r.call(writer);
  r.ret();
  const uint64_t f = t->flushes();
  ASSERT_FALSE(r.run(go).stopped);
  expect_rewritten(f);
}

TEST_F(Rewrite, ByAMachineStackPush) {
  // With the stack in the code segment right above sub, the call of main's run pushes its
  // return word over sub's first two bytes; both machines then run the same bytes.
  Rig plain(Variant::Tav86, {}, [] {
    MachineOptions o;
    o.translate = false;
    return o;
  }());
  for (uint16_t a = r.code_begin(); a < main + 16; ++a)
    plain.m->mem.write8(cs, a, r.m->mem.read8(cs, a));
  ASSERT_FALSE(plain.run(main).stopped);
  pdl::lift(*plain.m);
  pdl::lift(*plain.m);
  const uint64_t f = t->flushes();
  for (Rig* x : {&r, &plain}) {
    x->m->cpu.ss() = cs;
    x->m->cpu.sp() = uint16_t(sub + 2);
    x->run(main);
  }
  EXPECT_GT(t->flushes(), f);
  EXPECT_EQ(r.stack(), plain.stack());
  EXPECT_EQ(r.m->executed(), plain.m->executed());
  EXPECT_EQ(std::memcmp(r.m->mem.data(), plain.m->mem.data(), pc::Memory::kSize), 0);
}

TEST_F(Rewrite, TheRunningCodeRewritesItsOwnNextInstruction) {
  // Through a routine called from translated code (S), and through 8086 code it calls: the
  // call right after the write is the new instruction already in this run.
  r.pos = uint16_t(main + 0x40);
  const uint16_t by_s = r.pos;
  r.call(Rt::str_lit);
  r.word(1);
  r.byte(0xC3);
  r.call(Rt::str_lit);
  r.word(4);
  const uint16_t patch_field = r.pos;
  r.word(0);
  r.word(cs);
  r.call(Rt::op_S);
  const uint16_t next = r.pos;
  r.call(Rt::int_lit);
  r.word(2);
  r.ret();
  r.m->mem.write16(cs, patch_field, next);
  const uint64_t f = t->flushes();
  ASSERT_FALSE(r.run(by_s).stopped);
  EXPECT_EQ(r.stack(), Items{});
  EXPECT_GT(t->flushes(), f);

  // The same through STOSB in a subroutine that the region calls right before it calls sub
  // (translated again by running main first).
  ASSERT_FALSE(r.run(main).stopped);
  clear();
  const uint16_t writer = lay_stosb_writer();
  const uint16_t go = r.pos;
  r.call(Rt::int_lit);
  r.word(1);
  r.call(writer);
  r.call(sub);
  r.ret();
  ASSERT_FALSE(r.run(go).stopped);
  EXPECT_EQ(r.stack(), (Items{w(1)}));
}

TEST_F(Rewrite, ByTheCompilerLayingTheNextLineAtTheSameAddress) {
  ASSERT_FALSE(r.run_tav("(5 6)").stopped);
  EXPECT_EQ(r.stack(), (Items{w(5), w(6)}));
  const uint64_t f = t->flushes();
  ASSERT_FALSE(r.run_tav("(L)").stopped);
  EXPECT_GT(t->flushes(), f);
  EXPECT_EQ(r.stack(), (Items{w(5)}));
}

TEST_F(Rewrite, ByARunTimeCompileOverCodeThatRan) {
  // Two programs of one length, each compiling a program of its own right after itself with C
  // and calling it: the second compile lays its code over the first one's, which ran.
  Rig plain(Variant::Tav86, {}, [] {
    MachineOptions o;
    o.translate = false;
    return o;
  }());
  plain.m->set_word(plain.m->lay.code_ptr, r.m->word(r.m->lay.code_ptr));
  for (const char* prog : {"('(5 6)'p''C @@)", "('(L 7)'p''C @@)"}) {
    const uint64_t f = t->flushes();
    ASSERT_FALSE(r.run_tav(prog).stopped);
    ASSERT_FALSE(plain.run_tav(prog).stopped);
    EXPECT_GT(t->flushes(), f);
    EXPECT_EQ(r.stack(), plain.stack());
  }
  EXPECT_EQ(r.stack().back(), w(7));
}

TEST(Translator, LeavesTheDataAreaToTheInterpreter) {
  // A small memory split puts the data segment inside the code segment's window, right after
  // the code area. Code that runs on into it sees the data area as it is now, also after host
  // writes into the data area, which no translation watches.
  if (!Translator::allowed_by_environment()) GTEST_SKIP() << "TAV_JIT=0: no translator";
  Rig r(Variant::Tav86, {}, Rig::top(uint16_t(kCodeSeg + 0x1000)));
  const uint16_t end = uint16_t((r.m->data_seg - r.m->code_seg) * 16);
  ASSERT_EQ(end, 0x8000);
  r.pos = uint16_t(end - 5);
  const uint16_t tail = r.pos;
  r.call(Rt::int_lit);
  r.word(7);
  r.m->set_byte(0, 0xC3);  // data offset 0 is code offset 8000h
  r.pos = r.code_begin();
  const uint16_t main = r.pos;
  r.call(tail);
  r.ret();
  ASSERT_FALSE(r.run(main).stopped);
  EXPECT_EQ(r.stack(), (Items{w(7)}));
  // Now the bytes there call int_lit with 9 and return.
  const uint16_t rel = uint16_t(routine_address(Rt::int_lit) - (end + 3));
  const uint8_t bytes[] = {0xE8, uint8_t(rel), uint8_t(rel >> 8), 9, 0, 0xC3};
  for (uint16_t i = 0; i < sizeof bytes; ++i) r.m->set_byte(i, bytes[i]);
  ASSERT_FALSE(r.run(main).stopped);
  EXPECT_EQ(r.stack(), (Items{w(7), w(7), w(9)}));
}

// Counting loops (`d` and a jump back to it; `d`, then a literal, `pG`, `+` and `L` in the
// loop; the same with the first three in a laid subroutine that the loop calls) with top_begin at a
// plain item, at each of the PDL's own variables and just above them: the translated runs keep the
// PDL variables (and the counter) in host registers only when no item word they touch is a
// variable, and end as the interpreter does, under limits too.
TEST(Translator, CountingLoopsEndAsInterpretedWhereverTheItemsAre) {
  if (!Translator::allowed_by_environment()) GTEST_SKIP() << "TAV_JIT=0: no translator";
  struct Ending {
    Rig::Result res;
    uint64_t executed;
    std::vector<uint8_t> data;
  };
  auto run = [](bool translate, int shape, int where, uint64_t limit) {
    MachineOptions o;
    o.translate = translate;
    o.instruction_limit = limit;
    Rig r(Variant::Tav86, {}, o);
    const Layout& l = r.m->lay;
    const uint16_t sub = r.pos;
    r.call(Rt::int_lit);
    r.word(7);
    r.call(Rt::op_pG);
    r.call(Rt::op_add);
    r.ret();
    const uint16_t loop = r.pos;
    r.call(Rt::op_dec);
    const uint16_t out_jump = r.pos;
    r.jump(0);
    if (shape == 1) {
      r.call(Rt::int_lit);
      r.word(7);
      r.call(Rt::op_pG);
      r.call(Rt::op_add);
      r.call(Rt::op_L);
    } else if (shape == 2) {
      r.call(sub);
      r.call(Rt::op_L);
    }
    r.jump(loop);
    const uint16_t out = r.pos;
    r.ret();
    r.pos = out_jump;
    r.jump(out);
    r.push(w(40));
    const uint16_t at[] = {pdl::top_begin(*r.m),
                           l.top_begin,
                           l.top_end,
                           l.pdl_limit,
                           uint16_t(l.top_begin - 1),
                           uint16_t(l.pdl_limit + 1),
                           uint16_t(l.pdl_limit + 4),
                           uint16_t(l.pdl_limit + 6),
                           uint16_t(l.pdl_limit + 8),
                           uint16_t(l.pdl_limit + 10)};
    if (where > 0) {
      if (where >= 6) r.m->set_word(at[where], 40);
      r.m->set_top_end_var(uint16_t(at[where] + 2));
      r.m->set_top_begin_var(at[where]);
    }
    Ending e;
    e.res = r.run(loop);
    e.executed = r.m->executed();
    for (uint16_t i = 0; i < 0x500; ++i) e.data.push_back(r.m->byte(i));
    return e;
  };
  for (int shape = 0; shape < 3; ++shape)
    for (int where = 0; where < 10; ++where)
      for (uint64_t limit : {0ull, 7ull, 50ull, 1001ull}) {
        const Ending a = run(true, shape, where, limit), b = run(false, shape, where, limit);
        const std::string at =
            std::to_string(shape) + " " + std::to_string(where) + " " + std::to_string(limit);
        EXPECT_EQ(a.res.stopped, b.res.stopped) << at;
        EXPECT_EQ(a.res.status, b.res.status) << at;
        EXPECT_EQ(a.res.outcome, b.res.outcome) << at;
        EXPECT_EQ(a.executed, b.executed) << at;
        EXPECT_EQ(a.data, b.data) << at;
      }
}

}  // namespace
}  // namespace tav::test
