// Reads a map's JSON catalogue, the generator's own statement of what the map accepts.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace armgen_test {

struct CatalogueHit {
  uint32_t id;
  uint32_t offset;
  unsigned width;
  std::string kind;
  unsigned entry;
  uint32_t definition;
  int field;
  uint64_t mask;
  unsigned shift;
  unsigned fieldWidth;
  unsigned valueClass;
  std::string conversion;  // whole, lowBits, nonZero, bit0, signedBits
  uint64_t strobe;
};

struct CatalogueRegister {
  uint32_t offset;
  unsigned width;
  std::string kind;
  unsigned entry;
};

struct CatalogueEntry {
  std::string kind;
  unsigned index;
  uint32_t offset;
  uint64_t initial;
};

struct Catalogue {
  std::string name;
  std::string file;
  std::map<std::string, std::vector<CatalogueHit>> operations;
  std::map<uint32_t, std::vector<std::pair<uint32_t, uint64_t>>> describe;  // whole id -> (class, mask)
  std::vector<CatalogueRegister> flushOrder;
  std::vector<CatalogueRegister> refreshOrder;
  std::vector<CatalogueEntry> entries;
  std::map<std::string, unsigned> counts;
};

// Loads <dir>/<name>.json; fails the calling test when it cannot.
Catalogue loadCatalogue(const std::string& dir, const std::string& name);

inline constexpr const char* kOperations[] = {"getShadow", "setShadow", "read", "write", "flush", "refresh", "describeFields"};

}  // namespace armgen_test
