// The fixed failure reports of the system-query library.
#pragma once

#include <qoerr/status.h>

#include <cstdint>
#include <source_location>

namespace qosysq::detail {

inline constexpr std::int32_t kResourceNotFound = -52006;
inline constexpr std::int32_t kOsFault = -52008;
inline constexpr std::int32_t kObjectNameCollision = -52013;

// Code and constant of a report; the error_constant matches the code.
struct ReportKind {
    std::int32_t code;
    const char* errorConstant;
};
inline constexpr ReportKind kNotFound{kResourceNotFound, "qoapalerr_resourceNotFound"};
inline constexpr ReportKind kFault{kOsFault, "qoapalerr_osFault"};
inline constexpr ReportKind kCollision{kObjectNameCollision, "qoapalerr_objectNameCollision"};

// Writes a Win32 failure into status: "internal_error" {"api": "win32", ...} and
// "qosysq_debug" {"desc": desc[, "path": path]}. A status holding an error keeps it.
void reportWin32(qoerr::Status& status, ReportKind kind, std::uint32_t win32Error, const char* desc,
                 const char* path = nullptr, std::source_location where = std::source_location::current());

// The same for a failing HRESULT: "internal_error" {"api": "hresult", "code": hr}.
void reportHresult(qoerr::Status& status, std::int32_t hresult, const char* desc,
                   std::source_location where = std::source_location::current());

}  // namespace qosysq::detail
