// The host options of the programs, run as a user runs them: help and version, refused
// options, the trace options, "-" from a pipe, and sources that cannot be read.
#include "startup/options.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace tav::test {
namespace {

// What one run left behind. A status of -1 cannot come from an exit code or a signal, so a result
// returned because the pipe could not be made does not pass for a finished run.
struct Ran {
  int status = -1;
  std::string out, err;
};

// Runs build/<program> with `args` in `dir`, standard input from a pipe that carries `input`,
// standard output to `out_to` when it is given.
Ran run_program(const std::string& program, const std::vector<std::string>& args,
                const std::string& input, const std::filesystem::path& dir,
                const std::filesystem::path& out_to = {}) {
  // The child opens both paths after its chdir while the parent reads them back without one, so
  // `dir` has to be absolute. Runs in the same directory reuse these two names; O_TRUNC in the
  // child keeps the text of an earlier run out of a later one.
  const auto out = out_to.empty() ? dir / ".out" : out_to, err = dir / ".err";
  const std::string path = std::string(TAV_BINARY_DIR) + "/" + program;
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Failures in the child leave through _exit, so the test framework's exit handlers and the
    // output buffers copied by fork do not run a second time. 126 stands for a failed set-up and
    // 127, below, for a program that could not be executed; both reach the caller as the status.
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (o < 0 || e < 0) ::_exit(126);
    ::dup2(pipe_fds[0], 0);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    ::dup2(o, 1);
    ::dup2(e, 2);
    // The pointers borrow from `path` and `args`, which live until execv replaces the process; the
    // null pointer marks the end of the list.
    std::vector<char*> argv = {const_cast<char*>(path.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(path.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(pipe_fds[0]);
  // A program may end without reading its input: the write then fails instead of killing us.
  ::signal(SIGPIPE, SIG_IGN);
  // A pipe may take only part of a write, hence the loop. Sending the whole input before waiting
  // cannot deadlock, because the program writes to files and so does not block on a reader here.
  // The ignored SIGPIPE holds for the rest of the test process, and programs started later inherit
  // it.
  for (size_t done = 0; done < input.size();) {
    const ssize_t n = ::write(pipe_fds[1], input.data() + done, input.size() - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  ::close(pipe_fds[1]);
  // The write end is closed before this wait: a program that reads to the end of its input would
  // otherwise wait for more while the parent waits for it.
  int ws = 0;
  ::waitpid(pid, &ws, 0);
  Ran r;
  // A death by signal is told apart as a shell does it: signal 9 gives 137.
  r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
  // Output sent elsewhere is not read back: /dev/full, for one, yields zero bytes without end.
  r.out = out_to.empty() ? slurp(out) : std::string();
  r.err = slurp(err);
  return r;
}

TEST(Options, HelpAndVersionGoToStandardErrorAndSucceed) {
  TempDir d;
  for (const char* prog : {"tav86", "tav86f", "tav87"}) {
    const Ran help = run_program(prog, {"--help"}, "", d.path);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    // rfind with position 0 can match at the start and nowhere else, so a result of 0 means
    // "begins with"; the tests below use the same idiom. The text is expected on standard output,
    // with standard error empty.
    EXPECT_EQ(help.out.rfind(std::string("usage: ") + prog + " [options]", 0), 0u) << help.out;
    const Ran version = run_program(prog, {"--version"}, "", d.path);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.err, "");
    EXPECT_EQ(version.out.rfind(std::string(prog) + " " + kVersion + " (", 0), 0u) << version.out;
  }
}

TEST(Options, RefusedOptionsAndSourcesEndWithStatusOne) {
  TempDir d;
  std::filesystem::create_directory(d.path / "sub");
  struct Case {
    std::vector<std::string> args;
    std::string err_start;
  };
  // Each row fails for one reason: `7=sub` names a directory that exists, so the letter alone is
  // at fault, while `B=nowhere` has a good letter and no directory.
  const Case cases[] = {
      {{"--bogus"}, "tav86: unknown option --bogus\nusage: tav86"},
      {{"--drive"}, "tav86: --drive wants a drive letter"},
      {{"--drive", "B=nowhere"}, "tav86: --drive B=nowhere: nowhere is no directory"},
      {{"--drive", "7=sub"}, "tav86: --drive wants a drive letter"},
      {{"sub"}, "tav86: sub is a directory, not a source file"},
      {{"missing"}, "tav86: cannot open source file missing: no file missing.tav there"},
  };
  for (const Case& c : cases) {
    const Ran r = run_program("tav86", c.args, "", d.path);
    EXPECT_EQ(r.status, 1) << c.args[0];
    EXPECT_EQ(r.out, "") << c.args[0];
    EXPECT_EQ(r.err.rfind(c.err_start, 0), 0u) << r.err;
  }
  // A file that may not be read is refused with the reason (root reads everything).
  std::ofstream(d.path / "secret.tav") << "('x'TL)";
  ::chmod((d.path / "secret.tav").c_str(), 0);
  if (::geteuid() != 0) {
    const Ran r = run_program("tav86", {"secret.tav"}, "", d.path);
    EXPECT_EQ(r.status, 1);
    // Compared whole, unlike the rows above, so no usage text may follow the reason.
    EXPECT_EQ(r.err, "tav86: secret.tav cannot be read: Permission denied\n");
  }
}

TEST(Options, AProgramFromAPipeRunsInFileMode) {
  TempDir d;
  // No banner, no prompt, no echo: only what the program types.
  const Ran r = run_program("tav86", {"-", "some", "words"}, "('x'TL)", d.path);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "x");
  EXPECT_EQ(r.err, "");
  // /dev/stdin names the pipe too; a stop names the place in it.
  const Ran p = run_program("tav86", {"/dev/stdin"}, "('a'TL @z)", d.path);
  EXPECT_EQ(p.out, "a");
  // Column 8 is the `@`, although the message names `z`. The `a` typed before it shows that the
  // program ran up to that place.
  EXPECT_EQ(p.err, "tav86: /dev/stdin:1:8: `z` has no definition; the program ends\n");
  const Ran s = run_program("tav86", {"-"}, "(\n'unfinished", d.path);
  EXPECT_EQ(s.status, 2);
  EXPECT_EQ(s.out, "\r\nRd ovfl");
  // 2:11 is the last character read, the final `d` of `unfinished`; 2:1 is the opening quote.
  // Standard output carries just the short message, the explanation goes to standard error.
  EXPECT_EQ(s.err,
            "tav86: <stdin>:2:11: Rd overflow: the source ended inside the string literal "
            "opened at 2:1\n");
}

TEST(Options, ANameWithoutExtensionFindsNameTavFirstElseTheFileItself) {
  TempDir d;
  std::ofstream(d.path / "both") << "('plain'TL)";
  // The different case is deliberate: `both` has to find `Both.Tav` ahead of the file that bears
  // exactly its own name.
  std::ofstream(d.path / "Both.Tav") << "('tav'TL)";
  std::ofstream(d.path / "alone") << "('alone'TL)";
  EXPECT_EQ(run_program("tav86", {"both"}, "", d.path).out, "tav");
  EXPECT_EQ(run_program("tav86", {"alone"}, "", d.path).out, "alone");
}

TEST(Options, TraceOptionsWriteToStandardErrorOnly) {
  TempDir d;
  // The second L, at column 9, finds nothing left to lift, which gives --warn something to report.
  std::ofstream(d.path / "p.tav") << "('ok'TL L)";
  const Ran plain = run_program("tav86", {"p.tav"}, "", d.path);
  for (const char* opt : {"--list", "--trace", "--warn"}) {
    const Ran r = run_program("tav86", {opt, "p.tav"}, "", d.path);
    EXPECT_EQ(r.status, 0) << opt;
    EXPECT_EQ(r.out, plain.out) << opt;
    EXPECT_NE(r.err, "") << opt;
  }
  EXPECT_EQ(run_program("tav86", {"--warn", "p.tav"}, "", d.path).err,
            "tav86: p.tav:1:9: warning: `L` (lift): the PDL holds only its bottom item, which "
            "cannot be lifted; error place 0111\n");
}

TEST(Options, AFailedWriteOfHelpOrVersionEndsWithStatusOne) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TempDir d;
  for (const char* opt : {"--help", "--version"}) {
    // /dev/full opens normally and refuses the data with ENOSPC, so the failure shows up when the
    // text is written, not when the file is opened.
    const Ran r = run_program("tav86", {opt}, "", d.path, "/dev/full");
    EXPECT_EQ(r.status, 1) << opt;
    EXPECT_EQ(r.err, "tav86: cannot write to standard output: No space left on device\n") << opt;
  }
}

TEST(Options, LimitStopsWithStatus124AndThePlace) {
  TempDir d;
  // `(:)` repeats without end, so the limit is what ends this run.
  std::ofstream(d.path / "loop.tav") << "('a'TL (:))";
  const Ran r = run_program("tav86", {"--limit", "5000", "loop.tav"}, "", d.path);
  EXPECT_EQ(r.status, 124);
  EXPECT_EQ(r.out, "a");
  // The column is left open, since it depends on which instruction the count runs out at.
  EXPECT_EQ(r.err.rfind("tav86: loop.tav:1:", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("stopped after 5000 instructions, the limit given"), std::string::npos)
      << r.err;
  // A run that ends first is not touched; a bad count is refused.
  std::ofstream(d.path / "short.tav") << "('b'TL)";
  EXPECT_EQ(run_program("tav86", {"--limit=5000", "short.tav"}, "", d.path).status, 0);
  for (const char* bad : {"0", "12x", ""}) {
    const Ran b = run_program("tav86", {std::string("--limit=") + bad, "short.tav"}, "", d.path);
    EXPECT_EQ(b.status, 1) << bad;
    EXPECT_EQ(b.err.rfind("tav86: --limit", 0), 0u) << b.err;
  }
}

// The profile's table names the places and names where the instructions ran, and the folded
// stacks add up to the total it gives.
TEST(Options, ProfileCountsPlacesNamesAndFoldedStacks) {
  TempDir d;
  std::ofstream(d.path / "p.tav") << "{(pG pG * L;)t\n"
                                     " (1 (@t ^ pG 30000 N :;) L 'done'TL)}";
  for (const char* jit : {"1", "0"}) {
    SCOPED_TRACE(std::string("TAV_JIT=") + jit);
    ::setenv("TAV_JIT", jit, 1);
    // The program inherits TAV_JIT through fork and execv. Both settings must pass the same
    // checks.
    const Ran r = run_program("tav86", {"--profile=stacks.txt", "p.tav"}, "", d.path);
    ::unsetenv("TAV_JIT");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "done");
    unsigned long long total = 0;
    ASSERT_EQ(std::sscanf(r.err.c_str(), "profile: %llu instructions", &total), 1) << r.err;
    // The loop runs up to 30000, and at more than ten instructions a round the total has to exceed
    // 300000.
    EXPECT_GT(total, 30000ull * 10);
    EXPECT_NE(r.err.find("profile: the places where most instructions ran\n"), std::string::npos);
    EXPECT_NE(r.err.find("%  p.tav:1:3 p\n"), std::string::npos) << r.err;
    // The body of t runs the most instructions of any name.
    const size_t names = r.err.find("profile: the names where most instructions ran\n");
    ASSERT_NE(names, std::string::npos);
    // Searching from `names` keeps a match in the table of places from counting.
    EXPECT_NE(r.err.find("%  @t\n", names), std::string::npos) << r.err;
    std::istringstream folded(slurp(d.path / "stacks.txt"));
    unsigned long long sum = 0;
    bool in_t = false;
    for (std::string line; std::getline(folded, line);) {
      // The count follows the last blank, so blanks inside the stack itself do no harm:
      // `(program);@t;p.tav:1:3 42` adds 42.
      const size_t blank = line.rfind(' ');
      ASSERT_NE(blank, std::string::npos) << line;
      EXPECT_EQ(line.rfind("(program);", 0), 0u) << line;
      in_t = in_t || line.rfind("(program);@t;p.tav:1:", 0) == 0;
      sum += std::stoull(line.substr(blank + 1));
    }
    // Equality means that no instruction is missing from the stacks or counted in two of them.
    EXPECT_EQ(sum, total);
    EXPECT_TRUE(in_t);
  }
}

// From a pipe: --stack after each line; a line cut at the buffer's end and input that ends
// inside a program are said, and the status stays 0.
TEST(Options, StackAndPromptStateFromAPipe) {
  TempDir d;
  const Ran r = run_program("tav86", {"--stack"},
                            "(1 'ab' 'text')\n" + std::string(130, 'x') + "\n(2 (\n", d.path);
  EXPECT_EQ(r.status, 0);
  // The top item comes first. `ab` is also shown as a little-endian word: 61h and 62h make 6261h,
  // or 25185. The last line still has three items, as the unfinished third line did not push its
  // 2.
  EXPECT_EQ(r.err,
            "tav86: PDL 3 items: [4] 'text' | [2] 25185 6261 'ab' | [2] 1 0001 (after the line)\n"
            "tav86: a line of the input is longer than 125 characters: the characters after the "
            "125th were dropped\n"
            "tav86: <prompt>:3:4: the source ended inside the group opened at 3:4; the input "
            "ended\n"
            "tav86: PDL 3 items: [4] 'text' | [2] 25185 6261 'ab' | [2] 1 0001 (at the stop)\n");
}

// --warn names the mistakes that pass without an error.
TEST(Options, WarnNamesMistakesThatPassSilently) {
  TempDir d;
  // `program` stands last with a default, so rows for tav86 can leave it out.
  struct Case {
    const char* what;
    std::string source, warning;
    std::string program = "tav86";
  };
  // The values are remainders: 99999 - 65536 = 34463, -70000 + 2 * 65536 = 61072, and 99999999999
  // - 23 * 4294967296 = 1215752191. For a negative literal the column is that of the first digit,
  // not of the minus sign.
  const Case cases[] = {
      {"a literal too large", "(65536 #TL)",
       "p.tav:1:2: warning: the number literal does not fit in a word (0 to 65535): it stands "
       "for 0"},
      {"a negative literal too large", "(-70000 L)", "p.tav:1:3: warning: the number literal"},
      {"a real literal in tav86", "(1.5 L L)", "p.tav:1:2: warning: a real literal"},
      {"a byte that is no operator", "(\x01 \xE9)",
       "p.tav:1:2: warning: the byte 01h is no operator"},
      {"O on a number too large", "('99999'O L)",
       "p.tav:1:9: warning: O: the number does not fit in a word (0 to 65535): it gives 34463"},
      {"text after the program", "('x'TL)\r\n('y'TL)\r\n",
       "p.tav: warning: text after the program is not compiled"},
      {"a literal too large in tav86f", "(70000 -70000 LL)",
       "p.tav:1:9: warning: the number literal does not fit in a word (0 to 65535): it stands "
       "for 61072, its value modulo 65536",
       "tav86f"},
      {"a 4-byte literal too large in tav87", "(099999999999 L)",
       "p.tav:1:2: warning: the number literal does not fit in 4 bytes (0 to 4294967295): it "
       "stands for 1215752191",
       "tav87"},
      {"O on a number too large in tav87", "('99999'O L)",
       "p.tav:1:9: warning: O: the number does not fit in a word (0 to 65535): it gives 34463",
       "tav87"},
      {"O on a 4-byte number too large in tav86f", "('-099999999999'O L)",
       "p.tav:1:17: warning: O: the number does not fit in 4 bytes", "tav86f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Binary mode keeps the \r\n pairs and odd bytes as given; truncation removes the previous
    // row's source.
    std::ofstream(d.path / "p.tav", std::ios::binary | std::ios::trunc) << c.source;
    const Ran quiet = run_program(c.program, {"p.tav"}, "", d.path);
    const Ran r = run_program(c.program, {"--warn", "p.tav"}, "", d.path);
    // The quiet run is the yardstick: warnings may change neither the output nor the status.
    EXPECT_EQ(r.out, quiet.out);
    EXPECT_EQ(r.status, quiet.status);
    EXPECT_EQ(quiet.err, "");  // not a terminal: no closing line
    EXPECT_NE(r.err.find(c.program + ": " + c.warning), std::string::npos) << r.err;
  }
  // Blank lines and the padding after the program are no text.
  std::ofstream(d.path / "p.tav", std::ios::binary | std::ios::trunc) << "('x'TL)\r\n\r\n\x1a";
  EXPECT_EQ(run_program("tav86", {"--warn", "p.tav"}, "", d.path).err, "");
}

TEST(Options, OnlyWordsBeforeTheSourceAreOptions) {
  // `--` ends the options and is itself dropped, so the two words after it become arguments
  // although they look like options.
  const char* argv1[] = {"tav86", "--warn", "--", "--list", "--help"};
  HostOptions h = parse_options(5, argv1);
  EXPECT_TRUE(h.warn);
  EXPECT_FALSE(h.list);
  EXPECT_FALSE(h.help);
  EXPECT_EQ(h.args, (std::vector<std::string>{"--list", "--help"}));
  // The drive's value may be a word of its own, and its letter is stored in upper case. `prog` is
  // the source, so `--version` after it belongs to the program.
  const char* argv2[] = {"tav86", "--drive", "b=.", "prog", "--version"};
  h = parse_options(5, argv2);
  EXPECT_EQ(h.error, "");
  EXPECT_FALSE(h.version);
  ASSERT_EQ(h.drives.size(), 1u);
  EXPECT_EQ(h.drives[0], (std::pair<char, std::string>{'B', "."}));
  EXPECT_EQ(h.args, (std::vector<std::string>{"prog", "--version"}));
  const char* argv3[] = {"tav86", "-", "x"};
  h = parse_options(3, argv3);
  EXPECT_TRUE(h.from_stdin);
  // The `-` is replaced by the name that stands for standard input, so the first argument is still
  // the source.
  EXPECT_EQ(h.args, (std::vector<std::string>{kStdinName, "x"}));
}

}  // namespace
}  // namespace tav::test
