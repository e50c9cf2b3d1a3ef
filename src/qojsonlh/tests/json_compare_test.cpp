/*
 * Checks deep equality on pairs of parsed texts, then on nodes that plain JSON text cannot
 * produce. Each pair is compared in both directions because equals walks the members of its first
 * argument and searches the second.
 */
#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "qoerr/exception.h"
#include "qojsonlh/json_helpers.h"

namespace {

// Lets unique_ptr free a whole tree, also when an assertion leaves the test early.
struct TreeDelete {
    void operator()(cJSON* tree) const noexcept { cJSON_Delete(tree); }
};
using Tree = std::unique_ptr<cJSON, TreeDelete>;

TEST(JsonEquals, DeepComparisonBothWays) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        {R"({"Name":"x","Value":1})", R"({"name":"x","VALUE":1})", true},  // member names ignore case
        {R"({"name":"Abc"})", R"({"name":"abc"})", false},                   // string values do not
        {"[1,2]", "[1,2,3]", false},
        {R"({"a":1})", R"({"a":1,"b":2})", false},
        {R"({"a":1,"b":2})", R"({"b":2,"a":1})", true},  // member order does not matter
        {R"({"a":[1,{"b":[true,null]}]})", R"({"A":[1,{"B":[true,null]}]})", true},
        {R"({"a":[1,{"b":[true,null]}]})", R"({"a":[1,{"b":[true,false]}]})", false},
        {"[1,2]", "[2,1]", false},
        {"1", "1.0", true},
        {"1", "\"1\"", false},
        {"true", "false", false},
        {"null", "null", true},
        {"[]", "{}", false},
        {"{}", "{}", true},
    };
    for (const Case& c : cases) {
        const Tree a(cJSON_Parse(c.a));
        const Tree b(cJSON_Parse(c.b));
        // A failed parse must stop the test here, since two null trees would compare equal.
        ASSERT_TRUE(a && b) << c.a << " " << c.b;
        EXPECT_EQ(qojsonlh::equals(a.get(), b.get()), c.equal) << c.a << " vs " << c.b;
        // Swapping reaches other branches: {"a":1} against {"a":1,"b":2} fails on the member
        // count, the reverse on the lookup of "b".
        EXPECT_EQ(qojsonlh::equals(b.get(), a.get()), c.equal) << c.b << " vs " << c.a;
    }
}

TEST(JsonEquals, NaNAndRawNodesNeverEqual) {
    const Tree nan(cJSON_CreateNumber(std::numeric_limits<double>::quiet_NaN()));
    // The identity shortcut applies to children only, so the same node at the top is still
    // compared by value, and NaN differs from itself.
    EXPECT_FALSE(qojsonlh::equals(nan.get(), nan.get()));
    // Raw nodes get type number 7, which is refused before any content is looked at.
    const Tree raw(cJSON_CreateRaw("1"));
    EXPECT_FALSE(qojsonlh::equals(raw.get(), raw.get()));
    // A node and itself inside two containers is not compared again.
    const Tree tree(cJSON_Parse(R"({"a":{"b":1}})"));
    // Both roots reach the same "a" node, so the comparison ends there without a descent.
    EXPECT_TRUE(qojsonlh::equals(tree.get(), tree.get()));
}

}  // namespace
