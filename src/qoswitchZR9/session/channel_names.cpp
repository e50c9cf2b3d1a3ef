/*
 * Translates channel names, routes and connection lists between the caller's names and the
 * driver's, leaving each name lookup to the engine. A list is split at commas, each entry loses
 * its brackets and is split at the arrows, and the translated names are joined again in the same
 * shape. Both directions share this path and differ only in the rewrite mode. The relay name check
 * stands apart and needs no engine.
 */
#include "qoswitchzr9/channel_names.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/finder.hpp>
#include <boost/algorithm/string/iter_find.hpp>
#include <boost/algorithm/string/trim.hpp>
#include <boost/tokenizer.hpp>

#include "qoerr/exception.h"
#include "qoswitchzr9/component.h"

namespace qoswitchzr9 {

namespace {

constexpr int32_t kInvalidConnectionList = static_cast<int32_t>(0xBFFA4024u);
constexpr int32_t kInvalidValue = static_cast<int32_t>(0xBFFA0010u);

std::string trimmed(const char* name) {
    std::string text(name);
    boost::algorithm::trim(text);
    return text;
}

}  // namespace

// A null name gives an empty string, as does a null answer from the engine. The answer is copied,
// so the result does not depend on how long the engine keeps its text.
std::string coerceChannelName(hxivi::IviWrapperInterface& engine, const char* name) {
    if (name == nullptr) return {};
    const std::string text = trimmed(name);
    ViConstString coerced = nullptr;
    engine.CoerceChannelName(text.c_str(), &coerced, 0);
    return coerced == nullptr ? std::string() : std::string(coerced);
}

std::string userChannelName(hxivi::IviWrapperInterface& engine, const char* driverName) {
    if (driverName == nullptr) return {};
    const std::string text = trimmed(driverName);
    ViConstString user = nullptr;
    engine.GetUserChannelName(text.c_str(), &user, 0);
    return user == nullptr ? std::string() : std::string(user);
}

// A null channel becomes an empty part here, whereas Sessionless::makeConnectionSpec raises for
// it.
std::string makeConnectionSpec(hxivi::IviWrapperInterface& engine, const char* channel1, const char* channel2) {
    return coerceChannelName(engine, channel1) + "->" + coerceChannelName(engine, channel2);
}

std::string normalizeConnectionList(hxivi::IviWrapperInterface& engine, const char* list) {
    return rewriteConnectionList(engine, list, ChannelRewrite::Coerce);
}

std::string toUserConnectionList(hxivi::IviWrapperInterface& engine, const char* list) {
    return rewriteConnectionList(engine, list, ChannelRewrite::UserNames);
}

// Only a '[' in first place marks a bracketed entry: "a->b]" and " [a->b]" return false and stay
// unchanged. The entry is edited in place when the result is true.
bool stripRouteBrackets(std::string& entry) {
    if (entry.empty() || entry.front() != '[') return false;
    // "[a->b" and a lone "[" raise, while "[]" passes and becomes an empty entry.
    if (entry.back() != ']' || entry.size() < 2) {
        qoerr::ErrorReport(kInvalidConnectionList, "vori_constants::ERR_INVALID_CONNECTION_LIST", kComponent)
            .usage("kUsageTypeInvalidInput", entry)
            .raise();
    }
    // "[a->b]" has 6 characters, so the 4 from position 1 remain: "a->b".
    entry = entry.substr(1, entry.size() - 2);
    return true;
}

std::vector<std::string> splitRoute(const std::string& entry) {
    std::vector<std::string> parts;
    // The separator is the two-character arrow, so a single '-' stays in the name: "a-1->b" gives
    // "a-1" and "b".
    boost::algorithm::iter_split(parts, entry, boost::algorithm::first_finder("->"));
    if (parts.empty()) parts.emplace_back();  // an empty entry is one empty part
    return parts;
}

// Arrows go only between parts, so a single name comes back without one and the order of the route
// is kept.
std::string rewriteRoute(hxivi::IviWrapperInterface& engine, const std::vector<std::string>& parts, ChannelRewrite mode) {
    std::string route;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i != 0) route += "->";
        route += mode == ChannelRewrite::Coerce ? coerceChannelName(engine, parts[i].c_str())
                                                : userChannelName(engine, parts[i].c_str());
    }
    return route;
}

// In "a->b,[c->d]" the second entry is translated without its brackets and then gets them back. A
// malformed bracket in any entry throws, so no partial list is returned.
std::string rewriteConnectionList(hxivi::IviWrapperInterface& engine, const char* list, ChannelRewrite mode) {
    if (list == nullptr) return {};
    const std::string text(list);
    // n commas give n + 1 entries; nothing is trimmed here.
    const boost::char_separator<char> commas(",", "", boost::keep_empty_tokens);
    const boost::tokenizer<boost::char_separator<char>> entries(text, commas);
    std::string result;
    bool first = true;
    // Taken by value because stripping the brackets changes the entry, and the tokenizer's string
    // is const.
    auto rewriteEntry = [&](std::string entry) {
        // The brackets must come off before the split, or the first name would be looked up as
        // "[c".
        const bool bracketed = stripRouteBrackets(entry);
        const std::string route = rewriteRoute(engine, splitRoute(entry), mode);
        // A flag is used because an empty result does not prove that this is the first entry: in
        // ",b" the first entry may add nothing, yet the comma is still due.
        if (!first) result += ",";
        first = false;
        result += bracketed ? "[" + route + "]" : route;
    };
    for (const std::string& entry : entries) rewriteEntry(entry);
    if (first) rewriteEntry(std::string());  // "" is one empty entry
    return result;
}

// Rejects null and any name with a comma, which would make it a list; an empty string passes.
void checkSingleRelayName(const char* relayName) {
    if (relayName == nullptr) {
        qoerr::ErrorReport(kInvalidValue, "vori_constants::ERR_INVALID_VALUE", kComponent)
            .usage("kAuxTermEmptyString", "")
            .raise();
    }
    if (std::string(relayName).find(',') != std::string::npos) {
        qoerr::ErrorReport(kInvalidValue, "vori_constants::ERR_INVALID_VALUE", kComponent)
            .usage("kUsageTypeInvalidString", relayName)
            .raise();
    }
}

}  // namespace qoswitchzr9
