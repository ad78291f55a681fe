// File mode: compile the first program of the named source file, run it once, end.
#include "compiler/compiler.h"
#include "startup/machine.h"
#include "startup/modes.h"

namespace tav {

void file_mode(Machine& m) {
  m.push(routine_address(Rt::mode_return));
  m.exit_program();
}

}  // namespace tav
