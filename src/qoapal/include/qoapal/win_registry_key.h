// Reads of registry values into callers' buffers, with the size-query protocol of the platform.
#pragma once

#include <windows.h>

#include <cstdint>

#include "qoapal/status.h"

namespace nQOAPAL000 {

class tWinRegistryKey {
 public:
  // Opens subKey below key for reading, queries the value and closes the subkey.
  static void readValue(HKEY key, const char* subKey, const char* valueName, void* buffer, std::uint32_t size,
                        std::uint32_t* sizeNeeded, nQOAPALS100::tStatus& status);
  // The size needed is stored whenever asked for; a pure size query (no buffer) and a buffer that
  // is too small record -52019; other errors are mapped.
  static void queryValue(HKEY key, const char* valueName, void* buffer, std::uint32_t size,
                         std::uint32_t* sizeNeeded, nQOAPALS100::tStatus& status);
};

}  // namespace nQOAPAL000
