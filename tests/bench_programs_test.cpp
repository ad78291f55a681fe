// Runs every general benchmark program of bench/progs on its small test size, translated and
// with TAV_JIT=0, and wants the output that bench/progs/programs.txt gives for it: the programs
// stay right as the translator changes. Nothing here is timed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tav::test::slurp;
using tav::test::TempDir;

const fs::path kProgs = fs::path(TAV_SOURCE_DIR) / "bench" / "progs";
constexpr auto kTimeLimit = std::chrono::seconds(60);

// One run of one program by one of the three binaries.
struct Case {
  std::string name, prog, words, want;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name << " " << c.words << " by " << c.prog;
}

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r"), e = s.find_last_not_of(" \t\r");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string part;
  std::istringstream in(s);
  while (std::getline(in, part, sep)) out.push_back(part);
  return out;
}

// The lines of programs.txt: name | programs | benchmark words | callgrind words | test words |
// test output. A program run by tav87 and tav86f gives one case for each.
std::vector<Case> cases() {
  std::vector<Case> out;
  std::istringstream in(slurp(kProgs / "programs.txt"));
  std::string line;
  while (std::getline(in, line)) {
    if (trim(line).empty() || trim(line)[0] == '#') continue;
    auto f = split(line, '|');
    if (f.size() != 6) continue;
    for (const auto& prog : split(trim(f[1]), ' '))
      if (!prog.empty()) out.push_back({trim(f[0]), prog, trim(f[4]), trim(f[5])});
  }
  return out;
}

fs::path binary_dir() {
  const char* env = std::getenv("TAV_BIN");
  return env && *env ? fs::path(env) : fs::path(TAV_BINARY_DIR);
}

using Outcome = tav::test::ProgramRun;

// Runs argv in dir with TAV_JIT set to jit, standard input empty, outputs to files.
Outcome run_in(const fs::path& dir, const std::vector<std::string>& argv, const char* jit) {
  return tav::test::run_program_in(dir, argv, {}, jit, kTimeLimit);
}

class BenchProgram : public testing::TestWithParam<Case> {};

TEST_P(BenchProgram, GivesItsOutputTranslatedAndInterpreted) {
  const Case& c = GetParam();
  const fs::path bin = binary_dir() / c.prog;
  ASSERT_TRUE(fs::exists(bin)) << "no program " << bin << " (set TAV_BIN to the build directory)";
  TempDir scratch;
  fs::copy_file(kProgs / (c.name + ".tav"), scratch.path / (c.name + ".tav"));
  std::vector<std::string> argv = {bin.string(), c.name + ".tav"};
  for (const auto& w : split(c.words, ' '))
    if (!w.empty()) argv.push_back(w);
  for (const char* jit : {"1", "0"}) {
    Outcome r = run_in(scratch.path, argv, jit);
    EXPECT_FALSE(r.timed_out) << c.name << " with TAV_JIT=" << jit << " ran too long";
    EXPECT_EQ(r.status, 0) << c.name << " with TAV_JIT=" << jit << ": " << r.err;
    EXPECT_EQ(r.out, c.want) << c.name << " " << c.words << " by " << c.prog
                             << " with TAV_JIT=" << jit;
  }
}

INSTANTIATE_TEST_SUITE_P(Bench, BenchProgram, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& info) {
                           return info.param.name + "_" + info.param.prog;
                         });

TEST(BenchPrograms, ListNamesEveryProgramOnce) {
  // A program added to bench/progs without its line would go untested.
  std::set<std::string> listed;
  for (const auto& c : cases()) listed.insert(c.name);
  for (const auto& e : fs::directory_iterator(kProgs))
    if (e.path().extension() == ".tav") {
      EXPECT_TRUE(listed.count(e.path().stem().string())) << e.path() << " is not in programs.txt";
    }
  EXPECT_FALSE(listed.empty());
}

}  // namespace
