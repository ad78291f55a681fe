// The DOS service layer: interrupt 21h functions on the emulated machine, trapped into C++.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/console.h"
#include "platform/cpu.h"
#include "platform/line_editor.h"
#include "platform/memory.h"

namespace pc {

// One open file of the FCB functions, kept by the physical address of its FCB.
struct OpenFile {
  int fd = -1;
  std::string host_path;
  bool writable = false;  // opened for reading and writing (else read only)
  ~OpenFile();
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

  Memory& mem;
  Console* console;

  // Disk transfer area (function 1Ah).
  uint16_t dta_seg = 0, dta_off = 0x80;
  // The host directory the default drive (and C:) stands for; FCB names never leave it.
  std::string drive_dir = ".";
  // Where printer output is appended when the console has no printer of its own.
  std::string printer_path = "tav.prn";
  // The cursor column as DOS counts it for its own output (see out).
  uint8_t column = 0;
  // True while the line input function runs: a Ctrl-C key then ends the run, as DOS does.
  bool in_line_input = false;
  // Set when a read found the end of input for good.
  bool input_ended = false;
  // The lines entered through the line editor in this session (function 0Ah at a terminal).
  LineHistory history;
  // True while the prompt reads a program line: Ctrl-D on an empty line ends the input there.
  bool at_prompt = false;

  std::map<uint32_t, std::unique_ptr<OpenFile>> files;  // by the FCB's physical address
  // Why the last FCB open or create failed, in words, for host messages ("" after a success).
  std::string open_error;

  using Function = void (*)(Dos&, Cpu&);
};

// Parses a file name at s (n bytes at most) into the drive, name and extension of an FCB
// (fcb[0..11], and fcb[12..15] zeroed) as DOS function 29h does; flags are its AL bits (1: skip leading separators,
// 2, 4, 8: keep the drive, name, extension when the text gives none). `used` receives the
// number of bytes taken. Returns 0, 1 when the name holds wildcards, FFh for a bad drive.
uint8_t parse_fcb_name(const uint8_t* s, size_t n, uint8_t flags, uint8_t* fcb, size_t& used);

// Opens the host file at `path` (any host path, not confined to the drive's directory) for the
// FCB at seg:off and fills the FCB as function 0Fh does. False with `why` set on failure.
bool fcb_open_host(Dos& d, uint16_t seg, uint16_t off, const std::string& path, std::string& why);

// The same for source text held in memory: the FCB reads `text` as the contents of a file.
bool fcb_open_text(Dos& d, uint16_t seg, uint16_t off, const std::string& text, std::string& why);

}  // namespace pc
