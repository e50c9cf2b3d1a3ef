/*
 * Pins down the string helpers: exact buffer contents and sizes, the strict and lenient comma
 * splits, and the code and text of each error they raise. Failing calls run inside raised, whose
 * result is then checked for its code and for fragments of the report.
 */
#include "sass/string_utilities.h"

#include <gtest/gtest.h>
#include <zr9test/error_matchers.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

using zr9test::code;
using zr9test::raised;
using zr9test::Raised;

using Strings = std::vector<std::string>;

// The null buffer is deliberate: with size 0 it must be accepted, and 4 is three characters plus
// the NUL.
TEST(CopyStringToBufferTest, SizeOnlyRequestTouchesNothingButTheSize) {
    std::uint64_t needed = 0;
    sass::copyStringToBuffer("ABC", 0, &needed, nullptr);
    EXPECT_EQ(needed, 4u);
}

TEST(CopyStringToBufferTest, CopiesWhatFitsAndAlwaysTerminates) {
    struct Case {
        std::string text;
        std::uint64_t size;
        std::array<char, 10> expected;
    };
    // Size 2 truncates, 4 fits exactly and 10 leaves room to spare. The last text is built with an
    // explicit length so that its inner NUL counts: 5 bytes are needed, the copy ends after 'A',
    // and zeros fill the rest of those five.
    const Case cases[] = {
        {"ABC", 2, {'A', 0, 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'}},
        {"ABC", 4, {'A', 'B', 'C', 0, 'x', 'x', 'x', 'x', 'x', 'x'}},
        {"ABC", 10, {'A', 'B', 'C', 0, 'x', 'x', 'x', 'x', 'x', 'x'}},  // the rest is left alone
        {"", 1, {0, 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'}},
        {std::string("A\0BC", 4), 10, {'A', 0, 0, 0, 0, 'x', 'x', 'x', 'x', 'x'}},  // strncpy fill
    };
    for (const Case& c : cases) {
        std::array<char, 10> buffer;
        // The filler makes any write past the copied range visible in the comparison.
        buffer.fill('x');
        std::uint64_t needed = 0;
        sass::copyStringToBuffer(c.text, c.size, &needed, buffer.data());
        EXPECT_EQ(needed, c.text.size() + 1);
        EXPECT_EQ(buffer, c.expected) << "size " << c.size;
    }
}

TEST(CopyStringToBufferTest, NullPointersAreRefusedAfterTheSizeIsKnown) {
    const auto noSize = raised([] { sass::copyStringToBuffer("ABC", 4, nullptr, nullptr); });
    EXPECT_EQ(noSize.code, code(0xBFFA0058));
    EXPECT_TRUE(noSize.has("\"vori_constants::ERR_NULL_POINTER\"")) << noSize.json;
    EXPECT_TRUE(noSize.has("bufferSizeNeeded ptr is null")) << noSize.json;

    std::uint64_t needed = 0;
    const auto noBuffer = raised([&] { sass::copyStringToBuffer("ABC", 4, &needed, nullptr); });
    EXPECT_EQ(noBuffer.code, code(0xBFFA0058));
    EXPECT_TRUE(noBuffer.has("Buffer is null")) << noBuffer.json;
    // The size must arrive even though the call raised, so a caller that forgot the buffer still
    // learns it.
    EXPECT_EQ(needed, 4u);
}

TEST(SplitCommaSeparatedTest, TrimsPiecesAndRefusesEmptyOnes) {
    // The parentheses around the expected list keep the comma inside its braces from splitting the
    // macro's arguments.
    EXPECT_EQ(sass::splitCommaSeparated("a, b", 0xBFFA0001), (Strings{"a", "b"}));
    EXPECT_EQ(sass::splitCommaSeparated(" ch 1 \t", 0xBFFA0001), (Strings{"ch 1"}));
    // Covers an empty piece in the middle, at the end and at the start, then text that is empty or
    // blank as a whole. The code differs from the one above to show that the caller's own value is
    // reported.
    for (const char* text : {"a,,b", "a,", ",a", "", "  \t", "a, ,b"}) {
        const auto r = raised([&] { sass::splitCommaSeparated(text, 0xBFFA1234); });
        EXPECT_EQ(r.code, code(0xBFFA1234)) << text;
        EXPECT_TRUE(r.has("\"errorCode\"")) << r.json;
        EXPECT_TRUE(r.has("Extra commas found in input")) << r.json;
        EXPECT_TRUE(r.has("sass_kAuxTermExtraCommas")) << r.json;
    }
}

TEST(TokenizeCommaListTest, SkipsEmptyPiecesAndTrims) {
    EXPECT_EQ(sass::tokenizeCommaList("a,,b,"), (Strings{"a", "b"}));
    EXPECT_EQ(sass::tokenizeCommaList(" a , b "), (Strings{"a", "b"}));
    // Tabs, line ends, vertical tabs and form feeds are trimmed at the ends of a piece, while the
    // space inside "a b" survives.
    EXPECT_EQ(sass::tokenizeCommaList("\ta b\r\n,\vc\f"), (Strings{"a b", "c"}));
    EXPECT_EQ(sass::tokenizeCommaList(""), Strings{});
    EXPECT_EQ(sass::tokenizeCommaList(" , ,, "), Strings{});
    EXPECT_EQ(sass::tokenizeCommaList("x"), Strings{"x"});
}

TEST(ValidateEmptyChannelNameTest, OnlyNullOrEmptyPass) {
    // These two calls need no expectation: an exception escaping from either would fail the test.
    sass::validateEmptyChannelName(nullptr);
    sass::validateEmptyChannelName("");
    const auto r = raised([] { sass::validateEmptyChannelName("ch0"); });
    EXPECT_EQ(r.code, code(0xBFFA0010));
    EXPECT_TRUE(r.has("\"vori_constants::ERR_INVALID_VALUE\"")) << r.json;
    EXPECT_TRUE(r.has("kUsageTypeInvalidString")) << r.json;
    EXPECT_TRUE(r.has("ch0")) << r.json;
}

// Built once per deliverable that carries it: each copy's reports name that deliverable.
TEST(StringUtilitiesReportsTest, NameTheDeliverableThatCarriesThem) {
    // Gives the second call a valid size pointer, so it gets past the first check and raises for
    // the null buffer instead. Together the four calls reach every place where the helpers raise.
    std::uint64_t needed = 0;
    const Raised reports[] = {
        raised([] { sass::copyStringToBuffer("ABC", 4, nullptr, nullptr); }),
        raised([&] { sass::copyStringToBuffer("ABC", 4, &needed, nullptr); }),
        raised([] { sass::splitCommaSeparated("a,,b", 0xBFFA1234); }),
        raised([] { sass::validateEmptyChannelName("ch0"); }),
    };
    for (const Raised& report : reports) {
        EXPECT_EQ(report.member("component"), ZR9_EXPECTED_COMPONENT) << report.json;
    }
}

}  // namespace
