#include "sass/channel_api_input_processor.h"

#include <qoerr/exception.h>
#include <qosstutf8/utf8_compare.h>

#include <utf8.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "sass/string_utilities.h"

namespace sass {

namespace {

constexpr std::int32_t asCode(std::uint32_t code) { return static_cast<std::int32_t>(code); }

constexpr std::uint32_t kErrInvalidConnectionList = ChannelAPIInputProcessor::kInvalidConnectionList;
constexpr std::uint32_t kErrInvalidSwitchPath = ChannelAPIInputProcessor::kInvalidSwitchPath;
constexpr std::uint32_t kErrChannelDuplicatedInPath = 0xBFFA2010u;
constexpr std::uint32_t kErrDiscontinuousPath = 0xBFFA2012u;
constexpr std::uint32_t kErrCannotConnectToItself = 0xBFFA2015u;
constexpr const char* kConnectionListTerm = ChannelAPIInputProcessor::kConnectionListTerm;
constexpr const char* kChannelSeparator = "->";

bool equalNoCase(const std::string& a, const std::string& b) noexcept {
  return utf8_compareNoCase(a.data(), a.data() + a.size(), b.data(), b.data() + b.size()) == 0;
}

// The trimmed text; a null or blank text raises code.
std::string normalise(const char* text, std::uint32_t code) {
  if (text == nullptr) {
    qoerr::ErrorReport(asCode(code), "errorCode").elaboration(kConnectionListTerm).raise();
  }
  std::string trimmed = trimWhiteSpace(text);
  if (trimmed.empty()) {
    qoerr::ErrorReport(asCode(code), "errorCode").elaboration(kConnectionListTerm).raise();
  }
  return trimmed;
}

// Strips the brackets of an explicit item; the inside is not trimmed again.
bool stripBrackets(std::string& item) {
  if (item.front() != '[') return false;
  if (item.back() != ']') {
    qoerr::ErrorReport(asCode(kErrInvalidConnectionList), "vori_constants::ERR_INVALID_CONNECTION_LIST")
        .comment("ChannelAPIInputProcessor:: Brackets mismatch, expected ']' but found: " + std::string(1, item.back()))
        .elaboration("sass_kAuxTermMissingBracket")
        .raise();
  }
  item = item.substr(1, item.size() - 2);
  return true;
}

// Splits at every "->", keeping empty and untrimmed pieces; fewer than two raise code.
std::vector<std::string> splitNames(const std::string& item, std::uint32_t code) {
  std::vector<std::string> names;
  std::size_t start = 0;
  for (;;) {
    const std::size_t separator = item.find(kChannelSeparator, start);
    if (separator == std::string::npos) {
      names.push_back(item.substr(start));
      break;
    }
    names.push_back(item.substr(start, separator - start));
    start = separator + 2;
  }
  if (names.size() < 2) {
    qoerr::ErrorReport(asCode(code), "errorCode")
        .comment("ChannelAPIInputProcessor:: No valid Channel separator -> found in input: " + item)
        .elaboration(kConnectionListTerm)
        .raise();
  }
  return names;
}

[[noreturn]] void raiseSelfConnection(const std::string& name) {
  qoerr::ErrorReport(asCode(kErrCannotConnectToItself), "vori_constants::ERR_CANNOT_CONNECT_TO_ITSELF")
      .usage("kUsageTypeChannelName", name)
      .raise();
}

void checkDistinct(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) {
    qoerr::ErrorReport(asCode(kErrInvalidConnectionList), "vori_constants::ERR_INVALID_CONNECTION_LIST").raise();
  }
  if (equalNoCase(a, b)) {
    raiseSelfConnection(a);
  }
}

// The range compares leniently (a malformed sequence decodes like a real letter), so a name that
// is not well-formed UTF-8 could resolve to a real channel; it names none.
bool isWellFormedUtf8(const std::string& text) { return utf8::is_valid(text.begin(), text.end()); }

}  // namespace

ChannelActions ChannelAPIInputProcessor::parseConnectionList(const char* connectionList, std::uint32_t kind) const {
  const std::string text = normalise(connectionList, kErrInvalidConnectionList);
  ChannelActions actions;
  for (std::string& item : splitCommaSeparated(text, kErrInvalidConnectionList)) {
    const bool isExplicit = stripBrackets(item);
    const std::vector<std::string> names = splitNames(item, kErrInvalidConnectionList);
    if (names.size() >= 3 && !isExplicit) {
      qoerr::ErrorReport(asCode(kErrInvalidConnectionList), "vori_constants::ERR_INVALID_CONNECTION_LIST")
          .comment("Explicit connection ' " + item + " ' Must be enclosed within []")
          .elaboration(kConnectionListTerm)
          .raise();
    }
    actions.push_back(buildAction(kind, isExplicit, names, false));
  }
  return actions;
}

ChannelAction ChannelAPIInputProcessor::parsePath(const char* switchPath) const {
  const std::string text = normalise(switchPath, kErrInvalidSwitchPath);
  std::vector<std::string> names;
  for (const std::string& hop : splitCommaSeparated(text, kErrInvalidConnectionList)) {
    const std::vector<std::string> parts = splitNames(hop, kErrInvalidSwitchPath);
    if (parts.size() != 2) {
      qoerr::ErrorReport(asCode(kErrInvalidSwitchPath), "vori_constants::ERR_INVALID_SWITCH_PATH")
          .elaboration(kConnectionListTerm)
          .raise();
    }
    if (names.empty()) {
      checkDistinct(parts[0], parts[1]);
      names.push_back(parts[0]);
    } else {
      // Hop ends are compared as typed: blanks around "->" count.
      if (!equalNoCase(names.back(), parts[0])) {
        qoerr::ErrorReport(asCode(kErrDiscontinuousPath), "vori_constants::ERR_DISCONTINUOUS_PATH")
            .elaboration(kConnectionListTerm)
            .raise();
      }
      checkDistinct(names.front(), parts[1]);
    }
    names.push_back(parts[1]);
  }
  return buildAction(ChannelAction::kConnect, true, names, true);
}

namespace {

// The trimmed name; a null or blank one raises errorCode with the usage term.
std::string trimmedName(const char* name, std::uint32_t errorCode, const char* usageTerm) {
  if (name == nullptr) {
    qoerr::ErrorReport(asCode(errorCode), "errorCode").elaboration(usageTerm).raise();
  }
  std::string trimmed = trimWhiteSpace(name);
  if (trimmed.empty()) {
    qoerr::ErrorReport(asCode(errorCode), "errorCode").elaboration(usageTerm).raise();
  }
  return trimmed;
}

}  // namespace

std::string ChannelAPIInputProcessor::resolveChannelName(const char* name, std::uint32_t errorCode,
                                                         const char* usageTerm) const {
  const std::string trimmed = trimmedName(name, errorCode, usageTerm);
  const NameIndexMap::NameRange& range = channels_->nameRange();
  if (!isWellFormedUtf8(trimmed)) {
    atat::detail::raiseNotInStringRange(range.getErrorCode(), trimmed, range.getPossibleValues());
  }
  return range.coerce(trimmed);
}

std::uint16_t ChannelAPIInputProcessor::resolveChannelIndex(const char* name, std::uint32_t errorCode,
                                                            const char* usageTerm) const {
  const std::string trimmed = trimmedName(name, errorCode, usageTerm);
  const NameIndexMap::NameRange& range = channels_->nameRange();
  if (!isWellFormedUtf8(trimmed)) {
    atat::detail::raiseNotInStringRange(range.getErrorCode(), trimmed, range.getPossibleValues());
  }
  // A name typed as the topology spells it is its own canonical form.
  if (const std::optional<std::size_t> exact = channels_->findRangeSpelling(trimmed)) {
    return static_cast<std::uint16_t>(*exact);
  }
  const std::string canonical = range.coerce(trimmed);
  return static_cast<std::uint16_t>(channels_->getIndex(canonical.c_str()));
}

ChannelAction ChannelAPIInputProcessor::buildAction(std::uint32_t kind, bool isExplicit,
                                                    const std::vector<std::string>& names, bool isPath) const {
  // Names resolve trimmed and in any letter case, so repeats are judged on the channels they name:
  // "[r0->c5->R0]" must not store a route from a channel back to itself.
  ChannelPath path;
  path.reserve(names.size());
  for (const std::string& name : names) {
    const std::uint16_t index = resolveChannelIndex(name.c_str(), kErrInvalidConnectionList, kConnectionListTerm);
    if (std::find(path.begin(), path.end(), index) != path.end()) {
      // A pair of one channel, or a path that ends where it began, connects a channel to itself.
      const bool backToStart = index == path.front() && &name == &names.back();
      if (names.size() == 2 || (isPath && backToStart)) {
        raiseSelfConnection(names.front());
      }
      qoerr::ErrorReport(asCode(kErrChannelDuplicatedInPath), "vori_constants::ERR_CHANNEL_DUPLICATED_IN_PATH")
          .usage("kUsageTypeDuplicateChannel", name)
          .raise();
    }
    path.push_back(index);
  }
  return ChannelAction(std::move(path), isExplicit, kind);
}

}  // namespace sass
