// INI file library: reads an 8-bit INI text file into a document of sections and items and
// answers lookups on it. Plain functions on a document pointer; texts returned point into the
// document and stay owned by it. No call throws.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// Parse flags (Ini::parseFlags).
inline constexpr std::uint32_t kIniKeepEmptyValues = 1;     // "key=" becomes an item with an empty value
inline constexpr std::uint32_t kIniStripDoubleQuotes = 2;   // one pair of enclosing "..." removed
inline constexpr std::uint32_t kIniStripSingleQuotes = 4;   // one pair of enclosing '...' removed
inline constexpr std::uint32_t kIniColonSeparator = 8;      // ":" and ":=" separate too; items before
                                                            // the first header go to section "(null)"
inline constexpr std::uint32_t kIniDefaultParseFlags = kIniStripDoubleQuotes;

// Result codes of IniReadFromFile (and -12 of IniGetRawString).
inline constexpr std::int32_t kIniOk = 0;
inline constexpr std::int32_t kIniErrorSeek = -1;
inline constexpr std::int32_t kIniErrorUnsupportedEncoding = -3;
inline constexpr std::int32_t kIniErrorOutOfMemory = -12;
inline constexpr std::int32_t kIniErrorFileNotFound = -22;
inline constexpr std::int32_t kIniErrorCannotOpen = -5001;
inline constexpr std::int32_t kIniErrorRead = -5002;

// Hashed positions of names (first in order for each name), built by a read so that lookups
// in unsorted content take constant time. Used only while it covers `count` entries.
struct IniNameIndex {
  std::unordered_map<std::string, std::size_t> positions;
  std::size_t count = 0;
  bool built = false;
};

struct IniItem {
  std::string key;    // surrounding white space removed
  std::string value;  // trimmed, then one pair of enclosing quotes removed as the parse flags say
};

struct IniSection {
  std::string name;  // surrounding white space removed
  std::vector<std::unique_ptr<IniItem>> items;  // file order, unless sorted
  bool sorted = false;                          // set only by the sorting step of a read
  IniNameIndex itemIndex;                       // set by a read of unsorted content
};

using IniSectionArray = std::vector<std::unique_ptr<IniSection>>;

inline constexpr std::size_t kIniNoSection = static_cast<std::size_t>(-1);

struct Ini {
  // Settings: defaults from IniNew; the user may assign them before reading.
  bool sorted = false;           // sort sections and items after reading; lookups then bisect
  bool mergeDuplicates = true;   // repeated headers continue a section, repeated keys replace
  bool caseSensitive = false;    // names compare byte for byte instead of case-insensitively
  std::uint32_t parseFlags = kIniDefaultParseFlags;

  // Content, replaced by every read.
  IniSectionArray sections;          // order of first appearance (or by name when sorted)
  // One-entry lookup cache: position of the last section found. An index, not a pointer, so that
  // IniDisposeSections on `sections` can never leave it dangling.
  std::size_t lastFound = kIniNoSection;
  bool contentSorted = false;        // the content was sorted by the last read
  IniNameIndex sectionIndex;         // set by a read of unsorted content

  // Holds the text of the latest IniGetRawString.
  std::vector<char> stringPool;
};

// A new empty document with default settings; null when memory runs out.
Ini* IniNew() noexcept;

// Files above this size are refused as unopenable (-5001) without being read.
inline constexpr std::int64_t kIniMaximumFileSize = 16 * 1024 * 1024;

// Reads the file at the NUL-terminated UTF-16 path (a Windows path). 0 or a negative code.
// Only regular files are read: a FIFO or a device is refused as unopenable (-5001).
std::int32_t IniReadFromFile(Ini* ini, const char16_t* path) noexcept;

// The section, or null. A found section becomes the document's last section found.
IniSection* IniFindSection(Ini* ini, const char* sectionName) noexcept;

// Number of items of the section; 0 when it is absent.
std::int32_t IniGetNumItems(Ini* ini, const char* sectionName) noexcept;

// 1 and the key of the n-th item (n from 1); 0 otherwise, *name left unchanged.
std::int32_t IniGetNthItemName(Ini* ini, const char* sectionName, std::int32_t n, const char** name) noexcept;

// 1 when the section exists and holds the key, else 0.
std::int32_t IniItemExists(Ini* ini, const char* sectionName, const char* key) noexcept;

// 1 and the value with its escapes processed (valid until the next call on this document);
// 0 and null when the section or item is absent; -12 and null when memory runs out.
std::int32_t IniGetRawString(Ini* ini, const char* sectionName, const char* key, const char** value) noexcept;

// Frees every section of the array with its items, then the array's storage.
void IniDisposeSections(IniSectionArray* sections) noexcept;

// Frees the document with everything it holds. Null is ignored.
void IniDispose(Ini* ini) noexcept;
