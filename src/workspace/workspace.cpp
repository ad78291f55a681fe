// Installs the workspace's run-time routines: window, levels, search and edit.
#include "workspace/workspace.h"

namespace tav {

void install_workspace(HandlerTable& t) {
  ws::install_window(t);
  ws::install_levels(t);
  ws::install_search(t);
  ws::install_edit(t);
}

}  // namespace tav
