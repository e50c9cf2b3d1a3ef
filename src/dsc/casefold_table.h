// Layout of the generated case-folding table (casefold_table.cpp is produced at build time).
#pragma once

#include <cstddef>
#include <cstdint>

namespace qo::dsc::detail {

// One contiguous block of code points; each entry holds `width` folded units, unused ones 0.
struct FoldRange {
    std::uint16_t first;
    std::uint16_t last;
    std::uint8_t width;
    const char16_t* units;
};

inline constexpr std::size_t kFoldRangeCount = 6;
extern const FoldRange kFoldRanges[kFoldRangeCount];

}  // namespace qo::dsc::detail
