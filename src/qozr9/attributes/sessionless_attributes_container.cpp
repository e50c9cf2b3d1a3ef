/*
 * Answers four attribute ids as JSON text without a session. getAttribute chooses by id: two ids
 * return constant texts once it is clear that no channel was named, and two are handed to
 * CapsAttributesGetter, which builds its text from the model's topology table with cJSON. The
 * channel name argument has a second use there: for the bank count it carries the topology name.
 */
#include "qozr9/sessionless_attributes_container.h"

#include <cjson/cJSON.h>

#include <cstring>

#include "qoerr/exception.h"
#include "qojsonlh/qojsonlh.h"
#include "qozr9/attribute_container.h"
#include "qozr9/instrument_errors.h"

namespace qozr9 {
namespace {

constexpr std::uint32_t kInvalidTopology = 0xBFFA400Du;
constexpr std::uint32_t kInvalidAttribute = 0xBFFA000Cu;

std::string falseMember(const char* key) { return std::string("{\"") + key + "\":false}"; }

// Built once when the library loads.
const std::string kHasSlowCommDevice = falseMember("HasSlowCommDevice");
const std::string kSupportsMulticardDevices = falseMember("SupportsMulticardDevices");

// Prints, for a topology with 2 banks, {"NumberOfBanks":2}. Null has to be refused before the
// lookup, which reads the name as a C string.
std::string numberOfBanks(const ascapsu::CapabilitiesInterface& caps, const char* topologyName) {
  if (topologyName == nullptr) instrument::raiseNullPointer("topologyName", __FILE__, __LINE__);
  const ascapsu::TopologyMap& topologies = caps.getTopologyCaps();
  const auto found = topologies.find(topologyName);  // exact, case-sensitive
  if (found == topologies.end()) {
    qoerr::ErrorReport(instrument::asStatus(kInvalidTopology), "QOZR9_ERR_INVALID_TOPOLOGY").raise();
  }
  qojsonlh::CppJson object(qojsonlh::createObject());
  if (cJSON_GetObjectItemCaseSensitive(object.get(), "NumberOfBanks") == nullptr) {
    cJSON* banks = qojsonlh::createNumberU32(found->second->banks);
    // cJSON takes over the item only when the add succeeds; after a failure it still belongs to
    // this function and must be deleted here.
    if (!cJSON_AddItemToObject(object.get(), "NumberOfBanks", banks)) {
      cJSON_Delete(banks);
      throw std::bad_alloc();
    }
  }
  return qojsonlh::printUnformatted(object.get());
}

// The names appear in the iteration order of the topology table; an empty table gives [].
std::string topologyNames(const ascapsu::CapabilitiesInterface& caps) {
  qojsonlh::CppJson array(qojsonlh::createArray());
  for (const auto& [name, shape] : caps.getTopologyCaps()) {
    cJSON* item = cJSON_CreateString(name.c_str());
    if (item == nullptr) throw std::bad_alloc();
    if (!cJSON_AddItemToArray(array.get(), item)) {
      cJSON_Delete(item);
      throw std::bad_alloc();
    }
  }
  return qojsonlh::printUnformatted(array.get());
}

}  // namespace

// getAttribute forwards only the two ids handled here, so the empty default serves direct callers.
std::string CapsAttributesGetter::get(std::uint32_t id, const char* topologyName) const {
  switch (id) {
    case attributeIds::kNumberOfBanks: return numberOfBanks(caps_, topologyName);
    case attributeIds::kTopologyNames: return topologyNames(caps_);
    default: return std::string();
  }
}

std::string SessionlessAttributesContainer::getAttribute(std::uint32_t id, const char* channelName) const {
  switch (id) {
    case attributeIds::kHasSlowCommDevice:
    case attributeIds::kSupportsMulticardDevices:
      // Null and the empty string both count as no channel.
      if (channelName != nullptr && channelName[0] != '\0') {
        qoerr::ErrorReport report(instrument::asStatus(instrument::kInvalidValue), "vori_constants::ERR_INVALID_VALUE");
        report.usage("kUsageTypeInvalidString", channelName);
        report.raise();
      }
      return id == attributeIds::kHasSlowCommDevice ? kHasSlowCommDevice : kSupportsMulticardDevices;
    case attributeIds::kNumberOfBanks:
    case attributeIds::kTopologyNames:
      // Passed on without the channel check: the bank count needs a topology name here, and the
      // name list ignores the argument.
      return caps_.get(id, channelName);
    default: {
      qoerr::ErrorReport report(instrument::asStatus(kInvalidAttribute), "QOZR9_ERR_INVALID_ATTRIBUTE");
      report.usage("kUsageTypeInvalidValue", static_cast<std::int32_t>(id));
      report.raise();
    }
  }
}

}  // namespace qozr9
