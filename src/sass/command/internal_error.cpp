/*
 * Raises an internal-error report stamped with the caller's file and line, which the defaulted
 * source_location argument captures where the call is written, not here.
 */
#include "internal_error.h"

#include <qoerr/exception.h>

#include <cstdint>

namespace sass::command_detail {

void raiseInternalError(const std::string& comment, std::source_location where) {
    constexpr auto kInternalSoftwareError = static_cast<std::int32_t>(0xBFFA4019u);
    qoerr::ErrorReport(kInternalSoftwareError, "Errors::internalSoftwareError", qoerr::kDefaultComponent,
                       where.file_name(), static_cast<std::int32_t>(where.line()))
        .comment(comment)
        .raise();
}

}  // namespace sass::command_detail
