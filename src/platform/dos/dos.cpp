// The DOS layer's dispatch table and its console output and program-end functions.
#include "platform/dos/dos.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "platform/cpu/halt.h"
#include "platform/dos/dos_functions.h"

namespace pc {

namespace {

struct Entry {
  Dos::Function fn;
  const char* name;
};

// Functions not listed here fail as DOS fails an unknown function: the carry flag set and
// AX = 0001h ("invalid function"), so AL is 01h.
constexpr std::array<Entry, 256> make_table() {
  std::array<Entry, 256> t{};
  t[0x00] = {dosfn::terminate_program, "terminate program"};
  t[0x01] = {dosfn::read_char_echo, "read keyboard with echo"};
  t[0x02] = {dosfn::display_char, "display character"};
  t[0x05] = {dosfn::printer_out, "printer output"};
  t[0x06] = {dosfn::direct_console, "direct console I/O"};
  t[0x07] = {dosfn::read_char_raw, "direct console input"};
  t[0x08] = {dosfn::read_char, "console input without echo"};
  t[0x09] = {dosfn::print_string, "print string"};
  t[0x0A] = {dosfn::buffered_input, "buffered keyboard input"};
  t[0x0B] = {dosfn::input_status, "input status"};
  t[0x0C] = {dosfn::flush_and_read, "flush input, then read"};
  t[0x0D] = {dosfn::disk_reset, "disk reset"};
  t[0x0E] = {dosfn::select_drive, "select drive"};
  t[0x0F] = {dosfn::fcb_open, "open file (FCB)"};
  t[0x10] = {dosfn::fcb_close, "close file (FCB)"};
  t[0x11] = {dosfn::fcb_search_first, "search first (FCB)"};
  t[0x12] = {dosfn::fcb_search_next, "search next (FCB)"};
  t[0x13] = {dosfn::fcb_delete, "delete file (FCB)"};
  t[0x14] = {dosfn::fcb_read_seq, "sequential read (FCB)"};
  t[0x15] = {dosfn::fcb_write_seq, "sequential write (FCB)"};
  t[0x16] = {dosfn::fcb_create, "create file (FCB)"};
  t[0x17] = {dosfn::fcb_rename, "rename file (FCB)"};
  t[0x19] = {dosfn::current_drive, "get current drive"};
  t[0x1A] = {dosfn::set_dta, "set disk transfer area"};
  t[0x21] = {dosfn::fcb_read_random, "random read (FCB)"};
  t[0x22] = {dosfn::fcb_write_random, "random write (FCB)"};
  t[0x23] = {dosfn::fcb_file_size, "file size (FCB)"};
  t[0x24] = {dosfn::fcb_set_random, "set random record (FCB)"};
  t[0x25] = {dosfn::set_vector, "set interrupt vector"};
  t[0x27] = {dosfn::fcb_read_block, "random block read (FCB)"};
  t[0x28] = {dosfn::fcb_write_block, "random block write (FCB)"};
  t[0x29] = {dosfn::parse_filename, "parse file name"};
  t[0x2A] = {dosfn::get_date, "get date"};
  t[0x2B] = {dosfn::set_date, "set date"};
  t[0x2C] = {dosfn::get_time, "get time"};
  t[0x2D] = {dosfn::set_time, "set time"};
  t[0x2F] = {dosfn::get_dta, "get disk transfer area"};
  t[0x30] = {dosfn::get_version, "get DOS version"};
  t[0x35] = {dosfn::get_vector, "get interrupt vector"};
  t[0x36] = {dosfn::free_space, "get free disk space"};
  t[0x39] = {dosfn::make_dir, "create directory"};
  t[0x3A] = {dosfn::remove_dir, "remove directory"};
  t[0x3B] = {dosfn::change_dir, "change current directory"};
  t[0x3C] = {dosfn::handle_create, "create file (handle)"};
  t[0x3D] = {dosfn::handle_open, "open file (handle)"};
  t[0x3E] = {dosfn::handle_close, "close handle"};
  t[0x3F] = {dosfn::handle_read, "read from handle"};
  t[0x40] = {dosfn::handle_write, "write to handle"};
  t[0x41] = {dosfn::handle_delete, "delete file"};
  t[0x42] = {dosfn::handle_seek, "move file pointer"};
  t[0x43] = {dosfn::file_attributes, "get or set file attributes"};
  t[0x44] = {dosfn::ioctl, "device information (IOCTL 00h, 01h, 06h, 07h)"};
  t[0x45] = {dosfn::handle_dup, "duplicate handle"};
  t[0x46] = {dosfn::handle_force_dup, "force duplicate handle"};
  t[0x47] = {dosfn::current_dir, "get current directory"};
  t[0x4C] = {dosfn::terminate, "terminate with return code"};
  t[0x4E] = {dosfn::find_first, "find first file"};
  t[0x4F] = {dosfn::find_next, "find next file"};
  t[0x56] = {dosfn::handle_rename, "rename file"};
  t[0x57] = {dosfn::file_date_time, "get or set file date and time"};
  return t;
}

constexpr std::array<Entry, 256> kTable = make_table();

}  // namespace

HandleFile::~HandleFile() {
  if (fd >= 0) ::close(fd);
}

Dos::Dos(Memory& m, Console& c) : mem(m), keys_(c), console(&keys_) {
  auto con = std::make_shared<HandleFile>();
  con->kind = HandleFile::Console;
  handles[0] = handles[1] = handles[2] = con;
  handles[3] = std::make_shared<HandleFile>();
  handles[3]->kind = HandleFile::Null;
  handles[4] = std::make_shared<HandleFile>();
  handles[4]->kind = HandleFile::Printer;
  handles[4]->readable = false;
}

Dos::~Dos() = default;

void Dos::int21(Cpu& cpu) {
  const Entry& e = kTable[cpu.ah()];
  if (e.fn) return e.fn(*this, cpu);
  char what[40];
  std::snprintf(what, sizeof what, "DOS function %02Xh", cpu.ah());
  not_provided(what);
  cpu.ax() = 0x0001;
  cpu.flags |= CF;
}

void Dos::not_provided(const std::string& what) {
  if (!warn || std::find(warned.begin(), warned.end(), what) != warned.end()) return;
  warned.push_back(what);
  warn(what + " is not provided");
}

std::string Dos::drive_root(uint8_t n) const {
  if (n >= 26) return {};
  auto it = drives.find(char('A' + n));
  if (it != drives.end()) return it->second;
  return n == 2 ? drive_dir : std::string();
}

void Dos::map_drive(char letter, const std::string& dir) {
  if (letter >= 'a' && letter <= 'z') letter = char(letter - 0x20);
  if (letter < 'A' || letter > 'Z') return;
  drives[letter] = dir;
  cwd[size_t(letter - 'A')].clear();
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

// Function 00h, as interrupt 20h: the program ends with status 0.
void terminate_program(Dos& d, Cpu&) {
  d.console->flush();
  throw Halt{kExitNormal};
}

}  // namespace dosfn
}  // namespace pc
