// Running one of the built programs as a child process in a directory of its own, with its
// standard input from a file and its outputs caught, killed if it runs past a time limit.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace tav::test {

struct ProgramRun {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  bool timed_out = false;
  std::string out, err;
};

// Runs argv (argv[0] the program's path) in dir, standard input from `keys` (or empty when it
// is empty), standard output and error into files there; with TAV_JIT set to `jit` unless that
// is null.
inline ProgramRun run_program_in(const std::filesystem::path& dir,
                                 const std::vector<std::string>& argv,
                                 const std::filesystem::path& keys, const char* jit,
                                 std::chrono::seconds limit) {
  const std::filesystem::path out = dir / ".stdout", err = dir / ".stderr";
  pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    if (jit) ::setenv("TAV_JIT", jit, 1);
    int in = ::open(keys.empty() ? "/dev/null" : keys.c_str(), O_RDONLY);
    int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || o < 0 || e < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(o, 1);
    ::dup2(e, 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ProgramRun r;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int ws = 0;
  for (;;) {
    if (::waitpid(pid, &ws, WNOHANG) == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &ws, 0);
      r.timed_out = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
  r.out = slurp(out);
  r.err = slurp(err);
  return r;
}

}  // namespace tav::test
