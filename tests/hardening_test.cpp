// Hostile programs and the ends they must have, the host's own bulk work under Ctrl-C and the
// instruction limit, failing writes and signals, and the smallest programs of the fuzz findings.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "platform/dos/dos.h"
#include "support/rig.h"
#include "support/temp_dir.h"

namespace tav::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How a whole run of the system ended.
struct Ended {
  int status = -1;
  StopReason why = StopReason::None;
  std::string out, printed, diag;
  uint64_t executed = 0, dropped = 0;
  size_t drive_entries = 0;  // what the run left in its drive directory
};

struct RunSetup {
  std::string source;  // file mode's source text; empty: interactive mode on `keys`
  std::string keys;
  uint64_t limit = 0;
  Variant v = Variant::Tav86;
  std::atomic<std::atomic<bool>*>* interrupt = nullptr;  // receives the machine's Ctrl-C flag
};

// Runs a whole machine (start-up, the mode, the end) with a scratch drive and printer.
Ended run_whole(const RunSetup& s) {
  TempDir drive;
  pc::ScriptedConsole con(s.keys, 1 << 20);
  std::ostringstream diag;
  MachineOptions o;
  o.instruction_limit = s.limit;
  o.drive_dir = drive.path.string();
  o.printer_path = (drive.path / "tav.prn").string();
  o.diagnostics = &diag;
  if (!s.source.empty()) {
    o.args = {"PROG"};
    o.source_text = s.source;
  }
  auto m = make_machine(s.v, con, o);
  if (s.interrupt) *s.interrupt = &m->interrupt_requested;
  Ended e;
  e.status = run(*m);
  e.why = m->stop_reason();
  e.out = con.output();
  e.printed = con.printed();
  e.diag = diag.str();
  e.executed = m->executed();
  e.dropped = con.dropped();
  for (const auto& entry : std::filesystem::recursive_directory_iterator(drive.path)) {
    (void)entry;
    ++e.drive_entries;
  }
  return e;
}
Ended run_file(const std::string& source, uint64_t limit = 0) {
  RunSetup s;
  s.source = source;
  s.limit = limit;
  return run_whole(s);
}

// A program that stores 8086 code at offset F000h of the code segment and calls it with @@:
// MOV CX,FFFF; REP LODSW; JMP back to the MOV, for ever.
const std::string kRepLoop = "('\xB9\xFF\xFF\xF3\xAD\xEB\xF9' 61440 3856| S 61440 @@)";
// Loops of the host's bulk routines: printing, typing and DOS function 09h, 64 KiB a call.
const char* const kBulkLoops[] = {"(0 65535 W :)", "(0 65535 t :)", "(0(9K L:))"};

// ---- the smallest programs of the fuzz findings ----

// Keys at the prompt that make C compile from a reader that never gives a "(" (found by the
// translator's fuzz harness): the compile's reads were no work to the limit, so the run went
// on for ever. Each character the compiler reads now counts.
TEST(Findings, ACompileThatNeverFindsItsProgramEndsAtTheLimit) {
  RunSetup s;
  s.keys = pc::ScriptedConsole::as_pipe(std::string(
      " L((!C\x00\x00\x00\x00"
      "777777777770000000000000035106092162817815664,7777777777"
      "7777\x00\x00\x00\x00\x00"
      "1\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xFF\xFF\xFF"
      "\xFF\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
      "\x00~\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
      "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
      "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
      "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
      "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
      "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
      "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
      "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00G\x00"
      "90\x04:))",
      280));
  s.limit = 20000;
  const Ended e = run_whole(s);
  EXPECT_EQ(e.why, StopReason::Limit);
  // The reads use up the limit, not the few instructions around them (without counting them,
  // all 20,000 instructions ran, with millions of reads between).
  EXPECT_LT(e.executed, 1000u);
}

// A program that makes directories through DOS (39h) in a loop, under a limit of 20,000
// instructions: each make searched the whole directory, work the limit did not see, so one
// input of the translator's fuzz harness ran for 75 s. Every directory entry read now counts.
TEST(Findings, DirectorySearchesCountUnderTheLimit) {
  RunSetup s;
  s.source = std::string(
      "\xC1\xC1\xC1\xC1\xC1\xC1\xC1S\xC1\xC1\xC1\xC1\xC1\xC1\xC1\xC1\xC1(0(''"
      "O9K0\xC1\xC1\xC1\xC1\xC1\xC1\xC1\xC1\xC1\xC1\xC1\xC1\xC1S\xC1\xC1\xC1\xC1\xC1\xC1\xC1\xC1"
      "\xC1\xC1"
      "59K\x85\xC1\xC1\xC1\xC1\xC1\xC1\xC1\xC1\xC1S\xC1\xC1\xC1\xC1*\xC1\xC1\xC1\xC1\xC1\xC1"
      "57KNL:)-L:)s",
      87);
  s.limit = 20000;
  s.v = Variant::Tav86f;
  const Ended e = run_whole(s);
  EXPECT_EQ(e.why, StopReason::Limit);
  // Making n directories searches 1 + 2 + ... + n entries: within 20,000 units of work that is
  // a few hundred directories, where the instructions alone would allow thousands.
  EXPECT_LT(e.drive_entries, 400u);
}

// The overflow stop used to type the data area's message up to its "$", which a program can
// overwrite: megabytes of output that nothing stopped.
TEST(Findings, OverflowStopTypesItsOwnBoundedMessage) {
  const char* const programs[] = {
      "(c2ccove)",
      "('A' 271 S 'A' 281 S 'A' 284 S 'A' 789 S 'A' 793 S 'AAAA' (pG| :))",
  };
  for (const char* p : programs) {
    SCOPED_TRACE(p);
    const Ended e = run_file(p);
    EXPECT_EQ(e.status, 2);
    EXPECT_EQ(e.why, StopReason::Overflow);
    EXPECT_EQ(e.out, "\r\nPD ovfl");
  }
}

// Function 09h with no "$" in its segment types the segment once (64 KiB) and ends.
TEST(Findings, PrintStringWithoutDollarEndsAtTheSegmentEnd) {
  auto mem = std::make_unique<pc::Memory>();
  pc::ScriptedConsole con;
  pc::Dos dos(*mem, con);
  mem->fill(0x2000, 0, 'x', 0x10000);
  pc::Cpu cpu;
  cpu.set_ah(0x09);
  cpu.ds() = 0x2000;
  cpu.dx() = 0x1234;
  dos.int21(cpu);
  EXPECT_EQ(con.output(), std::string(0x10000, 'x'));
  mem->write8(0x2000, 0x1233, '$');  // the last byte before the start, reached after the wrap
  con.reset({});
  dos.int21(cpu);
  EXPECT_EQ(con.output().size(), 0xFFFFu);
}

TEST(Findings, ExecutedCountsTheSliceARunStopsIn) {
  const Ended e = run_file("(0 7| 76K)");
  EXPECT_EQ(e.status, 7);
  EXPECT_EQ(e.why, StopReason::ProgramEnd);
  EXPECT_GT(e.executed, 0u);
}

// A return code of 130 from function 4Ch is the program's own end, not a Ctrl-C.
TEST(Findings, ReturnCode130IsAProgramEnd) {
  const Ended e = run_file("(0 130| 76K)");
  EXPECT_EQ(e.status, 130);
  EXPECT_EQ(e.why, StopReason::ProgramEnd);
  EXPECT_EQ(e.out, "");
}

// ---- the limit and Ctrl-C see all work ----

// Every repetition of a string instruction is one instruction under the limit.
TEST(Limits, EachRepetitionCountsUnderTheLimit) {
  const uint64_t limit = 1000000;
  const Ended e = run_file(kRepLoop, limit);
  EXPECT_EQ(e.status, 0);
  EXPECT_EQ(e.why, StopReason::Limit);
  EXPECT_EQ(e.executed, limit);
}

// A routine that prints, types or copies 64 KiB per call counts its bytes as instructions.
TEST(Limits, BulkRoutinesCountUnderTheLimit) {
  const uint64_t limit = 1000000;
  for (const char* p : kBulkLoops) {
    SCOPED_TRACE(p);
    const Ended e = run_file(p, limit);
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.why, StopReason::Limit);
    const uint64_t bytes = e.out.size() + e.printed.size() + e.dropped;
    EXPECT_LE(bytes, limit + 2 * Machine::kWorkSlice);
    EXPECT_LE(e.executed, limit);
  }
}

// Ctrl-C reaches a run that spends its time in one instruction's repetitions or in the host's
// routines. (The bound is generous: this checks that the flag is seen, not how fast.)
TEST(Limits, CtrlCStopsRepetitionsAndBulkRoutines) {
  std::vector<std::string> programs(std::begin(kBulkLoops), std::end(kBulkLoops));
  programs.push_back(kRepLoop);
  for (const std::string& p : programs) {
    SCOPED_TRACE(p);
    std::atomic<std::atomic<bool>*> flag{nullptr};
    RunSetup s;
    s.source = p;
    s.interrupt = &flag;
    Clock::time_point sent;
    std::thread press([&] {
      while (!flag.load()) std::this_thread::yield();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      sent = Clock::now();
      flag.load()->store(true);
    });
    // The machine is made inside run_whole; the thread waits for its flag.
    const Ended e = run_whole(s);
    const auto ended = Clock::now();
    press.join();
    const auto after = ended - sent;
    EXPECT_EQ(e.status, 130);
    EXPECT_EQ(e.why, StopReason::Interrupted);
    EXPECT_LT(after, std::chrono::seconds(2));
  }
}

// ---- hostile programs ----

std::string repeat(const std::string& s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Sources of a million nested or repeated characters, and the exhaustion of each resource:
// each ends with the stop of what ran out, never a host crash or deep host recursion.
TEST(Hostile, DeepSourcesAndExhaustionEndWithTheirStops) {
  const size_t n = 1000000;
  struct Case {
    const char* what;
    std::string source;
    int status;
    const char* out;
  };
  const Case cases[] = {
      {"nested groups", std::string(n, '('), 2, "\r\nST ovfl"},
      {"nested blocks", std::string(n, '{'), 2, "\r\nST ovfl"},
      {"nested comments", "(" + std::string(n, '[') + std::string(n, ']') + "'ok'TL)", 0, "ok"},
      {"an open comment", "(" + std::string(n, '['), 2, "\r\nRd ovfl"},
      {"quote sections", "(" + std::string(n, '"') + ")", 2, "\r\nCp ovfl"},
      {"a long literal", "('" + std::string(n, 'a') + "')", 2, "\r\nCp ovfl"},
      {"empty literals", "(" + repeat("''", n / 2) + ")", 2, "\r\nCp ovfl"},
      {"runaway recursion", "{(@f)f(@f)}", 2, "\r\nST ovfl"},
      {"the PDL", "(0:)", 2, "\r\nPD ovfl"},
      {"the upper stack", "(0m:)", 2, "\r\nPD ovfl"},
      {"the workspace", "('aaaa'I:)", 2, "\r\nWS ovfl"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Ended e = run_file(c.source);
    EXPECT_EQ(e.status, c.status);
    EXPECT_EQ(e.out, c.out);
  }
}

bool known_end(int status) { return status == 0 || status == 2 || status == 3; }

// A quoted literal of n random bytes (never the quote itself).
std::string garbage(std::mt19937& rng, size_t n) {
  std::string g = "'";
  while (g.size() <= n) {
    const char c = char(rng());
    if (c != '\'') g.push_back(c);
  }
  return g + "'";
}

// Garbage over the system's tables, its vectors, the running code and the machine stack: the
// run ends in one of the known ways, inside its limit.
TEST(Hostile, GarbageOverSystemStateEndsKnownWays) {
  Rig probe;
  const Layout& l = probe.m->lay;
  const std::string code = std::to_string(kCodeSeg), stack = std::to_string(probe.m->stack_seg);
  const std::string sp = std::to_string(probe.m->cpu.sp() - 64);
  const std::string targets[] = {
      std::to_string(l.op_table),                       // the operator table
      std::to_string(l.def_table),                      // the definitions
      std::to_string(l.input_char),                     // the character vectors
      std::to_string(l.source_reader),                  //
      std::to_string(l.code_begin) + " " + code + "|",  // the running program's own code
      sp + " " + stack + "|",                           // the machine stack
  };
  std::mt19937 rng(13);
  for (const std::string& at : targets) {
    for (int i = 0; i < 8; ++i) {
      const std::string p = "(" + garbage(rng, 2 + rng() % 64) + " " + at +
                            " S 'abc' TL 1 2 + 'x' 'y' | ! TL ('q':) 5 m n)";
      SCOPED_TRACE(p);
      const Ended e = run_file(p, 200000);
      EXPECT_TRUE(known_end(e.status)) << e.status;
      EXPECT_LE(e.out.size(), 1u << 20);
    }
  }
}

// Random bytes run as machine code (X lays them, @@ calls any code address), and h restoring
// from forged saved states.
TEST(Hostile, RandomMachineCodeAndForgedStatesEndKnownWays) {
  std::mt19937 rng(14);
  for (int i = 0; i < 60; ++i) {
    std::string x = "(";
    for (int k = 0; k < 24; ++k) {
      char b = char(rng());
      x += 'X';
      x += b;
    }
    x += ")";
    const std::string calls = "(" + std::to_string(rng() % 65536) + " @@)";
    const std::string forged = "(" + garbage(rng, rng() % 40) + " h 'after' TL)";
    for (const std::string& p : {x, calls, forged}) {
      SCOPED_TRACE(p);
      const Ended e = run_file(p, 200000);
      EXPECT_TRUE(known_end(e.status)) << e.status;
    }
  }
}

// K with every DOS function number: each call ends its run in a known way or returns.
TEST(Hostile, EveryDosFunctionThroughK) {
  for (int f = 0; f < 256; ++f) {
    SCOPED_TRACE(f);
    RunSetup s;
    s.source = "(0 " + std::to_string(f) + "K 'done' TL)";
    s.keys = "ab\rcd\r";
    s.limit = 200000;
    const Ended e = run_whole(s);
    if (f == 0x4C) {
      EXPECT_GE(e.status, 0);  // AL = the low byte of the data segment
      EXPECT_LE(e.status, 255);
      EXPECT_EQ(e.why, StopReason::ProgramEnd);
    } else {
      EXPECT_TRUE(known_end(e.status)) << e.status;
    }
  }
}

// NUL and every other byte at the prompt and in a source file. At the prompt a Ctrl-C key
// (03h) during line input ends the run as Ctrl-C does.
TEST(Hostile, NulAndBinaryBytesAtThePromptAndInSources) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(char(i));
  std::mt19937 rng(15);
  std::string noise;
  for (int i = 0; i < 4000; ++i) noise.push_back(char(rng()));
  for (const std::string& text :
       {all, all + all, noise, "(" + noise + ")", std::string("('\0\0\0'TL)", 10)}) {
    RunSetup prompt;
    prompt.keys = text;
    prompt.limit = 500000;
    const int status = run_whole(prompt).status;
    EXPECT_TRUE(known_end(status) || status == 130) << status;
    if (text.find('(') != std::string::npos || text.find('{') != std::string::npos) {
      EXPECT_TRUE(known_end(run_file(text, 500000).status));
    }
  }
}

// A source file of 100 MB: the first program is found past 100 million blanks and runs.
TEST(Hostile, HundredMegabyteSourceFile) {
  TempDir dir;
  const fs::path src = dir.path / "BIG.TAV";
  {
    std::ofstream f(src, std::ios::binary);
    const std::string blanks(1 << 20, ' ');
    for (int i = 0; i < 100; ++i) f.write(blanks.data(), std::streamsize(blanks.size()));
    f << "('ok'TL)";
  }
  pc::ScriptedConsole con;
  std::ostringstream diag;
  MachineOptions o;
  o.args = {src.string()};
  o.drive_dir = dir.path.string();
  o.printer_path = (dir.path / "tav.prn").string();
  o.diagnostics = &diag;
  auto m = make_machine(Variant::Tav86, con, o);
  EXPECT_EQ(run(*m), 0) << diag.str();
  EXPECT_EQ(con.output(), "ok");
}

// ---- the real program: failing writes, closed pipes and signals ----

fs::path program(const char* name) {
  const char* env = std::getenv("TAV_BIN");
  return (env && *env ? fs::path(env) : fs::path(TAV_BINARY_DIR)) / name;
}

// A child running build/tav86 on `source` (written to the scratch directory, which is also
// its working directory), with standard output to `out` (a path, or a descriptor when
// out_fd >= 0) and standard error to a file.
struct Child {
  TempDir dir;
  pid_t pid = -1;
  Clock::time_point signalled;

  Child(const std::string& source, const std::string& out, int out_fd = -1,
        const std::string& keys = "", void (*prepare)(const fs::path&) = nullptr,
        const std::string& err = "stderr") {
    if (prepare) prepare(dir.path);
    {
      std::ofstream f(dir.path / "P.TAV", std::ios::binary);
      f << source;
      std::ofstream k(dir.path / "keys", std::ios::binary);
      k << keys;
    }
    const std::string bin = program("tav86").string();
    const std::string d = dir.path.string();
    const bool file_mode = !source.empty();
    pid = ::fork();
    if (pid == 0) {
      if (::chdir(d.c_str()) != 0) ::_exit(99);
      const int in = ::open("keys", O_RDONLY);
      const int o = out_fd >= 0 ? out_fd : ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || o < 0 || e < 0) ::_exit(98);
      ::dup2(in, 0);
      ::dup2(o, 1);
      ::dup2(e, 2);
      for (int fd = 3; fd < 1024; ++fd) ::close(fd);  // the test's own pipes stay the test's
      ::signal(SIGPIPE, SIG_DFL);
      if (file_mode)
        ::execl(bin.c_str(), bin.c_str(), "P.TAV", static_cast<char*>(nullptr));
      else
        ::execl(bin.c_str(), bin.c_str(), static_cast<char*>(nullptr));
      ::_exit(97);
    }
  }
  void signal_after(int sig, int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    signalled = Clock::now();
    ::kill(pid, sig);
  }
  // The wait status, and how long after the signal the child ended.
  int wait(Clock::duration* after_signal = nullptr) {
    int st = 0;
    ::waitpid(pid, &st, 0);
    if (after_signal) *after_signal = Clock::now() - signalled;
    pid = -1;
    return st;
  }
  std::string file(const char* name) const { return slurp(dir.path / name); }
  ~Child() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

bool have_program() { return fs::exists(program("tav86")); }

TEST(HostEnds, SigintEndsRepetitionsAndPrintingWithin130) {
  if (!have_program()) GTEST_SKIP() << "no " << program("tav86");
  // The third is still being compiled when the signal comes: 100 MB of one comment.
  const std::string long_source = "(" + std::string(100 << 20, '[');
  for (const std::string& p : {kRepLoop, std::string("(0 65535 W :)"), long_source}) {
    SCOPED_TRACE(p.substr(0, 40));
    Child c(p, "out");
    c.signal_after(SIGINT, 300);
    Clock::duration after{};
    const int st = c.wait(&after);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 130);
    EXPECT_LT(after, std::chrono::milliseconds(1500));
    EXPECT_EQ(c.file("out"), "^C\r\n");
  }
}

TEST(HostEnds, FullDiskEndsWithStatusOneAndAMessage) {
  if (!have_program()) GTEST_SKIP() << "no " << program("tav86");
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  Child c("('hello'TL)", "/dev/full");
  const int st = c.wait();
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 1);
  const std::string err = c.file("stderr");
  EXPECT_NE(err.find("cannot write to standard output"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  // A message that cannot be written to standard error: status 1 in place of the stop's own 3.
  Child d("(X\xF4)", "out", -1, "", nullptr, "/dev/full");  // HLT: a message and status 3
  const int ds = d.wait();
  ASSERT_TRUE(WIFEXITED(ds));
  EXPECT_EQ(WEXITSTATUS(ds), 1);
  // The same for the printer file.
  Child p("('abc'p W L 'typed' TL)", "out", -1, "",
          [](const fs::path& d) { fs::create_symlink("/dev/full", d / "tav.prn"); });
  const int ps = p.wait();
  ASSERT_TRUE(WIFEXITED(ps));
  EXPECT_EQ(WEXITSTATUS(ps), 1);
  EXPECT_NE(p.file("stderr").find("cannot write the printer file"), std::string::npos)
      << p.file("stderr");
}

TEST(HostEnds, ClosedPipeEndsQuietlyWithSigpipe) {
  if (!have_program()) GTEST_SKIP() << "no " << program("tav86");
  int fd[2];
  ASSERT_EQ(::pipe(fd), 0);
  Child c("(0 65535 t :)", "", fd[1]);
  ::close(fd[1]);
  ::close(fd[0]);
  const int st = c.wait();
  ASSERT_TRUE(WIFSIGNALED(st));
  EXPECT_EQ(WTERMSIG(st), SIGPIPE);
  EXPECT_EQ(c.file("stderr"), "");
}

// Whatever ends the run, what it typed and printed before is in the output and printer files.
TEST(HostEnds, OutputBeforeAnyEndReachesTheFiles) {
  if (!have_program()) GTEST_SKIP() << "no " << program("tav86");
  const std::string before = "('printed'p W L 'typed' TL";
  struct Case {
    const char* what;
    std::string source, keys;
    int sig;     // sent after a while, 0 for none
    int status;  // the exit status, or the signal that ends the process
  };
  const Case cases[] = {
      {"normal end", before + ")", "", 0, 0},
      {"overflow", before + " (0:))", "", 0, 2},
      {"Ctrl-C", before + " (:))", "", SIGINT, 130},
      {"end of input", "", before + ")\n", 0, 0},
      {"SIGTERM", before + " (:))", "", SIGTERM, SIGTERM},
      {"SIGHUP", before + " (:))", "", SIGHUP, SIGHUP},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Child c(k.source, "out", -1, k.keys);
    if (k.sig) c.signal_after(k.sig, 300);
    const int st = c.wait();
    if (k.sig == SIGTERM || k.sig == SIGHUP) {
      ASSERT_TRUE(WIFSIGNALED(st));
      EXPECT_EQ(WTERMSIG(st), k.status);
    } else {
      ASSERT_TRUE(WIFEXITED(st));
      EXPECT_EQ(WEXITSTATUS(st), k.status);
    }
    EXPECT_NE(c.file("out").find("typed"), std::string::npos) << c.file("out");
    EXPECT_EQ(c.file("tav.prn"), "printed");
  }
}

}  // namespace
}  // namespace tav::test
