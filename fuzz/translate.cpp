// Fuzz harness (e): every input of harness (b) run twice, by the interpreter and through the
// translator, failing on any difference in output, printer bytes, exit status, stop reason or
// final memory. Built only when MachineOptions has the translator's switch.
#include "harness.h"
#include "machine/translator.h"

using namespace tav;

namespace {

struct Outcome {
  std::string out, printed;
  int status = 0;
  StopReason why = StopReason::None;
};

Outcome run_once(fuzz::Sandbox& box, fuzz::MachineSlot& slot, const uint8_t* data, size_t size,
                 bool translate, std::vector<uint8_t>& memory) {
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const bool file = (data[0] / 3) % 2 == 0;
  std::ostringstream diag;
  pc::ScriptedConsole con(file ? std::string() : pc::ScriptedConsole::as_pipe(rest), fuzz::kKeep);
  MachineOptions o = fuzz::base_options(box, diag);
  o.translate = translate;
  if (file) {
    o.args = {"PROG"};
    o.source_text = rest;
  }
  Machine& m = slot.build(fuzz::variant_of(data[0]), con, std::move(o));
  // Translated on the first or second entry, so that short inputs run translated code.
  if (m.translator()) m.translator()->set_hot_threshold(1 + ((data[0] >> 4) & 1));
  Outcome r;
  r.status = run(m);
  fuzz::check_status(m, r.status);
  r.why = m.stop_reason();
  r.out = con.output();
  r.printed = con.printed();
  memory.assign(m.mem.data(), m.mem.data() + pc::Memory::kSize);
  slot.clear();
  box.check_and_clear();
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::Sandbox box;
  static fuzz::MachineSlot slot;
  static std::vector<uint8_t> plain_mem, fast_mem;
  if (size == 0) return 0;
  const Outcome a = run_once(box, slot, data, size, false, plain_mem);
  const Outcome b = run_once(box, slot, data, size, true, fast_mem);
  if (a.out != b.out) fuzz::die("the translator changed the output");
  if (a.printed != b.printed) fuzz::die("the translator changed the printer bytes");
  if (a.status != b.status || a.why != b.why) fuzz::die("the translator changed the end");
  if (plain_mem != fast_mem) {
    // Where the two differ, to start the search for the cause from.
    size_t first = 0, count = 0;
    for (size_t i = plain_mem.size(); i-- > 0;)
      if (plain_mem[i] != fast_mem[i]) {
        first = i;
        ++count;
      }
    std::fprintf(
        stderr,
        "memory differs at %zu bytes, the first at %05zXh: %02X interpreted, %02X translated\n",
        count, first, plain_mem[first], fast_mem[first]);
    fuzz::die("the translator changed the final memory");
  }
  return 0;
}
