// The platform layer's event primitives that the simulated module's resource lock is built on.
// Both take the platform status record last and do nothing when it already holds an error.
#pragma once

#include <windows.h>

#include "qoapal/status.h"

namespace nQOAPAL000 {

// Sets event to none, then creates an unnamed auto-reset event that starts signalled.
// On failure the status gets -52008 (operating-system fault).
void createEvent(HANDLE& event, nQOAPALS100::tStatus& status) noexcept;

// Waits on the event without a time limit; true when it was signalled, otherwise the status
// gets -52015 and the result is false.
bool waitForEvent(HANDLE event, nQOAPALS100::tStatus& status) noexcept;

// Platform code of a failed wait.
inline constexpr int32_t kWaitFailed = -52015;

}  // namespace nQOAPAL000
