// Definition blocks and name calls at run time, run-time compile with C, X, and the ST stop.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/rig.h"
#include "support/temp_dir.h"

namespace tav::test {
namespace {

std::string word(uint16_t w) { return std::string{char(w & 0xFF), char(w >> 8)}; }
uint16_t word_of(const std::string& s) { return uint16_t(uint8_t(s[0]) | uint8_t(s[1]) << 8); }
uint16_t entry(const Rig& r, char c) {
  return r.m->word(uint16_t(r.m->lay.def_table + 2 * uint8_t(c)));
}

// ---- blocks and names ----

TEST(Names, RecursionComputesItsResultAtDepth) {
  for (unsigned n : {1000u, 20000u}) {
    Rig r;
    auto res = r.run_tav("{(d@f^;0;)f(" + std::to_string(n) + "@f;)}");
    EXPECT_FALSE(res.stopped) << n;
    EXPECT_TRUE(res.outcome) << n;
    EXPECT_EQ(r.stack(), Items{word(uint16_t(n))}) << n;
    EXPECT_EQ(entry(r, 'f'), routine_address(Rt::exit_program));
  }
}

TEST(Names, MutualRecursionWithANameBoundAfterItsCaller) {
  for (unsigned n : {1000u, 1001u}) {
    Rig r;
    r.run_tav("{(d@o;'even';)e(d@e;'odd';)o(" + std::to_string(n) + "@e;)}");
    EXPECT_EQ(r.stack(), Items{n % 2 ? "odd" : "even"}) << n;
  }
}

TEST(Names, RebindingLastsForItsBlockOnly) {
  struct Case {
    const char* source;
    Items after;
  };
  const Case cases[] = {
      // x called before, inside and after an inner block that rebinds it
      {"{('a';)x(@x {('b';)x(@x;)} @x;)}", {"a", "b", "a"}},
      // a name bound twice in one block means its second body
      {"{('a';)x('b';)x(@x;)}", {"b"}},
      // one body and no names
      {"{('m';)}", {"m"}},
  };
  for (const Case& c : cases) {
    Rig r;
    auto res = r.run_tav(c.source);
    EXPECT_FALSE(res.stopped) << c.source;
    EXPECT_EQ(r.stack(), c.after) << c.source;
    EXPECT_EQ(entry(r, 'x'), routine_address(Rt::exit_program)) << c.source;
  }
}

TEST(Names, ABlocksTrueAndFalseOutcomes) {
  struct Case {
    const char* source;
    bool outcome;
    Items after;
  };
  const Case cases[] = {
      {"({(;)}'t';'f')", true, {"t"}},  // inside a group: true goes on after the block
      {"({()}'t';'f')", false, {"f"}},  // false takes the clause's false exit
      {"{(;)}", true, {}},              // an outermost block returns its main body's outcome
      {"{()}", false, {}},
  };
  for (const Case& c : cases) {
    Rig r;
    auto res = r.run_tav(c.source);
    EXPECT_FALSE(res.stopped) << c.source;
    EXPECT_EQ(res.outcome, c.outcome) << c.source;
    EXPECT_EQ(r.stack(), c.after) << c.source;
  }
}

TEST(Names, AnUnboundNameEndsTheProgram) {
  Rig r;
  auto res = r.run_tav("('before' @q 'after')");
  EXPECT_TRUE(res.stopped);
  EXPECT_EQ(res.status, 0);
  EXPECT_EQ(r.stack(), Items{"before"});
  EXPECT_EQ(r.output(), "");
}

TEST(Names, CallsWithNoEntryRecordAnErrorAndAreFalse) {
  struct Case {
    std::string source;
    uint16_t place;
  };
  const Case cases[] = {
      {"(@ ;'f')", error_place(Rt::op_at, 1)},          // names 00h to 20h have entry 0
      {"(@\x90;'f')", error_place(Rt::op_at, 0)},       // no entry for 80h and above
      {"(\"\x90\"@@;'f')", error_place(Rt::op_at, 0)},  // the same through @@
      {"(''@@;'f')", error_place(Rt::op_at, 2)},        // an empty item names nothing
      {"(@@;'f')", error_place(Rt::lift, 0)},           // only the bottom item
      {"(''x@;'f')", error_place(Rt::op_x, 2)},        {"(x@;'f')", error_place(Rt::lift, 0)},
      {"(0pLx@ x!;'f')", error_place(Rt::op_x, 1)},  // x_table moved onto a zero word
  };
  for (const Case& c : cases) {
    Rig r;
    auto res = r.run_tav(c.source);
    EXPECT_FALSE(res.stopped) << c.source;
    EXPECT_EQ(r.error_site(), c.place) << c.source;
    EXPECT_EQ(r.top(), "f") << c.source;
  }
}

// Runs `source` and expects it to end normally with `after` on the PDL and no error recorded.
void expect_clean_run(const std::string& source, const Items& after) {
  Rig r;
  auto res = r.run_tav(source);
  EXPECT_FALSE(res.stopped) << source;
  EXPECT_EQ(r.stack(), after) << source;
  EXPECT_EQ(r.error_site(), 0) << source;
}

TEST(Names, XAndTheItemFormsOfTheCalls) {
  struct Case {
    const char* source;
    Items after;
  };
  const Case cases[] = {
      {"{('k';)k(xk;)}", {"k"}},          // x reaches def_table while x_table is not moved
      {"(x ;'f')", {}},                   // names outside 21h to 7Eh: true, nothing else
      {"{('k';)k('k'x@;'f')}", {"k"}},    // x@ with a 1-byte item is x with that name
      {"{('k';)k('k'@@;'f')}", {"k"}},    // @@ with a 1-byte item is @ with that name
      {"{('k';)k('k'$r@@;'f')}", {"k"}},  // @@ with a 2-byte item calls the code address
  };
  for (const Case& c : cases) expect_clean_run(c.source, c.after);
}

TEST(Names, TheCalledCodeReturnsPastTheNameByte) {
  // A true return skips the false jump laid after the name byte; a false one takes it.
  struct Case {
    std::string source;
    Items after;
  };
  const Case cases[] = {
      {"{(;)k(@k'a';'b')}", {"a"}},
      {"{()k(@k'a';'b')}", {"b"}},
      // @@ and x@ name the entry by the item's first byte whatever its length (but 2)
      {"{('k';)k('kzz'@@;'f')}", {"k"}},   // 3 bytes
      {"{('k';)k('kzzz'@@;'f')}", {"k"}},  // 4 bytes: not an address here
      {"{('k';)k('kzz'x@;'f')}", {"k"}},
      {"{('k';)k('kzzz'x@;'f')}", {"k"}},
      // x with a name outside 21h to 7Eh is true and calls nothing
      {std::string("(x\x7F;'f')"), {}},
      {std::string("(x\x80;'f')"), {}},
      {std::string("(x\xFF;'f')"), {}},
      {std::string("(x\0;'f')", 8), {}},
      {"('\x7F'x@;'f')", {}},
      {"('\x20'x@;'f')", {}},
  };
  for (const Case& c : cases) expect_clean_run(c.source, c.after);
}

TEST(Names, XAtWithAnAddressMovesXTable) {
  Rig r;
  // The table is the item holding the word of def_table entry k; x! then calls k's body.
  auto res = r.run_tav("{('k';)k('k'$r p L x@ x!;'f')}");
  EXPECT_FALSE(res.stopped);
  // k's body lies right after the block's three jumps.
  EXPECT_EQ(r.stack(), (Items{word(uint16_t(r.code_begin() + 9)), "k"}));
  EXPECT_NE(r.m->word(r.m->lay.x_table), r.m->lay.def_table + 2 * 0x21);
}

// ---- C and X ----

TEST(RunTimeCompile, FromMemoryThenCalledSeveralTimes) {
  Rig r;
  auto res = r.run_tav("(\"('hi';)\" p''C &L m npGm@@ npGm@@ n@@;)");
  EXPECT_FALSE(res.stopped);
  EXPECT_EQ(r.stack(), (Items{"('hi';)", "hi", "hi", "hi"}));
  EXPECT_EQ(r.error_site(), 0);
}

TEST(RunTimeCompile, PushesEndAndStartAndLeavesCodePtr) {
  Rig r;
  auto res = r.run_tav("(\"junk ('hi';)\" p''C)");
  EXPECT_FALSE(res.stopped);
  auto st = r.stack();
  ASSERT_EQ(st.size(), 3u);
  const uint16_t end = word_of(st[1]), start = word_of(st[2]);
  EXPECT_GT(start, r.code_begin());
  EXPECT_EQ(end - start, 11);  // call, length word, two letters; the jump of ";"; the return
  EXPECT_EQ(r.m->mem.read8(r.m->code_seg, uint16_t(end - 1)), 0xC3);
}

TEST(RunTimeCompile, TheSecondPieceAfterTheFirst) {
  Rig r;
  // The end of the first compile is the code address of the second; both stay callable.
  auto res = r.run_tav("(\"('a';)\" p''C m m \"('b';)\" p n C &L @@ n@@;)");
  EXPECT_FALSE(res.stopped);
  EXPECT_EQ(r.stack(), (Items{"('a';)", "('b';)", "b", "a"}));
}

TEST(RunTimeCompile, QueryGivesTheCodeAddressAndTheRoom) {
  // An empty code address item means code_ptr; of a 4-byte one only the offset counts.
  for (const char* source : {"(0''C)", "(0 12345 999|C)"}) {
    Rig r;
    auto res = r.run_tav(source);
    EXPECT_FALSE(res.stopped) << source;
    auto st = r.stack();
    ASSERT_EQ(st.size(), 2u) << source;
    ASSERT_EQ(st[0].size(), 4u) << source;
    const uint16_t at = word_of(st[0]);
    if (source[2] == '\'')
      EXPECT_GT(at, r.code_begin()) << source;
    else
      EXPECT_EQ(at, 12345) << source;
    EXPECT_EQ(word_of(st[0].substr(2)), r.m->code_seg) << source;
    EXPECT_EQ(word_of(st[1]), uint16_t(r.m->word(r.m->lay.code_limit) - at)) << source;
  }
}

TEST(RunTimeCompile, BadOperandsEndWithAnError) {
  struct Case {
    const char* source;
    uint16_t place;
    Items after;
  };
  const Case cases[] = {
      {"('src' 'abc' C)", error_place(Rt::op_C, 0), {"src", "abc"}},     // code address item
      {"('abc' '' C)", error_place(Rt::op_C, 1), {"abc"}},               // source item
      {"('abc' 3 '' C)", error_place(Rt::address_segment, 0), {"abc"}},  // range address item
  };
  for (const Case& c : cases) {
    Rig r;
    auto res = r.run_tav(c.source);
    EXPECT_FALSE(res.stopped) << c.source;
    EXPECT_EQ(r.error_site(), c.place) << c.source;
    EXPECT_EQ(r.stack(), c.after) << c.source;
  }
}

TEST(RunTimeCompile, CodePtrIsBackAfterEveryFailure) {
  // A query before and after the failing C (both kept on the upper stack) gives the same code
  // address. An operand that is the bottom item cannot be lifted: C ends there, compiling
  // nothing (it would otherwise wait for keys with no source item given).
  struct Case {
    const char* source;
    uint16_t place;
    Items left;
  };
  const Case cases[] = {
      {"C", error_place(Rt::lift, 0), {}},
      {"''C", error_place(Rt::lift, 0), {}},
      {"'src' 'abc' C", error_place(Rt::op_C, 0), {"src", "abc"}},
      {"'abc' 999 C", error_place(Rt::op_C, 1), {"abc"}},
      {"'abc' 3 999 C", error_place(Rt::address_segment, 0), {"abc"}},
  };
  for (const Case& c : cases) {
    Rig r;
    auto res = r.run_tav(std::string("(0''C L m ") + c.source + " 0''C L n)");
    EXPECT_FALSE(res.stopped) << c.source;
    EXPECT_EQ(r.error_site(), c.place) << c.source;
    auto st = r.stack();
    ASSERT_EQ(st.size(), c.left.size() + 2) << c.source;
    EXPECT_EQ(Items(st.begin(), st.end() - 2), c.left) << c.source;
    EXPECT_EQ(st[st.size() - 2], st.back()) << c.source;
    EXPECT_EQ(st.back().size(), 4u) << c.source;
  }
}

TEST(RunTimeCompile, QueryLeavesTheItemUnderTheLengthItem) {
  Rig r;
  auto res = r.run_tav("('keep' 0 '' C)");
  EXPECT_FALSE(res.stopped);
  auto st = r.stack();
  ASSERT_EQ(st.size(), 3u);
  EXPECT_EQ(st[0], "keep");
  EXPECT_EQ(st[1].size(), 4u);
  EXPECT_EQ(st[2].size(), 2u);
}

TEST(RunTimeCompile, AMemoryRangeWrapsAtTheSegmentEnd) {
  // The text starts 3 bytes below the end of its segment and goes on at offset 0.
  Rig r;
  const std::string text = "('w';)";
  const uint16_t seg = 0x6000;
  r.m->mem.write_block(seg, 0xFFFD, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  auto res = r.run_tav("(65533 24576| 6 '' C &L @@;)");
  EXPECT_FALSE(res.stopped);
  EXPECT_EQ(r.stack(), Items{"w"});
  EXPECT_EQ(r.m->word(r.m->lay.rd_ptr), 3);
  EXPECT_EQ(r.m->word(r.m->lay.rd_seg), seg);
}

TEST(RunTimeCompile, OverflowStops) {
  Rig probe;
  const unsigned limit = probe.m->word(probe.m->lay.code_limit);
  struct Case {
    std::string source;
    const char* message;
  };
  const Case cases[] = {
      // does not fit below code_limit
      {"(\"('hi';)\" p " + std::to_string(limit - 4) + " C)", "\r\nCp ovfl"},
      // a code address below code_begin
      {"(\"('hi';)\" p 16 C)", "\r\nCp ovfl"},
      // the range ends inside the group, or before any group starts
      {"(\"(abc\" p''C)", "\r\nRd ovfl"},
      {"(\"abc\" p''C)", "\r\nRd ovfl"},
  };
  for (const Case& c : cases) {
    Rig r;
    auto res = r.run_tav(c.source);
    EXPECT_TRUE(res.stopped) << c.source;
    EXPECT_EQ(res.status, 2) << c.source;
    EXPECT_EQ(r.output(), c.message) << c.source;
  }
}

TEST(RunTimeCompile, FromTheKeyboardWithoutEcho) {
  Rig r(Variant::Tav86, "junk('kb';)more");
  auto res = r.run_tav("('' '' C &L @@;)");
  EXPECT_FALSE(res.stopped);
  EXPECT_EQ(r.stack(), Items{"kb"});
  EXPECT_EQ(r.output(), "");
}

TEST(RunTimeCompile, FromAFileInTheCurrentDirectory) {
  TempDir dir;
  std::ofstream(dir.path / "PROG.TAV") << "text before ('file';) after";
  MachineOptions o;
  o.drive_dir = dir.path.string();
  Rig r(Variant::Tav86, {}, o);
  auto res = r.run_tav("('PROG       ' '@' '' C &L @@;)");
  EXPECT_FALSE(res.stopped);
  EXPECT_EQ(r.stack(), Items{"file"});
  EXPECT_EQ(r.error_site(), 0);
}

TEST(RunTimeCompile, AFileThatCannotBeOpenedEndsWithStatus1) {
  TempDir dir;
  MachineOptions o;
  o.drive_dir = dir.path.string();
  Rig r(Variant::Tav86, {}, o);
  auto res = r.run_tav("('NOPE       ' '@' '' C 'after')");
  EXPECT_TRUE(res.stopped);
  EXPECT_EQ(res.status, 1);
  EXPECT_NE(r.diag.str().find("NOPE"), std::string::npos) << r.diag.str();
  for (const std::string& item : r.stack()) EXPECT_NE(item, "after");
}

TEST(RunTimeCompile, ALowerCaseDriveLetterFailsToOpen) {
  // 'p' - 40h is drive 48, which DOS does not have, even though the file is there.
  TempDir dir;
  std::ofstream(dir.path / "PROG.TAV") << "('file';)";
  MachineOptions o;
  o.drive_dir = dir.path.string();
  Rig r(Variant::Tav86, {}, o);
  auto res = r.run_tav("('PROG       ' 'p' '' C 'after')");
  EXPECT_TRUE(res.stopped);
  EXPECT_EQ(res.status, 1);
  EXPECT_NE(r.diag.str().find("PROG"), std::string::npos) << r.diag.str();
}

TEST(RunTimeCompile, XLaysOneByteThatRunsAsMachineCode) {
  Rig r;
  // 53 is push bx and 5B pop bx; the "[" is a byte here, not a comment.
  auto res = r.run_tav("(XSX['ok';)");
  EXPECT_FALSE(res.stopped);
  EXPECT_EQ(r.stack(), Items{"ok"});
  const uint16_t p = r.code_begin();
  const pc::Memory& mem = r.m->mem;
  const uint16_t cs = r.m->code_seg;
  EXPECT_EQ(mem.read8(cs, p), 0xE8);
  EXPECT_EQ(uint16_t(p + 3 + mem.read16(cs, uint16_t(p + 1))), routine_address(Rt::op_X));
  EXPECT_EQ(mem.read8(cs, uint16_t(p + 3)), 0x53);
  EXPECT_EQ(mem.read8(cs, uint16_t(p + 4)), 0xE8);
  EXPECT_EQ(mem.read8(cs, uint16_t(p + 7)), 0x5B);
}

// ---- the machine stack's own stop ----

TEST(MachineStack, RunawayRecursionStopsWithST) {
  Rig r;
  auto res = r.run_tav("{(@f)f(@f)}");
  EXPECT_TRUE(res.stopped);
  EXPECT_EQ(res.status, 2);
  EXPECT_EQ(r.output(), "\r\nST ovfl");
  EXPECT_EQ(r.m->stop_reason(), StopReason::Overflow);
}

TEST(MachineStack, AWriterThatTypesWithoutEndStopsWithST) {
  // output_char (data offset 104h) names body w, which types again: every character nests one
  // more call of laid code from the host, each costing a host frame and one stack word.
  Rig r;
  auto res = r.run_tav("{('x'T)w('w'$r 260 S 'x'T)}");
  EXPECT_TRUE(res.stopped);
  EXPECT_EQ(res.status, 2);
  EXPECT_EQ(r.m->stop_reason(), StopReason::Overflow);
}

TEST(MachineStack, HundredThousandNestedGroupsStopWithST) {
  // Compiled by C from the keyboard, so the source is not bounded by one segment.
  Rig r(Variant::Tav86, std::string(100000, '('));
  auto res = r.run_tav("('' '' C)");
  EXPECT_TRUE(res.stopped);
  EXPECT_EQ(res.status, 2);
  EXPECT_EQ(r.output(), "\r\nST ovfl");
}

}  // namespace
}  // namespace tav::test
