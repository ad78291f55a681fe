// Built by a test that expects it to fail: the pushdown list may not see the start-up layer.
#include "startup/modes.h"
#include "pdl/pdl.h"
