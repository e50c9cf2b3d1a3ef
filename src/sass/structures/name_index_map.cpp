/*
 * Keeps names and their indices in one container with two unique hash indexes, so lookups work in
 * both directions on the same records. The constructor first builds the case-insensitive range,
 * then adds each name in the range's spelling through addName. Records are never removed, so the
 * container's size is always the next free index. Failed lookups and refused names raise errors,
 * except in findRangeSpelling, which returns nothing.
 */
#include "sass/name_index_map.h"

#include <qoerr/exception.h>

#include <boost/functional/hash.hpp>
#include <boost/multi_index/hashed_index.hpp>
#include <boost/multi_index/member.hpp>
#include <boost/multi_index/tag.hpp>
#include <boost/multi_index_container.hpp>

namespace sass {
namespace {

constexpr std::int32_t kErrorNullPointer = static_cast<std::int32_t>(0xBFFA5001);
constexpr std::int32_t kErrorEmptyString = static_cast<std::int32_t>(0xBFFA5004);
constexpr std::int32_t kErrorKeyAlreadyExists = static_cast<std::int32_t>(0xBFFA500A);
constexpr std::int32_t kErrorKeyDoesNotExist = static_cast<std::int32_t>(0xBFFA500B);

// Relies on raise() throwing: the second check dereferences the pointer that the first one
// refused.
void requireName(const char* name) {
    if (name == nullptr) {
        qoerr::ErrorReport(kErrorNullPointer, "errorNullPointer").comment("Variable name: name").raise();
    }
    if (*name == '\0') {
        qoerr::ErrorReport(kErrorEmptyString, "errorEmptyString").comment("Variable name: name").raise();
    }
}

struct Record {
    std::string name;
    std::size_t index;
};

// Empty tag types that select one of the container's two indexes in get<>().
struct ByName {};
struct ByIndex {};

namespace bmi = boost::multi_index;

using RecordSet = bmi::multi_index_container<
    Record,
    bmi::indexed_by<
        bmi::hashed_unique<bmi::tag<ByName>, bmi::member<Record, std::string, &Record::name>,
                           boost::hash<std::string>>,
        bmi::hashed_unique<bmi::tag<ByIndex>, bmi::member<Record, std::size_t, &Record::index>>>>;

}  // namespace

// Defined here so that the Boost headers stay out of the class's own header.
struct NameIndexMap::Records {
    RecordSet set;
};

NameIndexMap::NameIndexMap(const std::vector<std::string>& names, std::uint32_t rangeErrorCode)
    : nameRange_(rangeErrorCode, names), records_(std::make_unique<Records>()) {
    records_->set.reserve(names.size());
    for (const std::string& name : names) {
        // The range keeps the first spelling of case-insensitive equals, so a later one
        // collides with it here.
        addName(nameRange_.coerce(name).c_str());
    }
    // Taken after the loop as the boundary for findRangeSpelling. With three constructor names it
    // is 3, and a name added later gets index 3 or above.
    rangeNameCount_ = records_->set.size();
}

// Defaulted here, where Records is complete, because unique_ptr needs the full type to delete it.
NameIndexMap::~NameIndexMap() = default;

std::size_t NameIndexMap::addName(const char* name) {
    requireName(name);
    const std::size_t index = records_->set.size();
    // A refused insert leaves the size unchanged, so the indices stay dense after a failure.
    if (!records_->set.insert(Record{name, index}).second) {
        qoerr::ErrorReport(kErrorKeyAlreadyExists, "sass::errorIndexMapKeyAlreadyExists")
            .comment("Name: '" + std::string(name) + "' already exists in map")
            .raise();
    }
    return index;
}

std::size_t NameIndexMap::getIndex(const char* name) const {
    requireName(name);
    const auto& byName = records_->set.get<ByName>();
    const auto found = byName.find(std::string(name));
    if (found == byName.end()) {
        qoerr::ErrorReport(kErrorKeyDoesNotExist, "sass::errorIndexMapKeyDoesNotExist")
            .comment("Name: '" + std::string(name) + "' does not have a matching index")
            .raise();
    }
    return found->index;
}

// The reference points into the stored record and stays valid as long as the map exists.
const std::string& NameIndexMap::getName(std::size_t index) const {
    const auto& byIndex = records_->set.get<ByIndex>();
    const auto found = byIndex.find(index);
    if (found == byIndex.end()) {
        qoerr::ErrorReport(kErrorKeyDoesNotExist, "sass::errorIndexMapKeyDoesNotExist")
            .comment("Index: '" + std::to_string(index) + "' does not have a matching name")
            .raise();
    }
    return found->name;
}

// Skips requireName because it must not throw; an empty name is simply not found, as addName never
// stores one.
std::optional<std::size_t> NameIndexMap::findRangeSpelling(const std::string& name) const noexcept {
    const auto& byName = records_->set.get<ByName>();
    const auto found = byName.find(name);
    if (found == byName.end() || found->index >= rangeNameCount_) return std::nullopt;
    return found->index;
}

std::size_t NameIndexMap::size() const noexcept { return records_->set.size(); }

}  // namespace sass
