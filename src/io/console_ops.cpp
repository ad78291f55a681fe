// The console, keyboard and printer operators: ` R T TL t W.
#include <algorithm>

#include "io/io.h"
#include "machine/dos_call.h"
#include "machine/machine.h"
#include "pdl/pdl.h"

namespace tav {

namespace {

// Bytes copied per host write when the standing console writer is in output_char.
constexpr uint16_t kChunk = 256;

// Writes n bytes from seg:off (the offset wraps in the segment) through output_char. With the
// standing console writer the bytes go to the console in chunks; any other routine is called
// once per byte, each byte read just before its call, as the routine may change memory.
void type_bytes(Machine& m, uint16_t seg, uint16_t off, uint16_t n) {
  if (m.word(m.lay.output_char) == routine_address(Rt::console_writer)) {
    uint8_t buf[kChunk];
    while (n) {
      const uint16_t k = std::min<uint16_t>(n, kChunk);
      m.poll_work(k);
      m.mem.read_block(seg, off, buf, k);
      m.console.write(buf, k);
      off = uint16_t(off + k);
      n = uint16_t(n - k);
    }
    return;
  }
  for (; n; --n, off = uint16_t(off + 1)) {
    m.poll_work(1);
    m.call_writer(m.lay.output_char, m.mem.read8(seg, off));
  }
}

// Printer output as DOS function 05h gives it, one byte at a time.
void print_bytes(Machine& m, uint16_t seg, uint16_t off, uint16_t n) {
  uint8_t buf[kChunk];
  while (n) {
    const uint16_t k = std::min<uint16_t>(n, kChunk);
    m.poll_work(k);
    m.mem.read_block(seg, off, buf, k);
    for (uint16_t i = 0; i < k; ++i) m.console.print(buf[i]);
    off = uint16_t(off + k);
    n = uint16_t(n - k);
  }
}

// `: true when DOS (function 0Bh) reports a waiting key; nothing is read.
uint16_t op_keytest(Machine& m, uint16_t ret) {
  return outcome(ret, call_dos(m, dosfn::kInputStatus, 0) != 0);
}

// R: a 1-byte item holding the next character from input_char. The item is opened first, so a
// full PDL stops the run before a key is taken.
uint16_t op_R(Machine& m, uint16_t ret) {
  const uint16_t b = pdl::open_item(m, 1);
  pdl::set_top_end(m, b);  // an empty item while the reader runs
  const uint8_t k = m.call_reader(m.lay.input_char);
  m.set_byte(b, k);
  pdl::set_top_end(m, uint16_t(b + 1));
  return ret;
}

// T: the top item's bytes, first to last, through output_char; the item stays.
uint16_t op_T(Machine& m, uint16_t ret) {
  type_bytes(m, m.data_seg, pdl::top_begin(m), pdl::top_length(m));
  return ret;
}

uint16_t op_TL(Machine& m, uint16_t ret) {
  op_T(m, ret);
  pdl::lift(m);
  return ret;
}

// The operands of t and W: the count (top, lifted) and the address item below it (lifted).
// False when the address item has a bad length: the error is recorded and it stays.
bool count_and_address(Machine& m, uint16_t& n, pdl::Address& a) {
  n = pdl::take_word(m);
  return pdl::take_address(m, a);
}

// t: n bytes from memory through output_char.
uint16_t op_t(Machine& m, uint16_t ret) {
  uint16_t n;
  pdl::Address a;
  if (count_and_address(m, n, a)) type_bytes(m, a.seg, a.off, n);
  return ret;
}

// W: n bytes from memory to the printer.
uint16_t op_W(Machine& m, uint16_t ret) {
  uint16_t n;
  pdl::Address a;
  if (count_and_address(m, n, a)) print_bytes(m, a.seg, a.off, n);
  return ret;
}

}  // namespace

void install_io(HandlerTable& t) {
  t[unsigned(Rt::op_keytest)] = &op_keytest;
  t[unsigned(Rt::op_R)] = &op_R;
  t[unsigned(Rt::op_T)] = &op_T;
  t[unsigned(Rt::op_TL)] = &op_TL;
  t[unsigned(Rt::op_t)] = &op_t;
  t[unsigned(Rt::op_W)] = &op_W;
}

}  // namespace tav
