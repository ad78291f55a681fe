// The shared body of the three programs: attach the host terminal and console, run one machine.
#include "main.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "machine/machine.h"
#include "platform/host/host_console.h"
#include "platform/host/terminal.h"
#include "startup/options.h"
#include "startup/system.h"

namespace tav {

namespace {

// What the signal handlers reach: the one machine of this process, its console's wake-up
// pipe and the terminal to restore. Set only while the machine runs.
std::atomic<bool>* g_interrupt = nullptr;
int g_wake_fd = -1;
pc::Terminal* g_terminal = nullptr;
pc::HostConsole* g_console = nullptr;

// Ctrl-C: the machine stops at its next look at the flag, or its wait for a key wakes up.
extern "C" void on_interrupt(int) {
  if (g_interrupt) g_interrupt->store(true, std::memory_order_relaxed);
  if (g_wake_fd >= 0) {
    const char c = 1;
    ssize_t r = ::write(g_wake_fd, &c, 1);
    (void)r;
  }
}

// A signal that ends the process: the kept output is written out and the terminal restored
// first, then the signal does what it does by default.
extern "C" void on_fatal(int sig) {
  if (g_console) g_console->flush_from_signal();
  if (g_terminal) g_terminal->restore();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// Continued after a stop from outside: raw mode again.
extern "C" void on_continue(int) {
  if (g_terminal) g_terminal->reapply();
}

constexpr int kFatalSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGABRT,
                                 SIGSEGV, SIGBUS, SIGFPE,  SIGILL};

void set_handler(int sig, void (*fn)(int)) {
  struct sigaction sa = {};
  sa.sa_handler = fn;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  ::sigaction(sig, &sa, nullptr);
}

// The most source text read whole from a pipe or a device (a device like /dev/zero never ends).
constexpr size_t kMaxSourceText = size_t(16) << 20;

// Reads all of fd into `text`. False, with the reason, on a read error or past the limit.
bool read_all(int fd, std::string& text, std::string& why) {
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      why = std::strerror(errno);
      return false;
    }
    text.append(buf, size_t(n));
    if (text.size() > kMaxSourceText) {
      why = "longer than " + std::to_string(kMaxSourceText >> 20) + " MiB";
      return false;
    }
  }
}

// A refusal before any machine runs: one line on standard error, status 1.
int refuse(Variant v, const std::string& what, bool with_usage = false) {
  std::cerr << variant_name(v) << ": " << what << "\n";
  if (with_usage) std::cerr << usage(v);
  return 1;
}

}  // namespace

int program_main(Variant v, int argc, char** argv) {
  const HostOptions host = parse_options(argc, argv);
  if (!host.error.empty()) return refuse(v, host.error, true);
  // What was asked for goes to standard output, as users of such tools expect (so that it can
  // be paged or searched); the usage after a mistake goes to standard error.
  if (host.help) {
    std::cout << usage(v);
    return 0;
  }
  if (host.version) {
    std::cout << version_text(v);
    return 0;
  }
  MachineOptions opts;
  apply_options(host, opts);
  // The console's keys: standard input, unless the program itself came from there.
  int keys_fd = 0;
  if (host.from_stdin) {
    std::string text, why;
    if (!read_all(0, text, why))
      return refuse(v, "cannot read the program from standard input: " + why);
    opts.source_text = std::move(text);
    keys_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (keys_fd < 0) keys_fd = 0;
  } else if (!opts.args.empty()) {
    bool whole = false;
    const std::string why = check_source_path(opts.args[0], whole);
    if (!why.empty()) return refuse(v, why);
    if (whole) {
      // A pipe or a device: read it now, as it could not be read by records twice.
      const int fd = ::open(opts.args[0].c_str(), O_RDONLY | O_CLOEXEC);
      std::string text, err;
      if (fd < 0)
        return refuse(v, "cannot open source file " + opts.args[0] + ": " + std::strerror(errno));
      const bool ok = read_all(fd, text, err);
      ::close(fd);
      if (!ok) return refuse(v, "cannot read source file " + opts.args[0] + ": " + err);
      opts.source_text = std::move(text);
    }
  }
  pc::Terminal terminal(
      keys_fd);  // raw mode when the keys come from a terminal; restored at the end
  pc::HostConsole console(opts.printer_path, keys_fd);
  auto m = make_machine(v, console, opts);
  console.set_interrupt(&m->interrupt_requested);

  g_interrupt = &m->interrupt_requested;
  g_wake_fd = console.wake_fd();
  g_terminal = &terminal;
  g_console = &console;
  set_handler(SIGINT, on_interrupt);
  for (int sig : kFatalSignals) set_handler(sig, on_fatal);
  if (terminal.active()) set_handler(SIGCONT, on_continue);

  const int status = run(*m);

  set_handler(SIGINT, SIG_DFL);
  g_interrupt = nullptr;
  g_wake_fd = -1;
  g_console = nullptr;
  console.flush();
  terminal.restore();
  if (keys_fd != 0) ::close(keys_fd);
  return status;
}

}  // namespace tav
