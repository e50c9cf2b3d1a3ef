/*
 * Folds a code point through the first table range that contains it, or copies it unchanged when
 * none does.
 */
#include "dsc/fold_case.h"

#include "casefold_table.h"

namespace qo::dsc {

std::uint32_t foldCase(std::uint32_t codePoint, std::uint32_t out[kMaxFoldedCodePoints]) noexcept {
    for (const detail::FoldRange& range : detail::kFoldRanges) {
        if (codePoint < range.first || codePoint > range.last) {
            continue;
        }
        // Entries lie width units apart: with width 2, first + 5 starts at units[10].
        const char16_t* entry = range.units + static_cast<std::size_t>(codePoint - range.first) * range.width;
        std::uint32_t count = 1;
        out[0] = entry[0];
        // A zero unit is padding, so it ends the folding early.
        for (std::uint32_t i = 1; i < range.width && entry[i] != 0; ++i) {
            out[i] = entry[i];
            count = i + 1;
        }
        return count;
    }
    out[0] = codePoint;
    return 1;
}

}  // namespace qo::dsc

extern "C" std::uint32_t qo_dsc_foldCase(std::uint32_t codePoint, std::uint32_t out[3]) noexcept {
    return qo::dsc::foldCase(codePoint, out);
}
