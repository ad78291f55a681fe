// The compiler: source characters from source_reader, laid as 8086 code from code_ptr.
#pragma once

#include <cstdint>

#include "machine/machine.h"

namespace tav {

// compile_program: skips to the first "(" or "{", compiles that group or block at code_ptr,
// checks the bounds ("Cp" stop), sets code_ptr past the code and returns the program start.
uint16_t compile_program(Machine& m);

// The handlers of the compiler's routines: compile classes, literals, names and run-time compile.
void install_compiler(HandlerTable& t);
void install_literals(HandlerTable& t);
void install_calls(HandlerTable& t);

}  // namespace tav
