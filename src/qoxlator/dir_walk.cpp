/*
 * Lists a folder through the Win32 find functions, taking and returning UTF-8 paths. Opening a
 * walk already loads the first entry into the state, so a caller reads the current entry before it
 * advances, and goes on while hasNext is non-zero. Reading converts the loaded entry and does not
 * move the walk. The state owns the find handle until dirClose, which the failure paths of opening
 * and advancing also call.
 */
#include "qoxlator/dir_walk.h"

#include <share.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "qosstutf8/utf8path.h"

namespace qoxlator {

namespace {

// Null counts as no handle because a state cleared to zero holds null, while dirClose leaves
// INVALID_HANDLE_VALUE.
bool hasFindHandle(const DirState* state) { return state->find != INVALID_HANDLE_VALUE && state->find != nullptr; }

std::int32_t fail(int number) {
    errno = number;
    return -1;
}

bool isRegularFile(DWORD attributes) {
    constexpr DWORD kNotRegular = FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ENCRYPTED |
                                  FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_TEMPORARY;
    // The NORMAL bit decides alone; without it, one of the listed bits is enough to refuse. A file
    // with only the archive bit is regular, one that is also encrypted is not.
    return (attributes & FILE_ATTRIBUTE_NORMAL) != 0 || (attributes & kNotRegular) == 0;
}

}  // namespace

std::int32_t dirOpen(DirState* state, const char* folder) {
    if (state == nullptr || folder == nullptr || *folder == 0) return fail(WCRT_EINVAL);
    const std::size_t length = std::strlen(folder);
    // The pattern needs length + 3 bytes with its NUL, so 4093 is the longest folder accepted.
    if (length + 2 >= kDirPathSize) return fail(WCRT_ENAMETOOLONG);
    // Releases the handle of an earlier walk in the same state. This reads state->find, so the
    // state must have been cleared or used before.
    dirClose(state);
    std::memcpy(state->path, folder, length);
    std::memcpy(state->path + length, "\\*", 3);
    char16_t* pattern = utf8path_toWide(state->path);
    if (pattern == nullptr) {
        dirClose(state);
        return fail(WCRT_ENOMEM);
    }
    state->find = FindFirstFileW(pattern, &state->data);
    std::free(pattern);
    // Cuts the "\*" off again, since dirReadFile puts this path in front of each entry name.
    state->path[length] = 0;
    if (state->find == INVALID_HANDLE_VALUE) {
        dirClose(state);
        return fail(WCRT_ENOENT);
    }
    state->hasNext = 1;
    return 0;
}

std::int32_t dirNext(DirState* state) {
    if (state == nullptr) return fail(WCRT_EINVAL);
    if (state->hasNext == 0) return fail(WCRT_ENOENT);
    if (FindNextFileW(state->find, &state->data)) return 0;
    // Cleared for the normal end and for a failure alike. At the normal end the handle stays open,
    // and dirReadFile tests only the handle, so callers must check hasNext first.
    state->hasNext = 0;
    const DWORD error = GetLastError();
    if (error == 0 || error == ERROR_NO_MORE_FILES) return 0;
    dirClose(state);
    return fail(WCRT_EIO);
}

std::int32_t dirReadFile(const DirState* state, DirEntry* entry) {
    if (state == nullptr || entry == nullptr) return fail(WCRT_EINVAL);
    if (!hasFindHandle(state)) return fail(WCRT_ENOENT);
    char* name = utf8path_fromWide(state->data.cFileName);
    if (name == nullptr) return fail(WCRT_ENOMEM);
    const std::size_t folderLength = std::strlen(state->path);
    const std::size_t nameLength = std::strlen(name);
    // The name limit is in UTF-8 bytes, not characters: 100 characters of three bytes each make
    // 300 and are refused.
    if (folderLength + nameLength + 3 >= kDirPathSize || nameLength >= kDirNameSize) {
        std::free(name);
        return fail(WCRT_ENAMETOOLONG);
    }
    std::memcpy(entry->path, state->path, folderLength);
    entry->path[folderLength] = '\\';
    std::memcpy(entry->path + folderLength + 1, name, nameLength + 1);
    std::memcpy(entry->name, name, nameLength + 1);
    std::free(name);
    char* dot = std::strrchr(entry->name, '.');
    // "a.tar.txt" gives "txt", and a name without a dot gives the empty string at its NUL. The
    // pointer leads into this entry's own name, so a copied DirEntry would still point into the
    // source.
    entry->extension = dot == nullptr ? entry->name + nameLength : dot + 1;
    const DWORD attributes = state->data.dwFileAttributes;
    entry->isDirectory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 1 : 0;
    entry->isRegularFile = isRegularFile(attributes) ? 1 : 0;
    return 0;
}

// May be called repeatedly, as the handle is marked invalid once it is closed.
void dirClose(DirState* state) {
    if (state == nullptr) return;
    state->path[0] = 0;
    state->hasNext = 0;
    if (hasFindHandle(state)) FindClose(state->find);
    state->find = INVALID_HANDLE_VALUE;
}

}  // namespace qoxlator
