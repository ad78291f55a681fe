// The DOS service layer: interrupt 21h functions on the emulated machine, trapped into C++.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/console.h"
#include "platform/cpu.h"
#include "platform/memory.h"

namespace pc {

// One open file of the FCB functions, kept by the physical address of its FCB.
struct OpenFile {
  int fd = -1;
  std::string host_path;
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

  Memory& mem;
  Console* console;

  // Disk transfer area (function 1Ah).
  uint16_t dta_seg = 0, dta_off = 0x80;
  // The host directory the default drive (and C:) stands for; FCB names never leave it.
  std::string drive_dir = ".";
  // Where printer output is appended when the console has no printer of its own.
  std::string printer_path = "tav.prn";
  // True while the line input function runs: a Ctrl-C key then ends the run, as DOS does.
  bool in_line_input = false;

  std::map<uint32_t, std::unique_ptr<OpenFile>> files;  // by the FCB's physical address

  using Function = void (*)(Dos&, Cpu&);
};

}  // namespace pc
