// The workspace: its window, levels and descriptor, and search and edit.
#include "startup/machine.h"

namespace tav {

void install_workspace(HandlerTable&) {}

}  // namespace tav
