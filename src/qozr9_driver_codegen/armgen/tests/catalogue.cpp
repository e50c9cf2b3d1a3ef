/*
 * Turns one JSON catalogue file into a Catalogue value for the tests. The text is read whole and
 * parsed into a cJSON tree, from which helpers copy numbers and strings, so the result keeps no
 * pointer into the tree. An unreadable file or a number missing where number() looks for it
 * throws, while an absent list just comes out empty.
 */
#include "catalogue.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace armgen_test {
namespace {

// cJSON keeps numbers as double, which is exact for integers up to 2^53, so 32-bit masks and ids
// come through unchanged.
uint64_t number(const cJSON* object, const char* key) {
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
  if (!cJSON_IsNumber(item)) throw std::runtime_error(std::string("catalogue lacks number ") + key);
  return static_cast<uint64_t>(item->valuedouble);
}

// Unlike number(), a missing or non-string item gives an empty string and no error.
std::string text(const cJSON* object, const char* key) {
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
  return cJSON_IsString(item) ? item->valuestring : "";
}

std::vector<CatalogueRegister> registers(const cJSON* list) {
  std::vector<CatalogueRegister> out;
  const cJSON* item = nullptr;
  cJSON_ArrayForEach(item, list) {
    out.push_back({static_cast<uint32_t>(number(item, "offset")), static_cast<unsigned>(number(item, "width")),
                   text(item, "kind"), static_cast<unsigned>(number(item, "entry"))});
  }
  return out;
}

}  // namespace

Catalogue loadCatalogue(const std::string& dir, const std::string& name) {
  std::ifstream in(dir + "/" + name + ".json");
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string json = buffer.str();
  // The deleter frees the tree on every way out, including when number() throws halfway. A file
  // that cannot be opened leaves empty text, which fails to parse and ends in the throw below.
  std::unique_ptr<cJSON, void (*)(cJSON*)> root(cJSON_Parse(json.c_str()), cJSON_Delete);
  if (!root) throw std::runtime_error("cannot read catalogue " + dir + "/" + name + ".json");
  Catalogue c;
  c.name = text(root.get(), "name");
  c.file = text(root.get(), "file");
  const cJSON* ops = cJSON_GetObjectItemCaseSensitive(root.get(), "operations");
  for (const char* op : kOperations) {
    // Indexing creates the key even when the catalogue has no such list, so the tests can look up
    // every operation with at().
    auto& hits = c.operations[op];
    const cJSON* item = nullptr;
    cJSON_ArrayForEach(item, cJSON_GetObjectItemCaseSensitive(ops, op)) {
      CatalogueHit h{};
      h.id = static_cast<uint32_t>(number(item, "id"));
      h.offset = static_cast<uint32_t>(number(item, "offset"));
      h.width = static_cast<unsigned>(number(item, "width"));
      h.kind = text(item, "kind");
      h.entry = static_cast<unsigned>(number(item, "entry"));
      h.definition = static_cast<uint32_t>(number(item, "definition"));
      // Negative for a whole register, which number() could not return because it casts to an
      // unsigned type.
      h.field = static_cast<int>(cJSON_GetObjectItemCaseSensitive(item, "field")->valuedouble);
      h.mask = number(item, "mask");
      h.shift = static_cast<unsigned>(number(item, "shift"));
      h.fieldWidth = static_cast<unsigned>(number(item, "field_width"));
      h.valueClass = static_cast<unsigned>(number(item, "value_class"));
      h.conversion = text(item, "conversion");
      h.strobe = number(item, "strobe");
      hits.push_back(h);
    }
  }
  const cJSON* describe = cJSON_GetObjectItemCaseSensitive(root.get(), "describe");
  const cJSON* definition = nullptr;
  cJSON_ArrayForEach(definition, describe) {
    // The object's keys are ids in hexadecimal: "80000010" becomes 0x80000010.
    auto& fields = c.describe[static_cast<uint32_t>(std::stoul(definition->string, nullptr, 16))];
    const cJSON* field = nullptr;
    cJSON_ArrayForEach(field, definition) {
      // Each field is a two-element array, value class first and mask second.
      fields.emplace_back(static_cast<uint32_t>(cJSON_GetArrayItem(field, 0)->valuedouble),
                          static_cast<uint64_t>(cJSON_GetArrayItem(field, 1)->valuedouble));
    }
  }
  c.flushOrder = registers(cJSON_GetObjectItemCaseSensitive(root.get(), "flush_order"));
  c.refreshOrder = registers(cJSON_GetObjectItemCaseSensitive(root.get(), "refresh_order"));
  const cJSON* entry = nullptr;
  cJSON_ArrayForEach(entry, cJSON_GetObjectItemCaseSensitive(root.get(), "entries")) {
    c.entries.push_back({text(entry, "kind"), static_cast<unsigned>(number(entry, "index")),
                         static_cast<uint32_t>(number(entry, "offset")), number(entry, "initial")});
  }
  const cJSON* count = nullptr;
  cJSON_ArrayForEach(count, cJSON_GetObjectItemCaseSensitive(root.get(), "counts")) {
    // Here the children of a JSON object are walked, so string is the key and valuedouble its
    // count.
    c.counts[count->string] = static_cast<unsigned>(count->valuedouble);
  }
  return c;
}

}  // namespace armgen_test
