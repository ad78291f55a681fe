// The translator's fast paths of the real-number operators on real items (5 and 8 bytes),
// laid in front of the integer kinds' fast paths and registered by the reals installer.
#pragma once

#include "machine/machine.h"

namespace tav::reals::real_fast {

// Sets the rows of + - * / N ~ ^ ^^ d % and \ of tav86f and tav87: the real kinds first, then
// the integer kinds of reals/fast_paths.h, everything else by the slow path.
#if TAV_TRANSLATOR
void install(HandlerTable& t);
#else
inline void install(HandlerTable&) {}  // no translator: nothing to install
#endif

}  // namespace tav::reals::real_fast
