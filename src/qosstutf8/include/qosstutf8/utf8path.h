// UTF-8 file names at the system's wide-character file calls. Returned buffers are malloc'd
// and NUL-terminated; the caller frees them with free.
#pragma once

#include <share.h>

#include <cstdint>
#include <cstdio>

// UTF-16 form, or null (errno ENOMEM only when the allocation failed).
char16_t* utf8path_toWide(const char* utf8);
// UTF-8 form, or null (errno ENOMEM only when the allocation failed).
char* utf8path_fromWide(const char16_t* utf16);
// Opens with the UTF-16 forms of path and mode, sharing read and write with others.
std::FILE* utf8path_fopen(const char* path, const char* mode);
// The system's 64-bit stat of the path; -1 when the path cannot be converted.
std::int32_t utf8path_stat(const char* path, struct _stat64* buffer);
