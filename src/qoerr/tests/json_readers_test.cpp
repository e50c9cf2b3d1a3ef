// The reader over a status text: arrays, string unescaping and integers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qoerr/json_details.h"

namespace {

// Walks an array as a caller would: jsonArrayFirst gives the first element or null, jsonParseValue
// returns the position behind it, and jsonArrayNext goes on from there. The elements come back as
// raw text, so strings keep their quotes.
std::vector<std::string> elements(const char* array) {
    std::vector<std::string> result;
    for (const char* p = qoerr::jsonArrayFirst(array); p != nullptr;) {
        qoerr::JsonValue value;
        const char* after = qoerr::jsonParseValue(p, &value);
        // The marker tells a broken element from an ordinary end of the walk: "[1,]" yields "1"
        // and then the marker, because the comma promises another element, while "[" yields
        // nothing.
        if (after == nullptr) {
            result.emplace_back("<unreadable>");
            break;
        }
        result.emplace_back(value.begin, value.end);
        p = qoerr::jsonArrayNext(after);
    }
    return result;
}

TEST(JsonReaders, ArrayWalk) {
    struct Case {
        const char* text;
        std::vector<std::string> expected;
    } cases[] = {
        {"[1, \"a\" ,{\"k\":[2]} , null]", {"1", "\"a\"", "{\"k\":[2]}", "null"}},
        {" \n[ true ]", {"true"}},
        {"[]", {}},
        {"[ ]", {}},
        {"{\"a\":1}", {}},
        {"\"[1]\"", {}},
        {"[1 2]", {"1"}},         // anything but ',' ends the walk
        {"[1,]", {"1", "<unreadable>"}},
        {"[", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(elements(c.text), c.expected);
    }
    EXPECT_EQ(qoerr::jsonArrayFirst(nullptr), nullptr);
    EXPECT_EQ(qoerr::jsonArrayNext(nullptr), nullptr);
}

// The expected numbers are written out, so a change in how jsonTokenType maps a kind fails here.
// Both booleans share 2.
TEST(JsonReaders, TokenTypeNumbers) {
    struct Case {
        const char* text;
        std::int32_t type;
    } cases[] = {{"null", 1}, {"true", 2}, {"false", 2}, {"-1.5e3", 3}, {"\"s\"", 4}, {"[]", 5}, {"{}", 6}};
    for (const auto& c : cases) {
        qoerr::JsonValue value;
        ASSERT_NE(qoerr::jsonParseValue(c.text, &value), nullptr) << c.text;
        EXPECT_EQ(qoerr::jsonTokenType(value.kind), c.type) << c.text;
    }
    // A JSON number starts with a digit or with a minus before one, so a plus, a bare point and a
    // bare exponent are refused.
    for (const char* notANumber : {"+1", ".5", "e1"}) {
        qoerr::JsonValue value;
        EXPECT_EQ(qoerr::jsonParseValue(notANumber, &value), nullptr) << notANumber;
    }
}

TEST(JsonReaders, UnescapeWithinTheTokenLength) {
    struct Case {
        const char* token;
        std::string expected;
    } cases[] = {
        {"\"plain\"", "plain"},
        {"\"\"", ""},
        {"\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", "\"\\/\b\f\n\r\t"},
        {"\"\\u0041\\u00e9\\u20AC\"", "A\xC3\xA9\xE2\x82\xAC"},
        {"\"\\ud83d\\ude00\"", "\xF0\x9F\x98\x80"},  // a surrogate pair is one code point
        {"\"\\ud83d\"", "\xEF\xBF\xBD"},             // a lone surrogate
        {"\"\\ude00x\"", "\xEF\xBF\xBDx"},
        {"\"\\ud83dx\"", "\xEF\xBF\xBDx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.token);
        qoerr::JsonValue value;
        ASSERT_NE(qoerr::jsonParseValue(c.token, &value), nullptr);
        const std::uint64_t length = qoerr::jsonStringLength(value);
        // Guard bytes after the allowed room catch any write beyond it.
        std::string out(length + 1 + 8, '#');
        EXPECT_EQ(qoerr::jsonUnescapeString(value, out.data()), static_cast<std::int64_t>(c.expected.size()));
        // Reading through c_str() stops at the first zero, so this also proves that the terminator
        // was written.
        EXPECT_EQ(std::string(out.c_str()), c.expected);
        EXPECT_EQ(out.substr(length + 1), std::string(8, '#'));
    }
    qoerr::JsonValue number;
    ASSERT_NE(qoerr::jsonParseValue("12", &number), nullptr);
    // The buffer starts non-empty to show that a refused token still leaves an empty string
    // behind, not the old contents.
    char out[4] = "xyz";
    EXPECT_EQ(qoerr::jsonUnescapeString(number, out), -1);
    EXPECT_STREQ(out, "");
}

// Reading stops at the first character that is not part of the integer, so "12.9" gives 12 and
// "-7e2" gives -7. Values beyond 32 bits wrap: 3220848641 - 4294967296 = -1074118655. Anything
// that is not a number gives 0, which callers can't tell from a real 0.
TEST(JsonReaders, ReadInt) {
    struct Case {
        const char* text;
        std::int32_t value;
    } cases[] = {
        {"0", 0},         {"-52006", -52006},    {" 42,", 42},       {"3220848641", -1074118655},
        {"12.9", 12},     {"-7e2", -7},          {"\"5\"", 0},       {"true", 0},
        {"null", 0},      {"[1]", 0},            {"x", 0},           {"-", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qoerr::jsonReadInt(c.text), c.value) << c.text;
    }
    EXPECT_EQ(qoerr::jsonReadInt(nullptr), 0);
    // The position from jsonFindKey can be passed straight on: the value ends at the comma, and a
    // null position reads as 0.
    EXPECT_EQ(qoerr::jsonReadInt(qoerr::jsonFindKey("{\"code\":-3,\"x\":1}", "code")), -3);
}

}  // namespace
