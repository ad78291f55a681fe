// The program segment prefix as DOS builds it when it loads a program from the command line.
#include <cstring>

#include "startup/machine.h"
#include "startup/modes.h"

namespace tav {

namespace {

// Parses one word into a 16-byte unopened FCB image at seg:off: drive, 8-byte name, 3-byte
// extension, zeros. An empty word leaves a blank name.
void word_to_fcb(Machine& m, uint16_t off, const std::string& word) {
  uint8_t fcb[16];
  std::memset(fcb, ' ', 12);
  std::memset(fcb + 12, 0, 4);
  fcb[0] = 0;
  size_t i = 0;
  if (word.size() >= 2 && word[1] == ':') {
    fcb[0] = uint8_t((word[0] & 0xDF) - 0x40);
    i = 2;
  }
  size_t n = 0;
  for (; i < word.size() && word[i] != '.' && n < 8; ++i) fcb[1 + n++] = uint8_t(toupper(word[i]));
  while (i < word.size() && word[i] != '.') ++i;
  if (i < word.size() && word[i] == '.') {
    ++i;
    for (size_t e = 0; i < word.size() && e < 3; ++i) fcb[9 + e++] = uint8_t(toupper(word[i]));
  }
  m.mem.write_block(kPrefixSeg, off, fcb, sizeof fcb);
}

}  // namespace

void build_prefix(Machine& m) {
  m.mem.fill(kPrefixSeg, 0, 0, 256);
  m.mem.write8(kPrefixSeg, 0, 0xCD);  // INT 20h, as DOS puts it
  m.mem.write8(kPrefixSeg, 1, 0x20);
  m.mem.write16(kPrefixSeg, 2, m.opts.top_of_memory);
  const auto& args = m.opts.args;
  word_to_fcb(m, 0x5C, args.size() > 0 ? args[0] : std::string());
  word_to_fcb(m, 0x6C, args.size() > 1 ? args[1] : std::string());
  std::string tail;
  for (const auto& a : args) tail += " " + a;
  if (tail.size() > 126) m.host_error("command line too long");
  m.mem.write8(kPrefixSeg, 0x80, uint8_t(tail.size()));
  m.mem.write_block(kPrefixSeg, 0x81, reinterpret_cast<const uint8_t*>(tail.data()), tail.size());
  m.mem.write8(kPrefixSeg, uint16_t(0x81 + tail.size()), 0x0D);
}

}  // namespace tav
