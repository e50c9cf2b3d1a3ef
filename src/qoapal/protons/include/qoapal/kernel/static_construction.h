// Static construction at driver entry and the at-exit list run at unload. The driver gives its
// own table of initialisers; each that needs a destructor registers it with registerAtExit.
#pragma once

#include <cstdint>

namespace nQOAPAL000 {

using tStaticInitialiser = void (*)();
using tAtExitFunction = void (*)();

// The first call runs every non-null entry in table order; later calls only count.
void runStaticConstructors(const tStaticInitialiser* table, uint32_t count) noexcept;
// At the last matching call, calls the registered functions, last registered first, and frees
// their records; earlier calls only count down.
void runAtExitList() noexcept;
// Pushes a record; when it cannot be allocated the function is silently not registered.
void registerAtExit(tAtExitFunction function) noexcept;

}  // namespace nQOAPAL000
