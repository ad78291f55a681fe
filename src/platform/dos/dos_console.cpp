// DOS keyboard input, buffered line input and printer output.
#include "platform/cpu/halt.h"
#include "platform/dos/dos_functions.h"
#include "platform/dos/line_editor.h"

namespace pc::dosfn {

namespace {

constexpr uint8_t kCtrlC = 0x03, kBell = 0x07, kBackspace = 0x08, kLineFeed = 0x0A, kEnter = 0x0D,
                  kEscape = 0x1B;

void echo(Dos& d, const char* s) {
  while (*s) d.out(uint8_t(*s++));
}

// The echo of a stored character: a control character shows as "^" and its letter, as DOS
// shows it; a tab moves to the next multiple of 8 columns.
void echo_char(Dos& d, uint8_t k) {
  if (k < 0x20 && k != '\t') {
    d.out('^');
    d.out(uint8_t(k + 0x40));
  } else {
    d.out(k);
  }
}

// The column after the echo of the first n characters at p, from column `start`.
uint8_t column_after(const uint8_t* p, uint8_t n, uint8_t start) {
  uint8_t col = start;
  for (uint8_t i = 0; i < n; ++i) {
    const uint8_t k = p[i];
    if (k == '\t')
      col = uint8_t((col | 7) + 1);
    else if (k < 0x20)
      col = uint8_t(col + 2);
    else if (k != 0x7F)
      ++col;
  }
  return col;
}

// Ctrl-C where DOS checks for it: "^C", a line end, and the end of the run.
[[noreturn]] void interrupted(Dos& d) {
  echo(d, "^C\r\n");
  d.console->flush();
  throw Halt{kExitInterrupted};
}

// Clears in_line_input however the line input ends.
struct LineInput {
  Dos& d;
  explicit LineInput(Dos& dos) : d(dos) { d.in_line_input = true; }
  ~LineInput() { d.in_line_input = false; }
};

}  // namespace

void read_char_echo(Dos& d, Cpu& c) {
  uint8_t k = d.wait_key();
  d.out(k);
  c.set_al(k);
}

void read_char_raw(Dos& d, Cpu& c) { c.set_al(d.wait_key()); }

void read_char(Dos& d, Cpu& c) { read_char_raw(d, c); }

void printer_out(Dos& d, Cpu& c) { d.console->print(c.dl()); }

// Function 0Ah: a line into the buffer at DS:DX (byte 0: room including the carriage return,
// byte 1: count typed, then the characters and the carriage return), with DOS's echo and
// editing: backspace erases the last character (BS, blank, BS per column it took), a full
// buffer rings the bell, Escape shows "\" and starts the line afresh on the next screen line
// under its first column, a line feed only moves to a new screen line, the extended keys (0,
// then a code) are ignored and Ctrl-C ends the run. At a terminal the line editor reads the
// line instead (line_editor.h). When the input ends inside a line, the
// characters typed count as a line ended with Enter; with none typed the run ends cleanly.
void buffered_input(Dos& d, Cpu& c) {
  if (d.console->is_terminal()) return edit_line(d, c);  // a person types: keys edit the line
  const uint16_t seg = c.ds(), buf = c.dx();
  const uint8_t room = d.mem.read8(seg, buf);
  const uint16_t chars = uint16_t(buf + 2);
  if (room == 0) return;  // no room even for the carriage return
  LineInput guard(d);
  const uint8_t start = d.column;
  uint8_t line[256];  // the characters typed so far, as stored in the buffer
  uint8_t n = 0;
  // The next key; at the end of input an Enter for the characters typed, or the end of the run.
  auto next = [&d, &n]() -> uint8_t {
    const int key = d.console->read_key();
    if (key >= 0) return uint8_t(key);
    if (n > 0) return kEnter;
    d.input_ended = true;
    throw Halt{kExitNormal};
  };
  for (;;) {
    uint8_t k = next();
    if (k == 0) {  // an extended key: it and its code are ignored
      if (d.console->read_key() >= 0) continue;
      k = next();  // the input ended after the 0
    }
    switch (k) {
      case kEnter:
        d.mem.write8(seg, uint16_t(chars + n), kEnter);
        d.mem.write8(seg, uint16_t(buf + 1), n);
        d.out(kEnter);
        return;
      case kCtrlC: interrupted(d);
      case kBackspace:
        if (n > 0) {
          --n;
          unsigned width = 1;
          if (line[n] == '\t')
            width = 8u - (column_after(line, n, start) & 7u);
          else if (line[n] < 0x20)
            width = 2;
          for (; width; --width) echo(d, "\b \b");
        }
        continue;
      case kLineFeed:
        echo(d, "\r\n");  // moves to a new screen line; nothing is stored
        continue;
      case kEscape:
        echo(d, "\\\r\n");
        while (d.column < start) d.out(' ');
        n = 0;
        continue;
      default:
        if (n + 1 >= room) {
          d.out(kBell);
          continue;
        }
        d.mem.write8(seg, uint16_t(chars + n), k);
        line[n++] = k;
        echo_char(d, k);
        continue;
    }
  }
}

void input_status(Dos& d, Cpu& c) { c.set_al(d.console->key_waiting() ? 0xFF : 0x00); }

}  // namespace pc::dosfn
