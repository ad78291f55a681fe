// Fuzz harness (a): compile only. The input's first byte picks the program, the rest is source
// text that the compiler reads from memory; the compiled code is not run.
#include "compiler/compiler.h"
#include "harness.h"

using namespace tav;

namespace {
// A spare segment above the four areas of every program, where the source text is placed.
constexpr uint16_t kSourceSeg = 0x7000;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::Sandbox box;
  static fuzz::MachineSlot slot;
  if (size == 0) return 0;
  std::ostringstream diag;
  pc::ScriptedConsole con({}, fuzz::kKeep);
  MachineOptions o = fuzz::base_options(box, diag);
  // Nothing runs, so a translator would only cost its set-up (nine tenths of each input's
  // time under the sanitizers).
  o.translate = false;
  Machine& m = slot.build(fuzz::variant_of(data[0]), con, std::move(o));
  const uint16_t n = uint16_t(std::min<size_t>(size - 1, 0xFFFF));
  int status = -1;
  try {
    start(m);
    const Layout& l = m.lay;
    m.mem.write_block(kSourceSeg, 0, data + 1, n);
    m.set_word(l.rd_seg, kSourceSeg);
    m.set_word(l.rd_ptr, 0);
    m.set_word(l.rd_end, n);
    m.set_word(l.source_reader, routine_address(Rt::memory_reader));
    m.set_word(l.loop_target, 0);
    m.set_word(l.false_chain, 0);
    m.set_word(l.exit_chain, 0);
    const uint16_t at = compile_program(m);
    if (at < l.code_begin) fuzz::die("a program placed below code_begin");
  } catch (const pc::Halt& h) {
    status = h.status;
  }
  // Compiling runs no program code, so the only ends are the compiler's own stops and the end
  // of the source.
  if (status != -1 && status != pc::kExitNormal && status != pc::kExitOverflow &&
      status != pc::kExitUnimplemented)
    fuzz::die("compiling ended with status " + std::to_string(status));
  slot.clear();
  box.check_and_clear();
  return 0;
}
