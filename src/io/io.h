// The console, keyboard, printer, DOS call and port operators.
#pragma once

#include "machine/machine.h"

namespace tav {

void install_io(HandlerTable& t);
void install_dos_ops(HandlerTable& t);

}  // namespace tav
