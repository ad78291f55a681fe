// The line editor at a terminal, driven through a pseudo-terminal: editing keys, history,
// template keys, Ctrl-D, and what the screen shows once Enter is pressed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/pty_run.h"

namespace tav::test {
namespace {

// The screen a terminal would show for `bytes`: carriage return, line feed, backspace and
// printable characters are enough for what DOS's echo writes.
std::vector<std::string> screen(const std::string& bytes) {
  std::vector<std::string> rows(1);
  size_t row = 0, col = 0;
  for (char ch : bytes) {
    if (ch == '\r') {
      col = 0;
    } else if (ch == '\n') {
      if (++row == rows.size()) rows.emplace_back();
    } else if (ch == '\b') {
      if (col > 0) --col;
    } else if (ch >= 0x20 && ch < 0x7F) {
      std::string& r = rows[row];
      if (r.size() <= col) r.resize(col + 1, ' ');
      r[col++] = ch;
    }
  }
  for (auto& r : rows) r.erase(r.find_last_not_of(' ') + 1);
  return rows;
}

// Whether one row of the screen reads exactly `line`.
bool shows_line(const std::string& out, const std::string& line) {
  for (const auto& r : screen(out))
    if (r == line) return true;
  return false;
}

constexpr const char* kLeft = "\x1b[D";
constexpr const char* kRight = "\x1b[C";
constexpr const char* kHome = "\x1b[H";
constexpr const char* kIns = "\x1b[2~";
constexpr const char* kDel = "\x1b[3~";
constexpr const char* kUp = "\x1b[A";
constexpr const char* kDown = "\x1b[B";
constexpr const char* kF3 = "\x1bOR";

std::string repeat(const char* key, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += key;
  return s;
}

// Ctrl-C at the prompt drops the line typed and prompts again; Ctrl-D then ends the session,
// with the terminal restored.
void ends_by_ctrl_c_then_ctrl_d(PtyRun& run) {
  run.send("('gone");
  ASSERT_TRUE(run.expect("('gone")) << run.output();  // typed, not yet entered
  run.send("\x03");
  EXPECT_TRUE(run.expect("^C\r\n\r\nTAV86> ")) << run.output();
  run.send("\x04");
  EXPECT_EQ(run.wait(), 0);
  EXPECT_TRUE(run.restored());
}

TEST(LineEditor, LeftInsertAndDelEditTheLineInPlace) {
  PtyRun run("tav86");
  if (!run.has_pty()) GTEST_SKIP() << "no pseudo-terminal on this machine";
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.expect("TAV86> ")) << run.output();
  // ('AXC'TL): back before X, delete it, insert B, then overwrite C with D.
  run.send("('AXC'TL)" + repeat(kLeft, 6) + kDel + "B" + kIns + "D\r");
  ASSERT_TRUE(run.expect("ABD\r\nTAV86> ")) << run.output();
  EXPECT_TRUE(shows_line(run.output(), "TAV86> ('ABD'TL)")) << run.output();
  // Home and Right move too.
  run.send(std::string("'X'TL)") + kHome + "(" + kRight + "\r");
  ASSERT_TRUE(run.expect("X\r\nTAV86> ")) << run.output();
  // The prompt's buffer takes 125 characters: the next one rings the bell and is not stored,
  // in the middle of the line too; Escape starts the line again.
  run.send(std::string("[") + std::string(124, 'x') + "y" + kLeft + "z");
  ASSERT_TRUE(run.expect("\a")) << run.output();
  run.send("\x1b('OK'TL)\r");
  ASSERT_TRUE(run.expect("\\\r\n")) << run.output();
  ASSERT_TRUE(run.expect("OK\r\nTAV86> ")) << run.output();
  ends_by_ctrl_c_then_ctrl_d(run);
}

TEST(LineEditor, UpRecallsAndF3CopiesThePreviousLine) {
  PtyRun run("tav86");
  if (!run.has_pty()) GTEST_SKIP() << "no pseudo-terminal on this machine";
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.expect("TAV86> ")) << run.output();
  run.send("('ONE'TL)\r");
  ASSERT_TRUE(run.expect("ONE\r\nTAV86> ")) << run.output();
  run.send("('TWO'TL)\r");
  ASSERT_TRUE(run.expect("TWO\r\nTAV86> ")) << run.output();
  // Up twice reaches the first line, Down comes back to the second.
  run.send(std::string(kUp) + kUp + kDown + "\r");
  ASSERT_TRUE(run.expect("TWO\r\nTAV86> ")) << run.output();
  run.send(std::string(kUp) + kUp + "\r");
  ASSERT_TRUE(run.expect("ONE\r\nTAV86> ")) << run.output();
  // F3: the rest of the template (the line entered last) after what is typed.
  run.send(std::string("('ONX") + kF3 + "\r");
  ASSERT_TRUE(run.expect("ONX\r\nTAV86> ")) << run.output();
  EXPECT_TRUE(shows_line(run.output(), "TAV86> ('ONX'TL)")) << run.output();
  ends_by_ctrl_c_then_ctrl_d(run);
}

TEST(LineEditor, TemplateKeysStopAtAFullLine) {
  PtyRun run("tav86");
  if (!run.has_pty()) GTEST_SKIP() << "no pseudo-terminal on this machine";
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.expect("TAV86> ")) << run.output();
  // A comment of 125 characters (the most a line takes) is the template of the next line.
  run.send("[" + std::string(123, 'x') + "]\r");
  ASSERT_TRUE(run.expect("TAV86> ")) << run.output();
  // F3 fills the line; with the cursor moved back, F3 again only rings the bell.
  run.send(std::string(kF3) + kLeft + kLeft + kF3);
  ASSERT_TRUE(run.expect("\a")) << run.output();
  run.send("\x1b('DONE'TL)\r");
  EXPECT_TRUE(run.expect("DONE\r\nTAV86> ")) << run.output();
  ends_by_ctrl_c_then_ctrl_d(run);
}

TEST(LineEditor, CtrlDOnAnEmptyPromptLineEndsTheSession) {
  PtyRun run("tav86");
  if (!run.has_pty()) GTEST_SKIP() << "no pseudo-terminal on this machine";
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.expect("TAV86> ")) << run.output();
  run.send("\x04");
  EXPECT_EQ(run.wait(), 0);
  EXPECT_TRUE(run.restored());
}

TEST(LineEditor, CtrlDInsideALineIsACharacter) {
  PtyRun run("tav86");
  if (!run.has_pty()) GTEST_SKIP() << "no pseudo-terminal on this machine";
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.expect("TAV86> ")) << run.output();
  run.send("('A\x04'TL)\r");
  ASSERT_TRUE(run.expect("('A^D'TL)\r\r\nA\x04\r\nTAV86> ")) << run.output();
  run.send("\x04");
  EXPECT_EQ(run.wait(), 0);
  EXPECT_TRUE(run.restored());
}

}  // namespace
}  // namespace tav::test
