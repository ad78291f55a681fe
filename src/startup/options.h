// The host options of the three programs, read from the command line before the source file.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "machine/layout.h"
#include "machine/machine.h"

namespace tav {

// The version of the system, shown by --version.
inline constexpr const char* kVersion = "1.0";

struct HostOptions {
  bool help = false, version = false;
  bool list = false, trace = false, warn = false;
  bool stack = false, exit_on_stop = false;
  uint64_t limit = 0;        // --limit N: instructions (0: none)
  bool profile = false;      // --profile: the table at the end
  std::string profile_file;  // --profile=FILE: folded stacks there
  bool from_stdin = false;   // "-": the program comes from standard input
  std::vector<std::pair<char, std::string>> drives;
  std::vector<std::string> args;  // the source file and the words after it
  std::string error;              // why the command line was refused ("" when it was not)
};

// Reads the options from argv[1] on: only before the source-file name, up to "--". Words from
// the source-file name on are the program's, as they stand.
HostOptions parse_options(int argc, const char* const* argv);

// The program's name: tav86, tav86f or tav87.
const char* variant_name(Variant v);
// The usage text (for --help and after a refused option).
std::string usage(Variant v);
// The --version text: program, variant and version.
std::string version_text(Variant v);

// Sets up the machine options from the host options: the words, the trace channels and their
// stream, the drives. For "-", `stdin_text` is the program read from standard input.
void apply_options(const HostOptions& h, MachineOptions& o);

// The name a program read from standard input is given (the program sees it in FCB 1).
inline constexpr const char* kStdinName = "STDIN.TAV";

// Why the host path named as the source file cannot be the source ("" when it may be tried):
// a directory, no permission. Paths that are no regular file but can be read (a pipe, a
// device), and files named without an extension that have no NAME.TAV beside them (such as
// /dev/stdin), are read whole: `read_whole` is set for them.
std::string check_source_path(const std::string& path, bool& read_whole);

}  // namespace tav
