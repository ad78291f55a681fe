// The translator's code cache and tiers: a write drops only the regions made from the bytes it
// wrote, dropped code memory is reused, a page rewritten again and again is left to the
// interpreter, code is translated once hot, and translation is paid for by the instructions
// run; programs that rewrite their code end alike with and without the translator.
#include <gtest/gtest.h>

#include <random>
#include <string_view>

#include "machine/translator.h"
#include "startup/system.h"
#include "support/random_program.h"
#include "support/rig.h"

namespace tav::test {
namespace {

class Cache : public testing::Test {
 protected:
  void SetUp() override {
    if (!Translator::allowed_by_environment()) GTEST_SKIP() << "TAV_JIT=0: no translator";
    t = r.m->translator();
    ASSERT_NE(t, nullptr);
    t->set_hot_threshold(1);
    cs = r.m->code_seg;
  }
  // A subroutine of `pairs` literals each lifted again, then a return; a byte that no decoder
  // takes after it, so that the region made from it ends there.
  uint16_t lay_sub(uint16_t value, int pairs = 1) {
    const uint16_t at = r.pos;
    for (int i = 0; i < pairs; ++i) {
      r.call(Rt::int_lit);
      r.word(value);
      if (i + 1 < pairs) r.call(Rt::op_L);
    }
    r.ret();
    r.byte(0x00);
    return at;
  }
  void clear() {
    while (r.stack().size() > 0) pdl::lift(*r.m);
  }
  // Runs main and gives the items it left (then lifts them).
  Items run_main() {
    EXPECT_FALSE(r.run(main).stopped);
    Items s = r.stack();
    clear();
    return s;
  }
  void lay_main() {
    main = r.pos;
    r.call(a);
    r.call(b);
    r.ret();
    r.byte(0x00);
  }
  // Rewrites the first byte of b with the value it already has: the bytes stay, the write is
  // still a write into translated code.
  void touch_b() {
    const uint8_t v = r.m->mem.read8(cs, b);
    r.m->mem.write8(cs, b, v);
  }

  Rig r;
  Translator* t = nullptr;
  uint16_t cs = 0, a = 0, b = 0, main = 0;
};

// Straight-line code of `n` literals each lifted again, then a return.
uint16_t lay_straight(Rig& r, int n) {
  const uint16_t at = r.pos;
  for (int i = 0; i < n; ++i) {
    r.call(Rt::int_lit);
    r.word(uint16_t(i));
    r.call(Rt::op_L);
  }
  r.ret();
  return at;
}

TEST_F(Cache, AWriteDropsOnlyTheRegionsOnTheBytesItWrote) {
  a = lay_sub(5);
  b = lay_sub(7);
  lay_main();
  EXPECT_EQ(run_main(), (Items{w(5), w(7)}));
  const uint64_t made = t->regions();
  const size_t live = t->cache().live_regions();
  ASSERT_GE(made, 3u);  // main, a and b

  // Laying code next to translated code (the byte after main, and one between a and b) drops
  // nothing.
  r.m->mem.write8(cs, r.pos, 0x90);
  r.m->mem.write8(cs, uint16_t(b - 1), 0x00);
  EXPECT_EQ(t->dropped(), 0u);
  EXPECT_EQ(t->flushes(), 0u);

  // b's return made its first instruction: only b's region goes, and only it is made again.
  r.m->mem.write8(cs, b, 0xC3);
  EXPECT_EQ(t->dropped(), 1u);
  EXPECT_EQ(t->cache().live_regions(), live - 1);
  EXPECT_EQ(run_main(), (Items{w(5)}));
  EXPECT_EQ(t->regions(), made + 1);
  EXPECT_EQ(t->cache().live_regions(), live);

  // The inline literal word is read as the code runs: changing it drops nothing and is seen.
  r.m->mem.write16(cs, uint16_t(a + 3), 9);
  EXPECT_EQ(t->dropped(), 1u);
  EXPECT_EQ(run_main(), (Items{w(9)}));
}

TEST_F(Cache, DroppedCodeMemoryIsReused) {
  // Regions of tens of KiB each (exchanges have long fast paths): twenty of them made and
  // dropped in turn would need at least two more chunks if dropped memory were not used again.
  a = lay_sub(5);
  b = r.pos;
  r.call(Rt::int_lit);
  r.word(7);
  for (int i = 0; i < 45; ++i) {
    r.call(Rt::int_lit);
    r.word(7);
    r.call(Rt::op_xchg);
    r.call(Rt::op_L);
  }
  r.ret();
  r.byte(0x00);
  lay_main();
  EXPECT_EQ(run_main(), (Items{w(5), w(7)}));
  const uint64_t maps = t->cache().maps();
  const uint64_t made = t->cache().made_bytes();
  for (int i = 0; i < 20; ++i) {
    touch_b();
    ASSERT_EQ(run_main(), (Items{w(5), w(7)}));
  }
  EXPECT_EQ(t->dropped(), 20u);
  EXPECT_GE(t->regions(), 23u);
  EXPECT_GT(t->cache().made_bytes() - made, 2 * CodeCache::kChunkSize);
  EXPECT_LE(t->cache().maps(), maps + 1);
}

TEST_F(Cache, ARegionThatDoesNotFitTheRestOfAChunkIsLaidOnce) {
  // Routines of exchanges, tens of KiB of code each: more than a chunk holds. Each region
  // starts a fresh chunk when the rest of the current one is too short for it, instead of
  // being laid, failing and being laid again.
  std::vector<uint16_t> subs;
  for (int k = 0; k < 10; ++k) {
    subs.push_back(r.pos);
    r.call(Rt::int_lit);
    r.word(uint16_t(k));
    for (int i = 0; i < 40; ++i) {
      r.call(Rt::int_lit);
      r.word(7);
      r.call(Rt::op_xchg);
      r.call(Rt::op_L);
    }
    r.ret();
    r.byte(0x00);
  }
  main = r.pos;
  for (uint16_t s : subs) r.call(s);
  r.ret();
  r.byte(0x00);
  EXPECT_EQ(run_main(), Items(10, w(7)));
  EXPECT_GE(t->regions(), 11u);
  EXPECT_GT(t->cache().made_bytes(), CodeCache::kChunkSize);
  EXPECT_EQ(t->emits(), t->regions());
}

TEST_F(Cache, APageRewrittenAgainAndAgainIsLeftToTheInterpreter) {
  a = lay_sub(5);
  b = lay_sub(7);
  lay_main();
  run_main();
  uint64_t made_at_50 = 0;
  for (int i = 0; i < 100; ++i) {
    touch_b();
    ASSERT_EQ(run_main(), (Items{w(5), w(7)}));
    if (i == 49) made_at_50 = t->regions();
  }
  EXPECT_GE(t->cache().cold_pages(), 1u);
  EXPECT_EQ(t->regions(), made_at_50);  // nothing more made there
  // Still right, interpreted, after more rewrites.
  r.m->mem.write8(cs, b, 0xC3);
  EXPECT_EQ(run_main(), (Items{w(5)}));

  // Once the program has run long enough after that, the page is translated again. The loop
  // lies on other pages: `d`, then on its false exit past the loop, on its true exit back.
  r.pos = uint16_t((r.pos + 0x200) & ~0xFF);
  const uint16_t loop = r.pos;
  r.call(Rt::int_lit);
  r.word(60000);
  const uint16_t step = r.pos;
  r.call(Rt::op_dec);
  r.jump(uint16_t(r.pos + 6));
  r.jump(step);
  r.call(Rt::op_L);
  r.ret();
  while (r.m->executed() < 2 * CodeCache::kColdSpan) ASSERT_FALSE(r.run(loop).stopped);
  const uint64_t before = t->regions();
  EXPECT_EQ(run_main(), (Items{w(5)}));
  EXPECT_GT(t->regions(), before);
}

TEST_F(Cache, CodeEnteredAtManyPlacesPacksItsRegions) {
  // 1,500 literal-and-lift pairs entered at every pair from the last one down: one small
  // region per entry, packed in the chunks rather than a page each.
  const uint16_t start = lay_straight(r, 1500);
  for (int k = 1499; k >= 0; --k) ASSERT_FALSE(r.run(uint16_t(start + 8 * k)).stopped);
  EXPECT_GE(t->regions(), 1500u);
  EXPECT_LE(t->cache().maps(), 2 + t->cache().made_bytes() / CodeCache::kChunkSize);
  EXPECT_LT(t->cache().maps() * CodeCache::kChunkSize, t->regions() * 4096 / 2);

  // A run of `inc bx` (a form translated code would only hand back to the interpreter's step)
  // entered at every offset makes no region at all.
  const uint64_t made = t->regions();
  const uint16_t incs = r.pos;
  for (int i = 0; i < 2000; ++i) r.byte(0x43);
  r.ret();
  for (int k = 1999; k >= 0; --k) {
    r.m->cpu.bx() = 0;
    ASSERT_FALSE(r.run(uint16_t(incs + k)).stopped);
  }
  EXPECT_EQ(t->regions(), made);
}

TEST_F(Cache, ARegionIsTranslatedOnceHotAndAgainOnlyOnceHotAfterARewrite) {
  t->set_hot_threshold(16);
  a = lay_sub(5);
  b = lay_sub(7);
  lay_main();
  for (int i = 0; i < 10; ++i) ASSERT_EQ(run_main(), (Items{w(5), w(7)}));
  EXPECT_EQ(t->regions(), 0u);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(run_main(), (Items{w(5), w(7)}));
  const uint64_t hot = t->regions();
  EXPECT_GE(hot, 2u);
  touch_b();
  EXPECT_EQ(t->dropped(), 1u);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(run_main(), (Items{w(5), w(7)}));
  EXPECT_EQ(t->regions(), hot);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(run_main(), (Items{w(5), w(7)}));
  EXPECT_EQ(t->regions(), hot + 1);
}

TEST_F(Cache, TheCountOfEntriesGoesPastTheHintMapsByte) {
  t->set_hot_threshold(600);
  a = lay_sub(5);
  b = lay_sub(7);
  lay_main();
  for (int i = 0; i < 500; ++i) ASSERT_EQ(run_main(), (Items{w(5), w(7)}));
  EXPECT_EQ(t->regions(), 0u);
  for (int i = 0; i < 200; ++i) ASSERT_EQ(run_main(), (Items{w(5), w(7)}));
  EXPECT_GE(t->regions(), 2u);
}

TEST_F(Cache, TranslationIsPaidForByTheInstructionsRun) {
  // 12,000 instructions run once: beyond the first allowance, what is translated stays within
  // what was executed over the payback ratio.
  const uint16_t at = lay_straight(r, 6000);
  ASSERT_FALSE(r.run(at).stopped);
  EXPECT_GT(t->translated(), 0u);
  EXPECT_LE(t->translated(), Translator::kFreeInsns + r.m->executed() / Translator::kPayback);
  EXPECT_LT(t->translated(), 12000u);
}

TEST_F(Cache, ARegionTooLargeForAChunkIsMadeFromItsFirstPartOnce) {
  // 250 exchanges in a row make more code than a chunk holds: the region is made from its first
  // part, once, instead of being tried again (and failing) at every entry.
  a = r.pos;
  r.call(Rt::int_lit);
  r.word(1);
  r.call(Rt::int_lit);
  r.word(2);
  for (int i = 0; i < 250; ++i) r.call(Rt::op_xchg);
  r.ret();
  for (int i = 0; i < 40; ++i) {
    ASSERT_FALSE(r.run(a).stopped);
    ASSERT_EQ(r.stack(), (Items{w(1), w(2)}));
    clear();
  }
  EXPECT_GT(t->regions(), 0u);
  EXPECT_LT(t->translated(), 5000u);  // each start tried a few times, not at each of the 40 runs
}

TEST_F(Cache, CtrlCIsAnsweredWhileTranslating) {
  // Few instructions run (well under a slice), much translated: only translation work can
  // notice Ctrl-C here.
  const uint16_t at = lay_straight(r, 6000);
  r.m->interrupt_requested = true;
  const Rig::Result res = r.run(at);
  EXPECT_TRUE(res.stopped);
  EXPECT_EQ(res.status, 130);
  EXPECT_LT(r.m->executed(), 12000u);
}

TEST(EntryTables, ReadAsTheirFillUntilWrittenAndKeepEachWrite) {
  int a = 0, b = 0;
  EntryTable t, u;
  ASSERT_TRUE(t.init(&a));
  ASSERT_TRUE(u.init(&b));
  for (size_t i : {size_t(0), size_t(511), size_t(512), size_t(8191), size_t(8192), size_t(0xFFFF)})
    EXPECT_EQ(t[i], &a) << i;
  // Writes land in their own slot only, in either table, also on pages that share the fill.
  t[8192] = &b;
  t[0] = &b;
  u[8192] = &a;
  EXPECT_EQ(t[8192], &b);
  EXPECT_EQ(t[0], &b);
  EXPECT_EQ(t[1], &a);
  EXPECT_EQ(t[8193], &a);
  EXPECT_EQ(t[8192 + 65536 / 8], &a);  // the same place in the next stretch of the fill
  EXPECT_EQ(u[8192], &a);
  EXPECT_EQ(u[0], &b);
}

TEST(EntryTables, OfTwoHalvesReadAsEachHalfsFill) {
  int a = 0, b = 0, c = 0;
  EntryTable t;
  ASSERT_TRUE(t.init(&a, &b));
  for (size_t i : {size_t(0), size_t(8191), size_t(8192), size_t(0xFFFF)}) {
    EXPECT_EQ(t[i], &a) << i;
    EXPECT_EQ(t[0x10000 + i], &b) << i;
  }
  // A write into one half leaves the same slot of the other as it was.
  t[5] = &c;
  t[0x10000 + 8192] = &c;
  EXPECT_EQ(t[5], &c);
  EXPECT_EQ(t[0x10000 + 5], &b);
  EXPECT_EQ(t[8192], &a);
  EXPECT_EQ(t[0x10000 + 8192], &c);
  EXPECT_EQ(t[0x10000 + 8193], &b);
}

// ---- programs that rewrite their code, chained on one machine, both ways ----

struct Ending {
  std::string out;
  bool stopped = false;
  int status = 0;
  uint64_t executed = 0;
  uint64_t memory_hash = 0;
  bool operator==(const Ending&) const = default;
};

Ending run_chain(const std::vector<std::string>& progs, bool translate, unsigned hot,
                 uint64_t limit) {
  MachineOptions o;
  o.translate = translate;
  o.instruction_limit = limit;
  Rig r(Variant::Tav86, "keys\r", o);
  if (translate) {
    EXPECT_NE(r.m->translator(), nullptr);
    r.m->translator()->set_hot_threshold(hot);
  }
  Ending e;
  for (const std::string& p : progs) {
    const Rig::Result res = r.run_tav(p);
    e.stopped = res.stopped;
    e.status = res.status;
    if (res.stopped) break;
  }
  e.out = r.con.output();
  e.executed = r.m->executed();
  e.memory_hash = std::hash<std::string_view>{}(
      std::string_view(reinterpret_cast<const char*>(r.m->mem.data()), pc::Memory::kSize));
  return e;
}

void expect_alike(const std::vector<std::string>& progs, uint64_t limit) {
  const Ending without = run_chain(progs, false, 1, limit);
  for (unsigned hot : {1u, 2u, 7u, 300u}) {
    const Ending with = run_chain(progs, true, hot, limit);
    if (!(with == without)) {
      std::string text;
      for (const auto& p : progs) text += p + "\n";
      ADD_FAILURE() << text << "hot " << hot << " limit " << limit << "\ntranslated: status "
                    << with.status << " executed " << with.executed << " out " << with.out
                    << "\ninterpreted: status " << without.status << " executed "
                    << without.executed << " out " << without.out;
      return;
    }
  }
}

TEST(CacheDiff, ProgramsThatRewriteTheirCodeEndAlike) {
  if (!Translator::allowed_by_environment()) GTEST_SKIP() << "TAV_JIT=0: no translator";
  const std::vector<std::vector<std::string>> chains = {
      // A byte of s rewritten before every call of s, and a run-time compile at every pass.
      {"{(7;)s (700(d 232% 's'$r 3856| S @s L :;) 'done'TL)}"},
      {"(300(d '(5 L;)'p''C @@ LL :;) 'done'TL)"},
      // s's literal rewritten at every pass: each call sees the new value.
      {"{(7;)s (400(d pG 's'$r 3+ 3856| S @s #TL ' 'TL :;) 'e'TL)}"},
      // Lines laid one over the other as at the prompt, hot ones among them.
      {"(1 3+ #TL)", "(300(d 2 L:;) 'a'TL)", "(5 #TL)", "(300(d 9 L:;) 'b'TL)", "(2 2* #TL)",
       "{(1;)f (400(d @f L:;) 'c'TL)}", "{(2;)f (400(d @f L:;) 'd'TL)}"},
  };
  for (const auto& c : chains)
    for (uint64_t limit : {3000000ull, 5000ull, 123457ull}) expect_alike(c, limit);
}

TEST(CacheDiff, ChainedHostileProgramsEndAlike) {
  if (!Translator::allowed_by_environment()) GTEST_SKIP() << "TAV_JIT=0: no translator";
  // Random programs of any characters (run-time compiles, machine code laid by X, stores
  // anywhere), four on one machine, each laid over the one before it.
  std::mt19937 rng(2027);
  for (int i = 0; i < 60; ++i) {
    std::vector<std::string> progs;
    for (int k = 0; k < 4; ++k) progs.push_back(random_program(rng, k % 2 == 0));
    expect_alike(progs, 1 + rng() % 80000);
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace tav::test
