// Conversions between numbers and decimal or hexadecimal text.
#include "startup/machine.h"

namespace tav {

void install_convert(HandlerTable&) {}

}  // namespace tav
