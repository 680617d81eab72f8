// The SDK headers only declare the runtime's interface identifiers; with
// initguid.h first, this file defines them (each once per module, selectany).
#include <initguid.h>

#include "wm_runtime.h"
