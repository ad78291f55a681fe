// Console, keyboard, printer, DOS call and port operators.
#include "startup/machine.h"

namespace tav {

void install_io(HandlerTable&) {}

}  // namespace tav
