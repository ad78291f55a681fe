// The 8087 numeric coprocessor of tav87: its register stack, control and status words.
#pragma once

#include <cstdint>

namespace pc {

class Fpu87 {
 public:
  // FNINIT: empty register stack, control word 037Fh (all exceptions masked, round to nearest,
  // 64-bit precision).
  void init() {
    control = 0x037F;
    status = 0;
    top = 0;
    tags = 0xFFFF;
  }
  uint16_t control = 0x037F;
  uint16_t status = 0;
  uint8_t top = 0;
  uint16_t tags = 0xFFFF;
};

}  // namespace pc
