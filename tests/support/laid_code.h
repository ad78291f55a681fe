// Laying machine code of any length from a TAV program, for tests that run it from laid code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tav::test {

// Code of the 8087 or 8086 that a TAV program lays and runs in passing: every X lays one byte and
// execution goes on at it, so the bytes after it are those of the next thing laid (a call): only
// one-byte instructions follow one another. A TAV group that runs longer machine code lays it in a
// string literal and X lays a short jump into it; the code ends with a jump back to the code after
// the X. `code` must hold no quote characters.
inline std::string laid_code(std::vector<uint8_t> code) {
  // From the literal's call at s: the text from s + 5 (L bytes), the X call at s + 5 + L, its
  // byte EB at s + 8 + L with the next call's E8 (-24) as displacement: the jump lands at
  // s + L - 14, text byte L - 19, where a jump back to the text's start waits. The code's last
  // jump goes to the next X's call at s + 9 + L.
  const size_t text_start = 5;
  const size_t L = code.size() + 3 + 19;
  const uint16_t after = uint16_t(code.size() + 3);  // where the code's own jump ends
  const uint16_t rel = uint16_t((9 + L) - (text_start + after));
  code.push_back(0xE9);
  code.push_back(uint8_t(rel));
  code.push_back(uint8_t(rel >> 8));
  code.push_back(0xEB);
  code.push_back(uint8_t(int(text_start) - int(text_start + code.size() + 1)));
  while (code.size() < L) code.push_back(0x90);
  std::string s = "'";
  for (uint8_t b : code) s += char(b);
  return s + "'X\xEBX\x90";
}

// A whole program that runs `code` and ends.
inline std::string jumped_into(std::vector<uint8_t> code) {
  return "(" + laid_code(std::move(code)) + ")";
}

}  // namespace tav::test
