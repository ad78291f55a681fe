// The program segment prefix as DOS builds it when it loads a program from the command line.
#include <string>

#include "machine/machine.h"
#include "startup/modes.h"

namespace tav {

namespace {

// The longest command tail DOS keeps: 127 bytes at 81h, the last of them the carriage return.
constexpr size_t kMaxTail = 126;

// The file's base name: what a DOS user would have typed for the source file.
std::string base_name(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Fills the drive, name and extension of the FCB at off from one command-line word, as DOS
// does with function 29h (leading separators skipped) when it loads a program.
void word_to_fcb(Machine& m, uint16_t off, const std::string& word) {
  uint8_t fcb[16];
  size_t used = 0;
  pc::parse_fcb_name(reinterpret_cast<const uint8_t*>(word.data()), word.size(), 0x01, fcb, used);
  m.mem.write_block(kPrefixSeg, off, fcb, sizeof fcb);
}

}  // namespace

void build_prefix(Machine& m) {
  m.mem.fill(kPrefixSeg, 0, 0, 256);
  m.mem.write8(kPrefixSeg, 0, 0xCD);  // INT 20h, as DOS puts it
  m.mem.write8(kPrefixSeg, 1, 0x20);
  m.mem.write16(kPrefixSeg, 2, m.opts.top_of_memory);
  // The words as a DOS user would have typed them: the source file by its base name only.
  std::vector<std::string> words = m.opts.args;
  if (!words.empty()) words[0] = base_name(words[0]);
  word_to_fcb(m, kPrefixFcb1, words.size() > 0 ? words[0] : std::string());
  word_to_fcb(m, kPrefixFcb2, words.size() > 1 ? words[1] : std::string());
  std::string tail;
  for (const auto& w : words) tail += " " + w;
  if (tail.size() > kMaxTail)
    m.host_error("command line too long: " + std::to_string(tail.size()) +
                 " characters after the program name, at most " + std::to_string(kMaxTail));
  m.mem.write8(kPrefixSeg, kPrefixTail, uint8_t(tail.size()));
  m.mem.write_block(kPrefixSeg, 0x81, reinterpret_cast<const uint8_t*>(tail.data()), tail.size());
  m.mem.write8(kPrefixSeg, uint16_t(0x81 + tail.size()), 0x0D);
}

}  // namespace tav
