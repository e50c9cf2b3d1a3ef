#include "qosstutf8/compare_no_case.h"
#include "qosstutf8/utf8_compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace {

std::int32_t compare(const std::string& a, const std::string& b) {
    return utf8_compareNoCase(a.data(), a.data() + a.size(), b.data(), b.data() + b.size());
}

struct CompareCase {
    const char* a;
    const char* b;
    std::int32_t expected;
};

TEST(Utf8CompareNoCase, Table) {
    const CompareCase cases[] = {
        {"", "", 0},
        {"abc", "abc", 0},
        {"ABC", "abc", 0},
        {"ch1", "CH1", 0},
        {"STRASSE", "stra\xC3\x9F" "e", 0},               // ß folds to ss
        {"\xC3\x9F", "ss", 0},
        {"\xC3\x9F", "s", 1},                               // ss is longer than s
        {"\xC3\x9F", "st", -1},                             // second folded s < t
        {"\xEF\xAC\x83", "FFI", 0},                         // ﬃ ligature
        {"\xEF\xAC\x83", "ffj", -1},
        {"\xC2\xB5", "\xCE\xBC", 0},                        // micro sign vs Greek mu
        {"\xC3\x80", "\xC3\xA0", 0},                        // À vs à
        {"\xE2\x85\xA0", "\xE2\x85\xB0", 0},                // Roman numeral one
        {"\xEF\xBC\xA1", "\xEF\xBD\x81", 0},                // fullwidth A vs a
        {"\xCE\x91", "\xCE\xB1", -1},                       // Greek capitals are not folded
        {"a", "b", -1},
        {"b", "A", 1},
        {"abc", "ABCD", -1},                                // shorter orders first
        {"abcd", "ABC", 1},
        {"", "a", -1},
        {"Z", "a", 1},                                      // folded z > a
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x81", -1},       // 4-byte sequences
        {"x\xF0\x9F\x98\x80", "X\xF0\x9F\x98\x80", 0},
        {"\xC3\xA9", "\xC3\x89", 0},                        // é vs É
        {"\xC3\xA9", "f", 1},                               // compared as code points, not bytes folded
    };
    for (const CompareCase& c : cases) {
        EXPECT_EQ(compare(c.a, c.b), c.expected) << '"' << c.a << "\" vs \"" << c.b << '"';
        EXPECT_EQ(compare(c.b, c.a), -c.expected) << "reversed: \"" << c.b << "\" vs \"" << c.a << '"';
        EXPECT_EQ(atat::compareNoCase(c.a, c.b), c.expected) << c.a;
    }
}

TEST(Utf8CompareNoCase, ComparesOnlyTheGivenRanges) {
    const char text[] = "abcXYZ";
    EXPECT_EQ(utf8_compareNoCase(text, text + 3, text + 3, text + 6), -1);
    EXPECT_EQ(utf8_compareNoCase(text + 3, text + 6, "xyz!", "xyz!" + 3), 0);
    EXPECT_EQ(utf8_compareNoCase(nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(utf8_compareNoCase(nullptr, nullptr, text, text + 1), -1);
}

// Malformed input is compared without reading past the end of either text.
TEST(Utf8CompareNoCase, MalformedInputStaysInBounds) {
    struct Case {
        std::string a;
        std::string b;
        std::int32_t expected;
    } const cases[] = {
        // A lead byte whose sequence is cut short by the end of the text.
        {"a\xE2", "A\xE2", 0},
        {"a\xF0\x9F", "A\xF0\x9F", 0},
        {"\xC3", "\xC3\x80", -1},
        // A stray continuation byte is not the Latin-1 letter of the same value.
        {"\xB5", "\xC2\xB5", 1},
        {"\xB5", "\xCE\xBC", 1},
        {"A\x80", "a\x80", 0},
        {"\xFF", "\xFE", 1},
        // Embedded NUL is an ordinary code point.
        {std::string("a\0b", 3), std::string("A\0B", 3), 0},
        {std::string("a\0", 2), "a", 1},
    };
    for (const Case& c : cases) {
        // Copies into exact-size heap blocks so that the sanitizer sees any overread.
        const auto a = std::make_unique<char[]>(c.a.size());
        const auto b = std::make_unique<char[]>(c.b.size());
        std::copy(c.a.begin(), c.a.end(), a.get());
        std::copy(c.b.begin(), c.b.end(), b.get());
        EXPECT_EQ(utf8_compareNoCase(a.get(), a.get() + c.a.size(), b.get(), b.get() + c.b.size()), c.expected)
            << testing::PrintToString(c.a) << " vs " << testing::PrintToString(c.b);
    }
}

}  // namespace
