// The shared body of the three programs: attach the host console, run one machine, exit.
#include "main.h"

#include <csignal>
#include <memory>

#include "platform/host_console.h"
#include "startup/machine.h"

namespace tav {

namespace {
// The one place outside the machine a signal handler can reach.
std::atomic<bool>* g_interrupt = nullptr;
extern "C" void on_sigint(int) {
  if (g_interrupt) g_interrupt->store(true);
}
}  // namespace

int program_main(Variant v, int argc, char** argv) {
  MachineOptions opts;
  for (int i = 1; i < argc; ++i) opts.args.emplace_back(argv[i]);
  pc::HostConsole console(opts.printer_path);
  auto m = std::make_unique<Machine>(v, console, opts);
  g_interrupt = &m->interrupt_requested;
  std::signal(SIGINT, on_sigint);
  int status = m->run();
  g_interrupt = nullptr;
  return status;
}

}  // namespace tav
