/*
 * Runs the preloader on fresh interpreters and inspects package.preload, the result code and the
 * error stream. One test compares the built-in scripts with a list chosen by component, one swaps
 * in a small script table to exercise skipping and failure, and one loads real modules through
 * require with the other searchers removed.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "lua_state.h"
#include "qoxlatorlua/embedded_scripts.h"

namespace {

// lua_next needs the previous key on the stack, so the loop pops just the value. The final pop
// removes the preload and package tables.
std::set<std::string> preloadNames(lua_State* L) {
    std::set<std::string> names;
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "preload");
    lua_pushnil(L);
    while (lua_next(L, -2) != 0) {
        names.insert(lua_tostring(L, -2));
        lua_pop(L, 1);
    }
    lua_pop(L, 2);
    return names;
}

std::set<std::string> expectedNames() {
    std::set<std::string> names{"json",  "util", "commonTerms_eng", "commonTerms_jpn", "commonTerms_fra",
                                "commonTerms_deu", "qovkl_defaultAttrTable", "vklator", "qovkl_utilities",
                                "qoxlatorlua"};
    // The component is fixed at build time; this one carries two more language scripts, twelve
    // names instead of ten.
    if (std::string(ZR9_EXPECTED_COMPONENT) == "qoswitch_sae") {
        names.insert("commonTerms_kor");
        names.insert("commonTerms_chs");
    }
    return names;
}

TEST(Preload, HoldsExactlyThisCopysScripts) {
    auto state = testing_lua::openState();
    ASSERT_EQ(qoxlatorlua::preloadEmbeddedScripts(state.get()), 0);
    EXPECT_EQ(lua_gettop(state.get()), 0);
    EXPECT_EQ(preloadNames(state.get()), expectedNames());
    // A set hides duplicates, so the table size is compared as well; a repeated or skipped entry
    // would show up here.
    EXPECT_EQ(qoxlatorlua::builtInScripts().size(), expectedNames().size());
}

TEST(Preload, SkipsOtherExtensionsAndReportsScriptsThatDoNotCompile) {
    static constexpr char kGood[] = "return {answer = 42}";
    static constexpr char kBad[] = "return {";
    // The broken script stands before the last one to show that loading continues after a failure.
    // Subtracting one from sizeof leaves out the terminating zero.
    static constexpr qoxlatorlua::EmbeddedScript kScripts[] = {
        {"good.lua", kGood, sizeof kGood - 1},
        {"notes.txt", kGood, sizeof kGood - 1},
        {"noextension", kGood, sizeof kGood - 1},
        {"broken.lua", kBad, sizeof kBad - 1},
        {"after.v2.luac", kGood, sizeof kGood - 1}};
    qoxlatorlua::setEmbeddedScriptsForTesting(kScripts);
    auto state = testing_lua::openState();
    testing::internal::CaptureStderr();
    const std::int32_t result = qoxlatorlua::preloadEmbeddedScripts(state.get());
    const std::string errors = testing::internal::GetCapturedStderr();
    // The replacement is global and would reach later tests, so it is undone before the checks.
    qoxlatorlua::setEmbeddedScriptsForTesting({});
    EXPECT_EQ(result, 1);
    EXPECT_EQ(preloadNames(state.get()), (std::set<std::string>{"good", "after.v2"}));
    EXPECT_NE(errors.find("ERROR: Failed to load \"broken.lua\": "), std::string::npos) << errors;
    EXPECT_EQ(testing_lua::evaluate(state.get(), "require('good').answer"), "42");
}

// Loader 1 is the one that looks in package.preload. The loop removes the rest from the end down,
// so removals do not shift indexes still to be visited.
TEST(Preload, RequireFindsTheScriptsWithoutTheDisk) {
    auto state = testing_lua::openState();
    lua_State* L = state.get();
    ASSERT_EQ(qoxlatorlua::preloadEmbeddedScripts(L), 0);
    // Only the preload searcher may answer.
    ASSERT_EQ(luaL_dostring(L, "package.path = '' package.cpath = '' "
                               "for i = #package.loaders, 2, -1 do table.remove(package.loaders, i) end"), 0);
    EXPECT_EQ(testing_lua::evaluate(L, "type(require('qovkl_utilities').convertLangShortToLong)"), "function");
    // The left side of "and" runs first, so require executes the script before the global
    // usageTypes_eng is read.
    EXPECT_EQ(testing_lua::evaluate(L, "require('commonTerms_eng') ~= nil and usageTypes_eng.getString('kUsageTypeTopology')"),
              "Topology");
}

}  // namespace
