/*
 * Bridges two status types for the length of a scope: the constructor loads the caller's error
 * into a platform record, and the destructor merges that record back into the caller's status.
 * Component, file and line come from the JSON details of the caller's status.
 */
#include "qoapal/platform_status_scope.h"

#include <cstring>
#include <string>

#include "qoerr/json_details.h"

namespace qoapal {

namespace {

// The last `keep` bytes of a string member of the caller's details ("" when missing).
std::string tailOfMember(const char* details, const char* name, size_t keep) {
    const char* position = details == nullptr ? nullptr : qoerr::jsonFindKey(details, name);
    qoerr::JsonValue value;
    if (position == nullptr || qoerr::jsonParseValue(position, &value) == nullptr ||
        value.kind != qoerr::JsonKind::String) {
        return {};
    }
    // Room for the string plus one byte; the text is then cut to the length the unescaping
    // reports, and a negative result gives empty text.
    std::string text(static_cast<size_t>(qoerr::jsonStringLength(value)) + 1, '\0');
    const int64_t length = qoerr::jsonUnescapeString(value, text.data());
    text.resize(length < 0 ? 0 : static_cast<size_t>(length));
    // The end of a path says more than its start: with keep 3, "abcdef" gives "def".
    return text.size() > keep ? text.substr(text.size() - keep) : text;
}

uint32_t lineMember(const char* details) {
    const char* position = details == nullptr ? nullptr : qoerr::jsonFindKey(details, "line");
    qoerr::JsonValue value;
    if (position == nullptr || qoerr::jsonParseValue(position, &value) == nullptr ||
        value.kind != qoerr::JsonKind::Number) {
        return 0;
    }
    return static_cast<uint32_t>(qoerr::jsonReadInt(value.begin));
}

}  // namespace

PlatformStatusScope::PlatformStatusScope(qoerr::Status& caller) noexcept : caller_(caller) {
    if (caller.code == 0 || record_.isFatal()) return;
    try {
        const char* details = caller.text();
        const std::string component = tailOfMember(details, "component", nQOAPALS100::tStatus::kComponentSize - 1);
        const std::string file = tailOfMember(details, "file", nQOAPALS100::tStatus::kFileSize - 1);
        // The record copies the texts, so the local strings may end with this block.
        record_.setCodeIfMoreSevere(caller.code, component.c_str(), file.c_str(), lineMember(details));
    } catch (const std::bad_alloc&) {
        // Building the strings can run out of memory. The code is still recorded, without its
        // place, and nothing escapes the noexcept constructor.
        record_.setCodeIfMoreSevere(caller.code, "", "", 0);
    }
}

PlatformStatusScope::~PlatformStatusScope() { qoerr::Status::mergeFromApal(record_, caller_); }

}  // namespace qoapal
