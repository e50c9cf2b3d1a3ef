#include "qosstutf8/utf8_compare.h"

#include "dsc/fold_case.h"

#include <cstring>

namespace {

// Decodes one code point, the length taken from the lead byte alone. Continuation bytes are
// not checked, but a sequence cut short by the end of the text uses only the bytes present.
// A byte that cannot lead (a stray continuation byte, 0xF8 and above) stands for itself,
// moved to U+DC80..U+DCFF so that it never folds like a real Latin-1 letter.
std::uint32_t decode(const unsigned char*& p, const unsigned char* end) noexcept {
    const unsigned char lead = *p++;
    std::uint32_t codePoint;
    int continuation;
    if (lead < 0x80) {
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        codePoint = lead & 0x1F;
        continuation = 1;
    } else if ((lead & 0xF0) == 0xE0) {
        codePoint = lead & 0x0F;
        continuation = 2;
    } else if ((lead & 0xF8) == 0xF0) {
        codePoint = lead & 0x07;
        continuation = 3;
    } else {
        return 0xDC00u + lead;
    }
    for (; continuation > 0 && p != end; --continuation) {
        codePoint = (codePoint << 6) | (*p++ & 0x3Fu);
    }
    return codePoint;
}

// Yields the folded code points of a text one at a time.
class FoldedReader {
public:
    FoldedReader(const char* first, const char* last) noexcept
        : p_(reinterpret_cast<const unsigned char*>(first)), end_(reinterpret_cast<const unsigned char*>(last)) {}

    bool next(std::uint32_t& codePoint) noexcept {
        if (index_ == count_) {
            if (p_ == end_) {
                return false;
            }
            count_ = qo::dsc::foldCase(decode(p_, end_), folded_);
            index_ = 0;
        }
        codePoint = folded_[index_++];
        return true;
    }

private:
    const unsigned char* p_;
    const unsigned char* end_;
    std::uint32_t folded_[qo::dsc::kMaxFoldedCodePoints] = {};
    std::uint32_t count_ = 0;
    std::uint32_t index_ = 0;
};

}  // namespace

std::int32_t utf8_compareNoCase(const char* first1, const char* last1, const char* first2,
                                const char* last2) noexcept {
    const auto length1 = last1 - first1;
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
