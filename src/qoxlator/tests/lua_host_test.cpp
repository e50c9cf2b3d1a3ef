// The Lua translator's host: set-up, its failures, the description requests and the native module.
#include <zr9test/error_texts_install.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "lua_xlator_fixture.h"
#include "qoerr/exception.h"
#include "qoxlator/lua_native.h"
#include "qoxlator/registry.h"
#include "qoxlatorlua/embedded_scripts.h"

namespace {

using luatest::contains;
using luatest::evaluate;

// The built-in scripts with one replaced (or added), restored at the end of the scope.
class ScriptsReplaced {
public:
    // Starts from the built-in list, so the other scripts stay in place. The text is copied into
    // text_ first and the entry is made from that copy, which keeps it alive for as long as the
    // replacement is in force. Since the scripts are loaded when a translator is created, this
    // object has to exist before luatest::create is called.
    ScriptsReplaced(const char* fileName, const char* text) : text_(text) {
        bool replaced = false;
        for (const auto& script : qoxlatorlua::builtInScripts()) {
            if (std::string(script.fileName) == fileName) {
                scripts_.push_back({script.fileName, text_.c_str(), text_.size()});
                replaced = true;
            } else {
                scripts_.push_back(script);
            }
        }
        // A name that no built-in script has is added as a further script.
        if (!replaced) scripts_.push_back({fileName, text_.c_str(), text_.size()});
        qoxlatorlua::setEmbeddedScriptsForTesting(scripts_);
    }
    // The empty list brings back the built-in set as a whole. Scopes therefore do not nest: the
    // end of an inner one also drops the replacement of an outer one.
    ~ScriptsReplaced() { qoxlatorlua::setEmbeddedScriptsForTesting({}); }

private:
    std::string text_;
    std::vector<qoxlatorlua::EmbeddedScript> scripts_;
};

// A translator module that echoes what the host hands it, or runs the given bodies.
constexpr const char* kEchoTranslator = R"(
local vklator = {}
function vklator.getStaticDesc(code, lang, ade)
  return string.format("%d %d %d", code, lang, ade)
end
function vklator.getDynamicDesc(errjson, lang, ade, format)
  return string.format("%s %d %d %s", errjson, lang, ade, format)
end
function vklator.raises()
  error("scripted failure")
end
return vklator
)";

TEST(LuaHost, RegisteredBeforeTheDefaultTranslator) {
    std::vector<std::string> names;
    const qoxlator::RegistryEntry& head = qoxlator::registryHead();
    for (const qoxlator::RegistryEntry* e = head.next; e != &head; e = e->next) names.emplace_back(e->name);
    const auto lua = std::find(names.begin(), names.end(), "vklator_qoSwitch");
    const auto fallback = std::find(names.begin(), names.end(), "qoxlator_default");
    ASSERT_NE(lua, names.end());
    ASSERT_NE(fallback, names.end());
    EXPECT_LT(lua, fallback);
}

// Lua normally takes its search paths from these two variables when its package library is opened.
// They are set to usable patterns here, and both paths must still come out empty.
TEST(LuaHost, ModulesComeOnlyFromThePreloadTable) {
    setenv("LUA_PATH", "./?.lua;/tmp/?.lua", 1);
    setenv("LUA_CPATH", "./?.so", 1);
    qoerr::Status status;
    auto x = luatest::create(status);
    // Removed before the first check that can leave the test, so that later tests do not inherit
    // them.
    unsetenv("LUA_PATH");
    unsetenv("LUA_CPATH");
    ASSERT_TRUE(x) << status.text();
    EXPECT_EQ(evaluate(x.get(), "package.path .. '|' .. package.cpath"), "|");
    const std::string missing = evaluate(x.get(), "require('vklator_missing_module')");
    EXPECT_TRUE(contains(missing, "module 'vklator_missing_module' not found")) << missing;
    // The message for a missing module lists the places that were searched, so a "./" in it would
    // mean that the file system had been tried.
    EXPECT_FALSE(contains(missing, "./")) << missing;
    // The natively opened modules are loaded and global; the set-up ran.
    EXPECT_EQ(evaluate(x.get(), "package.loaded.lfs == lfs and package.loaded.stdint == stdint and "
                                "package.loaded.cjson == cjson and package.loaded.qoxlatorluautils == qoxlatorluautils"),
              "true");
    EXPECT_EQ(evaluate(x.get(), "qoxlatorlua_name .. ' ' .. qoxlatorlua_settings.driverName .. ' ' .. "
                                "type(qoxlatorlua_xlator.getDynamicDesc) .. ' ' .. qovkl_unmapErrorCode(-52003)"),
              "vklator_qoSwitch qoSwitch function -52003");
}

// Each block has its own status and stops the set-up at a different point. The reported line and
// Lua code tell the points apart: 362 with code 2 for an error raised while the set-up runs, 326
// with code 1 for a script that cannot be loaded.
TEST(LuaHost, SetupFailures) {
    {
        qoerr::Status status;
        auto x = luatest::create(status, "{not json");
        EXPECT_FALSE(x);
        const std::string text = status.text();
        EXPECT_EQ(status.code, -52003);
        for (const char* part : {"\"error_constant\":\"qoapalerr_softwareFaultAPALInternalUseOnly\"", "\"line\":362",
                                 "\"api\":\"lua\",\"code\":2", "\"debug\":\"lua setupEnv failed\"",
                                 "\"name\":\"vklator_qoSwitch\"", "\"registrationInfo\":\"{not json\"",
                                 "\"component\":\"" ZR9_EXPECTED_COMPONENT "\""}) {
            EXPECT_TRUE(contains(text, part)) << part << " in " << text;
        }
    }
    {
        // A registration naming a module that does not exist.
        qoerr::Status status;
        auto x = luatest::create(status, R"({"qoxlatorlua_xlator":"nowhere"})");
        EXPECT_FALSE(x);
        EXPECT_TRUE(contains(status.text(), "module 'nowhere' not found")) << status.text();
    }
    {
        // A function name is missing here, so the script fails when it is compiled and none of it
        // runs.
        ScriptsReplaced broken("vklator.lua", "local function (");
        qoerr::Status status;
        // The load error is also printed to stderr. The capture has to start before create, and it
        // is ended before the checks, which may themselves print.
        testing::internal::CaptureStderr();
        auto x = luatest::create(status);
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(x);
        EXPECT_EQ(status.code, -52003);
        EXPECT_TRUE(contains(status.text(), "\"line\":326")) << status.text();
        EXPECT_TRUE(contains(status.text(), "\"internal_error\":{\"api\":\"lua\",\"code\":1}")) << status.text();
        EXPECT_TRUE(contains(errors, "ERROR: Failed to load \"vklator.lua\": ")) << errors;
    }
    {
        // An error already in the status: nothing is built and the status stays.
        qoerr::Status status;
        status.setCodeIfMoreSevere(-1);
        status.setJson(R"({"error_constant":"before"})");
        EXPECT_FALSE(luatest::create(status));
        EXPECT_EQ(status.code, -1);
        EXPECT_STREQ(status.text(), R"({"error_constant":"before"})");
    }
}

// One number carries both language and hint: the low byte is the language and the bits above it
// are the hint. 0x103 reaches the script as 3 and 1, 0xF05 as 5 and 15, and 0x204 as 4 and 2. The
// echo script prints its arguments in order, which also shows the code and the format arriving
// unchanged.
TEST(LuaHost, RequestsReachTheScriptsWithLanguageAndHint) {
    ScriptsReplaced echo("vklator.lua", kEchoTranslator);
    qoerr::Status status;
    auto x = luatest::create(status);
    ASSERT_TRUE(x) << status.text();
    EXPECT_EQ(luatest::staticDesc(x.get(), -52003, 0x103, status), "-52003 3 1");
    EXPECT_EQ(luatest::staticDesc(x.get(), 7, 0xF05, status), "7 5 15");
    EXPECT_EQ(luatest::dynamicDesc(x.get(), "{}", 0x204, status), "{} 4 2 json1");
    EXPECT_EQ(status.code, 0);

    // An error in the status: null, and the status unchanged.
    qoerr::Status failed;
    failed.setCodeIfMoreSevere(-5);
    failed.setJson(R"({"x":1})");
    EXPECT_EQ(luatest::staticDesc(x.get(), 1, 0, failed), "<null>");
    EXPECT_EQ(luatest::dynamicDesc(x.get(), "{}", 0, failed), "<null>");
    EXPECT_EQ(failed.code, -5);
    EXPECT_STREQ(failed.text(), R"({"x":1})");
}

// The object is put together by hand with the normal functions but a null interpreter. The request
// must answer with null and a status rather than use the missing state, and it reports from the
// same line, 471, as a script that fails in getStaticDesc.
TEST(LuaHost, AnObjectWithoutInterpreterAnswersWithAnError) {
    qoxlatorlua::LuaXlator empty{{qoxlator::kXlatorInterfaceSize, &qoxlatorlua::destroyXlator, &qoxlatorlua::getStaticDesc,
                                  &qoxlatorlua::getDynamicDesc},
                                 nullptr};
    qoerr::Status status;
    EXPECT_EQ(luatest::staticDesc(&empty.base, 1, 0, status), "<null>");
    EXPECT_EQ(status.code, -52003);
    EXPECT_TRUE(contains(status.text(), "\"line\":471")) << status.text();
    qoerr::Status dynamic;
    EXPECT_EQ(luatest::dynamicDesc(&empty.base, "{}", 0, dynamic), "<null>");
    EXPECT_EQ(dynamic.code, -52003);
}

// Whatever the script raises, the outer status is -52003 and the cause is found in its text. Lua
// code 2 is a runtime error, which fits all the cases because the body runs at the request and not
// at creation. The count of tracebacks would be two if both the interpreter side and the reporting
// side added one.
TEST(LuaHost, ScriptFailuresAreReportedOnceWithTheirTraceback) {
    struct Case {
        const char* body;        // getStaticDesc's body
        int resultCode;
        const char* message;
    };
    const Case cases[] = {
        {"error('scripted failure')", 2, "scripted failure"},
        // The interpreter's own argument error, raised inside a native function.
        {"return qoxlatorluautils.mbsToUtf8({}, 'x')", 2, "bad argument #1 to 'mbsToUtf8'"},
        {"return qoxlatorluautils.expandPath('vklator_qoSwitch')", 2, "bad argument #2 to 'expandPath'"},
        // A status raised by a native function reaches the script as its JSON.
        {"return qoxlatorluautils.mbsToUtf8(9, 'x')", 2, "\\\"error_constant\\\":\\\"qoapalerr_invalidParameter\\\""},
    };
    for (const Case& c : cases) {
        // With the first body the module reads: local v = {}, then function v.getStaticDesc(code,
        // lang, ade) error('scripted failure') end, then return v.
        const std::string script = std::string("local v = {}\nfunction v.getStaticDesc(code, lang, ade)\n  ") + c.body +
                                   "\nend\nreturn v\n";
        ScriptsReplaced replaced("vklator.lua", script.c_str());
        qoerr::Status status;
        auto x = luatest::create(status);
        ASSERT_TRUE(x) << status.text();
        EXPECT_EQ(luatest::staticDesc(x.get(), 1, 0, status), "<null>");
        const std::string text = status.text();
        EXPECT_EQ(status.code, -52003) << c.body;
        EXPECT_TRUE(contains(text, "\"line\":471")) << text;
        EXPECT_TRUE(contains(text, "\"code\":" + std::to_string(c.resultCode))) << text;
        // In the last case the status raised inside the native function is itself JSON held in a
        // string of the outer JSON, which is why the expected part has its quotes escaped.
        EXPECT_TRUE(contains(text, c.message)) << c.body << ": " << text;
        EXPECT_EQ(luatest::count(text, "stack traceback"), 1u) << text;
        EXPECT_TRUE(contains(text, "\"debug\":\"failed to get static desc\"")) << text;
    }
}

// runNative turns what the lambda throws into a Lua error, so a script can catch it with pcall.
// For an exception that carries a status, the error value is the status text.
int throwsStatus(lua_State* L) {
    return qoxlatorlua::runNative(L, [](qoerr::Status&, qoxlatorlua::NativeResult&) {
        qoerr::ErrorReport(-52006, "qoapalerr_resourceNotFound", "c", "f", 7).raise();
    });
}

// A standard exception has no status, and its what() text becomes the error value.
int throwsStandard(lua_State* L) {
    return qoxlatorlua::runNative(L, [](qoerr::Status&, qoxlatorlua::NativeResult&) { throw std::runtime_error("plain"); });
}

TEST(LuaHost, NativeExceptionsBecomeLuaErrors) {
    qoerr::Status status;
    auto x = luatest::create(status);
    ASSERT_TRUE(x) << status.text();
    lua_register(qoxlatorlua::stateOf(x.get()), "throwsStatus", &throwsStatus);
    lua_register(qoxlatorlua::stateOf(x.get()), "throwsStandard", &throwsStandard);
    // pcall gives false and then the error value, and select(2, ...) drops the false. The expected
    // JSON has no code in it: -52006 belongs to the status, while the script sees just the text.
    EXPECT_EQ(evaluate(x.get(), "select(2, pcall(throwsStatus))"),
              R"({"error_constant":"qoapalerr_resourceNotFound","file":"f","line":7,"component":"c"})");
    EXPECT_EQ(evaluate(x.get(), "select(2, pcall(throwsStandard))"), "plain");
}

TEST(LuaHost, DynamicDescriptionFailures) {
    qoerr::Status status;
    auto x = luatest::create(status);
    ASSERT_TRUE(x) << status.text();
    EXPECT_EQ(luatest::dynamicDesc(x.get(), "{}", 0, status, "xml"), "<null>");
    EXPECT_EQ(status.code, -52029);
    for (const char* part : {"\"error_constant\":\"(int32_t)lua_tointeger(L, -1)\"", "\"line\":514",
                             "\"qoxlatorlua_debug\":{\"debug\":\"failed to get dynamic desc\"}"}) {
        EXPECT_TRUE(contains(status.text(), part)) << part << " in " << status.text();
    }
    // A search that may match at position 0 alone makes this a prefix check: error_constant has to
    // be the first member.
    EXPECT_EQ(std::string(status.text()).rfind("{\"error_constant\"", 0), 0u) << status.text();

    // Texts cjson refuses: the description request fails, nothing crashes.
    const std::string deep(2000, '[');
    for (const std::string& json : {std::string("{bad"), std::string(""), deep, std::string("[1,2")}) {
        qoerr::Status failed;
        EXPECT_EQ(luatest::dynamicDesc(x.get(), json, 0, failed), "<null>");
        EXPECT_EQ(failed.code, -52003) << json.substr(0, 10);
        EXPECT_TRUE(contains(failed.text(), "\"line\":537")) << failed.text();
    }
    // The translator still works afterwards.
    qoerr::Status after;
    EXPECT_NE(luatest::dynamicDesc(x.get(), "{}", 0, after), "<null>");
    EXPECT_EQ(after.code, 0) << after.text();
}

// Variables are looked up under the translator's registry name, and their values may hold
// variables again: $nested/x becomes $plain\Sub\x and then D:\Data\Sub\x. The value of loop names
// itself, so its expansion must end in an error instead of going on for ever.
TEST(LuaHost, PathVariables) {
    const std::string shared = zr9test::installErrorTexts();
    luatest::writeRegistryValue("vklator_qoSwitch", "plain", "D:\\Data");
    luatest::writeRegistryValue("vklator_qoSwitch", "nested", "$plain\\Sub");
    luatest::writeRegistryValue("vklator_qoSwitch", "loop", "$loop\\again");
    qoerr::Status status;
    auto x = luatest::create(status);
    ASSERT_TRUE(x) << status.text();
    // For a failing path, expected is a part of the error text. Left empty, it means that just the
    // failure itself is checked.
    struct Case {
        const char* path;
        std::string expected;  // or a part of the error
        bool fails;
    };
    const Case cases[] = {
        {"$_qoShared32Dir/Errors", shared + "\\Errors", false},
        {"a/b/c", "a\\b\\c", false},
        {"$nested/x", "D:\\Data\\Sub\\x", false},
        {"$plain/$plain/", "D:\\Data\\D:\\Data\\", false},
        {"C:/x/$_tempDir", "\"dllPath\":\"C:\\\\x\\\\$_tempDir\"", true},
        {"$loop/x", "\"dllPath\":", true},
        {"$nothing/x", "", true},
    };
    for (const Case& c : cases) {
        // The path is pasted into a quoted Lua string, where a backslash would start an escape.
        // The inputs therefore use forward slashes, which expandPath turns into backslashes, as
        // "a/b/c" shows.
        const std::string result = evaluate(x.get(), std::string("qoxlatorluautils.expandPath('vklator_qoSwitch', '") +
                                                         c.path + "')");
        if (!c.fails) {
            EXPECT_EQ(result, c.expected) << c.path;
            continue;
        }
        // evaluate() puts "error: " in front of an error value, so this separates a raised error
        // from a returned path that happens to hold the same text.
        EXPECT_EQ(result.rfind("error: ", 0), 0u) << c.path << " gave " << result;
        EXPECT_TRUE(contains(result, c.expected)) << c.path << " gave " << result;
        if (!c.expected.empty()) {
            EXPECT_TRUE(contains(result, "\"line\":75")) << result;
            EXPECT_TRUE(contains(result, "-52005") || contains(result, "qoapalerr_invalidParameter")) << result;
        }
    }
    EXPECT_EQ(evaluate(x.get(), "qoxlatorluautils.lookupVariable('vklator_qoSwitch', 'plain')"), "D:\\Data");
    const std::string missing = evaluate(x.get(), "qoxlatorluautils.lookupVariable('vklator_qoSwitch', 'absent')");
    EXPECT_EQ(missing.rfind("error: {", 0), 0u) << missing;
    EXPECT_EQ(evaluate(x.get(), "qoxlatorluautils.convertLangToDir(5)"), "ChineseS");
    // A missing folder raises its status; an existing folder without the code gives nil.
    const std::string nowhere = evaluate(x.get(), "qoxlatorluautils.findErrorDescriptionFromDir('C:\\\\nowhere', 1)");
    EXPECT_EQ(nowhere.rfind("error: {\"error_constant\":\"qoapalerr_resourceNotFound\"", 0), 0u) << nowhere;
    // The long brackets of Lua take backslashes literally, so the installed path can be inserted
    // without escaping.
    EXPECT_EQ(evaluate(x.get(), "qoxlatorluautils.findErrorDescriptionFromDir([[" + shared + "\\Errors\\English]], 1)"),
              "nil");
}

}  // namespace
