// The handler table made from every subsystem's routines, and the run of a whole machine.
#include "startup/system.h"

#include "compiler/compiler.h"
#include "compiler/source_files.h"
#include "io/io.h"
#include "pdl/pdl.h"
#include "reals/reals.h"
#include "startup/modes.h"
#include "startup/profile.h"
#include "startup/readers.h"
#include "workspace/workspace.h"

namespace tav {

namespace {

HandlerTable make_handlers() {
  HandlerTable t;
  // Must come before the installers: a slot none of them sets keeps unhandled_routine, and filling
  // later would wipe their entries.
  t.fill(&unhandled_routine);
  install_conventions(t);
  install_startup(t);
  install_source_files(t);
  install_compiler(t);
  install_literals(t);
  install_calls(t);
  install_pdl(t);
  install_arith(t);
  install_convert(t);
  install_memory_ops(t);
  install_upper(t);
  install_workspace(t);
  install_io(t);
  install_dos_ops(t);
  install_reals(t);
  return t;
}

// The order matters: start builds the prefix, and enter_mode then picks the mode from FCB 1 there.
// enter_mode does not return.
void start_and_enter_mode(Machine& m) {
  start(m);
  enter_mode(m);
}

}  // namespace

const HandlerTable& system_handlers() {
  // Built on the first call, then shared by later machines.
  static const HandlerTable table = make_handlers();
  return table;
}

std::unique_ptr<Machine> make_machine(Variant v, pc::Console& console, MachineOptions opts) {
  return std::make_unique<Machine>(v, console, std::move(opts), system_handlers());
}

// Start-up is part of the body, so a host_error in it is raised inside Machine::run.
int run(Machine& m) { return run_profiled(m, &start_and_enter_mode); }

}  // namespace tav
