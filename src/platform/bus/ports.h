// The machine's I/O port space: 256 byte ports that keep what was written, so runs repeat.
#pragma once

#include <array>
#include <cstdint>

namespace pc {

// A port that was never written reads as FFh, as an empty bus does; a written port reads back
// the last byte written to it. Word transfers use two neighbouring ports, low byte first.
class Ports {
 public:
  Ports() { value_.fill(0xFF); }
  uint8_t in(uint16_t port) const { return value_[port & 0xFF]; }
  void out(uint16_t port, uint8_t v) { value_[port & 0xFF] = v; }

 private:
  std::array<uint8_t, 256> value_;
};

}  // namespace pc
