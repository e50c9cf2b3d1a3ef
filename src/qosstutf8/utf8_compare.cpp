/*
 * Orders two UTF-8 texts by their case-folded code points. Byte-equal texts are settled first;
 * otherwise two FoldedReaders decode and fold in step until a code point differs or a text ends.
 * Since one character may fold to several, each reader buffers them, which lets "ß" equal "ss".
 */
#include "qosstutf8/utf8_compare.h"

#include "dsc/fold_case.h"
#include "qosstutf8/utf8_reader.h"

#include <cstring>

namespace {

// Yields the folded code points of a text one at a time.
class FoldedReader {
public:
    FoldedReader(const char* first, const char* last) noexcept
        : p_(first), end_(last) {}

    bool next(std::uint32_t& codePoint) noexcept {
        // Decodes again only when the buffer is used up, relying on foldCase to give at least one
        // code point.
        if (index_ == count_) {
            if (p_ == end_) {
                return false;
            }
            count_ = qo::dsc::foldCase(qosstutf8::Utf8Reader::next(p_, end_), folded_);
            index_ = 0;
        }
        codePoint = folded_[index_++];
        return true;
    }

private:
    const char* p_;
    const char* end_;
    std::uint32_t folded_[qo::dsc::kMaxFoldedCodePoints] = {};
    std::uint32_t count_ = 0;
    std::uint32_t index_ = 0;
};

}  // namespace

std::int32_t utf8_compareNoCase(const char* first1, const char* last1, const char* first2,
                                const char* last2) noexcept {
    const auto length1 = last1 - first1;
    // The zero-length test keeps null pointers of empty ranges away from memcmp.
    if (length1 == last2 - first2 && (length1 == 0 || std::memcmp(first1, first2, static_cast<std::size_t>(length1)) == 0)) {
        return 0;
    }
    FoldedReader a(first1, last1);
    FoldedReader b(first2, last2);
    for (;;) {
        std::uint32_t ca = 0;
        std::uint32_t cb = 0;
        const bool hasA = a.next(ca);
        const bool hasB = b.next(cb);
        if (!hasA || !hasB) {
            return hasA == hasB ? 0 : (hasA ? 1 : -1);
        }
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
    }
}
