// Random and hostile programs: every run ends in one of the known ways, never a host crash;
// and the fuzz harnesses' sandbox, which goes however its process ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "harness.h"
#include "support/random_program.h"
#include "support/rig.h"
#include "support/temp_dir.h"

namespace tav::test {
namespace {

// Known ends: program end, overflow stop, unimplemented code.
bool known_status(int s) { return s == 0 || s == 2 || s == 3; }

void run_many(Variant v, bool structured, int count, unsigned seed) {
  TempDir scratch;
  std::mt19937 rng(seed);
  for (int i = 0; i < count; ++i) {
    std::string prog = random_program(rng, structured);
    MachineOptions o;
    o.instruction_limit = 200000;
    o.drive_dir = scratch.path.string();
    o.printer_path = (scratch.path / "tav.prn").string();
    // Small areas put the overflow paths within reach.
    if (i % 3 == 0) o.top_of_memory = uint16_t(0x0F10 + 0x1000 + (rng() % 0x800));
    Rig r(v, "keys\rmore keys\r", o);
    auto res = r.run_tav(prog);
    if (res.stopped) {
      EXPECT_TRUE(known_status(res.status)) << prog << " -> " << res.status;
    }
  }
}

TEST(Fuzz, StructuredProgramsOnEveryVariant) {
#if defined(__SANITIZE_ADDRESS__)
  const int n = 150;
#else
  const int n = 600;
#endif
  run_many(Variant::Tav86, true, n, 1);
  run_many(Variant::Tav86f, true, n, 2);
  run_many(Variant::Tav87, true, n, 3);
}

TEST(Fuzz, ArbitraryCharactersIncludingCompileAndMachineCode) {
#if defined(__SANITIZE_ADDRESS__)
  const int n = 150;
#else
  const int n = 600;
#endif
  run_many(Variant::Tav86, false, n, 4);
  run_many(Variant::Tav87, false, n, 5);
}

TEST(Fuzz, HostileDataAreaVariablesStayInsideTheMachine) {
  // Wild values in the PDL and workspace variables must not reach host memory outside the
  // emulated megabyte.
  std::mt19937 rng(6);
  const char* programs[] = {"(L)",    "(pG)",   "(&)", "(|)", "('abc'=)", "(AB)", "(JZQ)", "(D)",
                            "('x'F)", "('x'I)", "(Q)", "(q)", "(m)",      "(n)",  "(#)",   "(!)"};
  for (int i = 0; i < 400; ++i) {
    MachineOptions o;
    o.instruction_limit = 100000;
    Rig r(Variant::Tav86, {}, o);
    const Layout& l = r.m->lay;
    for (uint16_t off : {l.top_begin, l.top_end, l.pdl_limit, l.text_begin, l.win_begin, l.win_end,
                         l.text_end, l.ws_limit})
      if (rng() % 2) r.m->set_word(off, uint16_t(rng()));
    auto res = r.run_tav(programs[i % (sizeof programs / sizeof *programs)]);
    if (res.stopped) {
      EXPECT_TRUE(known_status(res.status));
    }
  }
}

// The sandbox of a fuzz worker goes however the worker ends: through its destructor, by an
// exit that runs none (libFuzzer's _Exit after a finding or a timeout), by SIGTERM and by
// SIGKILL (from the parent of the workers). About a hundred were left behind by a campaign.
TEST(FuzzSandbox, GoesHoweverItsProcessEnds) {
  enum End { kDestructor, kQuickExit, kTerm, kKill };
  for (const End how : {kDestructor, kQuickExit, kTerm, kKill}) {
    SCOPED_TRACE(how);
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(p[0]);
      {
        fuzz::Sandbox box;
        const std::string root = box.root() + "\n";
        if (::write(p[1], root.data(), root.size()) < 0) ::_exit(2);
        if (how == kQuickExit) ::_exit(0);
        if (how == kTerm) ::raise(SIGTERM);
        if (how == kKill) ::raise(SIGKILL);
      }
      ::_exit(0);
    }
    ::close(p[1]);
    std::string root;
    char c;
    while (::read(p[0], &c, 1) == 1 && c != '\n') root.push_back(c);
    ::close(p[0]);
    ::waitpid(pid, nullptr, 0);
    ASSERT_FALSE(root.empty());
    // The remover runs once the worker is gone; give it a moment.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::filesystem::exists(root) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(std::filesystem::exists(root)) << root;
  }
}

}  // namespace
}  // namespace tav::test
