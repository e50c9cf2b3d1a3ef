/*
 * Exercises the 64-bit integer module from Lua code, as scripts use it. A table pairs expressions
 * with their expected text or error, and a single loop evaluates them in one interpreter. A
 * separate test opens the module a second time and checks that older values still work with newer
 * ones.
 */
#include <gtest/gtest.h>

#include "lua_state.h"

namespace {

struct Case {
    const char* expression;
    const char* expected;  // exact text, or (starting with "error: ") a text the message contains
};

// Some rows depend on double rounding. The literal 9007199254740993 is 2^53 + 1, which no double
// holds, so it arrives as 9007199254740992. Just below -2^63 doubles lie 2048 apart, so
// subtracting 4096 really leaves the range, where subtracting 1 would round back to the bound. The
// product of two 4294967296 values is 2^64, which wraps to 0.
constexpr Case kCases[] = {
    {"stdint.u64('18446744073709551615')", "18446744073709551615"},
    {"stdint.u64('18446744073709551615'):hexstring()", "ffffffffffffffff"},
    {"stdint.i64(-1):hexstring()", "ffffffffffffffff"},
    {"stdint.i64(-1)", "-1"},
    {"stdint.u64()", "0"},
    {"stdint.u64(1, 2)", "0"},
    {"stdint.u64('abc')", "error: Unable to parse a number out of \"abc\""},
    {"stdint.u64({})", "error: u64 constructor arg must be a number or a string"},
    {"stdint.i64(true)", "error: i64 constructor arg must be a number or a string"},
    {"stdint.u64('18446744073709551616')", "error: Unable to parse a number out of"},
    {"stdint.u64(1) < stdint.u64(2)", "true"},
    {"stdint.u64(2) <= stdint.u64(2)", "true"},
    {"stdint.i64(-1) < stdint.i64(0)", "true"},
    {"stdint.u64(-1) < stdint.u64(0)", "false"},
    {"stdint.u64(1) + 2", "3"},
    {"getmetatable(stdint.u64(1) + 2) == getmetatable(stdint.u64(0))", "true"},
    {"stdint.u64(1) + stdint.i64(2)", "error: u64 expected"},
    {"stdint.u64(1) + 'x'", "error: Can't get a u64 from argument"},
    {"stdint.u64(0) - stdint.u64(1) == stdint.u64('18446744073709551615')", "true"},
    {"stdint.u64(9007199254740993) == stdint.u64('9007199254740992')", "true"},
    {"stdint.u64(2^63)", "9223372036854775808"},
    {"stdint.u64(-2)", "18446744073709551614"},
    {"stdint.u64(2.9)", "2"},
    {"stdint.i64(-2.9)", "-2"},
    {"stdint.i64('-9223372036854775808') - 1", "9223372036854775807"},
    {"stdint.u64('4294967296') * stdint.u64('4294967296')", "0"},
    {"stdint.u64(7) / 2", "3"},
    {"stdint.u64(7) % 4", "3"},
    {"stdint.i64(-7) / 2", "-3"},
    {"stdint.i64(-7) % 4", "-3"},
    {"-stdint.i64(5)", "-5"},
    {"-stdint.u64(1)", "18446744073709551615"},
    {"stdint.u64(255):hexstring()", "ff"},
    // Beyond the defined results: clear errors, never undefined behaviour.
    {"stdint.u64(1) / 0", "error: u64 division by zero"},
    {"stdint.i64(1) % stdint.i64(0)", "error: i64 remainder by zero"},
    {"stdint.i64('-9223372036854775808') / -1", "error: i64 division overflows"},
    {"stdint.i64('-9223372036854775808') % -1", "0"},
    {"stdint.u64(2^64)", "error: out of the range of a u64"},
    {"stdint.i64(2^63)", "error: out of the range of a i64"},
    {"stdint.u64(0/0)", "error: out of the range of a u64"},
    {"stdint.i64(1) + (0/0)", "error: out of the range of a i64"},
    {"stdint.u64(-2^63 - 4096)", "error: out of the range of a u64"},
};

TEST(Stdint, Operations) {
    // The state can be shared because evaluate pops its result or message, so an error in one row
    // leaves nothing on the stack for the next.
    auto state = testing_lua::openState();
    for (const Case& c : kCases) {
        const std::string result = testing_lua::evaluate(state.get(), c.expression);
        const std::string expected = c.expected;
        if (expected.rfind("error: ", 0) == 0) {
            EXPECT_EQ(result.rfind("error: ", 0), 0u) << c.expression << " gave " << result;
            // Dropping the seven characters of "error: " leaves the wanted text. It is searched
            // for rather than compared, because luaL_error puts the chunk name and line before the
            // message.
            EXPECT_NE(result.find(expected.substr(7)), std::string::npos) << c.expression << " gave " << result;
        } else {
            EXPECT_EQ(result, expected) << c.expression;
        }
    }
}

// The values are kept in Lua globals so that they outlive the first chunk. If the second opening
// replaced the metatable, the comparison with mt would fail, and the old value would no longer
// pass the kind check in first + 1.
TEST(Stdint, OpeningAgainKeepsTheMetatables) {
    auto state = testing_lua::openState();
    lua_State* L = state.get();
    ASSERT_EQ(luaL_dostring(L, "first = stdint.u64(5); mt = getmetatable(first)"), 0);
    lua_pushcfunction(L, &luaopen_stdint);
    lua_call(L, 0, 1);
    EXPECT_TRUE(lua_istable(L, -1));
    lua_pop(L, 1);
    EXPECT_EQ(testing_lua::evaluate(L, "getmetatable(stdint.u64(1)) == mt and first + 1 == stdint.u64(6)"), "true");
}

}  // namespace
