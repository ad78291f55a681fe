// Runs a real program with a pseudo-terminal as its standard input, output and error.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace tav::test {

using Clock = std::chrono::steady_clock;

// One run of a program with a pseudo-terminal as its standard input, output and error.
class PtyRun {
 public:
  explicit PtyRun(const std::string& program, const std::vector<std::string>& args = {}) {
    dir_ = std::filesystem::temp_directory_path() / ("tav-pty-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    const std::string slave = ::ptsname(master_);
    keep_ = ::open(slave.c_str(), O_RDWR | O_NOCTTY);  // to look at its settings afterwards
    if (keep_ < 0 || ::tcgetattr(keep_, &before_) != 0) return;
    const std::string path = std::string(TAV_BINARY_DIR) + "/" + program;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setsid();
      const int fd = ::open(slave.c_str(), O_RDWR);  // becomes the controlling terminal
      if (fd < 0) ::_exit(126);
      ::dup2(fd, 0);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      if (::chdir(dir_.c_str()) != 0) ::_exit(126);
      std::vector<char*> argv = {const_cast<char*>(path.c_str())};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(path.c_str(), argv.data());
      ::_exit(127);
    }
  }
  ~PtyRun() {
    if (pid_ > 0 && status_ < 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
    if (keep_ >= 0) ::close(keep_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  bool started() const { return pid_ > 0; }
  // False on a machine that gives no pseudo-terminals; the tests then have nothing to run on.
  bool has_pty() const { return master_ >= 0 && keep_ >= 0; }
  void signal(int sig) { ::kill(pid_, sig); }

  void send(const std::string& keys) {
    EXPECT_EQ(::write(master_, keys.data(), keys.size()), ssize_t(keys.size()));
  }
  // Reads output until `text` has appeared after the part already matched; false on timeout.
  bool expect(const std::string& text, int ms = 5000) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      const size_t at = out_.find(text, seen_);
      if (at != std::string::npos) {
        seen_ = at + text.size();
        return true;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      struct pollfd p = {master_, POLLIN, 0};
      if (::poll(&p, 1, int(left.count())) <= 0) continue;
      char buf[512];
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) return false;
      out_.append(buf, size_t(n));
    }
  }
  // The exit status, or -1 when the program has not ended in time.
  int wait(int ms = 5000) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < deadline) {
      int st = 0;
      if (::waitpid(pid_, &st, WNOHANG) == pid_) {
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 1000 + WTERMSIG(st);
        return status_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
  }
  // True when the terminal has the settings it had before the program started.
  bool restored() const {
    termios now{};
    if (::tcgetattr(keep_, &now) != 0) return false;
    return now.c_iflag == before_.c_iflag && now.c_oflag == before_.c_oflag &&
           now.c_lflag == before_.c_lflag && now.c_cflag == before_.c_cflag &&
           std::equal(std::begin(now.c_cc), std::end(now.c_cc), std::begin(before_.c_cc));
  }
  const std::string& output() const { return out_; }
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
  int master_ = -1, keep_ = -1;
  pid_t pid_ = -1;
  int status_ = -1;
  termios before_{};
  std::string out_;
  size_t seen_ = 0;
};

}  // namespace tav::test
