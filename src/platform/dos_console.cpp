// DOS keyboard input, buffered line input and printer output.
#include "platform/dos_functions.h"
#include "platform/halt.h"

namespace pc::dosfn {

namespace {

constexpr uint8_t kCtrlC = 0x03, kBell = 0x07, kBackspace = 0x08, kLineFeed = 0x0A,
                  kEnter = 0x0D, kEscape = 0x1B;

void echo(Dos& d, const char* s) {
  while (*s) d.console->write(uint8_t(*s++));
}

// The echo of a stored character: a control character shows as "^" and its letter, as DOS
// shows it; the tab moves the cursor itself.
void echo_char(Dos& d, uint8_t k) {
  if (k < 0x20 && k != '\t') {
    d.console->write('^');
    d.console->write(uint8_t(k + 0x40));
  } else {
    d.console->write(k);
  }
}

// Columns the echo of k took, for backspace to erase.
unsigned echo_width(uint8_t k) { return k < 0x20 && k != '\t' ? 2 : 1; }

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
  d.console->write(k);
  c.set_al(k);
}

void read_char_raw(Dos& d, Cpu& c) { c.set_al(d.wait_key()); }

void read_char(Dos& d, Cpu& c) { read_char_raw(d, c); }

void printer_out(Dos& d, Cpu& c) { d.console->print(c.dl()); }

// Function 0Ah: a line into the buffer at DS:DX (byte 0: room including the carriage return,
// byte 1: count typed, then the characters and the carriage return), with DOS's echo and
// editing: backspace erases the last character (BS, blank, BS per column), a full buffer rings
// the bell, Escape starts the line afresh, the extended keys (0, then a code) are ignored and
// Ctrl-C ends the run. The end of input ends the run cleanly.
void buffered_input(Dos& d, Cpu& c) {
  const uint16_t seg = c.ds(), buf = c.dx();
  const uint8_t room = d.mem.read8(seg, buf);
  const uint16_t chars = uint16_t(buf + 2);
  if (room == 0) return;  // no room even for the carriage return
  LineInput guard(d);
  uint8_t n = 0;
  for (;;) {
    const uint8_t k = d.wait_key();
    switch (k) {
      case 0:
        d.wait_key();  // the extended key's code
        continue;
      case kEnter:
        d.mem.write8(seg, uint16_t(chars + n), kEnter);
        d.mem.write8(seg, uint16_t(buf + 1), n);
        d.console->write(kEnter);
        return;
      case kCtrlC:
        interrupted(d);
      case kBackspace:
        if (n > 0) {
          --n;
          for (unsigned w = echo_width(d.mem.read8(seg, uint16_t(chars + n))); w; --w)
            echo(d, "\b \b");
        }
        continue;
      case kLineFeed:
        echo(d, "\r\n");  // moves to a new screen line; nothing is stored
        continue;
      case kEscape:
        echo(d, "\\\r\n");
        n = 0;
        continue;
      default:
        if (n + 1 >= room) {
          d.console->write(kBell);
          continue;
        }
        d.mem.write8(seg, uint16_t(chars + n), k);
        ++n;
        echo_char(d, k);
        continue;
    }
  }
}

void input_status(Dos& d, Cpu& c) { c.set_al(d.console->key_waiting() ? 0xFF : 0x00); }

}  // namespace pc::dosfn
