/*
 * Exercises the free helpers and the array iterator on real cJSON trees. Failures run through
 * expectLocatedReport, which parses the exception text and compares its code, file, line and
 * component with fixed values. Tests of memory behaviour install counting hooks, whose position
 * relative to the trees decides which blocks are counted.
 */
#include "qojsonlh/json_helpers.h"
#include "qojsonlh/array_iterator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "cjson_hooks.h"
#include "qoerr/exception.h"

namespace {

using qojsonlh::test::CJsonAllocations;
using qojsonlh::test::ScopedCJsonHooks;

// Frees through cJSON, so blocks allocated under the counting hooks are also counted on release.
struct TreeDelete {
    void operator()(cJSON* tree) const noexcept { cJSON_Delete(tree); }
};
using Tree = std::unique_ptr<cJSON, TreeDelete>;

// The member keys of a report, in order, and the report itself parsed.
std::vector<std::string> keysOf(const cJSON* object) {
    // Keeps the list order, so a comparison with the result also checks the order of the members.
    std::vector<std::string> keys;
    for (const cJSON* member = object->child; member != nullptr; member = member->next) {
        keys.emplace_back(member->string);
    }
    return keys;
}

// Runs f, expects a qoerr::Exception with code, and checks its location-only details: the
// fixed file and line and the component of this copy.
template <typename F>
void expectLocatedReport(F&& f, std::int32_t code, const char* sourceFile, int sourceLine) {
    try {
        f();
        // Reached only when f returns normally; the failure is recorded and the test goes on.
        ADD_FAILURE() << "no exception";
    } catch (const qoerr::Exception& e) {
        EXPECT_EQ(e.status().code, code);
        const Tree details(cJSON_Parse(e.what()));
        // Stops this helper alone when the text is not JSON, because the lookups below need a
        // tree; the calling test continues.
        ASSERT_NE(details, nullptr) << e.what();
        // Comparing the full list also rules out additional members, which separate lookups would
        // miss.
        EXPECT_EQ(keysOf(details.get()), (std::vector<std::string>{"file", "line", "component"})) << e.what();
        const char* file = cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(details.get(), "file"));
        // cJSON_GetStringValue gives null for a missing or non-string member, so this separates
        // that case from a wrong file name.
        ASSERT_NE(file, nullptr);
        EXPECT_STREQ(file, sourceFile);
        const cJSON* line = cJSON_GetObjectItemCaseSensitive(details.get(), "line");
        ASSERT_TRUE(cJSON_IsNumber(line));
        EXPECT_EQ(line->valueint, sourceLine);
        EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(details.get(), "component")),
                     ZR9_EXPECTED_COMPONENT);
    }
}

TEST(JsonParse, AcceptsJsonValues) {
    // Scalars are accepted at the top level, as are spaces around the value.
    for (const char* text : {"{}", "[]", " {\"a\": [1, {\"b\": null}]} ", "3", "\"x\"", "true"}) {
        const Tree tree(qojsonlh::parse(text));
        EXPECT_NE(tree, nullptr) << text;
    }
    const Tree tree(qojsonlh::parse("{\"a\":1,\"b\":\"x\"}"));
    // Reads the field directly, so a tree that parsed but lost its content would fail.
    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(tree.get(), "a")->valuedouble, 1.0);
}

TEST(JsonParse, RejectsBadTextWithInvalidParameter) {
    // Covers blank and cut-off text, a missing value, a trailing comma, single quotes, a partial
    // literal and a null pointer.
    for (const char* text : {"", " ", "{", "{\"a\":}", "[1,]", "{'a':1}", "nul", static_cast<const char*>(nullptr)}) {
        // The null pointer is replaced by readable text, since it cannot be printed as a string.
        SCOPED_TRACE(text == nullptr ? "(null)" : text);
        // The delete frees the tree in case a bad text parses after all.
        expectLocatedReport([&] { cJSON_Delete(qojsonlh::parse(text)); }, -52005, "qojsonlh/cJSONUtils.cpp", 20);
    }
}

TEST(JsonRequire, ChecksNodeTypes) {
    const Tree object(cJSON_CreateObject());
    const Tree array(cJSON_CreateArray());
    const Tree number(cJSON_CreateNumber(1));
    const Tree text(cJSON_CreateString("x"));
    EXPECT_NO_THROW(qojsonlh::requireObject(object.get()));
    EXPECT_NO_THROW(qojsonlh::requireArray(array.get()));
    // Each other node kind and null must give the same report, so a null pointer is a type error
    // here and not a crash.
    for (const cJSON* node : {array.get(), number.get(), text.get(), static_cast<cJSON*>(nullptr)}) {
        expectLocatedReport([&] { qojsonlh::requireObject(node); }, -52004, "qojsonlh/cJSONUtils.cpp", 78);
    }
    for (const cJSON* node : {object.get(), number.get(), text.get(), static_cast<cJSON*>(nullptr)}) {
        expectLocatedReport([&] { qojsonlh::requireArray(node); }, -52004, "qojsonlh/cJSONUtils.cpp", 83);
    }
}

TEST(JsonPrint, UnformattedAndFormatted) {
    const Tree tree(qojsonlh::parse("{\"a\":1,\"b\":{\"c\":\"x\",\"d\":[true,null]}}"));
    // The input has no spaces, so the unformatted print must reproduce it exactly.
    EXPECT_EQ(qojsonlh::printUnformatted(tree.get()), "{\"a\":1,\"b\":{\"c\":\"x\",\"d\":[true,null]}}");
    // Objects put each member on its own line, indented by one tab per level and with a tab after
    // the colon; arrays stay on one line.
    EXPECT_EQ(qojsonlh::printFormatted(tree.get()),
              "{\n\t\"a\":\t1,\n\t\"b\":\t{\n\t\t\"c\":\t\"x\",\n\t\t\"d\":\t[true, null]\n\t}\n}");
}

TEST(JsonPrint, FreesThePrintedBuffer) {
    const Tree tree(qojsonlh::parse("{\"a\":[1,2,3]}"));
    // Installed after the parse, so the count covers the printed buffers alone. It is also
    // destroyed before the tree, which is then freed by the default allocator that created it.
    const ScopedCJsonHooks hooks;
    EXPECT_FALSE(qojsonlh::printUnformatted(tree.get()).empty());
    EXPECT_FALSE(qojsonlh::printFormatted(tree.get()).empty());
    // Zero means both temporary buffers were given back once their text had been copied.
    EXPECT_EQ(CJsonAllocations::live, 0);
}

TEST(JsonPrint, NoTextIsBadAlloc) {
    // A null node makes cJSON print nothing, which looks the same to the helper as a lack of
    // memory.
    EXPECT_THROW(qojsonlh::printUnformatted(nullptr), std::bad_alloc);
    EXPECT_THROW(qojsonlh::printFormatted(nullptr), std::bad_alloc);
    // Parsed before allocations are refused, so only the prints can fail.
    const Tree tree(qojsonlh::parse("{\"a\":1}"));
    const ScopedCJsonHooks hooks;
    // Has to follow the hooks object, whose constructor resets the flag to false.
    CJsonAllocations::refuse = true;
    EXPECT_THROW(qojsonlh::printUnformatted(tree.get()), std::bad_alloc);
    EXPECT_THROW(qojsonlh::printFormatted(tree.get()), std::bad_alloc);
}

// Checks that a new node is linked to nothing and has no name or text. The type is compared whole,
// so stray flag bits would fail as well.
void expectBareNode(const cJSON* node, int type) {
    EXPECT_EQ(node->type, type);
    EXPECT_EQ(node->next, nullptr);
    EXPECT_EQ(node->prev, nullptr);
    EXPECT_EQ(node->child, nullptr);
    EXPECT_EQ(node->string, nullptr);
    EXPECT_EQ(node->valuestring, nullptr);
}

TEST(JsonCreate, ObjectAndArray) {
    const ScopedCJsonHooks hooks;  // allocated through cJSON's hooks
    {
        const Tree object(qojsonlh::createObject());
        const Tree array(qojsonlh::createArray());
        // One block per empty container, both taken through the hooks.
        EXPECT_EQ(CJsonAllocations::live, 2);
        expectBareNode(object.get(), cJSON_Object);
        expectBareNode(array.get(), cJSON_Array);
        // The number fields are unused in containers but must still start at zero.
        EXPECT_EQ(object->valueint, 0);
        EXPECT_EQ(array->valuedouble, 0.0);
    }
    // The inner block has ended, so both trees were freed while the hooks were counting.
    EXPECT_EQ(CJsonAllocations::live, 0);
}

TEST(JsonCreate, NumbersSaturateTheIntegerField) {
    constexpr int kMax = std::numeric_limits<int>::max();
    // The cases sit on both sides of the limit: 0x7FFFFFFF is the largest value that fits the
    // integer field, and 0x80000000 is the first that stays at kMax.
    struct U32Case {
        std::uint32_t value;
        int valueint;
    } const u32Cases[] = {
        {0, 0}, {1, 1}, {0x7FFFFFFF, kMax}, {0x80000000u, kMax}, {0xFFFFFFFFu, kMax},
    };
    for (const U32Case& c : u32Cases) {
        const Tree node(qojsonlh::createNumberU32(c.value));
        expectBareNode(node.get(), cJSON_Number);
        // No tolerance is needed, because a double represents each 32-bit integer exactly.
        EXPECT_EQ(node->valuedouble, static_cast<double>(c.value)) << c.value;
        EXPECT_EQ(node->valueint, c.valueint) << c.value;
    }
    // Here the double field can differ from the input: 2^53 + 1 lies halfway between two doubles
    // and goes to the even one, 2^53.
    struct U64Case {
        std::uint64_t value;
        double valuedouble;
        int valueint;
    } const u64Cases[] = {
        {0, 0.0, 0},
        {42, 42.0, 42},
        {(1ULL << 53) + 1, 9007199254740992.0, kMax},    // nearest double
        {1ULL << 63, 9223372036854775808.0, kMax},       // top bit set
        {~0ULL, 18446744073709551616.0, kMax},           // 2^64 - 1 rounds to 2^64
    };
    for (const U64Case& c : u64Cases) {
        const Tree node(qojsonlh::createNumberU64(c.value));
        expectBareNode(node.get(), cJSON_Number);
        // An exact comparison, so a conversion through a signed 64-bit type would show up as a
        // negative result for 2^63.
        EXPECT_EQ(node->valuedouble, c.valuedouble) << c.value;
        EXPECT_EQ(node->valueint, c.valueint) << c.value;
    }
}

TEST(JsonCreate, SignedNumbersAndBooleans) {
    // Both limits fit the integer field, so nothing saturates and the sign must survive in both
    // fields.
    for (const std::int32_t value : {0, -1, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()}) {
        const Tree node(qojsonlh::createNumberI32(value));
        expectBareNode(node.get(), cJSON_Number);
        EXPECT_EQ(node->valuedouble, static_cast<double>(value));
        EXPECT_EQ(node->valueint, value);
    }
    const Tree yes(qojsonlh::createBool(true));
    const Tree no(qojsonlh::createBool(false));
    // cJSON has no separate boolean type: the value is the node type itself.
    expectBareNode(yes.get(), cJSON_True);
    expectBareNode(no.get(), cJSON_False);
}

TEST(JsonMembers, FoundWithoutRegardToLetterCase) {
    // "Alpha" is a prefix of "alphabet" and comes first, so a search that compared only the
    // beginning of names would return the wrong member.
    const Tree tree(qojsonlh::parse(R"({"Alpha":1,"beta":"x","alphabet":true})"));
    EXPECT_EQ(qojsonlh::getObjectItem(tree.get(), "ALPHA")->valuedouble, 1.0);
    EXPECT_EQ(qojsonlh::getString(qojsonlh::getObjectItem(tree.get(), "Beta")), "x");
    // The exact-case lookup gives the expected node, and comparing pointers shows that the tree's
    // own member is returned, not a copy.
    EXPECT_EQ(qojsonlh::findMember(tree.get(), "alphaBET").current(), cJSON_GetObjectItemCaseSensitive(tree.get(), "alphabet"));
    // findMember answers a missing name with an end position, whereas getObjectItem throws for the
    // same key.
    EXPECT_TRUE(qojsonlh::findMember(tree.get(), "alph").atEnd());
    // An empty or null key is reported like any other missing member.
    for (const char* key : {"alph", "", "gamma", static_cast<const char*>(nullptr)}) {
        expectLocatedReport([&] { qojsonlh::getObjectItem(tree.get(), key); }, -52006, "qojsonlh/cJSONUtils.cpp", 92);
    }
    const Tree array(cJSON_CreateArray());
    expectLocatedReport([&] { qojsonlh::getObjectItem(array.get(), "a"); }, -52004, "qojsonlh/cJSONUtils.cpp", 78);
    expectLocatedReport([&] { qojsonlh::findMember(array.get(), "a"); }, -52004, "qojsonlh/cJSONUtils.cpp", 78);
}

TEST(JsonRequire, TypedChecksAcceptOnlyTheirTypes) {
    // One element of each JSON kind, at indices 0 to 6, which the accepted lists below refer to.
    const Tree tree(qojsonlh::parse(R"([false,true,null,3,"s",[],{}])"));
    using Check = void (*)(const cJSON*);
    struct Case {
        const char* name;
        // A plain function pointer; the getString entry fits because its lambda captures nothing
        // and drops the result.
        Check check;
        std::vector<int> accepted;  // indices into the array above
    };
    const Case cases[] = {
        {"requireBool", &qojsonlh::requireBool, {0, 1}},
        {"requireNumber", &qojsonlh::requireNumber, {3}},
        {"requireString", &qojsonlh::requireString, {4}},
        {"getString", [](const cJSON* node) { (void)qojsonlh::getString(node); }, {4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int index = 0;
        // The index advances together with the node, so it always names the current element.
        for (const cJSON* node = tree->child; node != nullptr; node = node->next, ++index) {
            if (std::find(c.accepted.begin(), c.accepted.end(), index) != c.accepted.end()) {
                EXPECT_NO_THROW(c.check(node)) << index;
            } else {
                // The reports are the same for all four entries, so only the trace name tells
                // which check failed.
                expectLocatedReport([&] { c.check(node); }, -52004, "qojsonlh/cJSONUtils.h", 305);
            }
        }
        // Null is not in the array, so it gets its own call.
        expectLocatedReport([&] { c.check(nullptr); }, -52004, "qojsonlh/cJSONUtils.h", 305);
    }
}

TEST(JsonIterator, WalksElementsAndRefusesToPassTheEnd) {
    const Tree tree(qojsonlh::parse("[1,2]"));
    auto position = qojsonlh::ArrayIterator::begin(tree.get());
    // next() returns the current element and then advances, so two calls on two elements leave the
    // position at the end.
    EXPECT_EQ(position.next()->valuedouble, 1.0);
    EXPECT_EQ(position.next()->valuedouble, 2.0);
    EXPECT_EQ(position, qojsonlh::ArrayIterator::end(tree.get()));
    // A further call throws instead of returning null.
    expectLocatedReport([&] { position.next(); }, -52006, "qojsonlh/ArrayIterator.h", 94);

    const Tree empty(cJSON_CreateArray());
    // An empty array has no first element, so begin is already the end.
    EXPECT_TRUE(qojsonlh::ArrayIterator::begin(empty.get()).atEnd());
    const Tree object(cJSON_CreateObject());
    expectLocatedReport([&] { qojsonlh::ArrayIterator::begin(object.get()); }, -52004, "qojsonlh/cJSONUtils.cpp", 83);
    // Making an end position checks the node type too, although it visits no element.
    expectLocatedReport([&] { qojsonlh::ArrayIterator::end(object.get()); }, -52004, "qojsonlh/cJSONUtils.cpp", 83);
}

TEST(JsonDelete, ReleasesTheTreeAndClearsTheHolder) {
    const ScopedCJsonHooks hooks;
    cJSON* tree = qojsonlh::parse(R"({"a":[1,{"b":"c"}]})");
    // Confirms that the tree was counted, so the zero below means it was freed.
    EXPECT_GT(CJsonAllocations::live, 0);
    qojsonlh::deleteTree(tree);
    EXPECT_EQ(tree, nullptr);
    EXPECT_EQ(CJsonAllocations::live, 0);
    qojsonlh::deleteTree(tree);  // an empty holder is left alone
    EXPECT_EQ(tree, nullptr);
}

TEST(JsonCreate, RefusedAllocationIsBadAlloc) {
    const ScopedCJsonHooks hooks;
    // Set after the hooks are in place, so that each creation below fails on its first allocation.
    CJsonAllocations::refuse = true;
    EXPECT_THROW(qojsonlh::createObject(), std::bad_alloc);
    EXPECT_THROW(qojsonlh::createArray(), std::bad_alloc);
    EXPECT_THROW(qojsonlh::createNumberU32(1), std::bad_alloc);
    EXPECT_THROW(qojsonlh::createNumberU64(1), std::bad_alloc);
    EXPECT_THROW(qojsonlh::createNumberI32(1), std::bad_alloc);
    // No call returns null to the caller, whichever node kind is asked for.
    EXPECT_THROW(qojsonlh::createBool(true), std::bad_alloc);
}

}  // namespace
