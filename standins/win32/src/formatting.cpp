// _vsnprintf_s with the CRT's truncation rules, and LocalAlloc/LocalFree.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <windows.h>

#pragma GCC diagnostic ignored "-Wformat-nonliteral"

extern "C" {

// count == _TRUNCATE: as much as fits, terminated; -1 when cut.
// Otherwise at most count characters; when those do not fit the buffer, the buffer becomes ""
// and the call fails with ERANGE (the CRT's invalid-parameter path, without ending the process).
int _vsnprintf_s(char* buffer, std::size_t sizeOfBuffer, std::size_t count, const char* format,
                 va_list arguments) {
  if (buffer == nullptr || sizeOfBuffer == 0 || format == nullptr) {
    if (buffer != nullptr && sizeOfBuffer != 0) buffer[0] = 0;
    errno = EINVAL;
    return -1;
  }
  va_list copy;
  va_copy(copy, arguments);
  const int length = std::vsnprintf(buffer, sizeOfBuffer, format, copy);
  va_end(copy);
  if (length < 0) {
    buffer[0] = 0;
    errno = EINVAL;
    return -1;
  }
  const std::size_t full = static_cast<std::size_t>(length);
  if (count == _TRUNCATE) return full < sizeOfBuffer ? length : -1;
  if (full <= count && full < sizeOfBuffer) return length;
  if (count < sizeOfBuffer) {  // the limit fits: cut at count characters
    buffer[count] = 0;
    return -1;
  }
  buffer[0] = 0;
  errno = ERANGE;
  return -1;
}

int _snprintf_s(char* buffer, std::size_t sizeOfBuffer, std::size_t count, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const int result = _vsnprintf_s(buffer, sizeOfBuffer, count, format, arguments);
  va_end(arguments);
  return result;
}

HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes) {
  void* memory = (flags & LMEM_ZEROINIT) != 0 ? std::calloc(bytes == 0 ? 1 : bytes, 1) : std::malloc(bytes == 0 ? 1 : bytes);
  if (memory == nullptr) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return memory;
}

HLOCAL WINAPI LocalFree(HLOCAL memory) {
  std::free(memory);
  return nullptr;
}

}  // extern "C"
