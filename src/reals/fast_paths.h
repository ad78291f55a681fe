// The translator's fast paths of the real-number operators of tav86f and tav87 on integer
// items (1, 2 and 4 bytes), declared beside their handlers by the installer.
#pragma once

#include "machine/fast_path.h"

namespace tav::reals::fast {

FastPath lit();
FastPath add();
FastPath sub();
FastPath mul();
FastPath div();
FastPath neg();
FastPath N();
FastPath inc();
FastPath inc2();
FastPath dec();
FastPath widen();
FastPath narrow();

}  // namespace tav::reals::fast
