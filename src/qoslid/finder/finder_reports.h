// The reports of the device lookup.
#pragma once

#include <cstdint>
#include <source_location>

#include "qoerr/status.h"

namespace qoslid::detail {

inline constexpr std::int32_t kInstrumentSpecific = static_cast<std::int32_t>(0xBFFA0001);

// 0xBFFA0001 "ivierrors::ERR_INSTR_SPECIFIC" with the term as elaboration.
void reportInvalidResourceName(qoerr::Status& status, const char* term,
                               std::source_location where = std::source_location::current()) noexcept;
// A failing property read: the HRESULT itself as the code, with the finder's location.
void reportHresult(qoerr::Status& status, std::int32_t hresult,
                   std::source_location where = std::source_location::current()) noexcept;
// errorCodeIfResourceNotFound with its constant and, when given, the text as elaboration.
void reportNotFound(qoerr::Status& status, std::int32_t code, const char* comment,
                    std::source_location where = std::source_location::current()) noexcept;

}  // namespace qoslid::detail
