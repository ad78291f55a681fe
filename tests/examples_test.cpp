// Runs every program of examples/ with the built binary and compares its standard output and
// exit status with the expected ones kept beside it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using tav::test::slurp;
using tav::test::TempDir;

// For NAME.tav: NAME.args (the words after the source file), NAME.keys (standard input),
// NAME.out (the exact standard output), NAME.status (default 0), NAME.prog (default tav86).
const fs::path kExamples = fs::path(TAV_SOURCE_DIR) / "examples";
constexpr auto kTimeLimit = std::chrono::seconds(30);

// The first line of a file, or "" when there is none.
std::string first_line(const fs::path& p) {
  std::string s = slurp(p);
  s = s.substr(0, s.find('\n'));
  if (!s.empty() && s.back() == '\r') s.pop_back();
  return s;
}

std::vector<std::string> example_names() {
  std::vector<std::string> names;
  if (fs::is_directory(kExamples))
    for (const auto& e : fs::directory_iterator(kExamples))
      if (e.path().extension() == ".tav") names.push_back(e.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

fs::path binary_dir() {
  const char* env = std::getenv("TAV_BIN");
  return env && *env ? fs::path(env) : fs::path(TAV_BINARY_DIR);
}

using Outcome = tav::test::ProgramRun;

// Runs program with argv in dir, standard input from `keys` (or empty), outputs to files.
Outcome run_in(const fs::path& dir, const std::vector<std::string>& argv, const fs::path& keys) {
  return tav::test::run_program_in(dir, argv, keys, nullptr, kTimeLimit);
}

// The words of an .args line: split at blanks only, so a tab stays inside its word.
std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> w;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    size_t j = line.find(' ', i);
    if (j == std::string::npos) j = line.size();
    if (j > i) w.push_back(line.substr(i, j - i));
    i = j;
  }
  return w;
}

class Example : public testing::TestWithParam<std::string> {};

TEST_P(Example, OutputAndStatusAsExpected) {
  const std::string name = GetParam();
  const fs::path base = kExamples / name;
  std::string prog =
      fs::exists(base.string() + ".prog") ? first_line(base.string() + ".prog") : "tav86";
  const fs::path bin = binary_dir() / prog;
  ASSERT_TRUE(fs::exists(bin)) << "no program " << bin << " (set TAV_BIN to the build directory)";

  // A scratch copy of the folder, so that programs that write files leave the tree alone.
  TempDir scratch;
  for (const auto& e : fs::directory_iterator(kExamples))
    if (e.is_regular_file()) fs::copy_file(e.path(), scratch.path / e.path().filename());

  std::vector<std::string> argv = {bin.string(), name + ".tav"};
  if (fs::exists(base.string() + ".args"))
    for (auto& w : words(first_line(base.string() + ".args"))) argv.push_back(w);
  const fs::path keys =
      fs::exists(base.string() + ".keys") ? scratch.path / (name + ".keys") : fs::path();
  const fs::path status_file = base.string() + ".status";
  const int want_status = fs::exists(status_file) ? std::atoi(first_line(status_file).c_str()) : 0;
  const std::string want_out = slurp(base.string() + ".out");

  Outcome r = run_in(scratch.path, argv, keys);
  EXPECT_FALSE(r.timed_out) << name << " ran longer than the time limit";
  EXPECT_EQ(r.status, want_status) << name << ": standard error was: " << r.err;
  if (r.out != want_out) {
    size_t at = 0;
    while (at < r.out.size() && at < want_out.size() && r.out[at] == want_out[at]) ++at;
    ADD_FAILURE() << name << ": output differs from " << name << ".out at byte " << at
                  << "\n--- expected ---\n"
                  << want_out << "\n--- got ---\n"
                  << r.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Examples, Example, testing::ValuesIn(example_names()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           std::string n = info.param;
                           for (char& c : n)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Example);

}  // namespace
