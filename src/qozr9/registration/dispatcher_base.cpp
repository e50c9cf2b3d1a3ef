/*
 * Finds the first "_Ver" in a lookup name: "Name_Ver1.0.0d1" gives length 4 and the version parsed
 * from "1.0.0d1", while "Name_Ver" requests the empty version.
 */
#include "qoregitools/dispatcher_base.h"

namespace qoregitools {

std::size_t splitVersionSuffix(const char* name, Version& requested, nQOAPALS100::tStatus& status,
                               const char* component) noexcept {
  const char* suffix = std::strstr(name, kVersionSuffix);
  if (suffix == nullptr) {
    requested = Version();
    return std::strlen(name);
  }
  requested = Version(suffix + std::strlen(kVersionSuffix), status, component);
  return static_cast<std::size_t>(suffix - name);
}

}  // namespace qoregitools
