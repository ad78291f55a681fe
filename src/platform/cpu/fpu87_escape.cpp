// The 8087 model's escape instructions from executed code, decoded into the model's operations
// (the same for the x87 host's model and the browser's), and FLDCW's view of the control word.
#include <cstdint>

#include "platform/bus/memory.h"
#include "platform/cpu/fpu87.h"

namespace pc {

void Fpu87::load_control(uint16_t v) {
  // What FSTCW gives back afterwards: the defined fields, with reserved bit 6 reading as 1.
  control = uint16_t((v & 0x1F3F) | 0x0040);
}

bool Fpu87::escape(Memory& mem, uint8_t op, uint8_t mod, uint8_t reg, uint8_t rm, uint16_t seg,
                   uint16_t off) {
  if (mod == 3) {
    if (op == 0xD9 && reg == 5 && rm == 0) {  // D9 E8
      load_one();
      return true;
    }
    if (op == 0xDB && reg == 4 && rm == 3) {  // DB E3
      init();
      return true;
    }
    return false;
  }
  const Format f = (op & 6) == 0 ? Single : (op & 6) == 2 ? Int32 : Double;
  const unsigned n = f == Double ? 8 : 4;
  uint8_t b[8];
  switch (op) {
    case 0xD8:
    case 0xDA:
    case 0xDC:
      if (reg == 2 || reg == 3) return false;  // the comparisons
      mem.read_block(seg, off, b, n);
      arith(Arith(reg), f, b);
      return true;
    case 0xD9:
    case 0xDB:
    case 0xDD:
      switch (reg) {
        case 0:
          mem.read_block(seg, off, b, n);
          load(f, b);
          return true;
        case 2:
        case 3:
          store(f, b, reg == 3);
          mem.write_block(seg, off, b, n);
          return true;
        case 5:
          if (op != 0xD9) return false;
          load_control(mem.read16(seg, off));
          return true;
        case 7:
          if (op != 0xD9) return false;
          mem.write16(seg, off, control);
          return true;
        default: return false;
      }
    default: return false;
  }
}

}  // namespace pc
