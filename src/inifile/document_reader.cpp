#include "document_reader.h"

#include <algorithm>
#include <array>
#include <new>
#include <string>

#include "line_parser.h"
#include "line_reader.h"
#include "line_runs.h"
#include "name_compare.h"

namespace inifile {
namespace {

constexpr std::string_view kImplicitSectionName = "(null)";

class DocumentBuilder {
 public:
  explicit DocumentBuilder(Ini& ini) : ini_(ini) {}

  void beginSection(std::string_view name) {
    if (ini_.mergeDuplicates) {
      for (const auto& section : ini_.sections) {
        if (compareNames(ini_.caseSensitive, name, section->name) == 0) {
          current_ = section.get();
          return;
        }
      }
    }
    appendSection(name);
  }

  void addItem(std::string_view key, std::string_view value) {
    if (current_ == nullptr) {
      if ((ini_.parseFlags & kIniColonSeparator) == 0) {
        return;  // items before the first header are dropped
      }
      appendSection(kImplicitSectionName);
    }
    if (ini_.mergeDuplicates) {
      for (const auto& item : current_->items) {
        if (compareNames(ini_.caseSensitive, key, item->key) == 0) {
          item->value.assign(value);
          return;
        }
      }
    }
    auto item = std::make_unique<IniItem>();
    item->key.assign(key);
    item->value.assign(value);
    current_->items.push_back(std::move(item));
  }

 private:
  void appendSection(std::string_view name) {
    auto section = std::make_unique<IniSection>();
    section->name.assign(name);
    ini_.sections.push_back(std::move(section));
    current_ = ini_.sections.back().get();
  }

  Ini& ini_;
  IniSection* current_ = nullptr;
};

void sortDocument(Ini& ini) {
  const bool caseSensitive = ini.caseSensitive;
  for (auto& section : ini.sections) {
    std::sort(section->items.begin(), section->items.end(), [caseSensitive](const auto& a, const auto& b) {
      return compareNames(caseSensitive, a->key, b->key) < 0;
    });
    section->sorted = true;
  }
  std::sort(ini.sections.begin(), ini.sections.end(), [caseSensitive](const auto& a, const auto& b) {
    return compareNames(caseSensitive, a->name, b->name) < 0;
  });
  ini.contentSorted = true;
}

bool startsWith(const std::array<unsigned char, 4>& head, std::size_t got,
                std::initializer_list<unsigned char> mark) noexcept {
  return got >= mark.size() && std::equal(mark.begin(), mark.end(), head.begin());
}

}  // namespace

std::int32_t parseDocument(Ini& ini, ByteSource& source) noexcept {
  IniDisposeSections(&ini.sections);
  ini.lastFound = kIniNoSection;
  ini.contentSorted = false;
  try {
    DocumentBuilder builder(ini);
    LineReader reader(source);
    std::string line;
    for (;;) {
      const std::int32_t r = reader.next(line);
      if (r < 0) {
        return r;
      }
      if (r == 0) {
        break;
      }
      const ParsedLine parsed = parseLine(line, ini.parseFlags);
      if (parsed.kind == LineKind::SectionHeader) {
        builder.beginSection(parsed.name);
      } else if (parsed.kind == LineKind::Item) {
        builder.addItem(parsed.name, parsed.value);
      }
    }
    for (auto& section : ini.sections) {
      joinLineRuns(*section);
    }
    if (ini.sorted) {
      sortDocument(ini);
    }
    return kIniOk;
  } catch (const std::bad_alloc&) {
    return kIniErrorOutOfMemory;
  }
}

std::int32_t readDocument(Ini& ini, ByteSource& source) noexcept {
  std::array<unsigned char, 4> head{};
  std::size_t got = 0;
  while (got < head.size()) {
    std::size_t n = 0;
    if (!source.read(reinterpret_cast<char*>(head.data()) + got, head.size() - got, n)) {
      return kIniErrorRead;
    }
    if (n == 0) {
      break;
    }
    got += n;
  }
  if (startsWith(head, got, {0xFF, 0xFE, 0x00, 0x00}) || startsWith(head, got, {0x00, 0x00, 0xFE, 0xFF})) {
    return kIniErrorUnsupportedEncoding;  // UTF-32
  }
  const std::uint64_t start = startsWith(head, got, {0xEF, 0xBB, 0xBF}) ? 3 : 0;
  if (startsWith(head, got, {0xFF, 0xFE}) || startsWith(head, got, {0xFE, 0xFF})) {
    return kIniErrorUnsupportedEncoding;  // UTF-16
  }
  if (!source.seek(start)) {
    return kIniErrorSeek;
  }
  return parseDocument(ini, source);
}

}  // namespace inifile
