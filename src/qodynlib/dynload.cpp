/*
 * Loads a library from a UTF-8 path and resolves symbols in it. Both entry points return null at
 * once if the status holds an error, and otherwise send a failed system call to one shared
 * reporter. That reporter builds a -52005 ErrorReport with a debug object and the Win32 error,
 * then moves it into the status.
 */
#include "qodynlib/dynload.h"

#include <string>

#include "qoapal/win32_status.h"
#include "qoerr/exception.h"
#include "qosstutf8/utf_convert.h"

#ifndef ZR9_COMPONENT_NAME
#error "qodynlib is built once per deliverable (zr9_component_copies)"
#endif

namespace {

constexpr const char* kSourceFile = "qodynlib\\dynload";

// -52005 with the loader's debug member and the system's error, by the set-code rule.
void report(qoerr::Status& status, std::uint32_t line, const char* member, const char* value, DWORD error) noexcept {
    if (status.isError()) return;
    std::string message;
    // The function is noexcept, so an exception leaving the message lookup would end the process.
    try {
        message = nQOAPAL000::win32ErrorMessage(error);
    } catch (...) {
        message.clear();  // no memory for the text: "string" is left out
    }
    qoerr::ErrorReport report(-52005, "qoapalerr_invalidParameter", ZR9_COMPONENT_NAME, kSourceFile,
                              static_cast<std::int32_t>(line));
    qoerr::ElaborationCursor cursor = report.rootCursor();
    char* p = qoerr::ElaborationCursor::beginObject(cursor.position, "qodynlib_debug", cursor);
    // Continuing from the position beginObject returned puts both strings inside "qodynlib_debug"
    // rather than at the root.
    p = qoerr::ElaborationCursor::addString(p, "debug", "failed to qodynlib_load library", cursor);
    qoerr::ElaborationCursor::addString(p, member, value == nullptr ? "" : value, cursor);
    report.addWin32Error(error, message.empty() ? nullptr : message.c_str());
    report.moveInto(status);
}

}  // namespace

HMODULE qodynlib_load(const char* path, std::uint32_t /*flags*/, qoerr::Status& status) noexcept {
    if (status.isError()) return nullptr;
    qohtl::Vector<char16_t> widePath;
    qosstutf8::WideSink sink{&widePath, &status};
    if (path != nullptr) qosstutf8::utf8ToUtf16(path, path + std::char_traits<char>::length(path), sink);
    widePath.push_back(u'\0', status);
    // The sink and push_back both report into status, so one check after the terminator covers
    // both steps.
    if (status.isError()) return nullptr;
    HMODULE library = LoadLibraryExW(widePath.data(), nullptr, 0);
    // The 94 goes out as the report's "line" and the tests compare it; it does not follow this
    // file's own lines. GetLastError is read as an argument, before report makes calls that could
    // overwrite it.
    if (library == nullptr) report(status, 94, "path", path, GetLastError());
    return library;
}

void* qodynlib_symbol(HMODULE library, const char* name, qoerr::Status& status) noexcept {
    if (status.isError()) return nullptr;
    FARPROC symbol = GetProcAddress(library, name);
    if (symbol == nullptr) report(status, 177, "qodynlib_symbol", name, GetLastError());
    return reinterpret_cast<void*>(symbol);
}
