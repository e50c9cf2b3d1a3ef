// The engine's entry table: one cell per engine function, written only by the loader, and the
// names in the order the loader resolves them. Defined by the generated engine_table.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ivi.h"

namespace hxivi::binding {

inline constexpr std::size_t kFunctionCount = 238;
inline constexpr std::size_t kRequiredCount = 163;
inline constexpr std::size_t kOptionalCount = 75;

using EntryPoint = void (*)();

// Read by a binding function only after IviEngineBinding::load() returned 0.
extern EntryPoint entries[kFunctionCount];
extern const char* const names[kFunctionCount];
// Indices into entries/names, in resolution order.
extern const uint16_t requiredOrder[kRequiredCount];
extern const uint16_t optionalOrder[kOptionalCount];

// The answer of Ivi_GetErrorMessage while the engine cannot be loaded.
ViStatus unavailableMessage(ViStatus code, ViChar* buffer, ViStatus loadStatus) noexcept;
// What Ivi_GetPtrToSpecialViReal64Value answers when the engine cannot.
extern ViReal64 zeroValue;

}  // namespace hxivi::binding
