/*
 * Answers which topology names exist and which product a name belongs to, taking both from the
 * capabilities of the models in zr9::kModels. One process-wide range holds the names of the whole
 * model list and coerces user input; a second set of ranges is made per product ID through a
 * factory. The resolver goes the other way, from name to product ID, through a map it fills on
 * first use. Null and unknown names leave as raised error reports, not as return values.
 */
#include "qozr9/topology_names.h"

#include <memory>
#include <vector>

#include "qoerr/exception.h"
#include "qozr9/device_identity.h"
#include "zr9/identity.h"

namespace qozr9 {
namespace {

constexpr std::int32_t asCode(std::uint32_t code) noexcept { return static_cast<std::int32_t>(code); }

std::vector<std::string> topologyNamesOf(const ascapsu::CapabilitiesInterface& caps) {
  std::vector<std::string> names;
  for (const auto& entry : caps.getTopologyCaps()) names.push_back(entry.first);
  return names;
}

// Names shared by several models are appended once per model; nothing here removes duplicates.
std::unique_ptr<TopologyNameRange> buildAllTopologiesRange() {
  std::vector<std::string> names;
  for (const zr9::ModelId& model : zr9::kModels) {
    const std::vector<std::string> modelNames = topologyNamesOf(capabilitiesOfProductId(model.subsystemId));
    names.insert(names.end(), modelNames.begin(), modelNames.end());
  }
  return std::make_unique<TopologyNameRange>(kErrInvalidTopology, names);
}

[[noreturn]] void raiseNullTopologyName() {
  qoerr::ErrorReport(asCode(kErrNullPointer), "QOZR9_ERR_NULL_POINTER").raise();
}

}  // namespace

const TopologyNameRange& allTopologyNamesRange() {
  // Built once; a failed build is retried by the next caller.
  // Never destroyed, as every process-wide object that calls use: a call may run during exit.
  static std::mutex& lock = *new std::mutex;
  static std::unique_ptr<TopologyNameRange>& range = *new std::unique_ptr<TopologyNameRange>;
  std::lock_guard<std::mutex> guard(lock);
  if (!range) range = buildAllTopologiesRange();
  return *range;
}

std::string coerceTopologyName(const char* name) {
  // Null is refused before the range sees it, so it gets the null-pointer code and not the
  // invalid-topology one.
  if (name == nullptr) raiseNullTopologyName();
  return allTopologyNamesRange().coerce(name);
}

// The caller owns the new range and hands it back through destroy.
TopologyNameRange* TopologyNameRangeFactory::create(const std::uint32_t& productId) {
  return new TopologyNameRange(kErrInvalidTopology, topologyNamesOf(capabilitiesOfProductId(productId)));
}

void TopologyNameRangeFactory::destroy(TopologyNameRange* range) { delete range; }

TopologyNameRanges& processTopologyNameRanges() {
  // The ranges keep a pointer to this factory, so it has to live as long as they do.
  static TopologyNameRangeFactory& factory = *new TopologyNameRangeFactory;
  static TopologyNameRanges& ranges = *new TopologyNameRanges(&factory);
  return ranges;
}

std::uint32_t TopologyToPIDResolver::resolve(const char* topologyName) {
  if (topologyName == nullptr) raiseNullTopologyName();
  {
    std::lock_guard<std::mutex> guard(lock_);
    // An empty map means not filled yet. Filling a local map and swapping it in at the end means
    // an exception halfway leaves the member empty, and the next call starts over.
    if (productIds_.empty()) {
      std::map<std::string, std::uint32_t> filled;
      for (const zr9::ModelId& model : zr9::kModels) {
        for (const std::string& name : topologyNamesOf(capabilitiesOfProductId(model.subsystemId))) {
          // emplace keeps an existing entry, so a name that several models share resolves to the
          // model that comes first in kModels.
          filled.emplace(name, model.subsystemId);
        }
      }
      productIds_.swap(filled);
    }
  }
  // Never changes once filled, so the lookup needs no lock.
  const auto found = productIds_.find(topologyName);
  if (found == productIds_.end()) {
    qoerr::ErrorReport(asCode(kErrInvalidTopology), "QOZR9_ERR_INVALID_TOPOLOGY")
        .usage("kUsageTypeTopology", topologyName)
        .raise();
  }
  return found->second;
}

TopologyToPIDResolver& processTopologyToPIDResolver() {
  static TopologyToPIDResolver& resolver = *new TopologyToPIDResolver;
  return resolver;
}

}  // namespace qozr9
