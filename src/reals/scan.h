// The number scanner shared by the compiler's real literal class and the O operator.
#pragma once

#include <cstdint>

namespace tav {

class Machine;

struct ScannedNumber {
  uint8_t bytes[8];  // the number's bytes, little-endian
  uint8_t kind;      // its length: 2, 4, 5 or 8
  uint8_t end;       // the character that ended it (handed back to the compile loop)
};

// scan_number: given the first character c0 ("-", ".", or a digit) and the character after it,
// reads the rest through source_reader and gives the number of tav86f or tav87.
ScannedNumber scan_number(Machine& m, uint8_t c0, uint8_t c);

}  // namespace tav
