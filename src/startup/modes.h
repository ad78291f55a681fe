// The two ways the system runs after start-up, and the report printed before interactive mode.
#pragma once

namespace tav {

class Machine;

// Interactive mode when file control block 1 names no file, else file mode. Never returns.
[[noreturn]] void enter_mode(Machine& m);
// Prompt, compile one program from the console, run it, for ever.
[[noreturn]] void interactive_mode(Machine& m);
// Compile the command line's source file's first program, run it once, end.
[[noreturn]] void file_mode(Machine& m);
// The banner and the four lines of the memory report.
void memory_report(Machine& m);
// Fills the program segment prefix from the host command line as DOS does when it loads a
// program: top of memory, the two file control blocks, the command tail.
void build_prefix(Machine& m);
// The first step of file mode: the command tail into the workspace, upper-cased, its first name
// parsed into FCB 1 and removed from the text, the next two names as 16-byte images at
// text_end and text_end + 16, the count byte at the start of the text.
void copy_command_tail(Machine& m);

}  // namespace tav
