#include "qojsonlh/json_helpers.h"

#include <gtest/gtest.h>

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

struct TreeDelete {
    void operator()(cJSON* tree) const noexcept { cJSON_Delete(tree); }
};
using Tree = std::unique_ptr<cJSON, TreeDelete>;

// The member keys of a report, in order, and the report itself parsed.
std::vector<std::string> keysOf(const cJSON* object) {
    std::vector<std::string> keys;
    for (const cJSON* member = object->child; member != nullptr; member = member->next) {
        keys.emplace_back(member->string);
    }
    return keys;
}

// Runs f, expects a qoerr::Exception with code, and checks its location-only details.
template <typename F>
void expectLocatedReport(F&& f, std::int32_t code, const char* sourceFile) {
    try {
        f();
        ADD_FAILURE() << "no exception";
    } catch (const qoerr::Exception& e) {
        EXPECT_EQ(e.status().code, code);
        const Tree details(cJSON_Parse(e.what()));
        ASSERT_NE(details, nullptr) << e.what();
        EXPECT_EQ(keysOf(details.get()), (std::vector<std::string>{"file", "line", "component"})) << e.what();
        const char* file = cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(details.get(), "file"));
        ASSERT_NE(file, nullptr);
        EXPECT_NE(std::strstr(file, sourceFile), nullptr) << file;
        const cJSON* line = cJSON_GetObjectItemCaseSensitive(details.get(), "line");
        ASSERT_TRUE(cJSON_IsNumber(line));
        EXPECT_GT(line->valueint, 0);
        EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(details.get(), "component")), "qozr9");
    }
}

TEST(JsonParse, AcceptsJsonValues) {
    for (const char* text : {"{}", "[]", " {\"a\": [1, {\"b\": null}]} ", "3", "\"x\"", "true"}) {
        const Tree tree(qojsonlh::parse(text));
        EXPECT_NE(tree, nullptr) << text;
    }
    const Tree tree(qojsonlh::parse("{\"a\":1,\"b\":\"x\"}"));
    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(tree.get(), "a")->valuedouble, 1.0);
}

TEST(JsonParse, RejectsBadTextWithInvalidParameter) {
    for (const char* text : {"", " ", "{", "{\"a\":}", "[1,]", "{'a':1}", "nul", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(text == nullptr ? "(null)" : text);
        expectLocatedReport([&] { cJSON_Delete(qojsonlh::parse(text)); }, -52005, "json_helpers.cpp");
    }
}

TEST(JsonRequire, ChecksNodeTypes) {
    const Tree object(cJSON_CreateObject());
    const Tree array(cJSON_CreateArray());
    const Tree number(cJSON_CreateNumber(1));
    const Tree text(cJSON_CreateString("x"));
    EXPECT_NO_THROW(qojsonlh::requireObject(object.get()));
    EXPECT_NO_THROW(qojsonlh::requireArray(array.get()));
    for (const cJSON* node : {array.get(), number.get(), text.get(), static_cast<cJSON*>(nullptr)}) {
        expectLocatedReport([&] { qojsonlh::requireObject(node); }, -52004, "json_helpers.cpp");
    }
    for (const cJSON* node : {object.get(), number.get(), text.get(), static_cast<cJSON*>(nullptr)}) {
        expectLocatedReport([&] { qojsonlh::requireArray(node); }, -52004, "json_helpers.cpp");
    }
}

TEST(JsonPrint, UnformattedAndFormatted) {
    const Tree tree(qojsonlh::parse("{\"a\":1,\"b\":{\"c\":\"x\",\"d\":[true,null]}}"));
    EXPECT_EQ(qojsonlh::printUnformatted(tree.get()), "{\"a\":1,\"b\":{\"c\":\"x\",\"d\":[true,null]}}");
    EXPECT_EQ(qojsonlh::printFormatted(tree.get()),
              "{\n\t\"a\":\t1,\n\t\"b\":\t{\n\t\t\"c\":\t\"x\",\n\t\t\"d\":\t[true, null]\n\t}\n}");
}

TEST(JsonPrint, FreesThePrintedBuffer) {
    const Tree tree(qojsonlh::parse("{\"a\":[1,2,3]}"));
    const ScopedCJsonHooks hooks;
    EXPECT_FALSE(qojsonlh::printUnformatted(tree.get()).empty());
    EXPECT_FALSE(qojsonlh::printFormatted(tree.get()).empty());
    EXPECT_EQ(CJsonAllocations::live, 0);
}

TEST(JsonPrint, NoTextIsBadAlloc) {
    EXPECT_THROW(qojsonlh::printUnformatted(nullptr), std::bad_alloc);
    EXPECT_THROW(qojsonlh::printFormatted(nullptr), std::bad_alloc);
    const Tree tree(qojsonlh::parse("{\"a\":1}"));
    const ScopedCJsonHooks hooks;
    CJsonAllocations::refuse = true;
    EXPECT_THROW(qojsonlh::printUnformatted(tree.get()), std::bad_alloc);
    EXPECT_THROW(qojsonlh::printFormatted(tree.get()), std::bad_alloc);
}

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
        EXPECT_EQ(CJsonAllocations::live, 2);
        expectBareNode(object.get(), cJSON_Object);
        expectBareNode(array.get(), cJSON_Array);
        EXPECT_EQ(object->valueint, 0);
        EXPECT_EQ(array->valuedouble, 0.0);
    }
    EXPECT_EQ(CJsonAllocations::live, 0);
}

TEST(JsonCreate, NumbersSaturateTheIntegerField) {
    constexpr int kMax = std::numeric_limits<int>::max();
    struct U32Case {
        std::uint32_t value;
        int valueint;
    } const u32Cases[] = {
        {0, 0}, {1, 1}, {0x7FFFFFFF, kMax}, {0x80000000u, kMax}, {0xFFFFFFFFu, kMax},
    };
    for (const U32Case& c : u32Cases) {
        const Tree node(qojsonlh::createNumberU32(c.value));
        expectBareNode(node.get(), cJSON_Number);
        EXPECT_EQ(node->valuedouble, static_cast<double>(c.value)) << c.value;
        EXPECT_EQ(node->valueint, c.valueint) << c.value;
    }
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
        EXPECT_EQ(node->valuedouble, c.valuedouble) << c.value;
        EXPECT_EQ(node->valueint, c.valueint) << c.value;
    }
}

TEST(JsonCreate, RefusedAllocationIsBadAlloc) {
    const ScopedCJsonHooks hooks;
    CJsonAllocations::refuse = true;
    EXPECT_THROW(qojsonlh::createObject(), std::bad_alloc);
    EXPECT_THROW(qojsonlh::createArray(), std::bad_alloc);
    EXPECT_THROW(qojsonlh::createNumberU32(1), std::bad_alloc);
    EXPECT_THROW(qojsonlh::createNumberU64(1), std::bad_alloc);
}

}  // namespace
