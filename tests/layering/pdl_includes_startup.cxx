// Built by a test that expects it to fail: the pushdown list may not see the start-up layer.
#include "pdl/pdl.h"
#include "startup/modes.h"
