// Topology names in any letter case: the range of every model's topology names, one range per
// model, and the resolver from a topology name (stored spelling) to its model's product id.
// All are process-wide, built from the capability tables on first use and never changed.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "atat/comparison.h"
#include "atat/string_range.h"
#include "atut/factory_interface.h"
#include "atut/multiton.h"

namespace qozr9 {

using TopologyNameRange = atat::StringRange<atat::CaseInsensitiveComparison>;

inline constexpr std::uint32_t kErrInvalidTopology = 0xBFFA400Du;
inline constexpr std::uint32_t kErrNullPointer = 0xBFFA0058u;

// The topology names of the nine models, in capability-table order then map order.
const TopologyNameRange& allTopologyNamesRange();
// The stored spelling of a topology name of any model; null fails with 0xBFFA0058, an unknown
// name with 0xBFFA400D and the list of every name.
std::string coerceTopologyName(const char* name);

// One range per product id with that model's topology names.
class TopologyNameRangeFactory : public atut::FactoryInterface<std::uint32_t, TopologyNameRange> {
 public:
  // Fails with 0xBFFA5045 for an id of no model.
  TopologyNameRange* create(const std::uint32_t& productId) override;
  void destroy(TopologyNameRange* range) override;
};

using TopologyNameRanges = atut::Multiton<TopologyNameRangeFactory>;
// The process-wide per-model ranges.
TopologyNameRanges& processTopologyNameRanges();

class TopologyToPIDResolver {
 public:
  // Exact (case-sensitive) name to its model's product id; null fails with 0xBFFA0058, an unknown
  // name with 0xBFFA400D "QOZR9_ERR_INVALID_TOPOLOGY".
  std::uint32_t resolve(const char* topologyName);

 private:
  std::mutex lock_;
  std::map<std::string, std::uint32_t> productIds_;
};

TopologyToPIDResolver& processTopologyToPIDResolver();

}  // namespace qozr9
