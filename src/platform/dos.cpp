// The DOS layer's dispatch table and its console output and program-end functions.
#include "platform/dos.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/dos_functions.h"
#include "platform/halt.h"

namespace pc {

namespace {

struct Entry {
  Dos::Function fn;
  const char* name;
};

// Functions not listed here return AL = 0 and change nothing else.
constexpr std::array<Entry, 256> make_table() {
  std::array<Entry, 256> t{};
  t[0x01] = {dosfn::read_char_echo, "read keyboard with echo"};
  t[0x02] = {dosfn::display_char, "display character"};
  t[0x05] = {dosfn::printer_out, "printer output"};
  t[0x06] = {dosfn::direct_console, "direct console I/O"};
  t[0x07] = {dosfn::read_char_raw, "direct console input"};
  t[0x08] = {dosfn::read_char, "console input without echo"};
  t[0x09] = {dosfn::print_string, "print string"};
  t[0x0A] = {dosfn::buffered_input, "buffered keyboard input"};
  t[0x0B] = {dosfn::input_status, "input status"};
  t[0x0F] = {dosfn::fcb_open, "open file (FCB)"};
  t[0x10] = {dosfn::fcb_close, "close file (FCB)"};
  t[0x14] = {dosfn::fcb_read_seq, "sequential read (FCB)"};
  t[0x15] = {dosfn::fcb_write_seq, "sequential write (FCB)"};
  t[0x16] = {dosfn::fcb_create, "create file (FCB)"};
  t[0x1A] = {dosfn::set_dta, "set disk transfer area"};
  t[0x29] = {dosfn::parse_filename, "parse file name"};
  t[0x30] = {dosfn::get_version, "get DOS version"};
  t[0x4C] = {dosfn::terminate, "terminate with return code"};
  return t;
}

constexpr std::array<Entry, 256> kTable = make_table();

}  // namespace

Dos::Dos(Memory& m, Console& c) : mem(m), console(&c) {}
Dos::~Dos() = default;

void Dos::int21(Cpu& cpu) {
  const Entry& e = kTable[cpu.ah()];
  if (e.fn)
    e.fn(*this, cpu);
  else
    cpu.set_al(0);
}

uint8_t Dos::wait_key() {
  int k = console->read_key();
  if (k < 0) {
    input_ended = true;
    throw Halt{kExitNormal};
  }
  return uint8_t(k);
}

const char* Dos::function_name(uint8_t ah) { return kTable[ah].name ? kTable[ah].name : ""; }

void Dos::out(uint8_t b) { out(&b, 1); }

// Runs without a tab go to the console in one write; the column is counted on the way.
void Dos::out(const uint8_t* p, size_t n) {
  size_t run = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = p[i];
    if (b == '\t') {
      console->write(p + run, i - run);
      run = i + 1;
      do {
        console->write(' ');
        ++column;
      } while (column & 7);
    } else if (b == '\r') {
      column = 0;
    } else if (b == '\b') {
      if (column) --column;
    } else if (b >= 0x20 && b != 0x7F) {
      ++column;
    }
  }
  console->write(p + run, n - run);
}

namespace dosfn {

// Function 02h: DL through DOS's output; AL = the last byte written (a blank for a tab).
void display_char(Dos& d, Cpu& c) {
  d.out(c.dl());
  c.set_al(c.dl() == '\t' ? ' ' : c.dl());
}

// Function 06h: DL = FFh asks for a waiting key (AL = key, ZF clear) or reports none (AL = 0,
// ZF set); any other DL is written to the console.
void direct_console(Dos& d, Cpu& c) {
  if (c.dl() != 0xFF) {
    d.console->write(c.dl());
    c.set_al(c.dl());
    return;
  }
  if (!d.console->key_waiting()) {
    // No key: DOS answers at once with ZF set. Once input has ended for good, a read attempt
    // ends the run cleanly instead of letting a polling program spin for ever.
    if (d.console->input_ended()) {
      d.input_ended = true;
      throw Halt{kExitNormal};
    }
    c.set_al(0);
    c.flags |= ZF;
    return;
  }
  c.set_al(d.wait_key());
  c.flags &= uint16_t(~ZF);
}

// Function 09h: the string at DS:DX up to its "$" (at most one segment's worth), written in
// runs that stop where the offset wraps.
void print_string(Dos& d, Cpu& c) {
  const uint16_t seg = c.ds();
  uint16_t off = c.dx();
  size_t left = 0x10000;
  while (left) {
    const size_t run = std::min(Memory::contiguous(seg, off), left);
    const uint8_t* p = d.mem.host(seg, off);
    const void* dollar = std::memchr(p, '$', run);
    const size_t k = dollar ? size_t(static_cast<const uint8_t*>(dollar) - p) : run;
    d.console->work(k);
    d.out(p, k);
    if (dollar) break;
    off = uint16_t(off + k);
    left -= k;
  }
  c.set_al('$');
}

void get_version(Dos&, Cpu& c) { c.ax() = 0x1E03; }  // DOS 3.30

void terminate(Dos& d, Cpu& c) {
  d.console->flush();
  throw Halt{c.al() == 0 ? kExitNormal : int(c.al())};
}

}  // namespace dosfn
}  // namespace pc
