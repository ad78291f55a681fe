// The console side of the source readers: arming the line reader, and DOS calls made by routines.
#pragma once

#include <cstdint>

#include "machine/machine.h"

namespace tav {

// reset_line_reader: the DOS line buffer at data offset 80h takes 125 characters and the
// carriage return, source_reader names console_line_reader, and the buffer is empty, so the
// next source character read prints the prompt and reads a new line.
void reset_line_reader(Machine& m);

// The handlers of the readers, the console writer and the memory report.
void install_startup(HandlerTable& t);

}  // namespace tav
