// The native module "qoxlatorluautils": what the scripts need of the system.
#include "qosstutf8/code_pages.h"
#include "qovkl/language.h"
#include "qoxlator/error_texts.h"
#include "qoxlator/lua_native.h"
#include "qoxlator/lua_xlator.h"

namespace qoxlatorlua {

namespace {

std::uint32_t languageArgument(lua_State* L, int index) {
    return static_cast<std::uint32_t>(luaL_checkinteger(L, index));
}

// Accepts a code in signed or unsigned form: 4294915296 and -52000 both give -52000.
std::int32_t codeArgument(lua_State* L, int index) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(luaL_checkinteger(L, index)));
}

int mbsToUtf8(lua_State* L) {
    // Arguments are read before runNative here and in the functions below. A wrong one raises a
    // Lua error that leaves the function at once, so no C++ object with a destructor should exist
    // yet.
    const std::uint32_t language = languageArgument(L, 1);
    // The text belongs to Lua and stays valid while the argument is on the stack, which covers the
    // call below.
    const char* text = luaL_checkstring(L, 2);
    return runNative(L, [&](qoerr::Status& status, NativeResult& result) {
        // The conversion takes the mapped translator language, not the number the script passed.
        const std::int32_t code = qovkl::languageToXlatorLang(language, status);
        qosstutf8::mbsToUtf8(text, static_cast<std::uint32_t>(code), result.text, status);
    });
}

int lookupVariable(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    const char* variable = luaL_checkstring(L, 2);
    return runNative(L, [&](qoerr::Status& status, NativeResult& result) {
        qoxlator::lookupPathVariable(name, variable, result.text, status);
    });
}

int expandPath(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    const char* path = luaL_checkstring(L, 2);
    return runNative(L, [&](qoerr::Status& status, NativeResult& result) {
        // "$_tempDir/a" becomes the value of _tempDir followed by "\a".
        qoxlator::expandPathVariables(name, path, result.text, status);
    });
}

int convertLangToDir(lua_State* L) {
    const std::uint32_t language = languageArgument(L, 1);
    return runNative(L, [&](qoerr::Status& status, NativeResult& result) {
        result.text.assign(qoxlator::convertLangToDir(language, status), status);
    });
}

int findErrorDescriptionFromErrorsDir(lua_State* L) {
    const char* folder = luaL_checkstring(L, 1);
    const std::int32_t code = codeArgument(L, 2);
    const std::uint32_t language = languageArgument(L, 3);
    return runNative(L, [&](qoerr::Status& status, NativeResult& result) {
        qoxlator::findErrorDescriptionFromErrorsDir(folder, code, language, result.text, status);
        // An empty text means that no description was found; the script then gets nil, which it
        // can tell from a real text.
        result.isNil = result.text.empty();
    });
}

int findErrorDescriptionFromDir(lua_State* L) {
    const char* folder = luaL_checkstring(L, 1);
    const std::int32_t code = codeArgument(L, 2);
    return runNative(L, [&](qoerr::Status& status, NativeResult& result) {
        // Takes no language, so the folder must already be the one for the wanted language.
        qoxlator::findErrorDescriptionFromDir(folder, code, result.text, status);
        result.isNil = result.text.empty();
    });
}

}  // namespace

int openUtils(lua_State* L) {
    // findErrorDescriptionFromFile is a second name for findErrorDescriptionFromDir, so a change
    // to that function shows under both. The null pair ends the list.
    const luaL_Reg functions[] = {{"mbsToUtf8", &mbsToUtf8},
                                  {"lookupVariable", &lookupVariable},
                                  {"expandPath", &expandPath},
                                  {"convertLangToDir", &convertLangToDir},
                                  {"findErrorDescriptionFromErrorsDir", &findErrorDescriptionFromErrorsDir},
                                  {"findErrorDescriptionFromDir", &findErrorDescriptionFromDir},
                                  {"findErrorDescriptionFromFile", &findErrorDescriptionFromDir},
                                  {nullptr, nullptr}};
    // Leaves the module table on the stack, and that table is the one value returned.
    luaL_register(L, "qoxlatorluautils", functions);
    return 1;
}

}  // namespace qoxlatorlua
