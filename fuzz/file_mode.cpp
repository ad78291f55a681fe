// Fuzz harness (c): file mode from a command line and a source file. The input's first line is
// the command line after the file name (its words split at blanks, the file's own name given
// as a host path), the rest is the text of the source file, written to the drive first.
#include <fstream>

#include "harness.h"

using namespace tav;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::Sandbox box;
  static fuzz::MachineSlot slot;
  if (size == 0) return 0;
  const std::string in(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t eol = in.find('\n');
  const std::string line = in.substr(0, eol);
  const std::string text = eol == std::string::npos ? std::string() : in.substr(eol + 1);
  const std::string path = box.drive() + "/PROG.TAV";
  {
    std::ofstream f(path, std::ios::binary);
    f.write(text.data(), std::streamsize(text.size()));
  }
  std::ostringstream diag;
  pc::ScriptedConsole con("keys\rmore\r", fuzz::kKeep);
  MachineOptions o = fuzz::base_options(box, diag);
  // The first byte says how the file is named: the full path, or without its extension.
  o.args.push_back(data[0] & 1 ? path : box.drive() + "/prog");
  std::string word;
  for (char c : line) {
    if (c == ' ') {
      if (!word.empty()) o.args.push_back(word);
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  if (!word.empty()) o.args.push_back(word);
  Machine& m = slot.build(fuzz::variant_of(data[0] >> 1), con, std::move(o));
  const int status = run(m);
  fuzz::check_status(m, status);
  slot.clear();
  box.check_and_clear();
  return 0;
}
