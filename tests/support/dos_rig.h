// A machine on a drive directory whose DOS functions tests call directly, interrupt 21h with
// the registers given and DS = ES = the data segment, and the data segment's bytes to put the
// call's names and buffers in.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/rig.h"

namespace tav::test {

struct DosCalls {
  Rig r;
  // `dta`: where function 1Ah puts the disk transfer area first.
  DosCalls(const std::filesystem::path& drive, std::vector<std::pair<char, std::string>> drives,
           uint16_t dta)
      : r(Variant::Tav86, {}, [&] {
          MachineOptions o;
          o.drive_dir = drive.string();
          o.drives = std::move(drives);
          return o;
        }()) {
    call(0x1A, 0, 0, 0, dta);
  }
  Machine& m() { return *r.m; }
  void put(uint16_t at, const std::string& s) {
    m().mem.write_block(m().data_seg, at, reinterpret_cast<const uint8_t*>(s.data()), s.size());
  }
  std::string get(uint16_t at, size_t n) {
    std::string s(n, '\0');
    m().mem.read_block(m().data_seg, at, reinterpret_cast<uint8_t*>(s.data()), n);
    return s;
  }
  // Interrupt 21h with AH, AL, BX, CX, DX, DI (DS = ES = the data segment); the registers after.
  pc::Cpu call(uint8_t ah, uint8_t al, uint16_t bx, uint16_t cx, uint16_t dx, uint16_t di = 0) {
    pc::Cpu c = m().cpu;
    c.ds() = c.es() = m().data_seg;
    c.ax() = uint16_t(ah << 8 | al);
    c.bx() = bx;
    c.cx() = cx;
    c.dx() = dx;
    c.di() = di;
    c.flags &= uint16_t(~pc::CF);
    m().dos.int21(c);
    return c;
  }
};

}  // namespace tav::test
