// Fuzz harness (b): compile and run. The input's first byte picks the program (tav86, tav86f,
// tav87) and the mode: file mode with the rest as the source file's text, or the prompt with
// the rest as the keys typed there (a line feed is Enter).
#include "harness.h"

using namespace tav;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::Sandbox box;
  static fuzz::MachineSlot slot;
  if (size == 0) return 0;
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const bool file = (data[0] / 3) % 2 == 0;
  std::ostringstream diag;
  pc::ScriptedConsole con(file ? std::string() : pc::ScriptedConsole::as_pipe(rest), fuzz::kKeep);
  MachineOptions o = fuzz::base_options(box, diag);
  if (file) {
    o.args = {"PROG"};
    o.source_text = rest;
  }
  Machine& m = slot.build(fuzz::variant_of(data[0]), con, std::move(o));
  const int status = run(m);
  fuzz::check_status(m, status);
  slot.clear();
  box.check_and_clear();
  return 0;
}
