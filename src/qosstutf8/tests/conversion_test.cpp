// The decoder, UTF-8/UTF-16 conversion into the status-reporting containers, and the code pages
// of the translator's languages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qoerr/exception.h"
#include "qosstutf8/code_pages.h"
#include "qosstutf8/utf8_reader.h"
#include "qosstutf8/utf_convert.h"
#include "qosstutf8/wide_text.h"

namespace {

// Decodes through a fresh status and vector, so each call starts without an error and the result
// holds just this text's units.
std::u16string toUtf16(const std::string& text) {
    std::vector<char> bytes(text.begin(), text.end());  // exact block: ASan sees any read past it
    qoerr::Status status;
    qohtl::Vector<char16_t> units;
    qosstutf8::WideSink sink{&units, &status};
    qosstutf8::utf8ToUtf16(bytes.data(), bytes.data() + bytes.size(), sink);
    EXPECT_EQ(status.code, 0);
    return std::u16string(units.begin(), units.end());
}

// The counterpart of toUtf16; the units are copied into a vector of exactly their number, without
// the terminator a string would keep behind them.
std::string toUtf8(const std::u16string& text) {
    std::vector<char16_t> units(text.begin(), text.end());
    qoerr::Status status;
    qohtl::BasicString out;
    qohtl::StringSink sink{&out, &status};
    qosstutf8::utf16ToUtf8(units.data(), units.data() + units.size(), sink);
    EXPECT_EQ(status.code, 0);
    return std::string(out.begin(), out.end());
}

// U+1F600 shows the pair arithmetic: less 0x10000 it is 0xF600, whose upper bits 0x3D give 0xD83D
// and whose lower ten bits 0x200 give 0xDE00.
TEST(Utf8Conversion, BothDirections) {
    struct Case {
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"abc", u"abc"},
        {"\xC3\xA9\xE2\x82\xAC", u"\u00E9\u20AC"},
        {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},  // a pair for code points from 0x10000
        {"", u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toUtf16(c.utf8), c.utf16) << c.utf8;
        EXPECT_EQ(toUtf8(c.utf16), c.utf8) << c.utf8;
    }
    // Lone surrogates are encoded on their own, the last unit too; nothing past the range is read.
    EXPECT_EQ(toUtf8(u"a\xD83D"), "a\xED\xA0\xBD");
    // The unit after the high surrogate is no low one, so it must not be swallowed: 0xD83D becomes
    // ED A0 BD and the x follows as itself.
    EXPECT_EQ(toUtf8(u"\xD83Dx"), "\xED\xA0\xBDx");
    EXPECT_EQ(toUtf8(u"\xDE00"), "\xED\xB8\x80");
    // Truncated sequences use only the bytes present.
    EXPECT_EQ(toUtf16("a\xE2\x82"), std::u16string(u"a") + static_cast<char16_t>((0x2 << 6) | 0x2));
    // The lead byte 0xF0 carries no payload bits, so the one continuation byte present leaves 0x9F
    // & 0x3F = 0x1F.
    EXPECT_EQ(toUtf16("\xF0\x9F"), std::u16string(1, static_cast<char16_t>(0x1F)));
}

// The values sit at the edges where the encoded length changes: 0x7FF is the last of two bytes,
// 0x800 the first of three, 0xFFFF the last of three and 0x10000 the first of four. 0xD800 shows
// that writer and reader both let a surrogate through.
TEST(Utf8Conversion, ReaderAndWriterTable) {
    struct Case {
        std::uint32_t codePoint;
        std::string bytes;
    } cases[] = {{0x41, "A"}, {0x7FF, "\xDF\xBF"}, {0x800, "\xE0\xA0\x80"}, {0xD800, "\xED\xA0\x80"},
                 {0xFFFF, "\xEF\xBF\xBF"}, {0x10000, "\xF0\x90\x80\x80"}, {0x10FFFF, "\xF4\x8F\xBF\xBF"}};
    for (const auto& c : cases) {
        qoerr::Status status;
        qohtl::BasicString out;
        qohtl::StringSink sink{&out, &status};
        qosstutf8::appendUtf8(c.codePoint, sink);
        EXPECT_EQ(std::string(out.begin(), out.end()), c.bytes);
        const char* p = c.bytes.data();
        EXPECT_EQ(qosstutf8::Utf8Reader::next(p, c.bytes.data() + c.bytes.size()), c.codePoint);
        // The reader must have consumed the whole sequence, not just returned the right value.
        EXPECT_EQ(p, c.bytes.data() + c.bytes.size());
    }
}

// Both converters have to return before touching their output when the status already holds an
// error, and the earlier code must survive.
TEST(Utf8Conversion, NothingUnderAnErrorStatus) {
    qoerr::Status status;
    status.setCodeIfMoreSevere(-7);
    qohtl::Vector<char16_t> units;
    qosstutf8::WideSink wide{&units, &status};
    const char abc[] = "abc";
    qosstutf8::utf8ToUtf16(abc, abc + 3, wide);
    EXPECT_TRUE(units.empty());
    qohtl::BasicString out;
    // These bytes are a valid Japanese character, converted in another test, so the empty output
    // comes from the status and not from the text.
    qosstutf8::mbsToUtf8("\x83\x5C", 4, out, status);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(status.code, -7);
}

TEST(CodePages, OfLanguageCodes) {
    const std::int32_t expected[] = {0, 1252, 1252, 1252, 932, 949, 936, 65535};
    // The index in the table is the language code itself; 7 is the first code without a page of
    // its own.
    for (std::uint32_t code = 0; code < std::size(expected); ++code) {
        EXPECT_EQ(qosstutf8::codePageForLanguage(code), expected[code]) << code;
    }
    EXPECT_EQ(qosstutf8::codePageForLanguage(0xFFFFFFFFu), 65535);
}

// Covers one text for each multi-byte page, one for 1252 and the ASCII shortcut. Language 99 has
// no usable page, so its plain text can succeed only because the system is not asked.
TEST(CodePages, MultiByteTextsToUtf8) {
    struct Case {
        std::uint32_t language;
        std::string text;
        std::string utf8;
    } cases[] = {
        {4, "\x83\x5C", "\xE3\x82\xBD"},                            // katakana so: second byte 0x5C
        {5, "\xC7\xD1\xB1\xB9\xBE\xEE", "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4"},  // Korean
        {6, "\xD6\xD0\xCE\xC4", "\xE4\xB8\xAD\xE6\x96\x87"},        // Chinese
        {2, "Gr\xF6\xDF" "e", "Gr\xC3\xB6\xC3\x9F" "e"},           // German in 1252
        // ASCII is appended as it is, even where the system knows no code page.
        {99, "plain text", "plain text"},
        {4, "", ""},
    };
    for (const auto& c : cases) {
        qoerr::Status status;
        qohtl::BasicString out;
        // The text already in the output must stay in front, which shows that the conversion
        // appends instead of assigning.
        out.assign("<", status);
        qosstutf8::mbsToUtf8(c.text.c_str(), c.language, out, status);
        EXPECT_EQ(status.code, 0) << c.language;
        EXPECT_EQ(std::string(out.begin(), out.end()), "<" + c.utf8) << c.language;
    }
}

TEST(CodePages, InvalidTextReportsErr) {
    // The first two texts end in a lead byte without its second byte. For language 99 the text
    // itself is not at fault: 0xE9 is not ASCII, so the system is asked and refuses page 65535.
    // The last case repeats the first under a stored warning.
    struct Case {
        std::uint32_t language;
        std::string text;
        std::int32_t stored;
    } cases[] = {{4, "\x83", 0}, {5, "a\xC7", 0}, {99, "\xE9", 0}, {4, "\x83", 3}};
    for (const auto& c : cases) {
        qoerr::Status status;
        status.setCodeIfMoreSevere(c.stored);  // a warning is replaced
        qohtl::BasicString out;
        qosstutf8::mbsToUtf8(c.text.c_str(), c.language, out, status);
        EXPECT_EQ(status.code, -52027) << c.language;
        EXPECT_STREQ(status.text(), "{\"error_constant\":\"err\",\"file\":\"qosstutf8/mbsToUtf8\",\"line\":33,"
                                    "\"component\":\"" ZR9_EXPECTED_COMPONENT "\"}");
        // The a before the broken character in the second case must not appear either, since
        // nothing is appended until the whole text is converted.
        EXPECT_TRUE(out.empty());
    }
}

}  // namespace

namespace {

// Owns copies of the output and of the status text, so that a result can be checked after the
// status and string it came from are gone.
struct Narrowed {
    std::string text;
    std::int32_t code;
    std::string json;
};

// Runs utf8ToMbs on an output that already holds the given prefix, so a test sees both what was
// appended and whether the earlier text was kept.
Narrowed narrow(const std::string& utf8, std::uint32_t language, const char* before = "<") {
    std::vector<char> exact(utf8.begin(), utf8.end());  // ASan sees a read past the terminator
    exact.push_back(0);
    qoerr::Status status;
    qohtl::BasicString out;
    out.assign(before, status);
    qosstutf8::utf8ToMbs(exact.data(), language, out, status);
    // The status text may be null, and a std::string must not be built from a null pointer.
    return {std::string(out.begin(), out.end()), status.code, status.text() == nullptr ? "" : status.text()};
}

// Success is expected even where characters are lost: the micro sign exists in 1252 as 0xB5 but
// turns into a question mark in 949 and 936, with the status still 0.
TEST(CodePages, Utf8IntoTheLanguagesCodePage) {
    struct Case {
        std::uint32_t language;
        std::string utf8;
        std::string text;
    } cases[] = {
        {4, "\xE3\x82\xBD", "\x83\x5C"},  // second byte 0x5C
        {5, "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4", "\xC7\xD1\xB1\xB9\xBE\xEE"},
        {6, "\xE4\xB8\xAD\xE6\x96\x87", "\xD6\xD0\xCE\xC4"},
        {1, "5 \xC2\xB5s", "5 \xB5s"},
        // A character the page cannot hold becomes '?', never a look-alike; the rest stays.
        {5, "300 \xC2\xB5s", "300 ?s"},
        {6, "300 \xC2\xB5s", "300 ?s"},
        {4, "\xE2\x82\xAC \xE3\x82\xBD", "? \x83\x5C"},
        {1, "\xF0\x9F\x98\x80!", "?!"},
        // ASCII never asks the system, whatever the page.
        {99, "plain text", "plain text"},
        {4, "", ""},
    };
    for (const auto& c : cases) {
        const Narrowed result = narrow(c.utf8, c.language);
        EXPECT_EQ(result.code, 0) << c.utf8;
        EXPECT_EQ(result.text, "<" + c.text) << c.utf8;
    }
    // Japanese round trip through both directions.
    const std::string name = "\x83\x82\x83\x57\x83\x85\x81\x5B\x83\x8B";  // モジュール
    qoerr::Status status;
    qohtl::BasicString utf8;
    qosstutf8::mbsToUtf8(name.c_str(), 4, utf8, status);
    // The empty prefix lets the result be compared with the original bytes as a whole; several of
    // the second bytes, such as 0x57 and 0x5B, are ASCII values and must stay with their lead
    // bytes.
    EXPECT_EQ(narrow(utf8.c_str(), 4, "").text, name);
}

// The first four texts fail the UTF-8 check before any page is looked up. The last one is valid
// UTF-8, so it gets as far as the system call, which refuses page 65535; both routes must give the
// same code and details.
TEST(CodePages, Utf8ThatIsInvalidOrHasNoPageIsRefused) {
    const std::string refused = "{\"error_constant\":\"err\",\"file\":\"qosstutf8/utf8ToMbs\",\"line\":41,"
                                "\"component\":\"" ZR9_EXPECTED_COMPONENT "\"}";
    struct Case {
        std::uint32_t language;
        std::string utf8;
    } cases[] = {
        {4, "ok \xE3\x82"},          // cut short
        {1, "\xC0\xAF"},             // overlong
        {5, "\xED\xA0\x80"},         // a surrogate
        {1, "a\xFF" "b"},
        {7, "\xC2\xB5"},             // a language without a page
    };
    for (const auto& c : cases) {
        const Narrowed result = narrow(c.utf8, c.language);
        EXPECT_EQ(result.code, -52027) << c.utf8;
        EXPECT_EQ(result.json, refused);
        // Only the prefix is left: the valid start of a refused text, such as the ok of the first
        // case, is not appended.
        EXPECT_EQ(result.text, "<");
    }
}

// A null text is no error and gives an empty string, while a lead byte alone has to arrive as an
// exception carrying the status that mbsToUtf8 would have set.
TEST(CodePages, Utf8StringOfAMultiByteText) {
    EXPECT_EQ(qosstutf8::mbsToUtf8String("\x83\x5C", 4), "\xE3\x82\xBD");
    EXPECT_EQ(qosstutf8::mbsToUtf8String(nullptr, 4), "");
    try {
        qosstutf8::mbsToUtf8String("\x83", 4);
        // Reached only if the call did not throw; without it a missing exception would pass
        // unnoticed.
        ADD_FAILURE() << "no refusal";
    } catch (const qoerr::Exception& exception) {
        EXPECT_EQ(exception.status().code, -52027);
        EXPECT_STREQ(exception.status().text(), "{\"error_constant\":\"err\",\"file\":\"qosstutf8/mbsToUtf8\",\"line\":33,"
                                                "\"component\":\"" ZR9_EXPECTED_COMPONENT "\"}");
    }
}

}  // namespace

namespace {

// Mixes one-, two- and three-byte characters, and includes empty texts in both directions. Unlike
// utf8ToUtf16, which uses the bytes present, utf8ToWide must throw on a cut sequence.
TEST(WideText, BothDirectionsAndTheirEdges) {
    EXPECT_EQ(qosstutf8::utf8ToWide(""), u"");
    EXPECT_EQ(qosstutf8::wideToUtf8(u""), "");
    const std::string utf8 = "Gr\xC3\xBC\xC3\x9F \xE6\x97\xA5\xE6\x9C\xAC";
    const std::u16string wide = u"Gr\u00FC\u00DF \u65E5\u672C";
    EXPECT_EQ(qosstutf8::utf8ToWide(utf8), wide);
    EXPECT_EQ(qosstutf8::wideToUtf8(wide), utf8);
    EXPECT_ANY_THROW(qosstutf8::utf8ToWide("\xC3"));  // a sequence cut by the end
}

}  // namespace
