// The reports of the cross-process objects: the plug-in's component and the caller's location.
#pragma once

#include <cstdint>
#include <source_location>
#include <string>

#include "qoerr/status.h"

namespace qoslid::detail {

inline constexpr const char* kComponent = "qoswitchZR9";
inline constexpr std::int32_t kSoftwareFault = -52003;
inline constexpr std::int32_t kResourceNotFound = -52006;
inline constexpr std::int32_t kOsFault = -52008;
inline constexpr std::int32_t kOutOfMemory = static_cast<std::int32_t>(0xBFFA0056);

// -52008 "qoapalerr_osFault" with the win32 "internal_error" of the error and its system text.
void reportOsFault(qoerr::Status& status, std::uint32_t win32Error,
                   std::source_location where = std::source_location::current()) noexcept;
// 0xBFFA0056 "ivierrors::ERR_OUT_OF_MEMORY".
void reportOutOfMemory(qoerr::Status& status, std::source_location where = std::source_location::current()) noexcept;
// -52003 with the error constant and, when given, a comment.
void reportSoftwareFault(qoerr::Status& status, const char* errorConstant, const char* comment = nullptr,
                         std::source_location where = std::source_location::current()) noexcept;
// -52006: the lock file of a mutex cannot be opened.
void reportLockFileNotOpened(qoerr::Status& status, const std::string& path, std::int32_t crtErrno,
                             std::source_location where = std::source_location::current()) noexcept;

}  // namespace qoslid::detail
