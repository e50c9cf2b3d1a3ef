// Feeds arbitrary bytes through the reader with the settings chosen by the first byte, then
// asks every lookup about every section and item.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "document_reader.h"
#include "inifile/inifile.h"
#include "memory_source.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  Ini* ini = IniNew();
  if (ini == nullptr) {
    return 0;
  }
  const std::uint8_t settings = data[0];
  ini->parseFlags = settings & 0x0F;
  ini->sorted = (settings & 0x10) != 0;
  ini->mergeDuplicates = (settings & 0x20) == 0;
  ini->caseSensitive = (settings & 0x40) != 0;

  inifile::MemorySource source(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  inifile::readDocument(*ini, source);

  std::size_t checked = 0;
  for (const auto& section : ini->sections) {
    const std::string name = section->name;
    const IniSection* found = IniFindSection(ini, name.c_str());
    if (found == nullptr) {
      __builtin_trap();  // every stored section must be found by its own name
    }
    if (ini->mergeDuplicates && found != section.get()) {
      __builtin_trap();  // merged: no two sections share a name
    }
    const std::int32_t count = IniGetNumItems(ini, name.c_str());
    for (std::int32_t n = 1; n <= count && checked < 4096; ++n, ++checked) {
      const char* key = nullptr;
      if (IniGetNthItemName(ini, name.c_str(), n, &key) != 1 || IniItemExists(ini, name.c_str(), key) != 1) {
        __builtin_trap();
      }
      const std::string keyCopy = key;
      const char* value = nullptr;
      if (IniGetRawString(ini, name.c_str(), keyCopy.c_str(), &value) != 1 || value == nullptr) {
        __builtin_trap();
      }
    }
  }
  IniDispose(ini);
  return 0;
}
