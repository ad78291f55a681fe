// Operators that make address items and read and write memory through them.
#include "startup/machine.h"

namespace tav {

void install_memory_ops(HandlerTable&) {}

}  // namespace tav
