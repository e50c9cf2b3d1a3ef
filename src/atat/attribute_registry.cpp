/*
 * Keeps attributes in a vector sorted by id and then channel name, so that lookups are binary
 * searches. Adding, removing and finding build the same kind of key and share the search helpers,
 * and their failures leave through one function that raises a report. The registry stores
 * addresses, so an attribute must stay alive until it is removed.
 */
#include "atat/attribute_registry.h"

#include <algorithm>
#include <cstring>

#include "qoerr/exception.h"
#include "qosstutf8/utf8_compare.h"

namespace atat {

namespace {

// Makes a null channel name and an empty one the same key, and gives strlen a valid pointer.
const char* orEmpty(const char* text) noexcept { return text != nullptr ? text : ""; }

int compareChannel(const std::string& a, const char* b) noexcept {
    return utf8_compareNoCase(a.data(), a.data() + a.size(), b, b + std::strlen(b));
}

// "file" and "line" of these reports are literal: the translator's texts are keyed on them.
[[noreturn]] void raiseRegistryError(std::uint32_t code, const char* errorConstant, std::int32_t line,
                                     std::uint32_t id, const char* channelName, const char* comment) {
    qoerr::ErrorReport report(static_cast<std::int32_t>(code), errorConstant, qoerr::kDefaultComponent,
                              "AttributeRegistry", line);
    report.usage("kUsageTypeAttributeIdentifier", id);
    if (channelName[0] != '\0') {
        report.usage("kUsageTypeChannelName", channelName);
    }
    if (comment != nullptr) {
        report.comment(comment);
    }
    // This call must not return: the function is [[noreturn]], and add would otherwise go on to
    // insert a duplicate.
    report.raise();
}

}  // namespace

AttributeRegistry::AttributeRegistry(std::uint32_t notFoundCode, std::uint32_t wrongTypeCode,
                                     std::uint32_t internalErrorCode) noexcept
    : notFoundCode_(notFoundCode), wrongTypeCode_(wrongTypeCode), internalErrorCode_(internalErrorCode) {}

// Returns the first entry not below the key, which need not match it. With ids 5 and 7 stored, 6
// yields the entry of 7 and 9 yields the end, so callers test for both.
std::vector<AttributeRegistry::Entry>::const_iterator AttributeRegistry::lowerBound(const Key& key) const {
    return std::lower_bound(entries_.begin(), entries_.end(), key, [](const Entry& entry, const Key& k) {
        return entry.id < k.id || (entry.id == k.id && compareChannel(entry.channelName, k.channelName) < 0);
    });
}

std::vector<AttributeRegistry::Entry>::const_iterator AttributeRegistry::upperBound(const Key& key) const {
    return std::upper_bound(entries_.begin(), entries_.end(), key, [](const Key& k, const Entry& entry) {
        // The entry stays the first argument because compareChannel takes the std::string there;
        // the sign is turned round instead.
        return k.id < entry.id || (k.id == entry.id && compareChannel(entry.channelName, k.channelName) > 0);
    });
}

bool AttributeRegistry::sameKey(const Entry& entry, const Key& key) {
    return entry.id == key.id && compareChannel(entry.channelName, key.channelName) == 0;
}

void AttributeRegistry::add(iattr::AttributeBaseInterface& attribute) {
    const Key key{attribute.getId(), orEmpty(attribute.getChannelName())};
    const auto at = lowerBound(key);
    if (at != entries_.end() && sameKey(*at, key)) {
        raiseRegistryError(internalErrorCode_, "errorInternalError", 37, key.id, key.channelName,
                           "The attribute id was already added to the attribute registry.");
    }
    // Kept as an index because reserve may move the entries and invalidate the iterator.
    const auto index = at - entries_.begin();
    if (entries_.size() == entries_.capacity()) {
        // Grow by half, so that registering n attributes moves the entries O(log n) times.
        entries_.reserve(std::max(entries_.size() + 1, entries_.capacity() + entries_.capacity() / 2));
    }
    entries_.insert(entries_.begin() + index, Entry{key.id, key.channelName, &attribute});
}

// The entry is found by key, not by address, so the attribute must still report the id and channel
// name it was added under.
void AttributeRegistry::remove(iattr::AttributeBaseInterface& attribute) {
    const Key key{attribute.getId(), orEmpty(attribute.getChannelName())};
    const auto first = lowerBound(key);
    const auto last = upperBound(key);
    if (first == last) {
        raiseRegistryError(internalErrorCode_, "errorInternalError", 51, key.id, key.channelName,
                           "Trying to remove an attribute that was not registered.");
    }
    entries_.erase(first, last);
}

iattr::AttributeBaseInterface& AttributeRegistry::find(std::uint32_t id, const char* channelName) const {
    const Key key{id, orEmpty(channelName)};
    const auto at = lowerBound(key);
    if (at == entries_.end() || !sameKey(*at, key)) {
        raiseRegistryError(notFoundCode_, "errorAttributeNotFound", 78, key.id, key.channelName, nullptr);
    }
    return *at->attribute;
}

void AttributeRegistry::raiseWrongType(std::uint32_t id, const char* channelName) const {
    raiseRegistryError(wrongTypeCode_, "errorWrongAttributeType", 114, id, orEmpty(channelName), nullptr);
}

void AttributeRegistry::setDirty(bool dirty) {
    for (const Entry& entry : entries_) {
        entry.attribute->setDirty(dirty);
    }
}

bool AttributeRegistry::isDirty() const {
    // Stops at the first dirty attribute; an empty registry counts as not dirty.
    return std::any_of(entries_.begin(), entries_.end(), [](const Entry& entry) { return entry.attribute->isDirty(); });
}

}  // namespace atat
