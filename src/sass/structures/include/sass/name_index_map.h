// Channel or relay names and their dense indices (0 to N-1 in insertion order), with exact
// lookups both ways and a case-insensitive range that resolves user-typed spellings.
// Filled by its constructor, then only read: safe for concurrent readers.
#pragma once

#include <atat/comparison.h>
#include <atat/string_range.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sass {

inline constexpr std::uint32_t kChannelNameRangeErrorCode = 0xBFFA0020u;
inline constexpr std::uint32_t kRelayNameRangeErrorCode = 0xBFFA4026u;

class NameIndexMap {
public:
    using NameRange = atat::StringRange<atat::CaseInsensitiveComparison>;

    // Adds the names in order; a repetition that differs only in case keeps the first spelling
    // and fails with 0xBFFA500A.
    NameIndexMap(const std::vector<std::string>& names, std::uint32_t rangeErrorCode);
    virtual ~NameIndexMap();
    NameIndexMap(const NameIndexMap&) = delete;
    NameIndexMap& operator=(const NameIndexMap&) = delete;

    // The index the name received (the number of names before it).
    std::size_t addName(const char* name);
    // Exact, case-sensitive lookup.
    std::size_t getIndex(const char* name) const;
    const std::string& getName(std::size_t index) const;
    // The index of a name typed exactly as the range spells it (what coerce then getIndex give),
    // or nothing: the caller then resolves through the range. Cheaper than the range's
    // case-insensitive search for the usual, exactly typed name.
    std::optional<std::size_t> findRangeSpelling(const std::string& name) const noexcept;
    std::size_t size() const noexcept;
    const NameRange& nameRange() const noexcept { return nameRange_; }

private:
    struct Records;
    NameRange nameRange_;
    std::unique_ptr<Records> records_;
    // Names below this index came with the range; later ones (addName) are not in it.
    std::size_t rangeNameCount_ = 0;
};

}  // namespace sass
