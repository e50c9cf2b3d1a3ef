/*
 * Turns a comma-separated relay list into map indices, and those into open or close actions.
 * toRelayActions checks the requested action first, then lets parseRelayList check and split the
 * text and look up each name. A failure at any step raises, so callers get a complete list or
 * none.
 */
#include "sass/relay_api_input_processor.h"

#include <qoerr/exception.h>

#include <string>

#include "sass/string_utilities.h"

namespace sass {

namespace {
constexpr std::int32_t kErrNullPointer = static_cast<std::int32_t>(0xBFFA0058u);
constexpr std::int32_t kErrInvalidValue = static_cast<std::int32_t>(0xBFFA0010u);
constexpr std::uint32_t kEmptyRelayName = 0xBFFA4026u;
}  // namespace

std::vector<std::size_t> RelayAPIInputProcessor::parseRelayList(const char* relayList) const {
  if (relayList == nullptr) {
    qoerr::ErrorReport(kErrNullPointer, "vori_constants::ERR_NULL_POINTER").elaboration("kAuxTermEmptyString").raise();
  }
  const std::string text(relayList);
  // A blank list gets its own report here, before the splitter could judge it as an empty name.
  if (trimWhiteSpace(text).empty()) {
    qoerr::ErrorReport(kErrInvalidValue, "vori_constants::ERR_INVALID_VALUE").elaboration("kAuxTermEmptyString").raise();
  }
  std::vector<std::size_t> indices;
  for (const std::string& name : splitCommaSeparated(text, kEmptyRelayName)) {
    indices.push_back(relays_->getIndex(name.c_str()));
  }
  return indices;
}

RelayActions RelayAPIInputProcessor::toRelayActions(const char* relayList, std::uint32_t action) const {
  // Checked before the list, so a bad action is reported even when relayList is null.
  if (action != kOpenRelays && action != kCloseRelays) {
    qoerr::ErrorReport(kErrInvalidValue, "vori_constants::ERR_INVALID_VALUE")
        .usage("kUsageTypeParameterName", "")
        .elaboration("sass_kUsageTypeRelayAction")
        .usage("kUsageTypeInvalidValue", static_cast<std::int32_t>(action))
        .raise();
  }
  RelayActions actions;
  for (std::size_t index : parseRelayList(relayList)) {
    actions.push_back(action == kOpenRelays ? RelayAction::open(index) : RelayAction::close(index));
  }
  return actions;
}

}  // namespace sass
