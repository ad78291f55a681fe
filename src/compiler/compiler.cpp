// The compile loop, the compile classes and the control structures.
#include "compiler/compiler.h"

#include "startup/machine.h"

namespace tav {

uint16_t compile_program(Machine& m) { m.unimplemented("the compiler is not built yet"); }

void install_compiler(HandlerTable&) {}

}  // namespace tav
