// The DOS service layer: interrupt 21h functions on the emulated machine, trapped into C++.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/bus/memory.h"
#include "platform/cpu/cpu.h"
#include "platform/dos/line_editor.h"
#include "platform/host/console.h"

namespace pc {

// One open file of the FCB functions, kept by the physical address of its FCB.
struct OpenFile {
  int fd = -1;
  std::string host_path;
  bool writable = false;  // opened for reading and writing (else read only)
  ~OpenFile();
};

// What a DOS file handle refers to. Handles made by duplication share one of these, and with
// it the file pointer, as DOS shares them.
struct HandleFile {
  enum Kind : uint8_t { File, Console, Printer, Null };
  Kind kind = File;
  int fd = -1;
  uint8_t drive = 0;  // 0 for A: (files only)
  uint32_t pos = 0;   // the file pointer, 32 bits as DOS keeps it
  bool readable = true, writable = true;
  bool written = false;
  std::string line;  // console input: the rest of the line read last, handed out first
  ~HandleFile();
};

// A file name in the form an FCB holds it: 8 name bytes, 3 extension bytes, blank-padded.
using Name11 = std::array<uint8_t, 11>;

// A console wrapper that can hold one key taken to look at it (BIOS keyboard status returns
// the waiting key without removing it); every reader of the console sees that key first.
class PeekConsole : public Console {
 public:
  explicit PeekConsole(Console& c) : c_(&c) {}
  int read_key() override {
    if (held_.empty()) return c_->read_key();
    const int k = uint8_t(held_.front());
    held_.erase(0, 1);
    return k;
  }
  bool key_waiting() override { return !held_.empty() || c_->key_waiting(); }
  bool input_ended() override { return held_.empty() && c_->input_ended(); }
  void write(uint8_t b) override { c_->write(b); }
  void write(const uint8_t* p, size_t n) override { c_->write(p, n); }
  void print(uint8_t b) override { c_->print(b); }
  void flush() override { c_->flush(); }
  bool is_terminal() const override { return c_->is_terminal(); }
  bool output_failed() const override { return c_->output_failed(); }
  void work(uint64_t units) override { c_->work(units); }
  // Key i of those waiting (0 the next) without taking it: -1 when fewer are waiting.
  int peek(size_t i = 0) {
    while (held_.size() <= i && c_->key_waiting()) {
      const int k = c_->read_key();
      if (k < 0) break;
      held_.push_back(char(k));
    }
    return i < held_.size() ? uint8_t(held_[i]) : -1;
  }

 private:
  Console* c_;
  std::string held_;  // keys taken from c_ to look at, the next one first
};

class Dos {
 public:
  Dos(Memory& mem, Console& console);
  ~Dos();
  Dos(const Dos&) = delete;
  Dos& operator=(const Dos&) = delete;

  // Interrupt 21h with the caller's registers: the function in AH, results in the registers.
  void int21(Cpu& cpu);
  // Name of function ah, for traces and the list of what is provided ("" when not provided).
  static const char* function_name(uint8_t ah);
  // The next key, waiting for it; the end of input ends the run (status 0).
  uint8_t wait_key();
  // Console output as DOS writes it for its character functions (02h, 09h and the echo of 01h
  // and 0Ah): a tab becomes blanks up to the next multiple of 8, and `column` follows the
  // cursor (a carriage return sets it to 0, a backspace takes one off, a printable byte adds
  // one). Function 06h writes raw and leaves `column` alone.
  void out(uint8_t b);
  void out(const uint8_t* bytes, size_t n);
  // Says once per run, through `warn`, that a service a program asked for is not provided.
  void not_provided(const std::string& what);

  // ---- drives ----
  // The host directory drive n (0 for A:) stands for; "" when no directory is mapped to it.
  std::string drive_root(uint8_t n) const;
  bool drive_mapped(uint8_t n) const { return n < 26 && !drive_root(n).empty(); }
  // Maps drive letter `letter` (A to Z, either case) to host directory `dir`.
  void map_drive(char letter, const std::string& dir);

  Memory& mem;

 private:
  PeekConsole keys_;  // must precede `console`, which points at it

 public:
  Console* console;

  // Disk transfer area (function 1Ah).
  uint16_t dta_seg = 0, dta_off = 0x80;
  // The host directory the default drive C: stands for, unless a mapping of C: replaces it.
  std::string drive_dir = ".";
  // Other drives: letter (upper case) to host directory.
  std::map<char, std::string> drives;
  // The current drive (0 for A:), and each drive's current directory below its root.
  uint8_t current_drive = 2;
  std::array<std::vector<Name11>, 26> cwd;
  // Where printer output is appended when the console has no printer of its own.
  std::string printer_path = "tav.prn";
  // The cursor column as DOS counts it for its own output (see out).
  uint8_t column = 0;
  // True while the line input function runs: a Ctrl-C key then ends the run, as DOS does.
  bool in_line_input = false;
  // Set when a read found the end of input for good.
  bool input_ended = false;
  // Called with a line such as "DOS function 5Ah is not provided" (unset: nothing is said).
  std::function<void(const std::string&)> warn;
  std::vector<std::string> warned;  // what was already said
  // The lines entered through the line editor in this session (function 0Ah at a terminal).
  LineHistory history;
  // True while the prompt reads a program line: Ctrl-D on an empty line ends the input there.
  bool at_prompt = false;

  std::map<uint32_t, std::unique_ptr<OpenFile>> files;  // by the FCB's physical address
  // Why the last FCB open or create failed, in words, for host messages ("" after a success).
  std::string open_error;

  // The handle table of the program: 0 to 2 the console, 3 the auxiliary device (nothing),
  // 4 the printer.
  static constexpr size_t kHandles = 20;
  std::array<std::shared_ptr<HandleFile>, kHandles> handles;
  // Directories searched by find first (4Eh), named by their place here in the search state
  // that 4Eh keeps in the DTA: drive, then the directory's path.
  std::vector<std::pair<uint8_t, std::vector<Name11>>> search_dirs;
  size_t search_evict = 0;  // the slot to reuse next once all are taken

  // Date and time: the host clock moved by what the program set (microseconds).
  int64_t clock_offset_us = 0;
  // For tests and fuzzing, runs that must repeat exactly: the clock stands still at this time
  // (microseconds since the epoch), and every file's date and time read as it.
  std::optional<int64_t> frozen_clock_us;
  // The time a file of host modification time `t` shows (see frozen_clock_us).
  time_t file_time(time_t t) const {
    return frozen_clock_us ? time_t(*frozen_clock_us / 1000000) : t;
  }
  // The BIOS cursor (interrupt 10h), followed through teletype output.
  uint8_t cursor_row = 0, cursor_col = 0;

  PeekConsole& keys() { return keys_; }

  using Function = void (*)(Dos&, Cpu&);
};

// Parses a file name at s (n bytes at most) into the drive, name and extension of an FCB
// (fcb[0..11], and fcb[12..15] zeroed) as DOS function 29h does; flags are its AL bits (1: skip
// leading separators, 2, 4, 8: keep the drive, name, extension when the text gives none). `used`
// receives the number of bytes taken. Returns 0, 1 when the name holds wildcards, FFh for a drive
// that is not one of `drives` (bit n set for drive n, 1 for A:).
uint8_t parse_fcb_name(const uint8_t* s, size_t n, uint8_t flags, uint8_t* fcb, size_t& used,
                       uint32_t drives = 1u << 3);

// Opens the host file at `path` (any host path, not confined to the drive's directory) for the
// FCB at seg:off and fills the FCB as function 0Fh does. False with `why` set on failure.
bool fcb_open_host(Dos& d, uint16_t seg, uint16_t off, const std::string& path, std::string& why);

// The same for source text held in memory: the FCB reads `text` as the contents of a file.
bool fcb_open_text(Dos& d, uint16_t seg, uint16_t off, const std::string& text, std::string& why);

// The date and time the program sees: the host's local time moved by clock_offset_us.
struct DosTime {
  int year, month, day, weekday, hour, minute, second, centi;
};
DosTime dos_now(const Dos& d);
// Microseconds since midnight of the program's clock.
int64_t dos_day_us(const Dos& d);
// Set the program's date or time (the host clock is left alone); false for an impossible one.
bool set_dos_date(Dos& d, int year, int month, int day);
bool set_dos_time(Dos& d, int hour, int minute, int second, int centi);

}  // namespace pc
