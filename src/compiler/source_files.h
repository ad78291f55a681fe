// Source files through file control block 1, and source text read from memory.
#pragma once

#include <cstdint>
#include <string>

#include "machine/machine.h"

namespace tav {

// open_source_file: default extension TAV, reader variables reset, DTA at data offset 80h, FCB 1
// opened. A file that cannot be opened ends the run (one line on standard error, status 1).
void open_source_file(Machine& m);
// The same, for file mode: FCB 1 is bound to the host file at `host_path` (any host path; a
// name without extension finds NAME.TAV, matched without regard to case).
void open_source_file(Machine& m, const std::string& host_path);
// name_to_fcb: the drive item (top, 1 byte) and the name item below it into FCB 1, then
// open_source_file. The drive item is lifted; the name item stays.
void name_to_fcb(Machine& m);

// The handlers of the source-file routines.
void install_source_files(HandlerTable& t);

}  // namespace tav
