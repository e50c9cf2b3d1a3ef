// Turns user-typed relay lists ("K0, K5") into relay indices and relay actions. Holds only a
// pointer to the model's relay map, so it may be used by several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sass/relay_action.h"
#include "sass/relay_index_map.h"

namespace sass {

class RelayAPIInputProcessor {
 public:
  // Relay action requests of the relay interface.
  static constexpr std::uint32_t kOpenRelays = 20;
  static constexpr std::uint32_t kCloseRelays = 21;

  // The map is not owned and must outlive the processor.
  explicit RelayAPIInputProcessor(const RelayIndexMap* relays) noexcept : relays_(relays) {}

  // Relay indices in list order (repetitions kept). Names are matched exactly.
  std::vector<std::size_t> parseRelayList(const char* relayList) const;

  // One open (kOpenRelays) or close (kCloseRelays) action per listed relay, in list order.
  RelayActions toRelayActions(const char* relayList, std::uint32_t action) const;

 private:
  const RelayIndexMap* relays_;
};

}  // namespace sass
