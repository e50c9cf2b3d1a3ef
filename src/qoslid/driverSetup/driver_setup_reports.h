// The reports of the DriverSetup parser.
#pragma once

#include <cstdint>
#include <source_location>

#include "qoerr/status.h"

namespace qoslid::detail {

inline constexpr std::int32_t kBadOptionValue = static_cast<std::int32_t>(0xBFFA004C);

// 0xBFFA004C "ivierrors::ERR_BAD_OPTION_VALUE". term (optional) is shown as an elaboration, or as a
// usage item carrying value when a value is given; comment (optional) is for whoever debugs.
void reportBadOptionValue(qoerr::Status& status, const char* term, const char* value, const char* comment,
                          std::source_location where = std::source_location::current()) noexcept;
// -52003 "qoapalerr_softwareFaultAPALInternalUseOnly": the caller used the parser wrongly.
void reportParserMisuse(qoerr::Status& status, const char* comment,
                        std::source_location where = std::source_location::current()) noexcept;
// 0xBFFA0056 "ivierrors::ERR_OUT_OF_MEMORY".
void reportParserOutOfMemory(qoerr::Status& status,
                             std::source_location where = std::source_location::current()) noexcept;

}  // namespace qoslid::detail
