// Creation and disposal of documents.
#include <new>

#include "inifile/inifile.h"

namespace {
constexpr std::size_t kInitialPoolSize = 256;
}

Ini* IniNew() noexcept {
  try {
    auto ini = std::make_unique<Ini>();
    // If this throws, the unique_ptr frees the document before the handler returns null.
    ini->stringPool.resize(kInitialPoolSize);
    return ini.release();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void IniDisposeSections(IniSectionArray* sections) noexcept {
  if (sections != nullptr) {
    // Swapping with a temporary releases the array's storage too, which clear() would keep.
    IniSectionArray().swap(*sections);
  }
}

void IniDispose(Ini* ini) noexcept {
  if (ini == nullptr) {
    return;
  }
  IniDisposeSections(&ini->sections);
  delete ini;
}
