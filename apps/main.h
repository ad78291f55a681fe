// The shared body of the three programs' mains.
#pragma once

#include "machine/layout.h"

namespace tav {
int program_main(Variant v, int argc, char** argv);
}
