// Line editing for DOS function 0Ah at a terminal, drawn with DOS's own echo on the console.
#include "platform/dos/line_editor.h"

#include <vector>

#include "platform/cpu/halt.h"
#include "platform/dos/dos.h"

namespace pc {

namespace {

constexpr uint8_t kCtrlC = 0x03, kCtrlD = 0x04, kBell = 0x07, kBackspace = 0x08, kEnter = 0x0D,
                  kEscape = 0x1B;
// The scan codes that follow a zero byte for the editing keys.
constexpr uint8_t kF1 = 0x3B, kF3 = 0x3D, kHome = 0x47, kUp = 0x48, kLeft = 0x4B, kRight = 0x4D,
                  kEnd = 0x4F, kDown = 0x50, kIns = 0x52, kDel = 0x53;

// One line being edited: its characters, the cursor, and how they stand on the screen.
class Editor {
 public:
  Editor(Dos& d, uint8_t room) : d_(d), max_(uint8_t(room - 1)), start_(d.column) {}

  // The column after the first i characters, as DOS's echo places them.
  uint8_t col(size_t i) const {
    unsigned c = start_;
    for (size_t k = 0; k < i; ++k) {
      const uint8_t ch = line_[k];
      if (ch == '\t')
        c = (c | 7u) + 1;
      else if (ch < 0x20)
        c += 2;
      else
        ++c;
    }
    return uint8_t(c);
  }
  void echo(uint8_t ch) {
    if (ch < 0x20 && ch != '\t') {
      d_.out('^');
      d_.out(uint8_t(ch + 0x40));
    } else {
      d_.out(ch);
    }
  }
  // Redraws from character `from` (the cursor stands at its column) to the end, clears what
  // stood further right (up to column `old_end`), and puts the cursor back at cur_.
  void redraw(size_t from, uint8_t old_end) {
    for (size_t k = from; k < line_.size(); ++k) echo(line_[k]);
    while (d_.column < old_end) d_.out(' ');
    back_to(col(cur_));
  }
  void back_to(uint8_t target) {
    while (d_.column > target) d_.out(kBackspace);
  }
  void left() {
    if (cur_ == 0) return;
    --cur_;
    back_to(col(cur_));
  }
  void right() {
    if (cur_ < line_.size()) echo(line_[cur_++]);
  }
  // Types ch at the cursor: inserted, or over the character there. False (and the bell) when
  // the buffer is full.
  bool type(uint8_t ch) {
    const uint8_t old_end = col(line_.size());
    if (insert_ || cur_ == line_.size()) {
      if (line_.size() >= max_) {
        d_.out(kBell);
        return false;
      }
      line_.insert(line_.begin() + std::ptrdiff_t(cur_), ch);
    } else {
      line_[cur_] = ch;
    }
    ++cur_;
    redraw(cur_ - 1, old_end);
    return true;
  }
  void erase_at(size_t i) {
    const uint8_t old_end = col(line_.size());
    back_to(col(i));
    line_.erase(line_.begin() + std::ptrdiff_t(i));
    cur_ = i;
    redraw(i, old_end);
  }
  // Replaces the whole line (history recall), the cursor at its end.
  void replace(const std::string& text) {
    const uint8_t old_end = col(line_.size());
    back_to(start_);
    line_.assign(text.begin(), text.end());
    if (line_.size() > max_) line_.resize(max_);
    cur_ = line_.size();
    for (uint8_t ch : line_) echo(ch);
    while (d_.column < old_end) d_.out(' ');
    back_to(col(cur_));
  }
  // Escape: "\", a new screen line under the first column, and an empty line.
  void restart() {
    d_.out('\\');
    d_.out('\r');
    d_.out('\n');
    while (d_.column < start_) d_.out(' ');
    line_.clear();
    cur_ = 0;
  }
  void end_of_line() {
    while (cur_ < line_.size()) echo(line_[cur_++]);
  }

  Dos& d_;
  const uint8_t max_;  // characters the buffer takes besides the carriage return
  const uint8_t start_;
  std::vector<uint8_t> line_;
  size_t cur_ = 0;
  bool insert_ = true;
};

}  // namespace

void LineHistory::add(const std::string& line) {
  if (line.empty()) return;
  if (!lines.empty() && lines.back() == line) return;
  lines.push_back(line);
  if (lines.size() > kMaxLines) lines.pop_front();
}

void edit_line(Dos& d, Cpu& c) {
  const uint16_t seg = c.ds(), buf = c.dx();
  const uint8_t room = d.mem.read8(seg, buf);
  if (room == 0) return;  // no room even for the carriage return
  d.in_line_input = true;
  struct Clear {
    Dos& d;
    ~Clear() { d.in_line_input = false; }
  } clear{d};
  Editor e(d, room);
  const std::string tmpl = d.history.lines.empty() ? std::string() : d.history.lines.back();
  size_t recall = d.history.lines.size();  // Up and Down move this through the history
  for (;;) {
    int key = d.console->read_key();
    if (key < 0) {
      if (e.line_.empty()) {
        d.input_ended = true;
        throw Halt{kExitNormal};
      }
      key = kEnter;  // the characters typed count as a line
    }
    if (key == 0) {
      const int scan = d.console->read_key();
      switch (scan) {
        case kLeft: e.left(); break;
        case kRight: e.right(); break;
        case kHome: e.back_to(e.start_), e.cur_ = 0; break;
        case kEnd: e.end_of_line(); break;
        case kDel:
          if (e.cur_ < e.line_.size()) e.erase_at(e.cur_);
          break;
        case kIns: e.insert_ = !e.insert_; break;
        case kUp:
          if (recall > 0) e.replace(d.history.lines[--recall]);
          break;
        case kDown:
          if (recall < d.history.lines.size()) ++recall;
          e.replace(recall < d.history.lines.size() ? d.history.lines[recall] : std::string());
          break;
        case kF1:
          if (e.cur_ < tmpl.size()) e.type(uint8_t(tmpl[e.cur_]));
          break;
        case kF3:
          while (e.cur_ < tmpl.size() && e.type(uint8_t(tmpl[e.cur_]))) {
          }
          break;
        default: break;  // other extended keys are ignored, and so is the end of input here
      }
      continue;
    }
    switch (uint8_t(key)) {
      case kEnter: {
        e.end_of_line();
        const size_t n = e.line_.size();
        for (size_t i = 0; i < n; ++i) d.mem.write8(seg, uint16_t(buf + 2 + i), e.line_[i]);
        d.mem.write8(seg, uint16_t(buf + 2 + n), kEnter);
        d.mem.write8(seg, uint16_t(buf + 1), uint8_t(n));
        d.out(kEnter);
        d.history.add(std::string(e.line_.begin(), e.line_.end()));
        return;
      }
      case kCtrlC:
        for (const char* s = "^C\r\n"; *s; ++s) d.out(uint8_t(*s));
        d.console->flush();
        throw Halt{kExitInterrupted};
      case kBackspace:
        if (e.cur_ > 0) e.erase_at(e.cur_ - 1);
        continue;
      case kEscape: e.restart(); continue;
      case '\n': continue;  // Enter arrives as a carriage return; a line feed moves nothing
      case kCtrlD:
        if (d.at_prompt && e.line_.empty()) {
          d.input_ended = true;
          throw Halt{kExitNormal};
        }
        e.type(kCtrlD);
        continue;
      default: e.type(uint8_t(key)); continue;
    }
  }
}

}  // namespace pc
