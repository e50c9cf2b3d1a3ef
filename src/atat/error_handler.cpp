/*
 * Builds the call frame's own two reports, one delivered through a status and one thrown for the
 * frame to catch.
 */
#include "atat/error_handler.h"

#include "qoerr/exception.h"
#include "qoerr/json_details.h"

namespace atat::detail {

void reportUnknownException(qoerr::Status& out, std::int32_t internalErrorCode) noexcept {
    qoerr::ErrorReport report(internalErrorCode, "Errors::internalSoftwareError", qoerr::kDefaultComponent,
                              "ErrorHandler", __LINE__);
    // Moved out, not raised: this runs on a noexcept path, where an escaping exception would end
    // the process.
    report.moveInto(out);
}

void raiseInvalidSessionHandle(std::int32_t code, const char* errorConstant) {
    qoerr::ErrorReport report(code, errorConstant, qoerr::kDefaultComponent, "ErrorHandler", __LINE__);
    // The translator block is present with an empty list.
    qoerr::getOrderedData(report.status(), qoerr::kTranslatorName);
    report.raise();
}

}  // namespace atat::detail
