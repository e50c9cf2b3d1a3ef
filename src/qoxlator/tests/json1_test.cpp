// The json1 renderer and its raw-text instance, with test translators in the registry.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "qoxlator/json1.h"
#include "qoxlator/registry.h"
#include "qoxlator/session.h"
#include "xlator_fixtures.h"

namespace {

using xlatortest::member;

// Raised by dynamicDesc at each request, so a test can tell an empty dynamic part from one that
// was never asked for.
int gDynamicRequests = 0;
const char* gRawDynamic = nullptr;  // when set, the dynamic description as it is

char* copyOut(const std::string& text, qoxlator::XlatorAllocator allocator, void* context, qoerr::Status* status) {
    auto* out = static_cast<char*>(allocator(nullptr, text.size() + 1, context, status));
    if (out != nullptr) std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

// Static text "S<code>"; the dynamic description is the "items" member of the status details.
char* staticDesc(qoxlator::Xlator*, std::int32_t code, std::uint32_t, qoxlator::XlatorAllocator allocator,
                 void* context, qoerr::Status* status) {
    return copyOut("S" + std::to_string(code), allocator, context, status);
}

// Takes the level's details and hands back the value of their "items" member:
// {"translator":"test_json1","items":{"debug":[]}} becomes {"debug":[]}. Without a readable member
// the answer is "{}", an object with no items. gRawDynamic goes before all of this, which lets a
// test supply text that is not valid JSON.
char* dynamicDesc(qoxlator::Xlator*, const char* json, std::uint32_t, const char* format,
                  qoxlator::XlatorAllocator allocator, void* context, qoerr::Status* status) {
    ++gDynamicRequests;
    EXPECT_STREQ(format, "json1");
    if (gRawDynamic != nullptr) return copyOut(gRawDynamic, allocator, context, status);
    qoerr::JsonValue items;
    if (qoerr::jsonParseValue(qoerr::jsonFindKey(json, "items"), &items) == nullptr) return copyOut("{}", allocator, context, status);
    // The text between begin and end is copied as it stands, escapes included, so unescaping is
    // left to the renderer under test.
    return copyOut(std::string(items.begin, items.end), allocator, context, status);
}

// The code differs from the -52005 that the renderer reports for bad input, so a test can see that
// the translator's own error comes through unchanged.
char* failingStatic(qoxlator::Xlator*, std::int32_t, std::uint32_t, qoxlator::XlatorAllocator, void*,
                    qoerr::Status* status) {
    status->setCodeIfMoreSevere(-52030);
    return nullptr;
}

// The translators are static objects shared by all sessions of the test program, so there is
// nothing to free.
void noDestroy(qoxlator::Xlator*) {}

qoxlator::Xlator gTestXlator{qoxlator::kXlatorInterfaceSize, &noDestroy, &staticDesc, &dynamicDesc};
qoxlator::Xlator gFailingXlator{qoxlator::kXlatorInterfaceSize, &noDestroy, &failingStatic, &dynamicDesc};

// The "translator" member of the details picks the entry by this name. The function ignores its
// arguments and gives out the same static object each time.
qoxlator::RegistryEntry gTestEntry{"test_json1", "{}", [](const char*, const char*, qoerr::Status&) {
                                       return &gTestXlator;
                                   }};
qoxlator::RegistryEntry gFailingEntry{"test_json1_failing", "{}", [](const char*, const char*, qoerr::Status&) {
                                          return &gFailingXlator;
                                      }};

// Owns copies of the text and the error, because the status and the string they come from end with
// raw().
struct Rendered {
    std::string text;
    std::int32_t code;
    std::string json;
};

class Json1 : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // These texts are what the expected "Default seven" and "Zero" come from: they appear
        // where a level names no usable translator.
        xlatortest::installSharedErrors(xlatortest::entry("-7", "Default seven") + xlatortest::entry("0", "Zero"));
    }
    void SetUp() override {
        gDynamicRequests = 0;
        qoerr::Status status;
        session_ = qoxlator::createSession(status);
        ASSERT_NE(session_, nullptr);
    }
    void TearDown() override { qoxlator::destroySession(session_); }

    // Renders one status. The status to translate and the one that receives errors are separate
    // objects, so a code in the result is one that rendering reported and not the code passed in.
    // An error without text gives an empty json.
    Rendered raw(std::int32_t code, const char* details, std::uint32_t flags) {
        qoerr::Status status;
        status.setCodeIfMoreSevere(code);
        if (details != nullptr) status.setJson(details);
        qohtl::BasicString text;
        qoerr::Status error;
        qoxlator::json1::translateErrStatusToRawText(session_, status, 0, flags, &text, error);
        return {text.c_str(), error.code, error.text() == nullptr ? "" : error.text()};
    }

    qoxlator::Session* session_ = nullptr;
};

// The flags are a sum of bits: 1 for the static text, 2 for dynamic items, 4 for debug items and 8
// for nested errors. So 11 is static, dynamic and nested, while 2 leaves the static text out.
TEST_F(Json1, StaticAndDynamicParts) {
    // In the expected texts an item is written as key, ": " and value, and array values are joined
    // with ", ". An empty key drops the separator as well, giving "v", whereas a missing value or
    // an empty array keeps it, giving "k: " and "e: ". Items are parted by a line feed, and static
    // text and items by an empty line.
    struct Case {
        const char* what;
        std::int32_t code;
        const char* details;
        std::uint32_t flags;
        const char* expected;
        int dynamicRequests;
    } cases[] = {
        {"no translator: the default's static text", -7, "{}", 1, "Default seven", 0},
        {"no translator, flags 2: nothing", -7, "{\"x\":1}", 2, "", 0},
        {"a translator that is no string", -7, "{\"translator\":5}", 11, "Default seven", 0},
        {"code 0", 0, "{\"translator\":\"test_json1\"}", 11, "", 0},
        {"items: elaboration, then key and values",
         -1,
         "{\"translator\":\"test_json1\",\"items\":{\"dynamic\":[{\"type\":\"elaboration\",\"value\":\"T\"},"
         "{\"type\":\"usage\",\"key\":\"K\",\"value\":[\"A\",\"B\"]}]}}",
         2, "T\nK: A, B", 1},
        {"static, then items", -1,
         "{\"translator\":\"test_json1\",\"items\":{\"dynamic\":[{\"key\":\"K\",\"value\":\"V\"}]}}", 11, "S-1\n\nK: V", 1},
        {"escapes unescaped", -1,
         "{\"translator\":\"test_json1\",\"items\":{\"dynamic\":[{\"key\":\"\\u00e9\\\"\",\"value\":\"a\\nb\"}]}}", 2,
         "\xC3\xA9\": a\nb", 1},
        {"empty key, missing value, empty array", -1,
         "{\"translator\":\"test_json1\",\"items\":{\"dynamic\":[{\"key\":\"\",\"value\":\"v\"},{\"key\":\"k\"},"
         "{\"key\":\"e\",\"value\":[]}]}}",
         2, "v\nk: \ne: ", 1},
        {"an empty dynamic object", -1, "{\"translator\":\"test_json1\",\"items\":{\"dynamic\":{}}}", 2, "", 1},
        {"debug items only with flag 4", -1,
         "{\"translator\":\"test_json1\",\"items\":{\"debug\":[{\"key\":\"D\",\"value\":\"d\"}]}}", 2, "", 1},
        {"debug items", -1, "{\"translator\":\"test_json1\",\"items\":{\"debug\":[{\"key\":\"D\",\"value\":\"d\"}]}}", 4,
         "D: d", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp clears the counter once for the whole test, so each case has to start from zero
        // itself.
        gDynamicRequests = 0;
        const Rendered r = raw(c.code, c.details, c.flags);
        EXPECT_EQ(r.code, 0) << r.json;
        EXPECT_EQ(r.text, c.expected);
        EXPECT_EQ(gDynamicRequests, c.dynamicRequests);
    }
}

// Each level moves three spaces to the right: -2 stands at three, and both elements of the array
// inside it at six, since siblings share a level. Empty lines within a level's text get the indent
// too, as the "a\n\nb" value shows, but the empty line between two levels does not. The -7 element
// names no translator and falls back to the default text.
TEST_F(Json1, NestedErrorsAreIndentedPerLevel) {
    const Rendered r = raw(-1,
                           "{\"translator\":\"test_json1\",\"nested_error\":{\"code\":-2,\"translator\":\"test_json1\","
                           "\"items\":{\"dynamic\":[{\"key\":\"K\",\"value\":\"a\\n\\nb\"}]},"
                           "\"nested_error\":[{\"code\":-3,\"translator\":\"test_json1\"},{\"code\":-7}]}}",
                           11);
    EXPECT_EQ(r.code, 0) << r.json;
    EXPECT_EQ(r.text, "S-1\n\n   S-2\n   \n   K: a\n   \n   b\n\n      S-3\n\n      Default seven");
}

// The same details are rendered three times with different flags. With 11 the nested debug item is
// left out, and 15, which adds bit 4, brings it in, so the bit given for the outer level also
// holds for the nested one.
TEST_F(Json1, NestedFlagsFollowTheDebugBit) {
    const char* details = "{\"translator\":\"test_json1\",\"nested_error\":{\"code\":-2,\"translator\":\"test_json1\","
                          "\"items\":{\"debug\":[{\"key\":\"D\",\"value\":\"d\"}]}}}";
    EXPECT_EQ(raw(-1, details, 11).text, "S-1\n\n   S-2");
    // Surrounding [3] is written with the dynamic part, whether it has items or not.
    EXPECT_EQ(raw(-1, details, 15).text, "S-1\n\n   S-2\n   \n   \n   D: d");
    EXPECT_EQ(raw(-1, details, 3).text, "S-1");  // no nested levels without bit 8
}

// The text is checked along with the report, since it shows how much survives an error. A bad
// element empties its whole item array, even though "a: ok" came first. In the nested array the
// element before the bad one stays: {} has neither code nor translator and gives "Zero", and then
// 5 is reported. The line values are part of the reports and are compared as text.
TEST_F(Json1, BadItemsAndNestedErrorsReport) {
    struct Case {
        const char* what;
        const char* details;
        std::uint32_t flags;
        const char* text;
        const char* line;
        const char* typeKey;
        const char* type;
    } cases[] = {
        {"a number value drops its array", "{\"translator\":\"test_json1\",\"items\":{\"dynamic\":[{\"key\":\"a\",\"value\":\"ok\"},"
         "{\"key\":\"b\",\"value\":3}]}}", 2, "", "30", "qoxlator_debug.value type", "3"},
        {"an element that is no object", "{\"translator\":\"test_json1\",\"items\":{\"dynamic\":[\"x\"]}}", 2, "", "67",
         nullptr, nullptr},
        {"a value that cannot be read", "{\"translator\":\"test_json1\",\"raw\":1}", 2, "",
         "102", nullptr, nullptr},
        {"a nested error that is a string", "{\"translator\":\"test_json1\",\"nested_error\":\"x\"}", 11, "S-1", "292",
         "qoxlator_debug.jsonz_type", "4"},
        {"an array element that is a number", "{\"translator\":\"test_json1\",\"nested_error\":[{},5]}", 11,
         "S-1\n\n   Zero", "279", "qoxlator_debug.invalid json_type", "3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qoerr::Status status;
        status.setCodeIfMoreSevere(-1);
        status.setJson(c.details);
        // The details of this case just carry a marker. The unreadable value, a cut-off "true",
        // has to come from the translator through gRawDynamic.
        if (std::strstr(c.details, "\"raw\"") != nullptr) gRawDynamic = "{\"dynamic\":[{\"value\":tru}]}";
        const Rendered r = raw(-1, c.details, c.flags);
        // Cleared before the checks, because a value left here would replace the items of the
        // cases and tests that follow.
        gRawDynamic = nullptr;
        EXPECT_EQ(r.text, c.text);
        EXPECT_EQ(r.code, -52005);
        EXPECT_EQ(member(r.json.c_str(), "error_constant"), "qoapalerr_invalidParameter");
        // member() is compared with the value as it is written in the JSON, where the single
        // backslash of the name is doubled.
        EXPECT_EQ(member(r.json.c_str(), "file"), "qoxlator\\\\json1");
        EXPECT_EQ(member(r.json.c_str(), "line"), c.line);
        EXPECT_EQ(member(r.json.c_str(), "component"), ZR9_EXPECTED_COMPONENT);
        // Cases whose report is not checked for a value type leave typeKey null.
        if (c.typeKey != nullptr) {
            EXPECT_EQ(member(r.json.c_str(), c.typeKey), c.type);
        }
    }
}

// The reported excerpts start at the place they name and run on to the end of the input: the value
// is "tru}]}", not "tru". For a nested error of the wrong type the report holds the complete
// details instead, with type 1 for null.
TEST_F(Json1, ReportDetailsNameTheirInput) {
    gRawDynamic = "{\"dynamic\":[{\"value\":tru}]}";
    const Rendered item = raw(-1, "{\"translator\":\"test_json1\"}", 2);
    gRawDynamic = nullptr;
    EXPECT_EQ(member(item.json.c_str(), "qoxlator_debug.json1DynamicObjectBegin"), "[{\\\"value\\\":tru}]}");
    EXPECT_EQ(member(item.json.c_str(), "qoxlator_debug.value"), "tru}]}");
    const Rendered nested = raw(-1, "{\"translator\":\"test_json1\",\"nested_error\":null}", 11);
    EXPECT_EQ(member(nested.json.c_str(), "qoxlator_debug.json"), "{\\\"translator\\\":\\\"test_json1\\\",\\\"nested_error\\\":null}");
    EXPECT_EQ(member(nested.json.c_str(), "qoxlator_debug.jsonz_type"), "1");
}

// The outer level is finished before the nested one is asked for, so "S-1" is already in the text
// when the nested translator fails with -52030.
TEST_F(Json1, ErrorsOfTheTranslatorStopTheLevel) {
    const Rendered r = raw(-1, "{\"translator\":\"test_json1\",\"nested_error\":{\"code\":-2,\"translator\":\"test_json1_failing\"}}", 11);
    EXPECT_EQ(r.code, -52030);
    EXPECT_EQ(r.text, "S-1");  // the earlier level stays

    const Rendered unreadable = raw(-1, "{\"translator\":\"test_json1\",\"nested_error\":{\"code\":}", 11);
    EXPECT_EQ(unreadable.code, 0);  // a nested error that cannot be read is skipped
}

TEST_F(Json1, FormatReportValueWritesStringsOnly) {
    const qoxlator::json1::ItemLayout layout{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "<", ">", nullptr};
    struct Case {
        const char* json;
        const char* text;
        std::int32_t code;
        const char* type;
    } cases[] = {{"\"a\\u0041\\ud83d\\ude00\"", "<aA\xF0\x9F\x98\x80>", 0, "<no text>"},
                 {"null", "<", -52005, "1"},
                 {"true", "<", -52005, "2"},
                 {"[]", "<", -52005, "5"},
                 {"{}", "<", -52005, "6"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        qoerr::JsonValue value;
        ASSERT_NE(qoerr::jsonParseValue(c.json, &value), nullptr);
        qohtl::BasicString text;
        qoerr::Status error;
        qoxlator::json1::formatReportValue(value, layout, &text, error);
        EXPECT_STREQ(text.c_str(), c.text);
        EXPECT_EQ(error.code, c.code);
        // On success the error status has no details, and member() answers "<no text>" for it.
        EXPECT_EQ(member(error, "qoxlator_debug.value type"), c.type);
    }
}

}  // namespace
