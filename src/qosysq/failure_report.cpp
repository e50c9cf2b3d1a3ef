/*
 * Turns a Win32 error, a failing HRESULT or an allocation failure into an error report and moves
 * it into the caller's status. The reports carry the code, its constant, the component name and
 * the source position handed in by the caller. The first two kinds also get the system's error and
 * a debug object; the memory-full report goes without them.
 */
#include "failure_report.h"

#include <qoerr/exception.h>
#include <qoerr/json_details.h>
#include <qoapal/win32_status.h>
#include <windows.h>

#include <string>


#ifndef ZR9_COMPONENT_NAME
#error "qosysq is built once per deliverable (zr9_component_copies)"
#endif

namespace qosysq::detail {
namespace {

void addDebug(qoerr::ErrorReport& report, const char* desc, const char* path) {
    qoerr::ElaborationCursor cursor = report.rootCursor();
    // p moves along as members are added: each call takes the place where the previous one ended,
    // so "path" lands behind "desc" in the same object.
    char* p = qoerr::ElaborationCursor::beginObject(cursor.position, "qosysq_debug", cursor);
    p = qoerr::ElaborationCursor::addString(p, "desc", desc, cursor);
    if (path != nullptr) {
        qoerr::ElaborationCursor::addString(p, "path", path, cursor);
    }
}

}  // namespace

void reportWin32(qoerr::Status& status, ReportKind kind, std::uint32_t win32Error, const char* desc,
                 const char* path, std::source_location where) {
    const std::string message = nQOAPAL000::win32ErrorMessage(win32Error);
    qoerr::ErrorReport report(kind.code, kind.errorConstant, ZR9_COMPONENT_NAME, where.file_name(),
                              static_cast<std::int32_t>(where.line()));
    // A code without a known message gives an empty string, which is passed on as null, that is,
    // as no message.
    report.addWin32Error(win32Error, message.empty() ? nullptr : message.c_str());
    addDebug(report, desc, path);
    report.moveInto(status);
}

void reportHresult(qoerr::Status& status, std::int32_t hresult, const char* desc, std::source_location where) {
    qoerr::ErrorReport report(kNotFound.code, kNotFound.errorConstant, ZR9_COMPONENT_NAME, where.file_name(),
                              static_cast<std::int32_t>(where.line()));
    qoerr::ElaborationCursor::addHresultError(report.rootCursor(), hresult);
    addDebug(report, desc, nullptr);
    report.moveInto(status);
}

void reportMemoryFull(qoerr::Status& status, std::source_location where) {
    qoerr::ErrorReport(kMemoryFull, "qoapalerr_memoryFull", ZR9_COMPONENT_NAME, where.file_name(),
                       static_cast<std::int32_t>(where.line()))
        .moveInto(status);
}

}  // namespace qosysq::detail
