// The console side of the source readers: arming the line reader, and DOS calls made by routines.
#pragma once

#include <cstdint>

namespace tav {

class Machine;

// reset_line_reader: the DOS line buffer at data offset 80h takes 125 characters and the
// carriage return, source_reader names console_line_reader, and the buffer is empty, so the
// next source character read prints the prompt and reads a new line.
void reset_line_reader(Machine& m);

// Runs DOS function `function` with DS = the data segment and DX = `dx`, as a routine of the
// system calls it; the caller's registers are left as they were. Returns the AL that DOS gave.
uint8_t call_dos(Machine& m, uint8_t function, uint16_t dx);

}  // namespace tav
