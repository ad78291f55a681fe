// The upper stack above pdl_limit and the saved machine state of h.
#include "startup/machine.h"

namespace tav {

void install_upper(HandlerTable&) {}

}  // namespace tav
