// Run-time routines of the literals laid by the compiler: strings and integers.
#include "startup/machine.h"

namespace tav {

void install_literals(HandlerTable&) {}

}  // namespace tav
