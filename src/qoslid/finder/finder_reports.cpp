/*
 * Builds the device lookup's error records and moves them into the caller's status. Each function
 * returns at once when the status already holds an error, so the first failure is the one that is
 * kept. The location is a default argument, so it names the line that called the report function,
 * not a line in here.
 */
#include "finder_reports.h"

#include "../shared/reports.h"
#include "qoerr/exception.h"

namespace qoslid::detail {

void reportInvalidResourceName(qoerr::Status& status, const char* term, std::source_location where) noexcept {
    if (status.isError()) return;
    qoerr::ErrorReport report(kInstrumentSpecific, "ivierrors::ERR_INSTR_SPECIFIC", kComponent, where.file_name(),
                              static_cast<std::int32_t>(where.line()));
    report.elaboration(term);
    report.moveInto(status);
}

void reportHresult(qoerr::Status& status, std::int32_t hresult, std::source_location where) noexcept {
    if (status.isError()) return;
    qoerr::ErrorReport report(hresult, "error", kComponent, where.file_name(), static_cast<std::int32_t>(where.line()));
    report.moveInto(status);
}

void reportNotFound(qoerr::Status& status, std::int32_t code, const char* comment, std::source_location where) noexcept {
    if (status.isError()) return;
    qoerr::ErrorReport report(code, "errorCodeIfResourceNotFound", kComponent, where.file_name(),
                              static_cast<std::int32_t>(where.line()));
    // The comment is optional; a null pointer leaves the record without one.
    if (comment != nullptr) report.comment(comment);
    report.moveInto(status);
}

}  // namespace qoslid::detail
