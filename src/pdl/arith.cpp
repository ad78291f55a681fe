// Integer and logical arithmetic of tav86 on bytes and words.
#include "startup/machine.h"

namespace tav {

void install_arith(HandlerTable&) {}

}  // namespace tav
