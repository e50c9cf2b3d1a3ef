/*
 * Builds the error reports of the cross-process objects and moves them into the caller's status. A
 * status that already holds an error is left as it is, so the first error is the one that
 * survives.
 */
#include "reports.h"

#include "qoapal/win32_status.h"
#include "qoerr/exception.h"

namespace qoslid::detail {

// The error number comes as an argument, so it is read before the calls in here can replace the
// thread's last error.
void reportOsFault(qoerr::Status& status, std::uint32_t win32Error, std::source_location where) noexcept {
    if (status.isError()) return;
    std::string message;
    try {
        // An exception that left this noexcept function would end the process, so a failed text
        // lookup costs only the text.
        message = nQOAPAL000::win32ErrorMessage(win32Error);
    } catch (...) {
        message.clear();  // reported without the text
    }
    qoerr::ErrorReport report(kOsFault, "qoapalerr_osFault", kComponent, where.file_name(),
                              static_cast<std::int32_t>(where.line()));
    report.addWin32Error(win32Error, message.empty() ? nullptr : message.c_str());
    report.moveInto(status);
}

void reportOutOfMemory(qoerr::Status& status, std::source_location where) noexcept {
    if (status.isError()) return;
    qoerr::ErrorReport report(kOutOfMemory, "ivierrors::ERR_OUT_OF_MEMORY", kComponent, where.file_name(),
                              static_cast<std::int32_t>(where.line()));
    report.moveInto(status);
}

void reportSoftwareFault(qoerr::Status& status, const char* errorConstant, const char* comment,
                         std::source_location where) noexcept {
    if (status.isError()) return;
    qoerr::ErrorReport report(kSoftwareFault, errorConstant, kComponent, where.file_name(),
                              static_cast<std::int32_t>(where.line()));
    if (comment != nullptr) report.comment(comment);
    report.moveInto(status);
}

void reportLockFileNotOpened(qoerr::Status& status, const std::string& path, std::int32_t crtErrno,
                             std::source_location where) noexcept {
    if (status.isError()) return;
    qoerr::ErrorReport report(kResourceNotFound, "qoapalerr_resourceNotFound", kComponent, where.file_name(),
                              static_cast<std::int32_t>(where.line()));
    // The path and the errno value show which file failed and why.
    report.elaboration("kSidlInvalidFileHandle")
        .usage("kUsageTypeFilePath", path.c_str())
        .usage("kSidlUsageTypeErrno", crtErrno);
    report.moveInto(status);
}

}  // namespace qoslid::detail
