// Fuzz harness (d): the DOS layer alone. The input is a series of calls, each 8 bytes of
// registers (AH, AL, DX, the data segment, BX, CX) and a count of bytes placed at DS:DX before
// the call (file control blocks, names, buffers), against a scratch drive; after each input no
// file outside the drive may have changed.
#include "platform/dos/dos.h"

#include <memory>

#include "harness.h"
#include "platform/bus/memory.h"
#include "platform/cpu/cpu.h"

using namespace tav;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::Sandbox box;
  static auto mem = std::make_unique<pc::Memory>();
  std::memset(mem->data(), 0, pc::Memory::kSize);
  pc::ScriptedConsole con("ab\rcd\x03\r", fuzz::kKeep);
  {
    pc::Dos dos(*mem, con);
    dos.drive_dir = box.drive();
    dos.printer_path = box.printer();
    pc::Cpu cpu;
    size_t at = 0;
    try {
      for (unsigned calls = 0; at + 8 <= size && calls < 64; ++calls) {
        const uint8_t* r = data + at;
        at += 8;
        cpu.set_ah(r[0]);
        cpu.set_al(r[1]);
        cpu.dx() = uint16_t(r[2] | r[3] << 8);
        cpu.ds() = uint16_t(0x1000 + (r[4] << 4));
        cpu.es() = cpu.ds();
        cpu.bx() = r[5];
        cpu.cx() = uint16_t(r[6] << 4);
        const size_t n = std::min<size_t>(r[7], size - at);
        mem->write_block(cpu.ds(), cpu.dx(), data + at, n);
        at += n;
        dos.int21(cpu);
      }
    } catch (const pc::Halt&) {
      // Program end (4Ch), Ctrl-C at line input or the end of the keys.
    }
  }
  box.check_and_clear();
  return 0;
}
