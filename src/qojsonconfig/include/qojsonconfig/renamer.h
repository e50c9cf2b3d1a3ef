// Renaming a device entry and the unique-alias rules shared with the alias factories. Aliases
// compare equal when utf8_compareNoCase says so.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <cjson/cJSON.h>

#include "qojsonconfig/configuration_data.h"

namespace qojsonconfig {

class Configuration;

inline constexpr std::int32_t kErrorAliasCollision = static_cast<std::int32_t>(0xBFFA917Au);
inline constexpr std::size_t kMaximumAliasLength = 254;

struct NoCaseLess {
    bool operator()(const std::string& a, const std::string& b) const noexcept;
};
using AliasSet = std::set<std::string, NoCaseLess>;

bool equalsNoCase(const std::string& a, const std::string& b) noexcept;
// The string values of the members named name of the entries' file-backed objects, in key
// order; entries without it (or with another type of value) contribute nothing.
std::vector<std::string> collectAttributeValues(const ConfigurationData& data, const char* name);
bool containsNoCase(const std::vector<std::string>& values, const std::string& value) noexcept;

// The first entry, in key order, whose member name equals wanted without regard to case.
std::shared_ptr<DeviceEntry> findEntryByAlias(const char* name, const std::string& wanted,
                                              const ConfigurationData& data);
// Replaces the existing "alias" member of an entry's file-backed object in place (-52006 when
// it has none).
void setAlias(cJSON* entryObject, const std::string& alias);

// The alias when it ends in "_" and digits (possibly none), else the alias with "_1"; the alias
// is first shortened at a character boundary when the result would exceed 254 bytes.
std::string makeSuffixedBase(const std::string& alias);
// wanted when no alias in use equals it, else the first free variant made by counting up its
// trailing decimal number (Dev_9 -> Dev_10, Dev -> Dev1, 099 -> 100). Results stay within 254
// bytes: the part before the number is shortened at a character boundary when needed.
std::string makeUniqueAlias(const AliasSet& inUse, const std::string& wanted);
// The text cut to at most maximum bytes, never inside a UTF-8 character.
std::string cutAtCharacterBoundary(const std::string& text, std::size_t maximum);

class SimpleRenamer {
public:
    explicit SimpleRenamer(Configuration& configuration) noexcept : configuration_(configuration) {}
    virtual ~SimpleRenamer() = default;
    SimpleRenamer(const SimpleRenamer&) = delete;
    SimpleRenamer& operator=(const SimpleRenamer&) = delete;

    // Checks the new alias, resolves a clash with another entry (0xBFFA917A without force; with
    // force the other entry gets a unique variant of its alias) and stores the new alias in the
    // entry of key. Returns the other entry whose alias changed, or null. A failure changes
    // nothing.
    std::shared_ptr<DeviceEntry> rename(const std::string& key, const std::string& newAlias, bool force);

private:
    Configuration& configuration_;
};

// An entry may be deleted when it is not present or is simulated.
class SimplePolicy {
public:
    explicit SimplePolicy(Configuration& configuration) noexcept : configuration_(configuration) {}
    virtual ~SimplePolicy() = default;
    SimplePolicy(const SimplePolicy&) = delete;
    SimplePolicy& operator=(const SimplePolicy&) = delete;

    bool mayDelete(const DeviceEntry& entry) const;
    bool mayDelete(const std::string& key) const;

private:
    Configuration& configuration_;
};

}  // namespace qojsonconfig
