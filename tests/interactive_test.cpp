// Interactive sessions byte for byte: banner, memory report, prompts, DOS line input, programs.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "startup/modes.h"
#include "startup/readers.h"
#include "startup/system.h"
#include "support/rig.h"

namespace tav::test {
namespace {

using namespace std::string_literals;

const std::string kBanner =
    "\r\n       TAV(8086)/OSKAV\r\nQuornel\r\n       February 2, 1986\r\n\n";

// The report with every area 64 KB, for a program whose code begins at code_begin and whose
// first item lies at first_item.
std::string full_report(uint16_t code_begin, uint16_t first_item) {
  return "Code  0F10:FFFFH   CPL " + std::to_string(0xFFFF - code_begin) + "\r\n" +
         "Data  1F10:FFFEH   PDL " + std::to_string(0xFFFE - first_item) + "\r\n" +
         "Extra 2F10:FFFEH   WS  65534\r\n"
         "Stack 3F10:FFFCH   STK 65532\r\n";
}

struct Session {
  int status;
  std::string out;
};

// A whole run of the program, the typed bytes coming as from a pipe.
Session session(const std::string& typed, Variant v = Variant::Tav86, MachineOptions o = {}) {
  pc::ScriptedConsole con(pc::ScriptedConsole::as_pipe(typed));
  std::ostringstream diag;
  o.diagnostics = &diag;
  auto mp = make_machine(v, con, o);
  Machine& m = *mp;
  const int status = run(m);
  return {status, con.output()};
}

const std::string kPrompt = "\r\nTAV86> ";
const std::string kStart = kBanner + full_report(0x1400, 0x439) + kPrompt;
// What DOS line input echoes for a line typed and ended with Enter, and the line end after it.
std::string line(const std::string& typed) { return typed + "\r" + "\r\n"; }

TEST(Interactive, HelloInEveryProgram) {
  struct Case {
    Variant v;
    const char* prompt;
    uint16_t first_item;
  };
  for (const Case& c :
       {Case{Variant::Tav86, "\r\nTAV86> ", 0x439}, Case{Variant::Tav87, "\r\nTAV87> ", 0x451},
        Case{Variant::Tav86f, "\r\nTAV86F> ", 0x452}}) {
    SCOPED_TRACE(c.prompt + 2);
    const Session s = session("('HELLO'TL)\n", c.v);
    const std::string head = kBanner + full_report(make_layout(c.v).code_begin, c.first_item);
    EXPECT_EQ(s.out, head + c.prompt + line("('HELLO'TL)") + "HELLO" + c.prompt);
    EXPECT_EQ(s.status, 0);
  }
}

TEST(Interactive, ReportMatchesTheWorkedExampleAndTheLittleMemorySplit) {
  const Session none = session("");  // no input at all: the run ends at the first prompt
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, kBanner +
                          "Code  0F10:FFFFH   CPL 60415\r\n"
                          "Data  1F10:FFFEH   PDL 64453\r\n"
                          "Extra 2F10:FFFEH   WS  65534\r\n"
                          "Stack 3F10:FFFCH   STK 65532\r\n" +
                          kPrompt);
  EXPECT_EQ(session("", Variant::Tav86, Rig::top(0x0F10 + 0x1800)).out,
            kBanner +
                "Code  0F10:BFFFH   CPL 44031\r\n"
                "Data  1B10:5FFEH   PDL 23493\r\n"
                "Extra 2110:2FFEH   WS  12286\r\n"
                "Stack 2410:2FFCH   STK 12284\r\n" +
                kPrompt);
}

TEST(Interactive, ReportLeavesThePdlAndTypesThroughOutputChar) {
  Rig r;
  const auto before = r.items();
  memory_report(*r.m);
  EXPECT_EQ(r.items(), before);
  EXPECT_EQ(r.error_site(), 0);
  // With a writer that drops every byte only the banner (printed through DOS) remains.
  Rig quiet;
  quiet.m->set_word(quiet.m->lay.output_char, routine_address(Rt::no_op));
  memory_report(*quiet.m);
  EXPECT_EQ(quiet.output(), kBanner);
}

TEST(Interactive, LinesAndPrograms) {
  struct Case {
    const char* what;
    std::string typed, after_start;
  };
  const Case cases[] = {
      {"an empty line is prompted for again", "\n('A'TL)\n",
       line("") + kPrompt + line("('A'TL)") + "A" + kPrompt},
      {"a program over several lines, text before it ignored", "none yet\n('A'\nTL)\n",
       line("none yet") + kPrompt + line("('A'") + kPrompt + line("TL)") + "A" + kPrompt},
      {"two programs on one line: the second is dropped", "('A'TL)('B'TL)\n('C'TL)\n",
       line("('A'TL)('B'TL)") + "A" + kPrompt + line("('C'TL)") + "C" + kPrompt},
      {"CR LF is one Enter", "('A'TL)\r\n('B'TL)\r\n",
       line("('A'TL)") + "A" + kPrompt + line("('B'TL)") + "B" + kPrompt},
      {"end of input inside a program", "('A'\n", line("('A'") + kPrompt},
      // A last line without a line end is still a line: it runs, and the end of input then
      // ends the run at the next prompt.
      {"a last line without its line end", "('A'TL)", line("('A'TL)") + "A" + kPrompt},
      {"a last partial line inside a program", "('A'\nTL",
       line("('A'") + kPrompt + line("TL") + kPrompt},
      {"the end of input inside an extended key", "('A'TL)\0"s, line("('A'TL)") + "A" + kPrompt},
      {"the end of input right after an Escape", "('A'\x1b", "('A'\\\r\n       "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Session s = session(c.typed);
    EXPECT_EQ(s.out, kStart + c.after_start);
    EXPECT_EQ(s.status, 0);
  }
}

TEST(Interactive, LineEditing) {
  struct Case {
    const char* what;
    std::string typed, echo, out;
  };
  const std::string full = "('" + std::string(119, 'x') + "'TL)";  // 125 characters
  const Case cases[] = {
      {"backspace erases with BS blank BS", "('AX\bB'TL)\n", "('AX\b \bB'TL)", "AB"},
      {"backspace on an empty line does nothing", "\b\b('A'TL)\n", "('A'TL)", "A"},
      {"a control character echoes as two columns and is erased as two", "('A\x01\bB'TL)\n",
       "('A^A\b \b\b \bB'TL)", "AB"},
      {"extended keys are ignored", "('A\0KB'\0HTL)\n"s, "('AB'TL)", "AB"},
      {"Escape starts the line afresh under its first column", "('X\x1b('A'TL)\n",
       "('X\\\r\n       ('A'TL)", "A"},
      {"a tab echoes as blanks to the next multiple of 8", "(\t'A'TL)\n", "(        'A'TL)", "A"},
      {"backspace over a tab erases its blanks", "('A'\t\bTL)\n",
       "('A'     \b \b\b \b\b \b\b \b\b \bTL)", "A"},

      {"a full buffer rings the bell", full + "yz\b)\n", full + "\a\a\b \b)",
       std::string(119, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Session s = session(c.typed);
    EXPECT_EQ(s.out, kStart + c.echo + "\r\r\n" + c.out + kPrompt);
  }
}

TEST(Interactive, CtrlCInLineInputEndsTheRun) {
  const Session s = session("('A\x03'TL)\n");
  EXPECT_EQ(s.out, kStart + "('A^C\r\n");
  EXPECT_EQ(s.status, 130);
  // Outside line input it is an ordinary key.
  const Session r = session("(R!TL)\n\x03");
  EXPECT_EQ(r.out, kStart + line("(R!TL)") + "03" + kPrompt);
  EXPECT_EQ(r.status, 0);
}

// Keys typed at a terminal (the line editor reads them) without one: for the prompt that goes
// on after a stop.
class TerminalScript : public pc::ScriptedConsole {
 public:
  using ScriptedConsole::ScriptedConsole;
  bool is_terminal() const override { return true; }
};

// After each kind of stop the next line finds the PDL, the upper stack and the workspace as
// they were before the stopped line.
TEST(Interactive, AtATerminalAStopPutsTheMachineBack) {
  const std::string set = "(7 'kept' m 'ws' I)\r";
  const std::string check = "(n TL J Z q t ' 'TL #TL)\r";
  const char* end = "(n L 'junk' I 1 2 (\r";  // the input ends inside a program: the end
  struct Stop {
    const char* line;
    uint64_t limit;  // --limit, for each line
    const char* said;
  };
  const Stop stops[] = {
      {"(n L 'junk' I 1 2 (pL:))", 0, "PD overflow"},
      {"(n L 'junk' I 1 2 @z)", 0, "`z` has no definition"},
      {"(n L 'junk' I 1 2 X\xF4)", 0, "HLT executed"},
      {"(n L 'junk' I 1 2 (:))", 20000, "stopped after 20000 instructions"},
  };
  for (const Stop& stop : stops) {
    SCOPED_TRACE(stop.line);
    TerminalScript con(set + stop.line + "\r" + check + "(n)\r" + end);
    std::ostringstream diag;
    MachineOptions o;
    o.diagnostics = &diag;
    o.diagnose = true;
    o.instruction_limit = stop.limit;
    auto m = make_machine(Variant::Tav86, con, o);
    EXPECT_EQ(run(*m), 0) << diag.str();
    EXPECT_NE(con.output().find("\r\nkeptws 7\r\nTAV86> "), std::string::npos) << con.output();
    EXPECT_NE(diag.str().find(stop.said), std::string::npos) << diag.str();
    EXPECT_NE(diag.str().find("PDL "), std::string::npos) << diag.str();
  }
  // --exit-on-stop: the first stop ends the session as from a pipe.
  TerminalScript con(set + stops[0].line + "\r" + check);
  MachineOptions o;
  std::ostringstream diag;
  o.diagnostics = &diag;
  o.exit_on_stop = true;
  auto m = make_machine(Variant::Tav86, con, o);
  EXPECT_EQ(run(*m), 2);
  EXPECT_EQ(con.output().find("keptws"), std::string::npos);
}

TEST(Interactive, ConsoleLineReaderReturnsEachByteOnce) {
  Rig r(Variant::Tav86, "ab\r\rc\r");
  Machine& m = *r.m;
  const Layout& l = m.lay;
  reset_line_reader(m);
  EXPECT_EQ(m.byte(0x80), 126);
  EXPECT_EQ(m.word(l.source_reader), routine_address(Rt::console_line_reader));
  EXPECT_EQ(m.word(l.rd_ptr), 0x80);
  EXPECT_EQ(m.word(l.rd_end), 0x80);
  EXPECT_EQ(m.call_reader(l.source_reader), 'a');
  EXPECT_EQ(m.word(l.rd_ptr), 0x83);
  EXPECT_EQ(m.word(l.rd_end), 0x84);
  EXPECT_EQ(m.byte(0x81), 2);
  EXPECT_EQ(m.byte(0x84), 0x0D);
  EXPECT_EQ(m.call_reader(l.source_reader), 'b');
  EXPECT_EQ(m.word(l.rd_ptr), 0x84);
  // The line is used up (its carriage return is never returned); an empty line prompts again.
  EXPECT_EQ(m.call_reader(l.source_reader), 'c');
  EXPECT_EQ(r.output(), "\r\nTAV86> ab\r\r\n\r\nTAV86> \r\r\n\r\nTAV86> c\r\r\n");
  int status = -1;
  try {
    m.call_reader(l.source_reader);
  } catch (const pc::Halt& h) {
    status = h.status;
  }
  EXPECT_EQ(status, 0);  // the end of input ends the run cleanly
}

}  // namespace
}  // namespace tav::test
