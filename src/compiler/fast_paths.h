// The translator's fast paths of the compiler's run-time routines (literals and name calls),
// declared beside their handlers by the installers.
#pragma once

#include "machine/fast_path.h"

namespace tav::compiler_fast {

TAV_FAST_PATH(int_lit);
TAV_FAST_PATH(str_lit);
TAV_FAST_PATH(at);
TAV_FAST_PATH(x);

}  // namespace tav::compiler_fast
