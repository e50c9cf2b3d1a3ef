// String attributes that need no session, answered from the model's capability tables.
#pragma once

#include <cstdint>
#include <string>

#include "ascapsu/capabilities_interface.h"

namespace qozr9 {

// Ids 1151003 ({"NumberOfBanks":n} of a topology) and 1151006 (JSON array of the model's
// topology names); any other id gives the empty text.
class CapsAttributesGetter {
 public:
  explicit CapsAttributesGetter(const ascapsu::CapabilitiesInterface& caps) noexcept : caps_(caps) {}
  std::string get(std::uint32_t id, const char* topologyName) const;

 private:
  const ascapsu::CapabilitiesInterface& caps_;
};

class SessionlessAttributesContainer {
 public:
  // The capabilities are borrowed and must outlive the container.
  explicit SessionlessAttributesContainer(const ascapsu::CapabilitiesInterface& caps) noexcept : caps_(caps) {}

  // Throws qoerr::Exception: 0xBFFA0010 for a channel name where none belongs, 0xBFFA000C for an
  // id this container does not answer, and the getter's errors.
  std::string getAttribute(std::uint32_t id, const char* channelName) const;

 private:
  CapsAttributesGetter caps_;
};

}  // namespace qozr9
