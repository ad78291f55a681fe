// Host options: --help, --version, the trace options, drives, "--" and "-".
#include "startup/options.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "machine/listing.h"

namespace tav {

namespace {

// Gives the words that version_text puts in parentheses. The empty string after the switch is for
// a value outside the three enumerators.
const char* variant_words(Variant v) {
  switch (v) {
    case Variant::Tav86: return "bytes and 16-bit words";
    case Variant::Tav86f: return "bytes, words and real numbers computed in software";
    case Variant::Tav87: return "bytes, words and real numbers computed as an 8087 does";
  }
  return "";
}

// stat follows symbolic links, so a link to a directory counts as one. A path that cannot be
// examined gives false, the same as a plain file.
bool is_dir(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "--drive X=DIR": one letter, "=", a directory that exists.
bool parse_drive(const std::string& given, std::pair<char, std::string>& out, std::string& why) {
  // The length test comes first, so both index reads stay in range, and it also demands at least
  // one character of directory: "B=" has size 2 and is refused. The cast matters because isalpha
  // is undefined for negative char values.
  if (given.size() < 3 || given[1] != '=' || !std::isalpha(static_cast<unsigned char>(given[0]))) {
    why = "--drive wants a drive letter, \"=\" and a directory, as in --drive B=data";
    return false;
  }
  // "b=data" becomes the pair 'B' and "data". The pair is filled before the directory is checked,
  // so after a false return it holds the refused value and the caller must not use it.
  out = {char(std::toupper(static_cast<unsigned char>(given[0]))), given.substr(2)};
  if (!is_dir(out.second)) {
    why = "--drive " + given + ": " + out.second + " is no directory";
    return false;
  }
  return true;
}

// Whether PATH.TAV, in any case, stands beside `path` (the file a name without extension
// finds first).
bool has_tav_sibling(const std::string& path) {
  const size_t slash = path.rfind('/');
  // The directory part keeps its slash, so "/prog" is looked up in "/" and not in an empty path; a
  // bare name is looked up in the current directory.
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  std::string want = (slash == std::string::npos ? path : path.substr(slash + 1)) + ".tav";
  for (char& c : want) c = char(std::tolower(static_cast<unsigned char>(c)));
  std::error_code ec;
  // With the error code passed, a directory that cannot be opened yields an empty range instead of
  // an exception, and the answer is false.
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    std::string name = e.path().filename().string();
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (name == want) return true;
  }
  return false;
}

// A decimal count from 1 to 10^18, digits only.
bool parse_count(const std::string& s, uint64_t& out) {
  // Nineteen digits reach at most 9999999999999999999, which still fits in 64 bits, so the sum
  // below cannot wrap before the range test. Leading zeros count towards the nineteen. Zero itself
  // passes here; parse_options turns it away.
  if (s.empty() || s.size() > 19) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + uint64_t(c - '0');
  }
  if (v > 1000000000000000000ull) return false;
  out = v;
  return true;
}

}  // namespace

const char* variant_name(Variant v) {
  switch (v) {
    case Variant::Tav86: return "tav86";
    case Variant::Tav86f: return "tav86f";
    case Variant::Tav87: return "tav87";
  }
  return "tav86";
}

// Reads options up to the first word that is not one, then keeps the rest as the program's words.
// An error returns at once with h.error set and args still empty.
HostOptions parse_options(int argc, const char* const* argv) {
  HostOptions h;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string a = argv[i];
    // The marker itself is skipped, so the word after it is taken as the source file even if it
    // starts with a dash.
    if (a == "--") {
      ++i;
      break;
    }
    // A lone "-" ends the options without being consumed; it becomes args[0] and is handled after
    // the loop. The empty test must precede a[0].
    if (a == "-" || a.empty() || a[0] != '-') break;
    if (a == "--help" || a == "-h") {
      h.help = true;
    } else if (a == "--version") {
      h.version = true;
    } else if (a == "--list") {
      h.list = true;
    } else if (a == "--trace") {
      h.trace = true;
    } else if (a == "--warn") {
      h.warn = true;
    } else if (a == "--stack") {
      h.stack = true;
    } else if (a == "--exit-on-stop") {
      h.exit_on_stop = true;
    } else if (a == "--profile") {
      h.profile = true;
    } else if (a.rfind("--profile=", 0) == 0) {
      h.profile = true;
      h.profile_file = a.substr(10);
      if (h.profile_file.empty()) {
        h.error = "--profile=FILE wants a file name";
        return h;
      }
    } else if (a == "--limit" || a.rfind("--limit=", 0) == 0) {
      std::string given;
      if (a == "--limit") {
        if (i + 1 >= argc) {
          h.error = "--limit wants a number of instructions, as in --limit 1000000";
          return h;
        }
        // The value is the next word, whatever it looks like, and advancing i keeps the loop from
        // reading it as an option.
        given = argv[++i];
      } else {
        given = a.substr(8);
      }
      // Zero must be refused because MachineOptions takes an instruction limit of 0 to mean no
      // limit.
      if (!parse_count(given, h.limit) || h.limit == 0) {
        h.error = "--limit " + given + ": not a number of instructions from 1 to 10^18";
        return h;
      }
    } else if (a == "--drive" || a.rfind("--drive=", 0) == 0) {
      std::string given;
      if (a == "--drive") {
        if (i + 1 >= argc) {
          h.error = "--drive wants a drive letter, \"=\" and a directory, as in --drive B=data";
          return h;
        }
        given = argv[++i];
      } else {
        given = a.substr(8);
      }
      std::pair<char, std::string> d;
      if (!parse_drive(given, d, h.error)) return h;
      // Repeated drives are all kept in the order given, even for the same letter.
      h.drives.push_back(std::move(d));
    } else {
      h.error = "unknown option " + a;
      return h;
    }
  }
  for (; i < argc; ++i) h.args.emplace_back(argv[i]);
  // Only the first word can mean standard input; a later "-" is passed on as an ordinary word.
  // This also holds for a "-" that follows "--".
  if (!h.args.empty() && h.args[0] == "-") {
    h.from_stdin = true;
    h.args[0] = kStdinName;
  }
  return h;
}

std::string usage(Variant v) {
  const std::string n = variant_name(v);
  return "usage: " + n + " [options] [source-file [words ...]]\n" + "       " + n +
         " [options] - [words ...]\n"
         "\n"
         "With a source file, compiles its first group or block, runs it once with the words\n"
         "(upper-cased) in its workspace, and ends. With none, prompts for programs at the\n"
         "console. \"-\" reads the program from standard input, which it then no longer has.\n"
         "\n"
         "Options (only before the source file; \"--\" ends them):\n"
         "  --help         this text\n"
         "  --version      the program, its variant and version\n"
         "  --list         the laid code of every compiled program, with source places\n"
         "  --trace        each run-time routine called: place, operator, the top items\n"
         "  --warn         each error as it is recorded: place, operator, the check; and\n"
         "                 mistakes that pass silently (a literal too large, ...)\n"
         "  --stack        the PDL after each prompt line and at the end\n"
         "  --limit N      stop after N 8086 instructions (status 124)\n"
         "  --profile      where the instructions ran: 20 places and 20 names, at the end\n"
         "  --profile=FILE the same as folded stacks in FILE, for flame-graph tools\n"
         "  --exit-on-stop at a terminal, end the session at the first stop\n"
         "  --drive X=DIR  drive letter X stands for the host directory DIR\n"
         "\n"
         "Everything the options add goes to standard error; standard output carries only\n"
         "what the program writes. Exit status: 0 the program ended, 1 a host error, 2 an\n"
         "overflow stop, 3 an instruction that cannot run, 124 the --limit reached,\n"
         "130 Ctrl-C. At a terminal a stop ends only the line's program: the machine goes\n"
         "back to where it was before the line, and the prompt comes again.\n";
}

std::string version_text(Variant v) {
  return std::string(variant_name(v)) + " " + kVersion + " (" + variant_words(v) + ")\n";
}

// Copies the parsed options into the machine's own. Diagnosis is switched on regardless of the
// options given, and the trace stream is set only when at least one channel is wanted.
void apply_options(const HostOptions& h, MachineOptions& o) {
  o.args = h.args;
  o.drives = h.drives;
  o.diagnose = true;
  o.show_stack = h.stack;
  o.exit_on_stop = h.exit_on_stop;
  o.instruction_limit = h.limit;
  o.profile = h.profile;
  o.profile_file = h.profile_file;
  unsigned ch = 0;
  if (h.list) ch |= kTraceCompile;
  // This channel costs speed: with it and a trace stream, the Machine constructor installs the
  // traced trap and creates no translator.
  if (h.trace) ch |= kTraceRoutines;
  if (h.warn) ch |= kTraceErrors;
  o.trace_channels = ch;
  if (ch) o.trace = &std::cerr;
}

// An empty result means no objection, otherwise it is the message to show. read_whole is reset
// first, so it is true only when the last test sets it.
std::string check_source_path(const std::string& path, bool& read_whole) {
  read_whole = false;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};  // missing: the default extension may find it
  if (S_ISDIR(st.st_mode)) {
    // A directory named like the program: only PATH.TAV beside it can be meant.
    const size_t slash = path.find_last_not_of('/');
    // Trailing slashes are dropped, so "prog/" is checked as "prog.tav" and "prog.TAV".
    const std::string base = path.substr(0, slash == std::string::npos ? 0 : slash + 1);
    struct stat t {};
    if (::stat((base + ".tav").c_str(), &t) == 0 || ::stat((base + ".TAV").c_str(), &t) == 0)
      return {};
    return path + " is a directory, not a source file";
  }
  if (::access(path.c_str(), R_OK) != 0) return path + " cannot be read: " + std::strerror(errno);
  // A pipe or a device is read whole. So is a file named without an extension when no
  // NAME.TAV stands beside it (such as /dev/stdin): the name then means the file itself.
  const size_t slash = path.rfind('/');
  const size_t base = slash == std::string::npos ? 0 : slash + 1;
  // The search starts after the last slash, so a dot in a directory name is no extension:
  // "v1.2/prog" has none.
  const bool has_ext = path.find('.', base) != std::string::npos;
  // The file type is tested first, so the directory is scanned only for a regular file without an
  // extension. "prog" beside "PROG.TAV" leaves read_whole false.
  if (!S_ISREG(st.st_mode) || (!has_ext && !has_tav_sibling(path))) read_whole = true;
  return {};
}

}  // namespace tav
