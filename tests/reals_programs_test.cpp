// The real-number example programs typed at the prompt of the built tav86f and tav87: the
// same output as in file mode, after the echo of the typed lines.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

fs::path binary_dir() {
  const char* env = std::getenv("TAV_BIN");
  return env && *env ? fs::path(env) : fs::path(TAV_BINARY_DIR);
}

// Runs the program with no file name (interactive mode), standard input from `input`.
std::string run_interactive(const fs::path& bin, const fs::path& input, int& status) {
  char out_name[] = "/tmp/tav-reals-XXXXXX";
  const int out = ::mkstemp(out_name);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open(input.c_str(), O_RDONLY);
    const int null = ::open("/dev/null", O_WRONLY);
    if (in < 0 || null < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(null, 2);
    ::execl(bin.c_str(), bin.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int ws = 0;
  ::waitpid(pid, &ws, 0);
  status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
  ::close(out);
  std::string text = slurp(out_name);
  ::unlink(out_name);
  return text;
}

TEST(RealsPrograms, ExamplesTypedAtThePrompt) {
  const fs::path examples = fs::path(TAV_SOURCE_DIR) / "examples";
  struct Case {
    const char* name;
    const char* program;
    const char* prompt;
  };
  const Case cases[] = {
      {"sqrt86f", "tav86f", "\r\nTAV86F> "},     {"sqrt87", "tav87", "\r\nTAV87> "},
      {"interest86f", "tav86f", "\r\nTAV86F> "}, {"interest87", "tav87", "\r\nTAV87> "},
      {"kinds86f", "tav86f", "\r\nTAV86F> "},    {"kinds87", "tav87", "\r\nTAV87> "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path bin = binary_dir() / c.program;
    ASSERT_TRUE(fs::exists(bin)) << bin;
    const fs::path source = examples / (std::string(c.name) + ".tav");
    int status = -1;
    const std::string out = run_interactive(bin, source, status);
    EXPECT_EQ(status, 0);
    // Banner and memory report, then a prompt and the echo for every typed line, then the
    // program's output and the next prompt.
    const size_t first = out.find(c.prompt);
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_EQ(out.rfind("\r\n       TAV(8086)/OSKAV", 0), 0u);
    std::string want = out.substr(0, first);
    const std::string text = slurp(source);
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      want += c.prompt + text.substr(at, end - at) + "\r\r\n";
      at = end + 1;
    }
    want += slurp(examples / (std::string(c.name) + ".out")) + c.prompt;
    EXPECT_EQ(out, want);
  }
}

}  // namespace
