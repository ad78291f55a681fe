// The lines on standard error that say how a run ended and where in the source, and the
// listing, routine trace and error trace with source places; standard output stays as it was.
#include "machine/diagnostics.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "machine/listing.h"
#include "startup/system.h"
#include "support/rig.h"

namespace tav::test {
namespace {

struct Run {
  pc::ScriptedConsole con;
  std::ostringstream diag, trace;
  std::unique_ptr<Machine> m;
  int status = -1;
};

// Runs `source` in file mode as the file prog.tav, with diagnostics on; `keys` is standard
// input and `channels` the trace channels.
std::unique_ptr<Run> file_run(const std::string& source, unsigned channels = 0) {
  auto r = std::make_unique<Run>();
  MachineOptions o;
  o.args = {"prog.tav"};
  o.source_text = source;
  o.diagnose = true;
  o.diagnostics = &r->diag;
  o.trace = &r->trace;
  o.trace_channels = channels;
  r->m = make_machine(Variant::Tav86, r->con, o);
  r->status = run(*r->m);
  return r;
}

TEST(Diagnostics, EachKindOfEndSaysWhatHappenedAndWhere) {
  struct Case {
    std::string source, out;
    int status;
    std::string line;
  };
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
    EXPECT_EQ(r->con.output(), c.out);
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(r->diag.str(), c.line);
  }
}

TEST(Diagnostics, NamesWithoutDefinitionInBlocksAndAtThePrompt) {
  // Inside a called body: the place is the call in the body, not the call of the body.
  auto r = file_run("{(@a)a('x'TL @w)}");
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

TEST(Diagnostics, CtrlCSaysWhereTheRunWas) {
  pc::ScriptedConsole con;
  std::ostringstream diag;
  MachineOptions o;
  o.args = {"loop.tav"};
  o.source_text = "( 1L :)";
  o.diagnose = true;
  o.diagnostics = &diag;
  auto m = make_machine(Variant::Tav86, con, o);
  m->interrupt_requested = true;  // as the signal handler sets it
  EXPECT_EQ(run(*m), 130);
  EXPECT_EQ(con.output(), "^C\r\n");
  EXPECT_EQ(diag.str().rfind("tav86: loop.tav:1:", 0), 0u) << diag.str();
  EXPECT_NE(diag.str().find(": interrupted by Ctrl-C\n"), std::string::npos) << diag.str();
}

TEST(Diagnostics, WithoutThemNothingIsSaidAndNothingKept) {
  Rig r;
  auto res = r.run_tav("('a'TL @z)");
  EXPECT_EQ(res.status, 0);
  EXPECT_EQ(r.diag.str(), "");
  EXPECT_EQ(r.m->state_if_made<Diagnostics>(), nullptr);
}

TEST(Diagnostics, ListingShowsCodeLiteralsTargetsAndPlaces) {
  auto r = file_run("('hi'TL\n 3@z)", kTraceCompile);
  EXPECT_EQ(r->con.output(), "hi");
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
  EXPECT_EQ(r->con.output(), "0101");
  EXPECT_EQ(r->trace.str(), "tav86: prog.tav:1:6: warning: DOS function 5Ah is not provided\n");
}

TEST(Diagnostics, RoutineTraceAndErrorTrace) {
  auto r = file_run("('ok'TL L)", kTraceRoutines | kTraceErrors);
  EXPECT_EQ(r->con.output(), "ok");
  EXPECT_EQ(r->trace.str(),
            "tav86: prog.tav:1:2: trace `'` string literal top=0\n"
            "tav86: prog.tav:1:6: trace `T` TL top=2 6F 6B\n"
            "tav86: prog.tav:1:9: trace `L` L top=0\n"
            "tav86: prog.tav:1:9: warning: `L` (lift): the PDL holds only its bottom item, which "
            "cannot be lifted; error place 0111\n");
}

}  // namespace
}  // namespace tav::test
