// Feeds arbitrary text to the relay-list, connection-list and path parsers. Every outcome must be
// either a result that respects the maps or a qoerr::Exception; anything else aborts.
#include <qoerr/exception.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "sass/channel_api_input_processor.h"
#include "sass/relay_api_input_processor.h"

namespace {

const sass::NameIndexMap& channels() {
  static const sass::NameIndexMap map({"ch0", "ch1", "ab0", "com0", "com1", "Ä", "ß"}, sass::kChannelNameRangeErrorCode);
  return map;
}

const sass::RelayIndexMap& relays() {
  static const sass::RelayIndexMap map({"K0", "K1", "K5"}, {1, 2, 3});
  return map;
}

void check(bool condition) {
  if (!condition) std::abort();
}

// An accepted route has two channels at least, all in the map, none of them twice.
void checkAction(const sass::ChannelAction& action) {
  check(action.path.size() >= 2);
  for (std::uint16_t index : action.path) check(index < channels().size());
  check(std::set<std::uint16_t>(action.path.begin(), action.path.end()).size() == action.path.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);  // stops at the first NUL for the parsers
  const sass::ChannelAPIInputProcessor channelInput(&channels());
  const sass::RelayAPIInputProcessor relayInput(&relays());
  try {
    for (const auto& action : channelInput.parseConnectionList(text.c_str(), size % 2)) {
      checkAction(action);
      check(action.kind == size % 2);
    }
  } catch (const qoerr::Exception&) {
  }
  try {
    const auto action = channelInput.parsePath(text.c_str());
    checkAction(action);
    check(action.isExplicit && action.kind == sass::ChannelAction::kConnect);
  } catch (const qoerr::Exception&) {
  }
  try {
    for (const auto& action : relayInput.toRelayActions(text.c_str(), sass::RelayAPIInputProcessor::kCloseRelays)) {
      check(action.kind == sass::RelayAction::kClose && action.relayIndex < relays().names().size());
    }
  } catch (const qoerr::Exception&) {
  }
  return 0;
}
