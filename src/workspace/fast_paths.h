// The translator's fast paths of the workspace's window moves, declared beside their handlers
// by the installer.
#pragma once

#include "machine/fast_path.h"

namespace tav::ws::fast {

// Rows of window.cpp: J, j, z, Z and the pairs JZ, Jj, jJ.
TAV_FAST_PATH(J);
TAV_FAST_PATH(j);
TAV_FAST_PATH(z);
TAV_FAST_PATH(Z);
TAV_FAST_PATH(JZ);
TAV_FAST_PATH(Jj);
TAV_FAST_PATH(jJ);
// Rows of search.cpp: E, the pair Ez and U.
TAV_FAST_PATH(E);
TAV_FAST_PATH(Ez);
TAV_FAST_PATH(U);
// Rows of edit.cpp: I, the pair Iz and Q.
TAV_FAST_PATH(I);
TAV_FAST_PATH(Iz);
TAV_FAST_PATH(Q);

}  // namespace tav::ws::fast
