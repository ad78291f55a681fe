// Name calls, run-time compile and the byte operand operator.
#include "startup/machine.h"

namespace tav {

void install_calls(HandlerTable&) {}

}  // namespace tav
