// The translator's fast paths of pG on the items of the real-number programs (4, 5 and 8 bytes
// long) and of & on pairs with a 5-byte real, laid in front of the pushdown list's own rows.
#pragma once

#include "machine/machine.h"

namespace tav::pdl::fast {

// Sets the rows of pG and &: these lengths first, then the rows of fast_paths.h.
#if TAV_TRANSLATOR
void install_item_copies(HandlerTable& t);
#else
inline void install_item_copies(HandlerTable&) {}  // no translator: nothing to install
#endif

}  // namespace tav::pdl::fast
