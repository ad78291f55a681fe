// The real program behind pipes: a slow writer loses nothing, and a reader that does not read
// keeps no signal out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace tav::test {
namespace {

using Clock = std::chrono::steady_clock;

// build/tav86 on the source P.TAV in a scratch directory, with standard input and output the
// given descriptors and standard error a file.
struct Filter {
  TempDir dir;
  pid_t pid = -1;

  Filter(const std::string& source, int in_fd, int out_fd, std::vector<std::string> args = {}) {
    spit(dir.path / "P.TAV", source);
    const std::string bin = std::string(TAV_BINARY_DIR) + "/tav86";
    const std::string d = dir.path.string();
    args.insert(args.begin(), bin);
    args.emplace_back("P.TAV");
    pid = ::fork();
    if (pid == 0) {
      if (::chdir(d.c_str()) != 0) ::_exit(99);
      const int e = ::open("stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (e < 0) ::_exit(98);
      ::dup2(in_fd, 0);
      ::dup2(out_fd, 1);
      ::dup2(e, 2);
      for (int fd = 3; fd < 1024; ++fd) ::close(fd);
      ::signal(SIGPIPE, SIG_DFL);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(bin.c_str(), argv.data());
      ::_exit(97);
    }
  }
  // The wait status; a run still going after `ms` is killed (and shows as SIGKILL).
  int wait(int ms = 5000) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    int st = 0;
    while (::waitpid(pid, &st, WNOHANG) == 0) {
      if (Clock::now() > deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &st, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid = -1;
    return st;
  }
  ~Filter() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

std::string read_all(int fd) {
  std::string s;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return s;
    s.append(buf, size_t(n));
  }
}

// The key test waits for the writer: a filter that stops at the first "no key waiting" gets
// every byte of a writer that pauses between them, and ends at the end of the input.
TEST(HostStreams, ASlowWriterLosesNothing) {
  int in[2], out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  Filter f("(`RTL:)", in[0], out[1]);
  ::close(in[0]);
  ::close(out[1]);
  const std::string pieces[] = {"ab", "c", "\x1b[A", "de\x7f", "f"};
  std::string sent;
  for (const std::string& p : pieces) {
    ASSERT_EQ(::write(in[1], p.data(), p.size()), ssize_t(p.size()));
    sent += p;
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  ::close(in[1]);
  EXPECT_EQ(read_all(out[0]), sent);
  ::close(out[0]);
  const int st = f.wait();
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
}

// Output into a pipe whose reader does not read: Ctrl-C ends the run with 130 at once, and
// SIGTERM and SIGHUP end it by the signal; what cannot be written is dropped.
TEST(HostStreams, ABlockedReaderKeepsNoSignalOut) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const int null = ::open("/dev/null", O_RDONLY);
    Filter f("('x'(pGTL:))", null, out[1]);
    ::close(null);
    ::close(out[1]);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the pipe is full by now
    const auto sent = Clock::now();
    ::kill(f.pid, sig);
    const int st = f.wait();
    EXPECT_LT(Clock::now() - sent, std::chrono::milliseconds(1500));
    if (sig == SIGINT) {
      ASSERT_TRUE(WIFEXITED(st));
      EXPECT_EQ(WEXITSTATUS(st), 130);
    } else {
      ASSERT_TRUE(WIFSIGNALED(st));
      EXPECT_EQ(WTERMSIG(st), sig);
    }
    ::close(out[0]);
  }
}

}  // namespace
}  // namespace tav::test
