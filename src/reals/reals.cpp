// Real-number operators of tav86f and tav87.
#include "startup/machine.h"

namespace tav {

void install_reals(HandlerTable&) {}

}  // namespace tav
