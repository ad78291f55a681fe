// The translator's fast paths of the real-number operators of tav86f and tav87 on integer
// items (1, 2 and 4 bytes), declared beside their handlers by the installer.
#pragma once

#include "machine/fast_path.h"
#include "machine/routines.h"

namespace tav::reals::fast {

TAV_FAST_PATH(lit);
TAV_FAST_PATH(add);
TAV_FAST_PATH(sub);
TAV_FAST_PATH(mul);
TAV_FAST_PATH(div);
TAV_FAST_PATH(neg);
TAV_FAST_PATH(N);
TAV_FAST_PATH(inc);
TAV_FAST_PATH(inc2);
TAV_FAST_PATH(dec);
TAV_FAST_PATH(widen);
TAV_FAST_PATH(narrow);

// The integer kinds' part of routine r's row, laid where ecx already holds top_begin and esi the
// top item's length (top_end - top_begin), as the real kinds' rows leave them when the top item
// is no real; nullptr for a routine without one.
FastPath::EmitFn body(Rt r);
// The integer kinds' (1, 2 and 4 bytes) part of routine r's fast path for places whose shape is
// known: false, laying nothing, for other lengths; nullptr for a routine without one.
FastPath::ShapedFn shaped_body(Rt r);

}  // namespace tav::reals::fast
