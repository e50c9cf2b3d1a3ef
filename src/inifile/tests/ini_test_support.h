// Reads documents from bytes in memory, for the parser tests.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "document_reader.h"
#include "inifile/inifile.h"
#include "memory_source.h"

namespace initest {

// Lets a test leave early through a failed ASSERT without leaking the document.
struct IniDeleter {
  void operator()(Ini* ini) const noexcept { IniDispose(ini); }
};
using IniPtr = std::unique_ptr<Ini, IniDeleter>;

struct ReadResult {
  IniPtr ini;
  std::int32_t code;
};

// The settings are applied before the read because they steer the parsing. A failed read still
// returns its document along with the code, so tests can look at both.
inline ReadResult readBytes(std::string_view bytes, const std::function<void(Ini&)>& configure = {}) {
  IniPtr ini(IniNew());
  if (configure) {
    configure(*ini);
  }
  inifile::MemorySource source(bytes);
  const std::int32_t code = inifile::readDocument(*ini, source);
  return {std::move(ini), code};
}

using Items = std::vector<std::pair<std::string, std::string>>;

// Every item of a section as stored (before escape processing).
inline Items itemsOf(Ini& ini, const char* section) {
  Items items;
  // A missing section gives the same empty list as a section without items. Where several sections
  // share a name, the items come from the one that the lookup returns.
  if (const IniSection* s = IniFindSection(&ini, section)) {
    for (const auto& item : s->items) {
      items.emplace_back(item->key, item->value);
    }
  }
  return items;
}

// Names come in stored order, with repeated ones listed again.
inline std::vector<std::string> sectionNames(const Ini& ini) {
  std::vector<std::string> names;
  for (const auto& s : ini.sections) {
    names.push_back(s->name);
  }
  return names;
}

}  // namespace initest
