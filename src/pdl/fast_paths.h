// The translator's fast paths of the pushdown list's routines, declared beside their handlers
// by the installers.
#pragma once

#include "machine/fast_path.h"

namespace tav::pdl::fast {

// Rows of the routines of pdl.cpp (the items themselves).
TAV_FAST_PATH(L);
TAV_FAST_PATH(xchg);
TAV_FAST_PATH(pG);
TAV_FAST_PATH(LL);
TAV_FAST_PATH(xchgL);
TAV_FAST_PATH(cat);
TAV_FAST_PATH(eq);
TAV_FAST_PATH(err);
// Rows of arith.cpp.
TAV_FAST_PATH(dec);
TAV_FAST_PATH(add);
TAV_FAST_PATH(sub);
TAV_FAST_PATH(mul);
TAV_FAST_PATH(N);
TAV_FAST_PATH(inc);
TAV_FAST_PATH(inc2);
TAV_FAST_PATH(neg);
TAV_FAST_PATH(narrow);
TAV_FAST_PATH(widen);
TAV_FAST_PATH(div);
// Rows of convert.cpp.
TAV_FAST_PATH(num);
TAV_FAST_PATH(parse);
// Rows of upper.cpp.
TAV_FAST_PATH(m);
TAV_FAST_PATH(n);
TAV_FAST_PATH(l);
TAV_FAST_PATH(nL);
// Rows of memory_ops.cpp.
TAV_FAST_PATH(p);
TAV_FAST_PATH(r);
TAV_FAST_PATH(def);
TAV_FAST_PATH(c);
TAV_FAST_PATH(def_r);
TAV_FAST_PATH(g);
TAV_FAST_PATH(u);
TAV_FAST_PATH(y);
TAV_FAST_PATH(S);
TAV_FAST_PATH(v);
TAV_FAST_PATH(s);
TAV_FAST_PATH(G);
TAV_FAST_PATH(xchg_S);
TAV_FAST_PATH(def_S);
TAV_FAST_PATH(P);

}  // namespace tav::pdl::fast
