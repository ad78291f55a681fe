// The real program at a terminal: raw mode and its restoring, key mapping, Ctrl-C (on a pty).
#include <gtest/gtest.h>

#include "support/pty_run.h"

namespace tav::test {
namespace {

TEST(Terminal, KeysLineEditingAndCtrlCAtThePrompt) {
  PtyRun run("tav86", {"--exit-on-stop"});
  if (!run.has_pty()) GTEST_SKIP() << "no pseudo-terminal on this machine";
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.expect("STK 65532\r\n\r\nTAV86> ")) << run.output();
  EXPECT_FALSE(run.restored());  // raw mode while it runs
  // Enter is 0Dh and DOS echoes the line, not the terminal.
  run.send("('HI'TL)\r");
  EXPECT_TRUE(run.expect("('HI'TL)\r\r\nHI\r\nTAV86> ")) << run.output();
  // R sees what DOS gives: an arrow's scan code after the skipped 0, Backspace as 08h.
  run.send("(R!TLR!TLR!TL)\r");
  EXPECT_TRUE(run.expect("(R!TLR!TLR!TL)\r\r\n")) << run.output();
  run.send("\x1b[A");
  run.send("\x7f");
  run.send("\x1b[24~");
  EXPECT_TRUE(run.expect("480886\r\nTAV86> ")) << run.output();
  // At a terminal line input edits: Left, a character inserted, Backspace, End.
  run.send(
      "('A\x1b[DX\x7f\x1b[F"
      "B'TL)\r");
  EXPECT_TRUE(run.expect("\r\nAB\r\nTAV86> ")) << run.output();
  run.send("\x03");
  EXPECT_TRUE(run.expect("^C\r\n")) << run.output();
  EXPECT_EQ(run.wait(), 130);
  EXPECT_TRUE(run.restored());
}

TEST(Terminal, CtrlCStopsARunawayLoop) {
  PtyRun run("tav86", {"--exit-on-stop"});
  if (!run.has_pty()) GTEST_SKIP() << "no pseudo-terminal on this machine";
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.expect("TAV86> ")) << run.output();
  run.send("(:)\r");
  ASSERT_TRUE(run.expect("(:)\r\r\n")) << run.output();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(run.wait(0), -1);  // still looping
  run.send("\x03");
  EXPECT_TRUE(run.expect("^C\r\n")) << run.output();
  EXPECT_EQ(run.wait(), 130);
  EXPECT_TRUE(run.restored());
}

TEST(Terminal, RestoredAfterAnOverflowStopAndAfterATermination) {
  {
    PtyRun run("tav86", {"--exit-on-stop"});
    if (!run.has_pty()) GTEST_SKIP() << "no pseudo-terminal on this machine";
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.expect("TAV86> ")) << run.output();
    run.send("('xxxxxxxx':)\r");
    EXPECT_TRUE(run.expect("\r\nPD ovfl")) << run.output();
    EXPECT_EQ(run.wait(), 2);
    EXPECT_TRUE(run.restored());
  }
  {
    PtyRun run("tav86");
    if (!run.has_pty()) GTEST_SKIP() << "no pseudo-terminal on this machine";
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.expect("TAV86> ")) << run.output();
    run.send("_\r");  // text before the program; no group yet
    run.send("(_)\r");
    EXPECT_EQ(run.wait(), 0);
    EXPECT_TRUE(run.restored());
  }
  {
    PtyRun run("tav86");
    if (!run.has_pty()) GTEST_SKIP() << "no pseudo-terminal on this machine";
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.expect("TAV86> ")) << run.output();
    run.signal(SIGTERM);
    EXPECT_EQ(run.wait(), 1000 + SIGTERM);  // ends by the signal, the terminal restored first
    EXPECT_TRUE(run.restored());
  }
}

// Each kind of stop ends only its line's program: the stop says what it says, and the next
// line finds the PDL and memory as they were before the stopped line.
TEST(Terminal, ThePromptSurvivesEveryKindOfStop) {
  PtyRun run("tav86");
  if (!run.has_pty()) GTEST_SKIP() << "no pseudo-terminal on this machine";
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.expect("TAV86> ")) << run.output();
  // Before: two items on the PDL and the word 1234 at 0000:0700.
  const std::string set = "(7 'kept' 1234 1792\\ S)\r";
  const std::string check = "(TL ' 'TL 1792\\ r#TL ' 'TL #TL)\r";
  run.send(set);
  ASSERT_TRUE(run.expect("TAV86> ")) << run.output();
  struct Stop {
    const char* what;
    std::string line, shown;
    bool interrupt;  // Ctrl-C while the line runs
  };
  const Stop stops[] = {
      {"an overflow stop", "(5555 1792\\ S 'x'(pL:))", "PD ovfl", false},
      {"a name with no definition", "(5555 1792\\ S L 'gone' @z)", "`z` has no definition", false},
      {"an instruction that cannot run", "(5555 1792\\ S L X\xF4)", "HLT executed", false},
      {"Ctrl-C while a line runs", "(5555 1792\\ S L 'x' (:))", "interrupted by Ctrl-C", true},
      {"Ctrl-C while R waits for a key", "(5555 1792\\ S L 'x' R)", "interrupted by Ctrl-C", true},
  };
  for (const Stop& s : stops) {
    SCOPED_TRACE(s.what);
    run.send(s.line + "\r");
    if (s.interrupt) {
      ASSERT_TRUE(run.expect(s.line + "\r\r\n")) << run.output();  // read: it runs now
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      run.send("\x03");
    }
    EXPECT_TRUE(run.expect(s.shown)) << run.output();
    // At a terminal a stop shows the PDL as it left it.
    EXPECT_TRUE(run.expect("tav86: PDL ")) << run.output();
    EXPECT_TRUE(run.expect("TAV86> ")) << run.output();
    run.send(check);
    EXPECT_TRUE(run.expect("kept 1234 7\r\nTAV86> ")) << run.output();
    run.send(set);  // put back what the check took
    ASSERT_TRUE(run.expect("TAV86> ")) << run.output();
  }
  // Ctrl-C while typing drops the line; Ctrl-D on an empty line ends the session with 0.
  run.send("(gone");
  ASSERT_TRUE(run.expect("(gone")) << run.output();  // typed, not yet entered
  run.send("\x03");
  EXPECT_TRUE(run.expect("^C\r\n\r\nTAV86> ")) << run.output();
  run.send(check);
  EXPECT_TRUE(run.expect("kept 1234 7\r\nTAV86> ")) << run.output();
  run.send("\x04");
  EXPECT_EQ(run.wait(), 0);
  EXPECT_TRUE(run.restored());
}

// Lines at a terminal: a diagnostic after output that ended mid-line starts a line of its own,
// a line that continues a program has its own prompt, --stack shows the PDL after each line,
// and errors that went unnamed are counted at the end.
TEST(Terminal, CleanLinesContinuationPromptStackAndTheClosingLine) {
  PtyRun run("tav86", {"--stack"});
  if (!run.has_pty()) GTEST_SKIP() << "no pseudo-terminal on this machine";
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.expect("TAV86> ")) << run.output();
  run.send("('abc'TL @z)\r");
  EXPECT_TRUE(run.expect("\r\nabc\r\ntav86: <prompt>:1:10: `z` has no definition")) << run.output();
  EXPECT_TRUE(run.expect("\r\ntav86: PDL 0 items (at the stop)\r\n\r\nTAV86> ")) << run.output();
  run.send("(7 'A'\r");
  EXPECT_TRUE(run.expect("(7 'A'\r\r\n\r\n  ...> ")) << run.output();
  run.send("TL L)\r");
  EXPECT_TRUE(run.expect("TL L)\r\r\nA\r\ntav86: PDL 0 items (after the line)\r\n\r\nTAV86> "))
      << run.output();
  run.send("(L)\r");  // the bottom item cannot be lifted: an error, recorded silently
  EXPECT_TRUE(run.expect("(L)\r\r\ntav86: PDL 0 items (after the line)\r\n")) << run.output();
  ASSERT_TRUE(run.expect("TAV86> ")) << run.output();
  run.send("\x04");
  EXPECT_TRUE(
      run.expect("tav86: 1 error or mistake went unnamed; --warn names each where it "
                 "happens\r\n"))
      << run.output();
  EXPECT_EQ(run.wait(), 0);
}

}  // namespace
}  // namespace tav::test
