// The README's section on DOS and BIOS services is made from the function tables; this test
// keeps it current.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/bios/bios.h"
#include "platform/dos/dos.h"

namespace tav {
namespace {

// Pads to two uppercase digits, so 9 gives "09h" and 0x1A gives "1Ah". The callers below pass at
// most FFh, which takes four bytes with the terminator.
std::string hex(unsigned v) {
  char s[8];
  std::snprintf(s, sizeof s, "%02Xh", v);
  return s;
}

// Builds the expected text, from its heading to a single final newline. Only the two tables follow
// the function tables; the prose around them is fixed here, so a change in the behaviour it
// describes must be made in these strings by hand.
std::string section() {
  std::ostringstream o;
  o << "## DOS functions\n\n"
       "Made from the DOS function table (src/platform/dos/dos.cpp) and the BIOS services\n"
       "(src/platform/bios/bios.cpp) by tests/dos_reference_test.cpp; run the tests with\n"
       "TAV_UPDATE_DOCS=1 to write it again.\n\n"
       "Programs call any function through `K` and `k` (AH = the function, DS:DX from an address\n"
       "item, AL = the low byte of DS; only the returned AL is kept), and machine code laid by "
       "`X`\n"
       "calls interrupt 21h with every register. A function not listed fails as DOS fails an\n"
       "unknown function: the carry flag set and AX = 0001h, so `K` gives AL = 01h; `--warn` names "
       "it\n"
       "once per run. Handle functions report errors as DOS does, the carry flag set\n"
       "and the error code in AX (02h no such file, 03h no such path, 04h no free handle, 05h\n"
       "access denied, 06h no such handle, 0Fh no such drive, 12h no more files).\n\n"
       "| AH | function |\n|---|---|\n";
  // An empty name marks a function that gets no row. The counter is wider than a byte because a
  // uint8_t would wrap from 255 to 0 and the loop would not end.
  for (unsigned ah = 0; ah < 256; ++ah)
    if (*pc::Dos::function_name(uint8_t(ah)))
      o << "| " << hex(ah) << " | " << pc::Dos::function_name(uint8_t(ah)) << " |\n";
  o << "\nBIOS interrupts (a function not listed changes nothing; `--warn` names it):\n\n| "
       "interrupt | AH | service |\n|---|---|---|\n";
  // Only these three interrupts are asked for names; a service under another number stays out of
  // the table until that number is added here.
  for (unsigned intr : {0x10u, 0x16u, 0x1Au})
    for (unsigned ah = 0; ah < 256; ++ah)
      if (*pc::bios_function_name(uint8_t(intr), uint8_t(ah)))
        o << "| " << hex(intr) << " | " << hex(ah) << " | "
          << pc::bios_function_name(uint8_t(intr), uint8_t(ah)) << " |\n";
  o << "\nInterrupt 20h ends the program with status 0. The standard handles 0 to 2 are the\n"
       "console (reads hand out a line typed with DOS's line editing, ended by CR LF), 3 is the\n"
       "auxiliary device (nothing), 4 the printer. The date and time are the host's; a program\n"
       "that sets them moves its own clock for the rest of the run. `i` and `o` reach 256 byte\n"
       "ports that keep the last byte written; a port never written reads FFh.\n\n"
       "Drives: C: is the current drive and stands for the current directory of the host;\n"
       "`--drive X=DIR` maps another letter to a host directory. An unmapped drive fails as\n"
       "DOS fails (FFh for the FCB functions, error 0Fh for the handle functions). Each drive has\n"
       "its own current directory below its root; \"..\" never climbs above the root.\n\n"
       "Files: a name is an 8.3 DOS name, looked up without regard to case and created in upper\n"
       "case. A name that is no plain DOS file name (separators inside an FCB field, an overlong\n"
       "name or extension, wildcards where none belong, control or non-ASCII bytes, device names\n"
       "such as CON or NUL) fails as DOS fails; symbolic links are neither followed nor listed,\n"
       "host names that are no DOS names are not listed, and a rename never replaces an entry, so\n"
       "no name or handle reaches outside the drive's directory. Every write goes to the host\n"
       "file at once, so whatever ends the run, every written record is on disk. A short last\n"
       "record reads as a partial record (14h gives 03h, the rest of the record zeros). The\n"
       "source file on the command line is a host path, opened as given; a name without\n"
       "extension finds NAME.TAV in any case. The printer is the file `tav.prn` in the current\n"
       "directory.\n";
  return o.str();
}

TEST(DosReference, ReadmeSectionMatchesTheTables) {
  const std::string path = std::string(TAV_SOURCE_DIR) + "/README.md";
  // Binary mode keeps line endings as they are, since the comparison is byte for byte. If the file
  // can't be opened, the text stays empty and the heading check below fails.
  std::ifstream in(path, std::ios::binary);
  std::stringstream have;
  have << in.rdbuf();
  const std::string text = have.str();
  const size_t begin = text.find("## DOS functions\n");
  // Stops the test before begin is used as an offset, in update mode too: the heading must already
  // be in the file for the section to be written.
  ASSERT_NE(begin, std::string::npos) << "no DOS functions section in " << path;
  size_t end = text.find("\n## ", begin + 1);
  // The match starts at the newline before the next heading, so adding 1 puts end on its first '#'
  // and leaves that newline in this section. With no later heading the section runs to the end of
  // the file.
  end = end == std::string::npos ? text.size() : end + 1;
  const std::string want = section();
  // Being set is enough, even to an empty value or 0. The test then writes and returns without
  // comparing.
  if (std::getenv("TAV_UPDATE_DOCS")) {
    // Opening the stream truncates the file, which is harmless because text already holds all of
    // it. The extra newline leaves a blank line before the next heading.
    std::ofstream(path, std::ios::binary)
        << text.substr(0, begin) + want + (end < text.size() ? "\n" : "") + text.substr(end);
    return;
  }
  std::string got = text.substr(begin, end - begin);
  // Drops the blank line that separates the sections: "directory.\n\n" becomes "directory.\n", as
  // section() ends. Only one newline goes, so a second blank line fails the comparison.
  if (end < text.size() && !got.empty() && got.back() == '\n') got.pop_back();
  EXPECT_EQ(got, want) << "run the tests with TAV_UPDATE_DOCS=1 to update " << path;
}

}  // namespace
}  // namespace tav
