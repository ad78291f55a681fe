// The whole system: machines built with every subsystem's routines, started and run.
#pragma once

#include <memory>

#include "machine/machine.h"

namespace tav {

// The handler of every routine, gathered from the subsystems once per process (read only).
const HandlerTable& system_handlers();
// A machine with the system's routines, not yet started.
std::unique_ptr<Machine> make_machine(Variant v, pc::Console& console, MachineOptions opts = {});
// Start-up only (memory split, data area, prefix, def_table, the bottom stack word); for tests
// that then lay and run code of their own.
void start(Machine& m);
// Start-up, then interactive or file mode, to the end. Returns the exit status.
int run(Machine& m);

}  // namespace tav
