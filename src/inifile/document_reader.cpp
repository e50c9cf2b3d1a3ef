/*
 * Turns a byte source into a filled document. readDocument looks at the first bytes, refuses
 * UTF-16 and UTF-32 marks, and moves the source to where the text starts; parseDocument then
 * empties the document and feeds its classified lines to a DocumentBuilder, which copies the text
 * into sections and items. Once the last line is in, line runs are joined, and the content is
 * either sorted or given hash indexes, never both. Running out of memory ends as a result code,
 * not an exception.
 */
#include "document_reader.h"

#include <algorithm>
#include <array>
#include <new>
#include <string>
#include <unordered_map>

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

  // Duplicates are found through hashed names: a file of many sections or keys costs linear time.
  void beginSection(std::string_view name) {
    if (ini_.mergeDuplicates) {
      const auto found = sections_.find(nameKey(ini_.caseSensitive, name));
      if (found != sections_.end()) {
        current_ = found->second.section;
        currentItems_ = &found->second.items;
        return;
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
      const auto found = currentItems_->find(nameKey(ini_.caseSensitive, key));
      if (found != currentItems_->end()) {
        // A repeated key keeps its first position and takes the last value: k=1, j=2, k=3 leaves
        // k=3 before j=2.
        found->second->value.assign(value);
        return;
      }
    }
    auto item = std::make_unique<IniItem>();
    item->key.assign(key);
    item->value.assign(value);
    IniItem* added = item.get();
    current_->items.push_back(std::move(item));
    if (ini_.mergeDuplicates) {
      currentItems_->emplace(nameKey(ini_.caseSensitive, added->key), added);
    }
  }

 private:
  struct SectionEntry {
    IniSection* section;
    std::unordered_map<std::string, IniItem*> items;
  };

  void appendSection(std::string_view name) {
    auto section = std::make_unique<IniSection>();
    section->name.assign(name);
    ini_.sections.push_back(std::move(section));
    current_ = ini_.sections.back().get();
    // Without merging, a repeated name starts a section of its own; only the last is continued.
    SectionEntry& entry = sections_[nameKey(ini_.caseSensitive, current_->name)];
    entry = SectionEntry{current_, {}};
    currentItems_ = &entry.items;
  }

  Ini& ini_;
  IniSection* current_ = nullptr;
  // Points into an entry of sections_; unordered_map keeps its elements in place when it grows, so
  // the pointer stays good.
  std::unordered_map<std::string, IniItem*>* currentItems_ = nullptr;
  std::unordered_map<std::string, SectionEntry> sections_;
};

template <typename Range, typename NameOf>
void buildIndex(IniNameIndex& index, const Range& range, bool caseSensitive, NameOf nameOf) {
  index = IniNameIndex{};
  index.positions.reserve(range.size());
  for (std::size_t i = 0; i < range.size(); ++i) {
    index.positions.emplace(nameKey(caseSensitive, nameOf(*range[i])), i);  // the first one stays
  }
  index.count = range.size();
  // Set last: if memory runs out while filling, the index stays marked as not built.
  index.built = true;
}

void indexDocument(Ini& ini) {
  buildIndex(ini.sectionIndex, ini.sections, ini.caseSensitive,
             [](const IniSection& section) -> const std::string& { return section.name; });
  for (auto& section : ini.sections) {
    buildIndex(section->itemIndex, section->items, ini.caseSensitive,
               [](const IniItem& item) -> const std::string& { return item.key; });
  }
}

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
  // The length test matters because the caller's array is zero-filled: a file of only FF FE would
  // otherwise match the four-byte mark FF FE 00 00.
  return got >= mark.size() && std::equal(mark.begin(), mark.end(), head.begin());
}

}  // namespace

std::int32_t parseDocument(Ini& ini, ByteSource& source) noexcept {
  IniDisposeSections(&ini.sections);
  ini.lastFound = kIniNoSection;
  ini.contentSorted = false;
  // A sorted read builds no section index, so positions from the former content must go here.
  ini.sectionIndex = IniNameIndex{};
  try {
    DocumentBuilder builder(ini);
    LineReader reader(source);
    std::string line;
    for (;;) {
      const std::int32_t r = reader.next(line);
      // An error here leaves the sections read so far unjoined, unsorted and without indexes.
      if (r < 0) {
        return r;
      }
      if (r == 0) {
        break;
      }
      // The parsed views point into line, so the builder has to copy them before the next read
      // reuses it.
      const ParsedLine parsed = parseLine(line, ini.parseFlags);
      if (parsed.kind == LineKind::SectionHeader) {
        builder.beginSection(parsed.name);
      } else if (parsed.kind == LineKind::Item) {
        builder.addItem(parsed.name, parsed.value);
      }
    }
    // Joining comes first so that sorting or indexing works on the final items.
    for (auto& section : ini.sections) {
      joinLineRuns(*section);
    }
    if (ini.sorted) {
      sortDocument(ini);
    } else {
      indexDocument(ini);
    }
    return kIniOk;
  } catch (const std::bad_alloc&) {
    return kIniErrorOutOfMemory;
  }
}

std::int32_t readDocument(Ini& ini, ByteSource& source) noexcept {
  std::array<unsigned char, 4> head{};
  std::size_t got = 0;
  // One read may deliver fewer bytes than asked, so this repeats until four are in or the source
  // ends.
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
  // Needed even for offset 0, because the check above has already consumed up to four bytes.
  if (!source.seek(start)) {
    return kIniErrorSeek;
  }
  return parseDocument(ini, source);
}

}  // namespace inifile
