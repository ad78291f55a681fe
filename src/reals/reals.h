// The real-number operators of tav86f and tav87.
#pragma once

#include "machine/machine.h"

namespace tav {

void install_reals(HandlerTable& t);

}  // namespace tav
