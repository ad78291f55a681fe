// The translator's fast paths of pG and & on the items of the real-number programs (4, 5 and 8
// bytes long), laid in front of the word items' fast paths by the pushdown list's installer.
#pragma once

#include "machine/machine.h"

namespace tav::pdl::fast {

// Sets the rows of pG and &: 4-, 5- and 8-byte items first, then the rows of fast_paths.h.
void install_item_copies(HandlerTable& t);

}  // namespace tav::pdl::fast
