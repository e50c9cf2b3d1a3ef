// Listing a folder by UTF-8 path. Each call returns 0, or -1 with errno set to a Windows C
// run-time number: ENAMETOOLONG 38, EINVAL 22, ENOENT 2, EIO 5, ENOMEM 12.
#pragma once

#include <share.h>  // the Windows errno numbers (WCRT_...) and their texts
#include <windows.h>

#include <cstdint>

namespace qoxlator {

inline constexpr std::uint32_t kDirPathSize = 4096;
inline constexpr std::uint32_t kDirNameSize = 256;

// One open walk; its user allocates it and clears it to zero before opening.
struct DirState {
    char path[kDirPathSize];  // UTF-8 folder, NUL-terminated
    std::int32_t hasNext;     // non-zero while a current entry exists
    HANDLE find;              // INVALID_HANDLE_VALUE (or null) when none
    WIN32_FIND_DATAW data;    // the current entry
};

struct DirEntry {
    char path[kDirPathSize];  // folder, "\" and the entry name
    char name[kDirNameSize];  // UTF-8 entry name
    char* extension;          // inside name: after its last ".", or its end
    std::int32_t isDirectory;
    std::int32_t isRegularFile;
};

// Starts the walk; the first entry (usually ".") is current.
std::int32_t dirOpen(DirState* state, const char* folder);
// Moves to the next entry; at the end clears hasNext and still returns 0.
std::int32_t dirNext(DirState* state);
// Describes the current entry.
std::int32_t dirReadFile(const DirState* state, DirEntry* entry);
// Ends the walk; null is ignored.
void dirClose(DirState* state);

}  // namespace qoxlator
