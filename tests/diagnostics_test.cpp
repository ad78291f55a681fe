// The lines on standard error that say how a run ended and where in the source, and the
// listing, routine trace and error trace with source places; standard output stays as it was.
#include "machine/diagnostics.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "machine/listing.h"
#include "startup/system.h"
#include "support/random_program.h"
#include "support/rig.h"
#include "support/temp_dir.h"

namespace tav::test {
namespace {

// The machine is built on `con` and on the addresses of the two streams, so `m` is declared after
// them: members are destroyed in reverse order, and the machine goes first. Keep that order when
// adding members.
struct Run {
  pc::ScriptedConsole con;
  std::ostringstream diag, trace;
  std::unique_ptr<Machine> m;
  // Stays -1 until run() returns, a value that none of the expected end statuses (0, 2 or 3) can
  // be mistaken for.
  int status = -1;
};

// Runs `source` in file mode as the file prog.tav, with diagnostics on; `keys` is standard
// input and `channels` the trace channels.
std::unique_ptr<Run> file_run(const std::string& source, unsigned channels = 0,
                              Variant v = Variant::Tav86) {
  // Allocated before the options are filled, because they take the addresses of its streams.
  // Returning the unique_ptr moves only the pointer, so those addresses stay valid in the caller.
  auto r = std::make_unique<Run>();
  MachineOptions o;
  // The program text comes from `source_text`; this argument supplies the name that the expected
  // places start with, as in `prog.tav:1:5`.
  o.args = {"prog.tav"};
  o.source_text = source;
  o.diagnose = true;
  o.diagnostics = &r->diag;
  o.trace = &r->trace;
  o.trace_channels = channels;
  r->m = make_machine(v, r->con, o);
  r->status = run(*r->m);
  return r;
}

// Three ways to end are told apart by status: an overflow gives 2, an instruction or jump that
// cannot be carried out gives 3, and a call of an undefined name gives 0 although it still writes
// a line.
TEST(Diagnostics, EachKindOfEndSaysWhatHappenedAndWhere) {
  struct Case {
    std::string source, out;
    int status;
    std::string line;
  };
  // Places are line:column, both counted from 1. A source that runs out is placed at its last
  // character: `hello` gives 1:5, and the empty source has no place at all. In the fourth case `@`
  // takes the `)` at 2:11 as its name, so the group opened at 2:3 is never closed. In `(17@@)` the
  // decimal 17 is the address 0011h that the message shows, and the place is the first `@`, column
  // 4. Changing a source string means counting its columns again.
  const Case cases[] = {
      {"", "\r\nRd ovfl", 2,
       "tav86: prog.tav: Rd overflow: the source ended before a program began (no \"(\" or \"{\" "
       "was found)\n"},
      {"hello", "\r\nRd ovfl", 2,
       "tav86: prog.tav:1:5: Rd overflow: the source ended before a program began (no \"(\" or "
       "\"{\" was found)\n"},
      {"{(1TL;)a}", "\r\nRd ovfl", 2,
       "tav86: prog.tav:1:9: Rd overflow: the source ended inside the definition block opened "
       "at 1:1\n"},
      {"\n  ('a'TL @)", "\r\nRd ovfl", 2,
       "tav86: prog.tav:2:11: Rd overflow: the source ended inside the group opened at 2:3\n"},
      {"(\"it's\"TL)", "\r\nRd ovfl", 2,
       "tav86: prog.tav:1:10: Rd overflow: the source ended inside the string literal opened at "
       "1:2 (the ' at 1:5 opened a nested quote)\n"},
      {"([ never closed )", "\r\nRd ovfl", 2,
       "tav86: prog.tav:1:17: Rd overflow: the source ended inside the comment opened at 1:2\n"},
      {"('a'TL @z 'b'TL)", "a", 0,
       "tav86: prog.tav:1:8: `z` has no definition; the program ends\n"},
      {"(\n  'xxxxxxxx':)", "\r\nPD ovfl", 2,
       "tav86: prog.tav:2:3: PD overflow: the pushdown list is full\n"},
      {"(X\x8DX\xC0)", "", 3, "tav86: prog.tav:1:2: unimplemented instruction 8Dh at 0F10:1403\n"},
      {"(17@@)", "", 3, "tav86: prog.tav:1:4: jump into system code at 0F10:0011\n"},
      // Ordinary ends say nothing.
      {"('ok'TL)", "ok", 0, ""},
      {"('ok'TL _ 'no'TL)", "ok", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    auto r = file_run(c.source);
    // The console and the diagnostic stream are compared separately, so a sentence that leaked
    // into the program's own output would fail here even if its wording were right.
    EXPECT_EQ(r->con.output(), c.out);
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(r->diag.str(), c.line);
  }
}

TEST(Diagnostics, NamesWithoutDefinitionInBlocksAndAtThePrompt) {
  // Inside a called body: the place is the call in the body, not the call of the body.
  auto r = file_run("{(@a)a('x'TL @w)}");
  // The `x` shows that the body was entered before the undefined call. Column 14 is the `@` of
  // `@w`; the call of `a` itself stands at column 3.
  EXPECT_EQ(r->con.output(), "x");
  EXPECT_EQ(r->diag.str(), "tav86: prog.tav:1:14: `w` has no definition; the program ends\n");
  // `_` inside a body that a name call reached is an ordinary end.
  EXPECT_EQ(file_run("{(@a)a(_)}")->diag.str(), "");

  // Interactive mode counts the lines typed at the prompt.
  pc::ScriptedConsole con(pc::ScriptedConsole::as_pipe("('a'TL)\n('a'\n'b'TL @q)\n"));
  std::ostringstream diag;
  MachineOptions o;
  o.diagnose = true;
  o.diagnostics = &diag;
  auto m = make_machine(Variant::Tav86, con, o);
  EXPECT_EQ(run(*m), 0);
  EXPECT_EQ(diag.str(), "tav86: <prompt>:3:7: `q` has no definition; the program ends\n");
}

TEST(Diagnostics, PlacesAfterRealLiteralsCountTheirCharacters) {
  // The number scanner reads the rest of a real literal itself: each character it reads is a
  // place of the source like any other.
  for (const Variant v : {Variant::Tav86f, Variant::Tav87}) {
    // On the second line the leading space is column 1, `099999` fills 2 to 7, `L` is 9 and `@` is
    // 11. A character missed or counted twice while a number is scanned would shift 2:11.
    auto r = file_run("(1.2345678 L -0.25E3 L\n 099999 L @q)", 0, v);
    // Searching for part of the line leaves out the program name at its start, which differs
    // between variants.
    EXPECT_NE(r->diag.str().find("prog.tav:2:11: `q` has no definition"), std::string::npos)
        << r->diag.str();
  }
}

TEST(Diagnostics, CtrlCSaysWhereTheRunWas) {
  pc::ScriptedConsole con;
  std::ostringstream diag;
  MachineOptions o;
  o.args = {"loop.tav"};
  // A loop that lifts what it pushes, so the pushdown list does not fill up and the interrupt is
  // what ends the run.
  o.source_text = "( 1L :)";
  o.diagnose = true;
  o.diagnostics = &diag;
  auto m = make_machine(Variant::Tav86, con, o);
  m->interrupt_requested = true;  // as the signal handler sets it
  // 130 is the usual shell status for a process ended by SIGINT: 128 plus signal number 2.
  EXPECT_EQ(run(*m), 130);
  EXPECT_EQ(con.output(), "^C\r\n");
  // rfind with position 0 can match only at the start of the text, so this is a prefix test. The
  // column is left open, since it depends on where in the loop the run stops.
  EXPECT_EQ(diag.str().rfind("tav86: loop.tav:1:", 0), 0u) << diag.str();
  EXPECT_NE(diag.str().find(": interrupted by Ctrl-C\n"), std::string::npos) << diag.str();
}

TEST(Diagnostics, WithoutThemNothingIsSaidAndNothingKept) {
  Rig r;
  // An undefined name writes a line when diagnostics are on, so the empty stream below shows the
  // effect of the setting and not of a program with nothing to report.
  auto res = r.run_tav("('a'TL @z)");
  EXPECT_EQ(res.status, 0);
  EXPECT_EQ(r.diag.str(), "");
  // A null result means that the Diagnostics state was never created for this machine, not just
  // that it stayed silent.
  EXPECT_EQ(r.m->state_if_made<Diagnostics>(), nullptr);
}

TEST(Diagnostics, ListingShowsCodeLiteralsTargetsAndPlaces) {
  auto r = file_run("('hi'TL\n 3@z)", kTraceCompile);
  EXPECT_EQ(r->con.output(), "hi");
  // Call targets are relative to the next instruction, modulo 64K: at 1400 the operand EDDDh plus
  // 1403h gives 01E0h. Inline operands follow their call and move the next address on, so 4 bytes
  // at 1403 put the next call at 1407. The jump to true_exit matches no source character and has
  // no place. Any change in the generated code or the routine addresses changes this text.
  EXPECT_EQ(r->trace.str(),
            "program at 1400:\n"
            "1400  E8 DD ED           call 01E0h  ; string literal  <- prog.tav:1:2 `'`\n"
            "1403  (4 bytes of inline operand) \"hi\"\n"
            "1407  E8 06 F3           call 0710h  ; TL  <- prog.tav:1:6 `T`\n"
            "140A  E8 E3 ED           call 01F0h  ; integer literal  <- prog.tav:2:2 `3`\n"
            "140D  (2 bytes of inline operand) 3\n"
            "140F  E8 4E F3           call 0760h  ; @  <- prog.tav:2:3 `@`\n"
            "1412  (1 bytes of inline operand) name z\n"
            "1413  E9 4A EC           jmp 0060h  ; true_exit\n"
            "1416  C3                 retn  <- prog.tav:2:5 `)`\n");
}

TEST(Diagnostics, WarnNamesAServiceThatIsNotProvidedOnce) {
  // DOS function 5Ah, twice: the program sees the failure (AL = 01h) both times, --warn says it
  // once, at the first K that asked.
  auto r = file_run("(0 90K%!TL 0 90K%!TL)", kTraceErrors);
  // 90 is decimal for 5Ah. The program prints AL after each call, so `0101` proves that both calls
  // ran and failed, while the trace holds a single line, placed at the first `K` in column 6.
  EXPECT_EQ(r->con.output(), "0101");
  EXPECT_EQ(r->trace.str(), "tav86: prog.tav:1:6: warning: DOS function 5Ah is not provided\n");
}

TEST(Diagnostics, RoutineTraceAndErrorTrace) {
  // Both channels write to one stream, so the lines show their order too. Each trace line gives
  // the list as it is before the routine runs: one item ahead of `TL`, none ahead of the last `L`,
  // whose warning then follows. The item `ok` reads as 6B6Fh, or 27503, because its first
  // character is the low byte.
  auto r = file_run("('ok'TL L)", kTraceRoutines | kTraceErrors);
  EXPECT_EQ(r->con.output(), "ok");
  EXPECT_EQ(r->trace.str(),
            "tav86: prog.tav:1:2: trace `'` string literal PDL 0 items\n"
            "tav86: prog.tav:1:6: trace `T` TL PDL 1 item: [2] 27503 6B6F 'ok'\n"
            "tav86: prog.tav:1:9: trace `L` L PDL 0 items\n"
            "tav86: prog.tav:1:9: warning: `L` (lift): the PDL holds only its bottom item, which "
            "cannot be lifted; error place 0111\n");
}

TEST(CheckWords, TheTableNamesEachCheckOnceInPlainWords) {
  std::set<std::pair<Rt, unsigned>> seen;
  for (const CheckWords& c : system_handlers().checks()) {
    SCOPED_TRACE(std::string(routine_name(c.routine)) + " check " + std::to_string(c.check));
    // insert() reports false in `second` when the pair is already in the set, which is how a
    // repeated routine and check number is caught.
    EXPECT_TRUE(seen.insert({c.routine, c.check}).second) << "listed twice";
    // Each check has an error place of its own, inside its routine's stride.
    EXPECT_LT(error_place(c.routine, c.check), routine_address(c.routine) + kRoutineStride);
    const std::string words = c.words;
    // ASSERT leaves the test here on an empty string; words[0] and words.back() below need at
    // least one character.
    ASSERT_FALSE(words.empty());
    // The words are set between a colon and `; error place`, so a capital or a closing full stop
    // would read wrongly in the finished line.
    EXPECT_TRUE(words[0] >= 'a' && words[0] <= 'z') << words;
    EXPECT_NE(words.back(), '.') << words;
  }
}

// True when a --warn line names its check by number only: a check without words.
bool unworded(const std::string& line) {
  // Matches wording such as `check 2 failed`. Both parts must occur, in that order, so a worded
  // warning that merely contains one of them does not count.
  const size_t at = line.find("check ");
  return at != std::string::npos && line.find(" failed", at) != std::string::npos;
}

// Runs random and hostile programs with every recorded error traced and fails on a warning
// whose check has no words: the generator reaches checks that no hand-written case names.
void warn_many(Variant v, bool structured, int count, unsigned seed) {
  // Declared outside the loop, so the directory outlives every machine that uses it as its drive,
  // and files left by one program are there for the next.
  TempDir scratch;
  // A fixed seed gives the same sequence on each run, so a failure can be repeated. The memory
  // size below draws from the same generator, and changing that draw changes the programs that
  // follow.
  std::mt19937 rng(seed);
  for (int i = 0; i < count; ++i) {
    const std::string prog = random_program(rng, structured);
    std::ostringstream trace;
    MachineOptions o;
    // Random programs may loop for ever; the limit makes each one end.
    o.instruction_limit = 200000;
    o.trace_channels = kTraceErrors;
    o.trace = &trace;
    o.drive_dir = scratch.path.string();
    o.printer_path = (scratch.path / "tav.prn").string();
    // Every third program gets a smaller top of memory, from 1F10h to 270Fh, to reach the checks
    // that fire when space is short.
    if (i % 3 == 0) o.top_of_memory = uint16_t(0x0F10 + 0x1000 + (rng() % 0x800));
    Rig r(v, "keys\rmore keys\r", o);
    // The result is dropped on purpose: a program may end in any way, and only the warnings it
    // traced are judged.
    r.run_tav(prog);
    std::istringstream lines(trace.str());
    for (std::string line; std::getline(lines, line);)
      if (unworded(line)) ADD_FAILURE() << prog << "\n" << line;
  }
}

TEST(CheckWords, EveryCheckThatRandomProgramsReachHasWords) {
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer slows execution, so the six calls below run 900 programs in all instead of
  // 3600.
  const int n = 150;
#else
  const int n = 600;
#endif
  warn_many(Variant::Tav86, true, n, 11);
  warn_many(Variant::Tav86f, true, n, 12);
  warn_many(Variant::Tav87, true, n, 13);
  warn_many(Variant::Tav86, false, n, 14);
  warn_many(Variant::Tav86f, false, n, 15);
  warn_many(Variant::Tav87, false, n, 16);
}

// "tav86: prog.tav:1:COL: warning: `OP` (ROUTINE): WORDS; error place XXXX" for check `check`
// of routine `r`.
std::string warning(const char* program, unsigned col, char op, Rt r, unsigned check,
                    const std::string& words) {
  // Room for the four hex digits of a 16-bit address and the terminating zero.
  char place[8];
  std::snprintf(place, sizeof place, "%04X", error_place(r, check));
  return std::string(program) + ": prog.tav:1:" + std::to_string(col) + ": warning: `" + op +
         "` (" + routine_name(r) + "): " + words + "; error place " + place + "\n";
}

// The last failure in each program needs no read-back, as nothing after it has to be recorded.
TEST(CheckWords, WarnSaysEachCheckOfEachSubsystemInWords) {
  // Each failure is read back by (?L;) so that the next one is recorded too.
  const std::string cc = std::to_string(routine_address(Rt::cc_pair));
  const std::string no_number = "is not a number: its length is not 0, 1, 2, 4, 5 or 8";
  const std::string descriptor = "the workspace descriptor's offsets are out of order";
  struct Case {
    Variant v;
    std::string source;
    std::vector<std::string> lines;
  };
  const char* t86 = "tav86";
  // Columns are counted by hand, and a two-letter operator is placed at its first letter: in the
  // first case `LL` starts at column 21 and its warning is placed there.
  const Case cases[] = {
      {Variant::Tav86,
       "(& (?L;) 'a'& (?L;) LL)",
       {warning(t86, 2, '&', Rt::op_xchg, 0,
                "the PDL holds only its bottom item: there is nothing to exchange it with"),
        warning(t86, 13, '&', Rt::op_xchg, 1, "the item below is the empty bottom item"),
        warning(t86, 21, 'L', Rt::lift, 0,
                "the PDL holds only its bottom item, which cannot be lifted")}},
      {Variant::Tav86,
       "('a' 1+ (?L;) LL 0 0 / (?L;) LL 'abc'~ (?L;) L 'abc''def'N)",
       {warning(t86, 7, '+', Rt::op_add, 1, "the two items differ in length"),
        warning(t86, 22, '/', Rt::op_div, 3, "division by zero"),
        warning(t86, 38, '~', Rt::op_neg, 0, "the item is neither 1 nor 2 bytes long"),
        warning(t86, 58, 'N', Rt::op_N, 2, "the items are neither 1 nor 2 bytes long")}},
      {Variant::Tav86,
       "(4c 'abc'&s (?L;) 'ab'&P (?L;) 'abc'g)",
       {warning(t86, 11, 's', Rt::op_s, 0, "the buffer is too small for the item"),
        warning(t86, 24, 'P', Rt::op_P, 0, "the buffer is too small for the item and its length"),
        warning(t86, 37, 'g', Rt::address_segment, 0,
                "the address item is neither 2 nor 4 bytes long")}},
      {Variant::Tav86,
       "(h (?L;) n (?L;) L nL (?L;) 'abc'h)",
       {warning(t86, 2, 'h', Rt::op_h, 0,
                "there is no item to take (only the bottom item, or a 2-byte item on it)"),
        warning(t86, 10, 'n', Rt::op_n, 0, "the upper stack is empty"),
        warning(t86, 20, 'n', Rt::op_nL, 0, "the upper stack is empty"),
        warning(t86, 34, 'h', Rt::op_h, 1, "the item is not a 4-byte state item")}},
      {Variant::Tav86,
       "(> (?L;) 'abcdefghijklm'w (?L;) L 65535 10w (?L;) L 65535 65535|w J (?L;) Z>)",
       {warning(t86, 2, '>', Rt::op_gt, 1, "there is no enclosing level (no < to undo)"),
        warning(t86, 25, 'w', Rt::op_w, 1, "the item is longer than the 12-byte descriptor"),
        warning(t86, 43, 'w', Rt::op_w, 2, "the block would run past the end of its segment"),
        warning(t86, 67, 'J', Rt::op_J, 0, descriptor),
        warning(t86, 75, 'Z', Rt::op_Zgt, 0, descriptor)}},
      {Variant::Tav86,
       "((0@@) (?L;) (''@@) (?L;) (200%@@) (?L;) 'abc' 1C (?L;) L 'abc' C (?L;) L (" + cc + "@@))",
       {warning(t86, 4, '@', Rt::op_at, 1,
                "the name's entry, or the code address, is 0: nothing to call"),
        warning(t86, 17, '@', Rt::op_at, 2, "the item holding the name is empty"),
        warning(t86, 32, '@', Rt::op_at, 0,
                "the name has no entry in def_table (code 80h or above)"),
        warning(t86, 49, 'C', Rt::op_C, 1,
                "the source item's length names no source (it is not 0, 1 or 2 bytes long)"),
        warning(t86, 65, 'C', Rt::op_C, 0,
                "the code address item is neither empty nor an address item"),
        warning(t86, unsigned(76 + cc.size()), '@', Rt::cc_pair, 0,
                "a compile class was called as code; it runs only in a compile")}},
      {Variant::Tav86f,
       "(+ (?L;) 'abc' 1+ (?L;) L 1 'abc'+ (?L;) LL 'abc'~ (?L;) L 1. 0./)",
       {warning("tav86f", 2, '+', Rt::real_add, 1,
                "an operand is missing (the bottom item was reached)"),
        warning("tav86f", 17, '+', Rt::real_add, 2, "the item below the top " + no_number),
        warning("tav86f", 34, '+', Rt::real_add, 0, "the top item " + no_number),
        warning("tav86f", 50, '~', Rt::real_neg, 0, "the item " + no_number),
        warning("tav86f", 65, '/', Rt::real_div, 5,
                "division of a real by zero (the result is infinity)")}},
      {Variant::Tav86,
       "('abc' 33K (?L;) L 'abc' 3t)",
       {warning(t86, 10, 'K', Rt::address_segment, 0,
                "the address item is neither 2 nor 4 bytes long"),
        warning(t86, 27, 't', Rt::address_segment, 0,
                "the address item is neither 2 nor 4 bytes long")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    auto r = file_run(c.source, kTraceErrors, c.v);
    EXPECT_EQ(r->status, 0);
    std::string expected;
    for (const std::string& l : c.lines) expected += l;
    // The whole trace is compared, so an extra warning, a missing one or a different order fails,
    // not only wrong wording.
    EXPECT_EQ(r->trace.str(), expected);
    // The warnings are host-side help: what the program sees is the same without them.
    auto quiet = file_run(c.source, 0, c.v);
    EXPECT_EQ(r->con.output(), quiet->con.output());
    EXPECT_EQ(quiet->trace.str(), "");
  }
}

}  // namespace
}  // namespace tav::test
