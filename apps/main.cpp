// The shared body of the three programs: attach the host terminal and console, run one machine.
#include "startup/system.h"
#include "main.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <memory>

#include "platform/host_console.h"
#include "platform/terminal.h"
#include "machine/machine.h"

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

}  // namespace

int program_main(Variant v, int argc, char** argv) {
  MachineOptions opts;
  for (int i = 1; i < argc; ++i) opts.args.emplace_back(argv[i]);
  pc::Terminal terminal(0);  // raw mode when standard input is a terminal; restored at the end
  pc::HostConsole console(opts.printer_path);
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
  return status;
}

}  // namespace tav
