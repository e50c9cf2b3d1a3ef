/*
 * Renames device entries, keeps their aliases distinct and decides whether an entry may be
 * deleted. SimpleRenamer::rename validates the new alias, looks for another entry that holds it
 * and, when forced, moves that entry to a free variant before storing the new alias. The variant
 * comes from makeSuffixedBase, which supplies a numbered form, and makeUniqueAlias, which counts
 * it up against the aliases in use. The changes go straight into the file-backed JSON objects of
 * the configuration's data; nothing is saved here.
 */
#include "qojsonconfig/renamer.h"

#include "qocheckname/check_name.h"
#include "qoerr/exception.h"
#include "qojsonconfig/configuration.h"
#include "qojsonconfig/json_members.h"
#include "qojsonlh/json_helpers.h"
#include "qosstutf8/utf8_compare.h"

namespace qojsonconfig {

namespace {

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

std::size_t trailingDigitsStart(const std::string& text) noexcept {
    std::size_t start = text.size();
    while (start > 0 && isDigit(text[start - 1])) --start;
    return start;
}

// Counts a decimal digit string up by one: 9 -> 10, "" -> 1, 099 -> 100, 07 -> 08.
std::string increment(std::string digits) {
    // Carries from the right: 099 becomes 090, then 000, then 100. When the loop runs out, as with
    // 99 or an empty string, a leading 1 is added.
    for (std::size_t i = digits.size(); i > 0; --i) {
        if (digits[i - 1] != '9') {
            ++digits[i - 1];
            return digits;
        }
        digits[i - 1] = '0';
    }
    return "1" + digits;
}

}  // namespace

// Uses the same comparison as equalsNoCase, so a lookup in an AliasSet and a linear search agree
// on what a duplicate is.
bool NoCaseLess::operator()(const std::string& a, const std::string& b) const noexcept {
    return utf8_compareNoCase(a.data(), a.data() + a.size(), b.data(), b.data() + b.size()) < 0;
}

bool equalsNoCase(const std::string& a, const std::string& b) noexcept {
    return utf8_compareNoCase(a.data(), a.data() + a.size(), b.data(), b.data() + b.size()) == 0;
}

std::vector<std::string> collectAttributeValues(const ConfigurationData& data, const char* name) {
    std::vector<std::string> values;
    for (const auto& [key, entry] : data.entries()) {
        const cJSON* member = findMember(entry->fileBacked(), name);
        // cJSON_IsString is false for null, which covers an absent member too.
        if (cJSON_IsString(member)) values.emplace_back(member->valuestring);
    }
    return values;
}

bool containsNoCase(const std::vector<std::string>& values, const std::string& value) noexcept {
    for (const std::string& candidate : values) {
        if (equalsNoCase(candidate, value)) return true;
    }
    return false;
}

std::shared_ptr<DeviceEntry> findEntryByAlias(const char* name, const std::string& wanted,
                                              const ConfigurationData& data) {
    for (const auto& [key, entry] : data.entries()) {
        const cJSON* member = findMember(entry->fileBacked(), name);
        if (cJSON_IsString(member) && equalsNoCase(member->valuestring, wanted)) return entry;
    }
    return nullptr;
}

void setAlias(cJSON* entryObject, const std::string& alias) {
    // Without this check setMember would append an alias to an entry that has none.
    qojsonlh::getObjectItem(entryObject, "alias");  // must exist
    setMember(entryObject, "alias", newString(alias));
}

std::string cutAtCharacterBoundary(const std::string& text, std::size_t maximum) {
    if (text.size() <= maximum) return text;
    // text[end] is the first byte dropped. While it is a UTF-8 continuation byte (10xxxxxx), the
    // cut would split a character, so it moves left: "a" plus a two-byte character, cut to 2,
    // leaves "a".
    std::size_t end = maximum;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

std::string makeSuffixedBase(const std::string& alias) {
    const std::size_t digits = trailingDigitsStart(alias);
    // Dev_3 and Dev_ stay as they are, while Dev3 becomes Dev3_1. The result may still be in use.
    if (digits > 0 && alias[digits - 1] == '_') return alias;
    return cutAtCharacterBoundary(alias, kMaximumAliasLength - 2) + "_1";
}

std::string makeUniqueAlias(const AliasSet& inUse, const std::string& wanted) {
    if (!inUse.contains(wanted)) return wanted;
    const std::size_t split = trailingDigitsStart(wanted);
    const std::string prefix = wanted.substr(0, split);
    std::string suffix = wanted.substr(split);
    for (;;) {
        suffix = increment(std::move(suffix));
        // The number takes its bytes first and the text gets the rest: with suffix 10, 252 bytes
        // remain, one of them for a separating underscore.
        const std::size_t room = suffix.size() >= kMaximumAliasLength ? 0 : kMaximumAliasLength - suffix.size();
        // The separator before the number stays; the text before it is shortened.
        const bool separated = !prefix.empty() && prefix.back() == '_' && room > 0;
        std::string candidate = separated ? cutAtCharacterBoundary(prefix.substr(0, prefix.size() - 1), room - 1) + "_" + suffix
                                          : cutAtCharacterBoundary(prefix, room) + suffix;
        if (!inUse.contains(candidate)) return candidate;
    }
}

std::shared_ptr<DeviceEntry> SimpleRenamer::rename(const std::string& key, const std::string& newAlias, bool force) {
    {
        qoerr::ThrowingStatus status;
        qocheckname::checkName(newAlias.c_str(), status);
    }
    ConfigurationData& data = configuration_.data();
    DeviceEntry& target = data.getEntry(key);
    // A missing alias must throw here, before the other entry has been given its new one.
    qojsonlh::getObjectItem(target.fileBacked(), "alias");  // checked before anything changes
    std::shared_ptr<DeviceEntry> other = findEntryByAlias("alias", newAlias, data);
    if (other != nullptr && other->key() != key) {
        if (!force) {
            qoerr::ErrorReport(kErrorAliasCollision, "qovkl::kErrorAliasCollision", ZR9_COMPONENT_NAME, __FILE__, __LINE__)
                .usage("kUsageTypeDuplicateAlias", newAlias)
                .raise();
        }
        const std::vector<std::string> aliases = collectAttributeValues(data, "alias");
        // Holds the target's old alias as well, so the other entry does not receive it: renaming
        // Dev_1 to Dev by force turns the other Dev into Dev_2.
        const AliasSet inUse(aliases.begin(), aliases.end());
        const std::string current = qojsonlh::getString(qojsonlh::getObjectItem(other->fileBacked(), "alias"));
        setAlias(other->fileBacked(), makeUniqueAlias(inUse, makeSuffixedBase(current)));
    } else {
        // The match is the entry itself, as when just the case of its alias changes, so no other
        // entry is reported.
        other = nullptr;
    }
    setAlias(target.fileBacked(), newAlias);
    return other;
}

bool SimplePolicy::mayDelete(const DeviceEntry& entry) const {
    const std::optional<bool> present = entry.getBool(Source::RunTime, "is_present");
    const std::optional<bool> simulated = entry.getBool(Source::FileBacked, "simulated");
    // A missing "is_present" counts as not present and allows deletion; a missing "simulated"
    // counts as not simulated.
    return !present.value_or(false) || simulated.value_or(false);
}

bool SimplePolicy::mayDelete(const std::string& key) const { return mayDelete(configuration_.data().getEntry(key)); }

}  // namespace qojsonconfig
