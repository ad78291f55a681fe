// --profile: where a run spends its instructions, by source place and by name.
#pragma once

#include "machine/machine.h"

namespace tav {

// Runs `body` on m as Machine::run does, sampling where the instructions run when
// m.opts.profile asks for it, and then writes the profile (see profile.cpp).
int run_profiled(Machine& m, void (*body)(Machine&));

}  // namespace tav
