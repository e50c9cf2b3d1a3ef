/*
 * Builds the error reports of the DriverSetup parser and moves them into the caller's status. Each
 * function returns at once when the status already holds an error, so the first error is kept. The
 * location defaults to the place of the call, so a report names the code that raised it and not
 * these functions.
 */
#include "driver_setup_reports.h"

#include "qoerr/exception.h"

namespace qoslid::detail {
namespace {

constexpr const char* kComponent = "qoswitchZR9";

}  // namespace

void reportBadOptionValue(qoerr::Status& status, const char* term, const char* value, const char* comment,
                          std::source_location where) noexcept {
    if (status.isError()) return;
    qoerr::ErrorReport report(kBadOptionValue, "ivierrors::ERR_BAD_OPTION_VALUE", kComponent, where.file_name(),
                              static_cast<std::int32_t>(where.line()));
    // A value is used only together with a term; without one it is dropped.
    if (term != nullptr) {
        if (value != nullptr) {
            report.usage(term, value);
        } else {
            report.elaboration(term);
        }
    }
    if (comment != nullptr) report.comment(comment);
    report.moveInto(status);
}

void reportParserMisuse(qoerr::Status& status, const char* comment, std::source_location where) noexcept {
    if (status.isError()) return;
    qoerr::ErrorReport report(-52003, "qoapalerr_softwareFaultAPALInternalUseOnly", kComponent, where.file_name(),
                              static_cast<std::int32_t>(where.line()));
    if (comment != nullptr) report.comment(comment);
    report.moveInto(status);
}

void reportParserOutOfMemory(qoerr::Status& status, std::source_location where) noexcept {
    if (status.isError()) return;
    // The top bit is set, so the cast gives a negative code, -1074134954.
    qoerr::ErrorReport report(static_cast<std::int32_t>(0xBFFA0056), "ivierrors::ERR_OUT_OF_MEMORY", kComponent,
                              where.file_name(), static_cast<std::int32_t>(where.line()));
    report.moveInto(status);
}

}  // namespace qoslid::detail
