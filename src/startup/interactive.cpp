// Interactive mode: banner and memory report once, then prompt, compile and run for ever.
#include "compiler/compiler.h"
#include "startup/machine.h"
#include "startup/modes.h"

namespace tav {

void memory_report(Machine&) {}

void interactive_mode(Machine& m) {
  m.push(routine_address(Rt::mode_return));
  memory_report(m);
  m.exit_program();
}

}  // namespace tav
