/*
 * Looks up a run-time function by name and reports a failed lookup on the debug output instead of
 * throwing.
 */
#include "gwdataconv/bound_function.h"

#include <cstdio>

#include "qoapal/debug_print.h"

namespace gwdataconv {

FARPROC resolveRuntimeFunction(const char* name, ModuleFinder finder) noexcept {
    const HMODULE module = finder();
    if (module == nullptr) {
        qosdbg_printf("%s\n", "graphwell.lib was not called from a Graphwell process.");
        return nullptr;
    }
    const FARPROC address = GetProcAddress(module, name);
    if (address == nullptr) {
        char message[256];
        // A long name is cut so that text and terminator fit in 256 bytes.
        std::snprintf(message, sizeof message, "graphwell.lib could not locate \"%s\".", name);
        qosdbg_printf("%s\n", message);
    }
    return address;
}

}  // namespace gwdataconv
