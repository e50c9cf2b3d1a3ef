/*
 * Backs the COM task allocator with the C heap; a zero-byte allocation takes one byte, while
 * resizing a block to zero frees it.
 */
#include <combaseapi.h>

#include <cstdlib>

extern "C" {

LPVOID WINAPI CoTaskMemAlloc(SIZE_T bytes) { return std::malloc(bytes == 0 ? 1 : bytes); }

LPVOID WINAPI CoTaskMemRealloc(LPVOID block, SIZE_T bytes) {
  if (bytes == 0 && block != nullptr) {
    std::free(block);
    return nullptr;
  }
  return std::realloc(block, bytes == 0 ? 1 : bytes);
}

void WINAPI CoTaskMemFree(LPVOID block) { std::free(block); }

}  // extern "C"
