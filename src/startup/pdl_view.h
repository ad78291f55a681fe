// The PDL as one line of text, for --stack, --trace and the line shown at a stop.
#pragma once

#include <string>

#include "machine/machine.h"

namespace tav {

// "PDL N items: ..." with the top `shown` items, top first, each as its length in brackets and
// its value as # and ! show it (one or two bytes), else its text quoted when every byte is
// printable, else its bytes as ! shows them; long items are cut with "...".
std::string describe_pdl(const Machine& m, unsigned shown);
// --stack: the PDL line after a line's program has run at the prompt.
void show_pdl_after_line(Machine& m);

}  // namespace tav
