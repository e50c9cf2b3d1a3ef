/*
 * Builds the error reports of the file-access classes and moves each into the caller's status,
 * unless that status already holds an error.
 */
#include "report.h"

#include <string>

#include "qoapal/win32_status.h"

namespace qoafa::detail {

void reportOsFault(qoerr::Status& status, const char* file, std::int32_t line, std::uint32_t win32Error) noexcept {
    if (status.code < 0) {
        return;  // the first error stays
    }
    std::string message;
    try {
        // Fetching the text may throw, and an exception leaving this noexcept function would end
        // the program.
        message = nQOAPAL000::win32ErrorMessage(win32Error);
    } catch (...) {
        message.clear();  // the report goes out without the text
    }
    qoerr::ErrorReport report(kOsFault, "qoapalerr_osFault", ZR9_COMPONENT_NAME, file, line);
    report.addWin32Error(win32Error, message.empty() ? nullptr : message.c_str());
    report.moveInto(status);
}

void reportTimeout(qoerr::Status& status, std::uint32_t timeoutMs) noexcept {
    if (status.code < 0) {
        return;
    }
    // File and line are constants, so time-out reports differ just in the milliseconds requested.
    qoerr::ErrorReport report(kTimedOut, "qoapalerr_operationTimedOut", ZR9_COMPONENT_NAME, kMonitorFile, 336);
    qoerr::ElaborationCursor cursor = report.rootCursor();
    char* position = qoerr::ElaborationCursor::beginObject(cursor.position, "qoafa_debug", cursor);
    qoerr::ElaborationCursor::addUInt(position, "requested_timeout_ms", timeoutMs, cursor);
    report.moveInto(status);
}

}  // namespace qoafa::detail
