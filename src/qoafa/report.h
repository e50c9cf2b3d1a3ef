// The reports of the file-access classes: code, error constant, fixed location, the copy's
// component and, for system failures, the win32 "internal_error".
#pragma once

#include <cstdint>

#include "qoerr/exception.h"

#ifndef ZR9_COMPONENT_NAME
#error "qoafa is built once per deliverable (zr9_component_copies)"
#endif

namespace qoafa::detail {

inline constexpr const char* kMonitorFile = "qoafa\\internal\\DirectoryMonitorImpl";
inline constexpr const char* kLockFile = "qoafa\\internal\\FileLockImpl";
inline constexpr std::int32_t kOsFault = -52008;
inline constexpr std::int32_t kTimedOut = -52007;

// An OS failure with the last error's code and message, by the set-code rule.
void reportOsFault(qoerr::Status& status, const char* file, std::int32_t line, std::uint32_t win32Error) noexcept;
void reportTimeout(qoerr::Status& status, std::uint32_t timeoutMs) noexcept;

}  // namespace qoafa::detail
