// The translator's fast paths of the compiler's run-time routines (literals and name calls),
// declared beside their handlers by the installers.
#pragma once

#include "machine/fast_path.h"

namespace tav::compiler_fast {

FastPath int_lit();
FastPath str_lit();
FastPath at();
FastPath x();

}  // namespace tav::compiler_fast
