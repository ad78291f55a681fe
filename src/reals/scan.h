// The number scanner shared by the compiler's real literal class and the O operator.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tav {

class Machine;

struct ScannedNumber {
  uint8_t bytes[8];  // the number's bytes, little-endian
  uint8_t kind;      // its length: 2, 4, 5 or 8
  uint8_t end;       // the character that ended it (handed back to the compile loop)
  // An integer whose digits did not fit in its kind: it keeps its value modulo 2^16 or 2^32.
  bool cut = false;
};

// scan_number: given the first character c0 ("-", ".", or a digit) and the character after it,
// reads the rest with `next` and gives the number of tav86f or tav87. The compiler's `next`
// notes each character's source place; every `next` must count its character as work, since a
// reader may give digits without end.
ScannedNumber scan_number(Machine& m, uint8_t c0, uint8_t c, const std::function<uint8_t()>& next);
// The same, reading through source_reader and counting each character as work.
ScannedNumber scan_number(Machine& m, uint8_t c0, uint8_t c);

// For --warn, the text of the mistake of an integer that did not fit in its kind ("O: the number"
// or "the number literal" before it), with the value its item holds ("gives" or "stands for").
std::string cut_integer_text(const ScannedNumber& n, const char* gives);

}  // namespace tav
