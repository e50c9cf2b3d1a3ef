/*
 * Checks the JSON text that the cursor writers build in place, the small reader that finds its way
 * in such text, the number formats and the translator block with its ordered data. Tests of the
 * writers open a cursor on a Status, chain each returned position into the next call and compare
 * the complete text, so member order counts. The growth tests swap the realloc callback for ones
 * that give exact sizes, claim success without giving room, or refuse. A failed write has to
 * return null and leave the last valid text behind.
 */
#include "qoerr/json_details.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "foreign_record.h"
#include "qoerr/ordered_data.h"

namespace {

using qoerr::ElaborationCursor;
using qoerr::Status;

std::string textOf(const Status& status) { return status.text() == nullptr ? std::string("<none>") : status.json; }

TEST(JsonWriters, AppendAndInsert) {
    Status status;
    auto cursor = ElaborationCursor::open(status);
    ASSERT_TRUE(cursor.valid());
    // The returned position is where the next member goes, so passing it on keeps the members in
    // call order. Writing at an older position inserts in front of what is already there.
    char* p = ElaborationCursor::addInt(cursor.position, "a", 1, cursor);
    EXPECT_EQ(textOf(status), R"({"a":1})");
    p = ElaborationCursor::addString(p, "b", "x", cursor);
    EXPECT_EQ(textOf(status), R"({"a":1,"b":"x"})");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(*p, '}');
    // At the opening brace the new member comes first.
    p = ElaborationCursor::addUInt(status.json, "new", 4000000000u, cursor);
    EXPECT_EQ(textOf(status), R"({"new":4000000000,"a":1,"b":"x"})");
    // Writing at the returned comma keeps the order of calls.
    ElaborationCursor::addBool(p, "t", true, cursor);
    EXPECT_EQ(textOf(status), R"({"new":4000000000,"t":true,"a":1,"b":"x"})");
}

TEST(JsonWriters, ContainersAndNumbers) {
    Status status;
    auto cursor = ElaborationCursor::open(status);
    char* object = ElaborationCursor::beginObject(cursor.position, "o", cursor);
    char* inner = ElaborationCursor::addDouble(object, "d", 0.5, cursor);
    // JSON has no NaN, so the writer is expected to put null in its place.
    inner = ElaborationCursor::addDouble(inner, "n", std::nan(""), cursor);
    // inner is at the closing brace of "o"; one step further is the outer object, which makes
    // "arr" a sibling of "o" and not its child.
    char* array = ElaborationCursor::beginArray(inner + 1, "arr", cursor);
    array = ElaborationCursor::addInt(array, nullptr, -3, cursor);
    array = ElaborationCursor::addString(array, nullptr, "s", cursor);
    ElaborationCursor::addBool(array, nullptr, false, cursor);
    EXPECT_EQ(textOf(status), R"({"o":{"d":0.5,"n":null},"arr":[-3,"s",false]})");
    EXPECT_NE(qoerr::jsonFindEnd(status.json), nullptr);
}

TEST(JsonEscaping, Table) {
    struct Case {
        std::string in;
        std::string out;
    };
    // Quotes, backslashes and control characters are escaped, and so is 0x7f, although JSON would
    // allow it raw. The slash and the UTF-8 bytes of an accented letter pass through unchanged.
    const std::vector<Case> cases = {{"a\"b", R"(a\"b)"},        {"t\tv", R"(t\tv)"},     {"\x01", R"(\u0001)"},
                                     {"\x7f", R"(\u007f)"},      {"\xc3\xa9", "\xc3\xa9"}, {"a/b", "a/b"},
                                     {"\\\b\f\n\r", R"(\\\b\f\n\r)"}, {"\x1f", R"(\u001f)"}};
    for (const Case& c : cases) {
        // Length and copy are held to the same expected text, so the room computed for a string
        // and the bytes written for it cannot drift apart.
        EXPECT_EQ(qoerr::jsonEscapedLength(c.in.c_str()), c.out.size()) << c.out;
        std::string buffer(c.out.size() + 8, '#');
        char* end = qoerr::jsonEscapeCopy(buffer.data(), c.in.c_str());
        EXPECT_EQ(std::string(buffer.data(), end), c.out);
    }
    Status status;
    auto cursor = ElaborationCursor::open(status);
    ElaborationCursor::addString(cursor.position, "k\"ey", "v\tal", cursor);
    EXPECT_EQ(textOf(status), R"({"k\"ey":"v\tal"})");
    // The key is looked up in its unescaped form. The escaped key with its quotes takes offsets 1
    // to 7 and the colon 8, so the value starts at 9.
    EXPECT_EQ(qoerr::jsonFindKey(status.json, "k\"ey"), status.json + 9);
}

TEST(JsonGrowth, ExactCallbackIsAskedForTwiceCapacityMinusTwo) {
    Status status;
    qoerrtest::makeForeign(status);
    auto cursor = ElaborationCursor::open(status);
    ASSERT_TRUE(cursor.valid());
    EXPECT_EQ(status.capacity, 4u);
    ElaborationCursor::addString(cursor.position, "key", "twenty-characters...", cursor);
    EXPECT_EQ(textOf(status), R"({"key":"twenty-characters..."})");
    // Each request is twice the capacity minus 2: 4, 6, 10, 18, 34. The finished text has 30
    // characters and needs 32 bytes with its NUL and 'J', so 18 is too small and 34 is enough.
    EXPECT_EQ(qoerrtest::foreignRequests(), (std::vector<uint32_t>{4, 6, 10, 18, 34}));
}

TEST(JsonGrowth, DefaultCallbackGrowsOnceToFiveHundredTwelve) {
    Status status;
    auto cursor = ElaborationCursor::open(status);
    EXPECT_EQ(status.capacity, 512u);
    const std::string value(700, 'v');
    ElaborationCursor::addString(cursor.position, "big", value.c_str(), cursor);
    // The text is 710 characters long and needs 712 bytes. One request for 2 * 512 - 2 = 1022 is
    // enough, as the default callback rounds it up to 1024.
    EXPECT_EQ(status.capacity, 1024u);
    EXPECT_EQ(textOf(status), "{\"big\":\"" + value + "\"}");
}

// Claims success but gives no more room: growth must end, not loop.
bool lyingRealloc(Status* record, uint32_t n) {
    if (n == 0) return qoerrtest::exactRealloc(record, 0);
    // The first request gets a real 8-byte buffer, so a cursor can be opened; later ones get a
    // bare true.
    if (record->json == nullptr) return qoerrtest::exactRealloc(record, 8);
    return true;
}

TEST(JsonGrowth, CallbackThatGivesNoRoomEndsTheWrite) {
    Status status;
    // Releases through the old callback before the new one is set, since a buffer must go back to
    // the function that made it.
    status.realloc(&status, 0);
    status.realloc = &lyingRealloc;
    // Without a buffer this stores just the code; the first allocation is left to open().
    status.setCodeIfMoreSevere(-1);
    auto cursor = ElaborationCursor::open(status);
    ASSERT_TRUE(cursor.valid());
    EXPECT_EQ(ElaborationCursor::addString(cursor.position, "long key", "long value", cursor), nullptr);
    EXPECT_EQ(status.code, -1);
    EXPECT_EQ(textOf(status), "{}");
}

TEST(JsonGrowth, RefusedCallbackLeavesValidText) {
    Status status;
    qoerrtest::makeForeign(status);
    auto cursor = ElaborationCursor::open(status);
    // This text fills the buffer exactly: 8 characters, NUL and 'J' in the 10 bytes reached by way
    // of 4 and 6. The next member is therefore certain to ask for more room.
    char* p = ElaborationCursor::addString(cursor.position, "a", "", cursor);
    // Refuses growth but still honours a request for 0, which the destructor uses to free the
    // buffer.
    status.realloc = [](Status* record, uint32_t n) { return n == 0 ? qoerrtest::exactRealloc(record, 0) : false; };
    EXPECT_EQ(ElaborationCursor::addString(p, "b", "does not fit", cursor), nullptr);
    // A null position passes straight through, so a chain of writes can be checked by its last
    // result alone.
    EXPECT_EQ(ElaborationCursor::addInt(nullptr, "c", 1, cursor), nullptr);
    EXPECT_EQ(textOf(status), R"({"a":""})");
}

TEST(JsonReader, FindEnd) {
    struct Case {
        const char* text;
        long end;  // -1: invalid
    };
    // end is the offset of the closing bracket. Text after it is ignored, but a space before the
    // opening one is refused, as is a bare string at the top level. Numbers are checked loosely:
    // "-", "1." and "2e+" pass while "2e" does not. A raw tab inside a string and a comma before a
    // closing bracket make the text invalid.
    for (const Case c : {Case{"{}", 1}, Case{" {}", -1}, Case{"[1,2,]", -1}, Case{R"({"a":1})", 6},
                         Case{R"({"a":1}trailing)", 6}, Case{R"({"a":})", -1}, Case{R"({"a":1,})", -1},
                         Case{R"([-,1.,2e+,"\u00e9"])", 18}, Case{"[2e]", -1}, Case{R"(["\x"])", -1}, Case{"[\"\t\"]", -1},
                         Case{R"({"a":[true,false,null,{"b":{}}]})", 31}, Case{"{", -1}, Case{"\"s\"", -1}}) {
        const char* end = qoerr::jsonFindEnd(c.text);
        if (c.end < 0) {
            EXPECT_EQ(end, nullptr) << c.text;
        } else {
            EXPECT_EQ(end, c.text + c.end) << c.text;
        }
    }
}

TEST(JsonReader, DeepNestingIsRefusedNotACrash) {
    // The brackets are balanced, so null can only come from a limit on depth. A recursive reader
    // without one could use up the stack here.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_EQ(qoerr::jsonFindEnd(deep.c_str()), nullptr);
}

TEST(JsonReader, FindKey) {
    const char* text = R"( { "x" : {"a":1}, "a" : "one", "\u00e9t\u00e9":2, "\ud83d\ude00":3, "\udc00\u0041":4 })";
    const char* a = qoerr::jsonFindKey(text, "a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(std::string(a, 5), "\"one\"");
    const char* summer = qoerr::jsonFindKey(text, "\xc3\xa9t\xc3\xa9");
    ASSERT_NE(summer, nullptr);
    EXPECT_EQ(*summer, '2');
    const char* emoji = qoerr::jsonFindKey(text, "\xf0\x9f\x98\x80");
    ASSERT_NE(emoji, nullptr);
    EXPECT_EQ(*emoji, '3');
    EXPECT_EQ(qoerr::jsonFindKey(text, "b"), nullptr);  // nested keys are not searched
    EXPECT_EQ(qoerr::jsonFindKey("[1]", "a"), nullptr);
    EXPECT_EQ(qoerr::jsonFindKey(R"({"a" 1})", "a"), nullptr);
}

TEST(JsonReader, ParseValueKinds) {
    qoerr::JsonValue value;
    const char* text = "  \"s\" ,";
    // The two leading spaces are skipped and the result is just behind the closing quote; the
    // space and comma that follow are not consumed. begin is at the opening quote, offset 2.
    EXPECT_EQ(qoerr::jsonParseValue(text, &value), text + 5);
    EXPECT_EQ(value.kind, qoerr::JsonKind::String);
    EXPECT_EQ(value.begin, text + 2);
    EXPECT_NE(qoerr::jsonParseValue("-12.5e+3", &value), nullptr);
    EXPECT_EQ(value.kind, qoerr::JsonKind::Number);
    EXPECT_EQ(qoerr::jsonParseValue("nul", &value), nullptr);
    EXPECT_EQ(qoerr::jsonParseValue("x", &value), nullptr);
}

TEST(EngineeringFormat, Table) {
    struct Case {
        double value;
        const char* text;
    };
    // Exponents are multiples of three, so 0.25 becomes 250.0e-3. A whole mantissa gets one
    // decimal and others get six, as 1000 and 1500 show.
    for (const Case c : {Case{2.5, "2.500000"}, Case{1500, "1.500000e3"}, Case{1000, "1.0e3"}, Case{1.0, "1.0"},
                         Case{0.25, "250.0e-3"}, Case{-0.002, "-2.0e-3"}, Case{0, "0.0"}, Case{999, "999.0"}}) {
        EXPECT_EQ(qoerr::formatEngineering(c.value), c.text) << c.value;
    }
    EXPECT_EQ(qoerr::formatFloatUsage(std::nan("")), "NaN");
    EXPECT_EQ(qoerr::formatFloatUsage(-std::numeric_limits<double>::infinity()), "-Infinity");
    EXPECT_EQ(qoerr::formatFloatUsage(std::numeric_limits<double>::infinity()), "Infinity");
    EXPECT_EQ(qoerr::formatEngineering(std::numeric_limits<double>::infinity()), "Infinity");
}

TEST(TranslatorBlock, FullReportInMemberOrder) {
    Status status;
    status.setCodeIfMoreSevere(-1);
    auto cursor = ElaborationCursor::open(status);
    char* p = ElaborationCursor::addString(cursor.position, "error_constant", "errorCode", cursor);
    p = ElaborationCursor::addString(p, "file", "f.cpp", cursor);
    p = ElaborationCursor::addInt(p, "line", 82, cursor);
    ElaborationCursor::addString(p, "component", "qozr9", cursor);
    // Called after the four plain members, so the translator block is appended behind them. The
    // second call below finds the array that is already there and continues at its end.
    auto data = qoerr::getOrderedData(status, qoerr::kTranslatorName);
    data = atat::addUsageElaboration(data, "kUsageTypeInvalidInput", std::nan(""));
    atat::addCommentElaboration(data, "The input value is not a number.");
    data = qoerr::getOrderedData(status, qoerr::kTranslatorName);
    // The braces fix the argument type, which selects the specialization and with it value_type.
    // The 32-bit values are written as plain numbers, the 64-bit one as a quoted string.
    data = atat::addUsageElaboration(data, "kUsageTypeMaxValue", uint32_t{7});
    data = atat::addUsageElaboration(data, "kUsageTypeMinValue", int32_t{-7});
    data = atat::addUsageElaboration(data, "kUsageTypeRequestedValue", uint64_t{18446744073709551615ull});
    data = atat::addUsageElaboration(data, "kUsageTypeInvalidValue", true);
    data = atat::addUsageElaboration(data, "kUsageTypePossibleValues", std::vector<std::string>{"a", "b"});
    data = atat::addElaboration(data, "kUsageTypeTopology");
    EXPECT_TRUE(data.valid());
    EXPECT_EQ(textOf(status),
              R"({"error_constant":"errorCode","file":"f.cpp","line":82,"component":"qozr9","translator":"vklator_qoSwitch",)"
              R"("translator_info":{"is_debug":"0","version":1,"ordered_data":[)"
              R"({"type":"usage","usage":"kUsageTypeInvalidInput","value":"NaN","value_type":"float"},)"
              R"({"type":"comment","comment":"The input value is not a number."},)"
              R"({"type":"usage","usage":"kUsageTypeMaxValue","value":7,"value_type":"uint32_t"},)"
              R"({"type":"usage","usage":"kUsageTypeMinValue","value":-7,"value_type":"int32_t"},)"
              R"({"type":"usage","usage":"kUsageTypeRequestedValue","value":"18446744073709551615","value_type":"uint64_t"},)"
              R"({"type":"usage","usage":"kUsageTypeInvalidValue","value":true,"value_type":"bool"},)"
              R"({"type":"usage","usage":"kUsageTypePossibleValues","value":["a","b"],"value_type":"string"},)"
              R"({"type":"elaboration","usage":"kUsageTypeTopology"}]}})");
}

TEST(TranslatorBlock, OtherTranslatorGetsNoOrderedData) {
    // Neither a different translator name nor one that is not a string may gain ordered data; the
    // cursor is invalid and the text stays byte for byte the same.
    for (const char* text : {R"({"translator":"other"})", R"({"translator":5})"}) {
        Status status;
        ASSERT_TRUE(status.setJson(text));
        EXPECT_FALSE(qoerr::getOrderedData(status, qoerr::kTranslatorName).valid());
        EXPECT_EQ(textOf(status), text);
    }
}

TEST(TranslatorBlock, ThirdItemAppendsAfterExistingTwo) {
    Status status;
    // Members follow the array, so the new item has to push "z" and the closing brackets back
    // without damaging them.
    ASSERT_TRUE(status.setJson(
        R"({"translator":"vklator_qoSwitch","translator_info":{"is_debug":"0","version":1,"ordered_data":[{"n":1},{"n":2}]},"z":0})"));
    atat::addCommentElaboration(qoerr::getOrderedData(status, qoerr::kTranslatorName), "third");
    EXPECT_EQ(textOf(status),
              R"({"translator":"vklator_qoSwitch","translator_info":{"is_debug":"0","version":1,"ordered_data":[{"n":1},{"n":2},{"type":"comment","comment":"third"}]},"z":0})");
}

TEST(TranslatorBlock, ExistingInfoWithoutOrderedData) {
    Status status;
    // The missing members are inserted in front of "x", and what was already in translator_info is
    // kept.
    ASSERT_TRUE(status.setJson(R"({"translator":"vklator_qoSwitch","translator_info":{"x":1}})"));
    atat::addCommentElaboration(qoerr::getOrderedData(status, qoerr::kTranslatorName), "c");
    EXPECT_EQ(textOf(status),
              R"({"translator":"vklator_qoSwitch","translator_info":{"is_debug":"0","version":1,"ordered_data":[{"type":"comment","comment":"c"}],"x":1}})");
}

TEST(InternalError, Win32AndHresult) {
    Status status;
    auto cursor = ElaborationCursor::open(status);
    cursor = ElaborationCursor::addWin32Error(cursor, 5, "Access is denied.");
    // A null message leaves out the "string" member. The repeated "internal_error" key is intended
    // here: each call adds an entry of its own and none replaces an earlier one.
    cursor = ElaborationCursor::addWin32Error(cursor, 4000, nullptr);
    // As a signed 32-bit number 0x80004005 is 2147500037 - 4294967296 = -2147467259, the form
    // expected in the text.
    ElaborationCursor::addHresultError(cursor, static_cast<int32_t>(0x80004005u));
    EXPECT_EQ(textOf(status),
              R"({"internal_error":{"api":"win32","code":5,"string":"Access is denied."},)"
              R"("internal_error":{"api":"win32","code":4000},"internal_error":{"api":"hresult","code":-2147467259}})");
}

}  // namespace
