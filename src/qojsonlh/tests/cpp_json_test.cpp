/*
 * Tests that CppJson owns exactly one cJSON tree at a time, through parsing, reset, moves and
 * release. Counting allocation hooks show when blocks are freed, and a failed parse must leave the
 * held tree as it was.
 */
#include "qojsonlh/cpp_json.h"

#include <gtest/gtest.h>

#include <utility>

#include "cjson_hooks.h"
#include "qoerr/exception.h"
#include "qojsonlh/json_helpers.h"

namespace {

using qojsonlh::CppJson;
using qojsonlh::test::CJsonAllocations;
using qojsonlh::test::ScopedCJsonHooks;

TEST(CppJson, ParseHoldsTheTreeAndResetFreesIt) {
    // Declared outside the inner block so that the holder is destroyed while the hooks still
    // count; the last check then sees its frees.
    const ScopedCJsonHooks hooks;
    {
        CppJson holder;
        EXPECT_FALSE(holder);
        holder.parse("{\"a\":[1,2,{\"b\":\"c\"}]}");
        ASSERT_TRUE(holder);
        EXPECT_TRUE(cJSON_IsArray(cJSON_GetObjectItemCaseSensitive(holder.get(), "a")));
        // Shows that the hooks are really in use, without which the later zero would prove
        // nothing.
        EXPECT_GT(CJsonAllocations::live, 0);
        holder.reset();
        EXPECT_FALSE(holder);
        EXPECT_EQ(CJsonAllocations::live, 0);
        holder.reset();  // empty holder: nothing to do
        EXPECT_EQ(CJsonAllocations::live, 0);

        holder.parse("[1]");
        holder.parse("[2]");  // the first tree is deleted
        EXPECT_EQ(qojsonlh::printUnformatted(holder.get()), "[2]");
    }
    EXPECT_EQ(CJsonAllocations::live, 0);  // the destructor deleted the last tree
}

TEST(CppJson, BadTextThrowsAndKeepsTheHeldTree) {
    CppJson holder;
    holder.parse("{\"keep\":true}");
    // Empty text, an object cut off after its colon, and a null pointer.
    for (const char* text : {"", "{\"a\":", static_cast<const char*>(nullptr)}) {
        try {
            holder.parse(text);
            ADD_FAILURE() << "no exception";
        } catch (const qoerr::Exception& e) {
            EXPECT_EQ(e.status().code, -52005);
            // The report names the holder's own source, not the one used by the free parse
            // function. The macro is a string literal that joins its neighbours into one search
            // text.
            EXPECT_NE(std::string(e.what()).find("cpp_json.cpp"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("\"component\":\"" ZR9_EXPECTED_COMPONENT "\""), std::string::npos) << e.what();
        }
        ASSERT_TRUE(holder);
        EXPECT_EQ(qojsonlh::printUnformatted(holder.get()), "{\"keep\":true}");
    }
}

TEST(CppJson, MovesOwnership) {
    const ScopedCJsonHooks hooks;
    {
        CppJson a(qojsonlh::createArray());
        CppJson b(std::move(a));
        EXPECT_FALSE(a);
        EXPECT_TRUE(b);
        CppJson c(qojsonlh::createObject());
        c = std::move(b);  // c's object is deleted, the array moves in
        EXPECT_TRUE(cJSON_IsArray(c.get()));
        // An empty array is a single block, so a count of 1 shows that the replaced object is
        // gone.
        EXPECT_EQ(CJsonAllocations::live, 1);
        cJSON* released = c.release();
        EXPECT_FALSE(c);
        // After release the caller owns the tree; without this delete the final count would be 1.
        cJSON_Delete(released);
    }
    EXPECT_EQ(CJsonAllocations::live, 0);
}

}  // namespace
