// The source readers and the console writer that the character vectors name.
#include "startup/machine.h"

namespace tav {

namespace {

// raw_key_reader: what repeating DOS function 06h with DL = FFh until it gives a non-zero byte
// yields, without spinning: the next key that is not 0 (the 0 before an extended key's code is
// skipped). No echo.
uint16_t raw_key_reader(Machine& m, uint16_t ret) {
  uint8_t k;
  do k = m.dos.wait_key();
  while (k == 0);
  m.cpu.set_al(k);
  return ret;
}

// console_writer: DOS function 06h with DL = the byte in AL.
uint16_t console_writer(Machine& m, uint16_t ret) {
  m.console.write(m.cpu.al());
  return ret;
}

}  // namespace

void install_startup(HandlerTable& t) {
  t[unsigned(Rt::raw_key_reader)] = &raw_key_reader;
  t[unsigned(Rt::console_writer)] = &console_writer;
}

}  // namespace tav
