// The fixed failure reports of the system-query library.
#pragma once

#include <qoerr/status.h>

#include <cstdint>
#include <new>
#include <source_location>
#include <type_traits>
#include <utility>

namespace qosysq::detail {

inline constexpr std::int32_t kMemoryFull = -52000;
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

// -52000 "qoapalerr_memoryFull" with file, line and component only. A status holding an error
// keeps it.
void reportMemoryFull(qoerr::Status& status, std::source_location where = std::source_location::current());

// Runs body; an allocation failure inside it becomes the memory-full report in status (a
// status-style function never lets std::bad_alloc escape) and the result is empty.
template <typename Body>
std::invoke_result_t<Body> guardMemory(qoerr::Status& status, Body&& body,
                                       std::source_location where = std::source_location::current()) {
    try {
        return std::forward<Body>(body)();
    } catch (const std::bad_alloc&) {
        reportMemoryFull(status, where);
        if constexpr (!std::is_void_v<std::invoke_result_t<Body>>) return {};
    }
}

}  // namespace qosysq::detail
