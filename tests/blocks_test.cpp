// Definition blocks: the laid prologue and epilogue, and how names are bound while blocks run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/rig.h"

namespace tav::test {
namespace {

uint16_t entry(const Rig& r, char c) {
  return uint16_t(r.m->word(r.m->lay.def_table_addr) + 2 * uint8_t(c));
}

// Compiles the first program of `src`, read through the memory reader, and gives its start.
uint16_t compile_source(Rig& r, const std::string& src) {
  const Layout& l = r.m->lay;
  r.m->mem.write_block(Rig::kSourceSeg, 0, reinterpret_cast<const uint8_t*>(src.data()),
                       src.size());
  r.m->set_word(l.rd_seg, Rig::kSourceSeg);
  r.m->set_word(l.rd_ptr, 0);
  r.m->set_word(l.rd_end, uint16_t(src.size()));
  r.m->set_word(l.source_reader, routine_address(Rt::memory_reader));
  return compile_program(*r.m);
}

struct Run {
  const char* src;
  bool outcome;
  Items left;
};

void expect_runs(const std::vector<Run>& runs, const std::vector<std::string>& before = {}) {
  for (const auto& c : runs) {
    Rig r;
    for (const auto& s : before) r.push(s);
    auto res = r.run_tav(c.src);
    EXPECT_FALSE(res.stopped) << c.src;
    EXPECT_EQ(res.outcome, c.outcome) << c.src;
    EXPECT_EQ(r.stack(), c.left) << c.src;
    // Every name the block bound means what it meant before.
    for (char n : std::string("xyz[("))
      EXPECT_EQ(r.m->word(entry(r, n)), routine_address(Rt::exit_program)) << c.src << " " << n;
    EXPECT_EQ(r.m->word(r.m->lay.loop_target), 0) << c.src;
    EXPECT_EQ(r.m->word(r.m->lay.false_chain), 0) << c.src;
  }
}

TEST(Blocks, BindNamesWhileTheMainBodyRuns) {
  expect_runs({
      // One body and no names: the block's outcome is the main body's.
      {"{('a')}", false, {"a"}},
      {"{('a';)}", true, {"a"}},
      // A name bound twice: the second body wins while the main body runs.
      {"{('1')x('2';)x(@x@x)}", false, {"2", "2"}},
      // A body may call a name of its block defined after it.
      {"{(@y)x('b')y(@x)}", false, {"b"}},
      // "[" and "(" after a body are names; the body after "(" starts at the next "(".
      {"{('a')[(@[)}", true, {"a"}},
      {"{('a')((@()}", true, {"a"}},
      // "{}": the "}" is skipped while the block looks for its first body.
      {"{}('a')}", false, {"a"}},
      // Text before each body is skipped, a comment there whole.
      {"{ junk ('a') x [ ( } ] more (@x) }", true, {"a"}},
  });
}

TEST(Blocks, NameOutcomesReachTheCallingClause) {
  // "=" on two equal items is true and consumes them; on unequal ones it lifts the top one.
  expect_runs(
      {
          // @x false (x's body reaches its ")"): the main body's next clause runs.
          {"{(=)x(@x'f';'t')}", false, {"q", "r", "y", "y", "t"}},
          {"{(=;)x(@x'f';'t')}", true, {"q", "r", "y", "y", "f"}},
          // Recursion: x calls itself while "=" holds; the innermost call fails, and so
          // does each one that called it.
          {"{(=@x;)x(@x)}", true, {"q"}},
      },
      {"q", "r", "y", "y", "z", "z"});
}

TEST(Blocks, NestInGroupsAndBodies) {
  expect_runs({
      // A block inside a group is a predicate of its clause: true here, so "z" follows.
      {"('x'{('a')y(@y)}'z')", false, {"x", "a", "z"}},
      // A block whose main body is false makes the clause fail: "z" is skipped.
      {"('x'{('a')y(@y;)}'z')", true, {"x", "a"}},
      // A block as a named body of another block, and the inner names restored inside.
      {"{{('a')y(@y)}z(@z'b')}", false, {"a", "b"}},
      // An inner block rebinding an outer name; the outer meaning comes back after it.
      {"{('o')x({('i')x(@x)}@x)}", true, {"i", "o"}},
      // Blocks as the first and last bodies of a block inside a group: the false outcome
      // passes out through both blocks and skips "c".
      {"({{('a')}x{(@x;)}}'c')", true, {"a"}},
  });
}

TEST(Blocks, PrologueAndEpilogueForThreeNames) {
  // {(a)x(b)y(c)z(d)}: names bound in source order and restored in reverse.
  Rig r;
  const uint16_t p = r.code_begin();
  const Layout& l = r.m->lay;
  ASSERT_EQ(compile_source(r, "{(!)x(#)y(%)z(*)}"), p);
  auto at = [&](uint16_t a) { return r.m->mem.read8(r.m->code_seg, a); };
  auto w = [&](uint16_t a) { return r.m->mem.read16(r.m->code_seg, a); };
  // Bodies of 4 bytes each (call, ret) from p + 9.
  const uint16_t pr = uint16_t(p + 9 + 4 * 4);
  EXPECT_EQ(w(uint16_t(p + 1)), uint16_t(pr - (p + 3)));
  EXPECT_EQ(at(pr), 0x5B);
  uint16_t a = uint16_t(pr + 1);
  const char names[] = {'x', 'y', 'z'};
  for (int i = 0; i < 3; ++i, a = uint16_t(a + 10)) {
    EXPECT_EQ(at(a), 0xFF);
    EXPECT_EQ(at(uint16_t(a + 1)), 0x36);
    EXPECT_EQ(w(uint16_t(a + 2)), entry(r, names[i]));
    EXPECT_EQ(at(uint16_t(a + 4)), 0xC7);
    EXPECT_EQ(at(uint16_t(a + 5)), 0x06);
    EXPECT_EQ(w(uint16_t(a + 6)), entry(r, names[i]));
    EXPECT_EQ(w(uint16_t(a + 8)), uint16_t(p + 9 + 4 * i));
  }
  EXPECT_EQ(at(a), 0x53);
  EXPECT_EQ(at(uint16_t(a + 1)), 0xE8);
  EXPECT_EQ(w(uint16_t(a + 2)), uint16_t(p + 9 + 12 - (a + 4)));
  a = uint16_t(a + 4 + 3 + 5);  // past the false jump and the true adjustment
  EXPECT_EQ(at(a), 0x5B);
  for (int i = 2; i >= 0; --i) {
    a = uint16_t(a + 1);
    EXPECT_EQ(at(a), 0x8F);
    EXPECT_EQ(at(uint16_t(a + 1)), 0x06);
    EXPECT_EQ(w(uint16_t(a + 2)), entry(r, names[i]));
    a = uint16_t(a + 3);
  }
  EXPECT_EQ(w(uint16_t(a + 1)), 0xE3FF);
  EXPECT_EQ(r.m->word(l.code_ptr), uint16_t(a + 3));
}

TEST(Blocks, BlockInsideAGroupJumpsPastItsEpilogue) {
  // (!{(#)}%): the block's false exit joins the clause's chain, its true exit goes on at "%".
  Rig q;
  const uint16_t S = q.code_begin();
  compile_source(q, "(!{(#)}%)");
  auto at = [&](uint16_t a) { return q.m->mem.read8(q.m->code_seg, a); };
  auto w = [&](uint16_t a) { return q.m->mem.read16(q.m->code_seg, a); };
  const uint16_t p = uint16_t(S + 3);
  EXPECT_EQ(at(p), 0xE8);
  EXPECT_EQ(at(uint16_t(p + 3)), 0xE9);  // a jump, not a return, inside a group
  // The false exit is the clause's last: it goes to true_exit with the program's chain.
  EXPECT_EQ(w(uint16_t(p + 4)), uint16_t(routine_address(Rt::true_exit) - (p + 6)));
  // Prologue (pop, push, call, jump, 5 bytes) and epilogue (pop, jmp bx) for one body.
  const uint16_t body = uint16_t(p + 9), pr = uint16_t(body + 4);
  const uint16_t af = uint16_t(pr + 1 + 1 + 3 + 3 + 5 + 1 + 2);
  EXPECT_EQ(w(uint16_t(p + 7)), uint16_t(af - (p + 9)));
  EXPECT_EQ(at(af), 0xE8);  // the call of "%"
  EXPECT_EQ(w(uint16_t(af + 1)), uint16_t(routine_address(Rt::op_narrow) - (af + 3)));
}

TEST(Blocks, DeepBlocksStopOnTheMachineStack) {
  Rig r(Variant::Tav86, {}, Rig::top(0x0F10 + 0x1800));
  auto res = r.run_tav(std::string(20000, '{'));
  EXPECT_TRUE(res.stopped);
  EXPECT_EQ(res.status, 2);
  EXPECT_EQ(r.output(), "\r\nST ovfl");
  // Blocks nested a few hundred deep compile and run.
  Rig d;
  std::string src;
  for (int i = 0; i < 300; ++i) src += "{";
  src += "('a')";
  for (int i = 0; i < 300; ++i) src += "}";
  auto ok = d.run_tav(src);
  EXPECT_FALSE(ok.stopped);
  EXPECT_FALSE(ok.outcome);
  EXPECT_EQ(d.stack(), Items{"a"});
}

}  // namespace
}  // namespace tav::test
