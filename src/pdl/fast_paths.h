// The translator's fast paths of the pushdown list's routines, declared beside their handlers
// by the installers.
#pragma once

#include "machine/fast_path.h"

namespace tav::pdl::fast {

// Rows of the routines of pdl.cpp (the items themselves).
FastPath L();
FastPath xchg();
FastPath pG();
FastPath LL();
FastPath xchgL();
FastPath cat();
FastPath eq();
// Rows of arith.cpp.
FastPath dec();
FastPath add();
FastPath sub();
FastPath mul();
FastPath N();
FastPath inc();
FastPath inc2();
FastPath neg();
FastPath narrow();
FastPath widen();
FastPath div();
// Rows of upper.cpp.
FastPath m();
FastPath n();
FastPath l();
FastPath nL();
// Rows of memory_ops.cpp.
FastPath p();
FastPath r();
FastPath def();
FastPath def_r();
FastPath g();
FastPath u();
FastPath y();
FastPath S();
FastPath v();
FastPath s();
FastPath G();
FastPath xchg_S();

}  // namespace tav::pdl::fast
