/*
 * Lets callers with UTF-8 names use the system's wide file calls. Both converters ask for the size
 * first, allocate it with malloc and then convert; the open and stat functions convert their
 * arguments, make the call and free the temporary copies.
 */
#include "qosstutf8/utf8path.h"

#include <windows.h>

#include <cerrno>
#include <cstdlib>

char16_t* utf8path_toWide(const char* utf8) {
    // Length -1 makes the system count and write the terminator too, so the buffer needs no extra
    // unit.
    const int units = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    if (units <= 0) return nullptr;
    auto* wide = static_cast<char16_t*>(std::malloc(static_cast<std::size_t>(units) * sizeof(char16_t)));
    if (wide == nullptr) {
        errno = WCRT_ENOMEM;
        return nullptr;
    }
    if (MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide, units) != units) {
        // On this path the caller gets null and could not free the buffer.
        std::free(wide);
        return nullptr;
    }
    return wide;
}

char* utf8path_fromWide(const char16_t* utf16) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, utf16, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return nullptr;
    auto* utf8 = static_cast<char*>(std::malloc(static_cast<std::size_t>(bytes)));
    if (utf8 == nullptr) {
        errno = WCRT_ENOMEM;
        return nullptr;
    }
    if (WideCharToMultiByte(CP_UTF8, 0, utf16, -1, utf8, bytes, nullptr, nullptr) != bytes) {
        std::free(utf8);
        return nullptr;
    }
    return utf8;
}

std::FILE* utf8path_fopen(const char* path, const char* mode) {
    char16_t* widePath = utf8path_toWide(path);
    char16_t* wideMode = utf8path_toWide(mode);
    std::FILE* stream = nullptr;
    if (widePath != nullptr && wideMode != nullptr) stream = _wfsopen(widePath, wideMode, _SH_DENYNO);
    // Either may be null when its conversion failed, which free accepts.
    std::free(widePath);
    std::free(wideMode);
    return stream;
}

std::int32_t utf8path_stat(const char* path, struct _stat64* buffer) {
    char16_t* widePath = utf8path_toWide(path);
    if (widePath == nullptr) return -1;
    const int result = _wstat64(widePath, buffer);
    std::free(widePath);
    return result;
}
