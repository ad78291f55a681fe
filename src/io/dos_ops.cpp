// The DOS call operators K and k and the port operators i and o.
#include "startup/machine.h"

namespace tav {

void install_dos_ops(HandlerTable&) {}

}  // namespace tav
