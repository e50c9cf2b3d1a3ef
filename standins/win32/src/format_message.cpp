// FormatMessage over the system message table of the error codes this system reports.
#include <cstring>
#include <string>
#include <string_view>

#include <windows.h>

#include "text.h"

namespace {

// Looks up the fixed English text of a system error code and hands it to the caller. Both entry
// points let messageText check the flags and build the text, then pass it to deliver, which copies
// it into the caller's buffer or allocates one. Each step that fails gives 0 in the end, and a
// successful call returns the length without the terminator.
struct Message {
  DWORD code;
  const char* text;
};

// The texts are kept without a line break because messageText adds it. They are plain ASCII, which
// lets FormatMessageA return them without conversion; a text with other characters would need one
// there.
constexpr Message kMessages[] = {
    {ERROR_SUCCESS, "The operation completed successfully."},
    {ERROR_INVALID_FUNCTION, "Incorrect function."},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
    {ERROR_TOO_MANY_OPEN_FILES, "The system cannot open the file."},
    {ERROR_ACCESS_DENIED, "Access is denied."},
    {ERROR_INVALID_HANDLE, "The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command."},
    {ERROR_INVALID_DATA, "The data is invalid."},
    {ERROR_OUTOFMEMORY, "Not enough memory resources are available to complete this operation."},
    {ERROR_NO_MORE_FILES, "There are no more files."},
    {ERROR_NOT_READY, "The device is not ready."},
    {ERROR_CRC, "Data error (cyclic redundancy check)."},
    {ERROR_GEN_FAILURE, "A device attached to the system is not functioning."},
    {ERROR_SHARING_VIOLATION, "The process cannot access the file because it is being used by another process."},
    {ERROR_HANDLE_EOF, "Reached the end of the file."},
    {ERROR_NOT_SUPPORTED, "The request is not supported."},
    {ERROR_BAD_NETPATH, "The network path was not found."},
    {ERROR_FILE_EXISTS, "The file exists."},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
    {ERROR_BUFFER_OVERFLOW, "The file name is too long."},
    {ERROR_DISK_FULL, "There is not enough space on the disk."},
    {ERROR_SEM_TIMEOUT, "The semaphore timeout period has expired."},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small."},
    {ERROR_INVALID_NAME, "The filename, directory name, or volume label syntax is incorrect."},
    {ERROR_FILENAME_EXCED_RANGE, "The filename or extension is too long."},
    {ERROR_MOD_NOT_FOUND, "The specified module could not be found."},
    {ERROR_PROC_NOT_FOUND, "The specified procedure could not be found."},
    {ERROR_NEGATIVE_SEEK, "An attempt was made to move the file pointer before the beginning of the file."},
    {ERROR_DIR_NOT_EMPTY, "The directory is not empty."},
    {ERROR_BAD_PATHNAME, "The specified path is invalid."},
    {ERROR_DIRECTORY_NAME_INVALID, "The directory name is invalid."},
    {ERROR_BUSY, "The requested resource is in use."},
    {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists."},
    {ERROR_MORE_DATA, "More data is available."},
    {WAIT_TIMEOUT, "The wait operation timed out."},
    {ERROR_NO_MORE_ITEMS, "No more data is available."},
    {ERROR_NOT_OWNER, "Attempt to release mutex not owned by caller."},
    {ERROR_TOO_MANY_POSTS, "Too many posts were made to a semaphore."},
    {ERROR_UNTRUSTED_MOUNT_POINT, "The path cannot be traversed because it contains an untrusted mount point."},
    {ERROR_INSUFFICIENT_POWER, "There is not enough power to complete the requested operation."},
    {ERROR_OPERATION_ABORTED, "The I/O operation has been aborted because of either a thread exit or an application request."},
    {ERROR_IO_INCOMPLETE, "Overlapped I/O event is not in a signaled state."},
    {ERROR_IO_PENDING, "Overlapped I/O operation is in progress."},
    {ERROR_NOACCESS, "Invalid access to memory location."},
    {ERROR_INVALID_FLAGS, "Invalid flags."},
    {ERROR_BADKEY, "The configuration registry key is invalid."},
    {ERROR_KEY_DELETED, "Illegal operation attempted on a registry key that has been marked for deletion."},
    {ERROR_CHILD_MUST_BE_VOLATILE, "Cannot create a stable subkey under a volatile parent key."},
    {ERROR_NO_UNICODE_TRANSLATION, "No mapping for the Unicode character exists in the target multi-byte code page."},
    {ERROR_IO_DEVICE, "The request could not be performed because of an I/O device error."},
    {ERROR_INTERNAL_ERROR, "An internal error occurred."},
    {ERROR_NO_SYSTEM_RESOURCES, "Insufficient system resources exist to complete the requested service."},
    {ERROR_DEVICE_REMOVED, "The device has been removed."},
    {ERROR_INVALID_USER_BUFFER, "The supplied user buffer is not valid for the requested operation."},
    {ERROR_KEY_DOES_NOT_EXIST, "The requested device registry key does not exist."},
};

// A linear search that returns the first match, so a second entry for the same code would never be
// seen. The result points into the static table and needs no release.
const char* findMessage(DWORD code) {
  for (const auto& message : kMessages) {
    if (message.code == code) return message.text;
  }
  return nullptr;
}

// Builds the message text (with the system's trailing line break). Only system messages without
// inserts are provided; other sources fail as unsupported.
bool messageText(DWORD flags, DWORD messageId, std::string& text) {
  // The system flag must be set, and neither other source may be named beside it:
  // FORMAT_MESSAGE_FROM_SYSTEM together with FORMAT_MESSAGE_FROM_HMODULE fails here, with no
  // fallback from one source to the other.
  if ((flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 || (flags & (FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_FROM_HMODULE)) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const char* found = findMessage(messageId);
  if (found == nullptr) {
    // A separate code, so callers can tell an unknown message number from bad flags.
    SetLastError(ERROR_MR_MID_NOT_FOUND);
    return false;
  }
  text = found;
  // The width mask set to a value means "no line break at the end" for FORMAT_MESSAGE_MAX_WIDTH_MASK.
  if ((flags & FORMAT_MESSAGE_MAX_WIDTH_MASK) == 0) text += "\r\n";
  return true;
}

// Shared by the narrow and wide calls, with sizes counted in Char units. "Access is denied." with
// its line break has 19 characters, so needed is 20: a size of 19 fails, a size of 20 is filled
// and returns 19.
template <typename Char>
DWORD deliver(DWORD flags, const std::basic_string<Char>& text, Char* buffer, DWORD size) {
  const std::size_t needed = text.size() + 1;
  if ((flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) != 0) {
    // In this mode buffer is not a text buffer but the address of the caller's pointer, passed
    // under the wrong type as the API demands. The cast below stores the new block's address
    // there.
    if (buffer == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    // size is the minimum to allocate, in characters.
    const std::size_t units = needed > size ? needed : size;
    // LPTR gives fixed, zeroed memory, so units beyond the text are 0. With size 64 and a 20-unit
    // text, 64 units are allocated, which is 128 bytes for the wide call. The block passes to the
    // caller, who releases it with LocalFree.
    auto* memory = static_cast<Char*>(LocalAlloc(LPTR, units * sizeof(Char)));
    if (memory == nullptr) return 0;
    std::memcpy(memory, text.c_str(), needed * sizeof(Char));
    *reinterpret_cast<Char**>(buffer) = memory;
    return static_cast<DWORD>(text.size());
  }
  // A short buffer is left untouched; the text is not cut to fit.
  if (buffer == nullptr || size < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(buffer, text.c_str(), needed * sizeof(Char));
  return static_cast<DWORD>(text.size());
}

}  // namespace

extern "C" {

// The source, language and argument parameters are unnamed because they have no effect: the text
// is the same for every language, and no inserts are filled in. The conversion comes before
// deliver, so the size is compared with UTF-16 units.
DWORD WINAPI FormatMessageW(DWORD flags, LPCVOID, DWORD messageId, DWORD, LPWSTR buffer, DWORD size, va_list*) {
  std::string text;
  if (!messageText(flags, messageId, text)) return 0;
  return deliver<char16_t>(flags, standin::utf16FromUtf8(text), buffer, size);
}

DWORD WINAPI FormatMessageA(DWORD flags, LPCVOID, DWORD messageId, DWORD, LPSTR buffer, DWORD size, va_list*) {
  std::string text;
  if (!messageText(flags, messageId, text)) return 0;
  return deliver<char>(flags, text, buffer, size);
}

}  // extern "C"
