// The common frame of the engine facade's operations.
#pragma once

#include <cstdint>

#include "ivi.h"

namespace hxivi {

inline constexpr const char* kComponent = "qoswitchZR9";

// Throws qoerr::Exception for a negative engine status: "error_constant":"error", the source
// location given, the component and the switch translator members.
[[noreturn]] void raiseEngineError(ViStatus status, const char* file, int line);
// Hands a warning to the engine's error information of session (overwrite false, no text).
void reportEngineWarning(ViSession session, ViStatus status) noexcept;

// noThrow: the status as it is. Otherwise a negative status is thrown and a positive one is
// reported once (unless report is false, for operations whose positive result is a size).
inline ViStatus frame(ViStatus status, ViSession session, int32_t noThrow, bool report, const char* file,
                      int line) {
    if (noThrow != 0 || status == 0) return status;
    if (status < 0) raiseEngineError(status, file, line);
    if (report) reportEngineWarning(session, status);
    return status;
}

}  // namespace hxivi
