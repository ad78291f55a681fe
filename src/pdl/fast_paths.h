// The translator's fast paths of the pushdown list's routines, declared beside their handlers
// by the installers.
#pragma once

#include "machine/fast_path.h"

namespace tav::pdl::fast {

// Rows of the routines of pdl.cpp (the items themselves).
FastPath L();
FastPath xchg();
FastPath pG();
// Rows of arith.cpp.
FastPath dec();
FastPath add();
FastPath sub();
FastPath mul();
FastPath N();

}  // namespace tav::pdl::fast
