// DOS keyboard input, buffered line input and printer output.
#include "platform/dos_functions.h"
#include "platform/halt.h"

namespace pc::dosfn {

void read_char_echo(Dos& d, Cpu& c) {
  int k = d.console->read_key();
  if (k < 0) throw Halt{kExitNormal};
  d.console->write(uint8_t(k));
  c.set_al(uint8_t(k));
}

void read_char_raw(Dos& d, Cpu& c) {
  int k = d.console->read_key();
  if (k < 0) throw Halt{kExitNormal};
  c.set_al(uint8_t(k));
}

void read_char(Dos& d, Cpu& c) { read_char_raw(d, c); }

void printer_out(Dos& d, Cpu& c) { d.console->print(c.dl()); }

void buffered_input(Dos&, Cpu& c) { c.set_al(0); }

void input_status(Dos& d, Cpu& c) { c.set_al(d.console->key_waiting() ? 0xFF : 0x00); }

}  // namespace pc::dosfn
