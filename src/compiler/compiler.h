// The compiler: source characters from source_reader, laid as 8086 code from code_ptr.
#pragma once

#include <cstdint>

namespace tav {

class Machine;

// compile_program: skips to the first "(" or "{", compiles that group or block at code_ptr,
// checks the bounds ("Cp" stop), sets code_ptr past the code and returns the program start.
uint16_t compile_program(Machine& m);

}  // namespace tav
