/*
 * Compiles embedded Lua sources and stores the resulting functions in package.preload, where
 * require finds them without reading the disk. The scripts come from the built-in table unless a
 * non-empty replacement is set. Once the package tables are found, a script that fails does not
 * stop the ones after it.
 */
#include <cstdio>
#include <cstring>
#include <string>

#include "qoxlatorlua/embedded_scripts.h"

namespace qoxlatorlua {

namespace {
std::span<const EmbeddedScript> gScriptsForTesting;
}

std::span<const EmbeddedScript> embeddedScripts() noexcept {
    return gScriptsForTesting.empty() ? builtInScripts() : gScriptsForTesting;
}

void setEmbeddedScriptsForTesting(std::span<const EmbeddedScript> scripts) noexcept { gScriptsForTesting = scripts; }

std::int32_t preloadEmbeddedScripts(lua_State* L) {
    const int top = lua_gettop(L);
    lua_getglobal(L, "package");
    if (!lua_istable(L, -1)) {
        lua_settop(L, top);
        return 1;
    }
    lua_getfield(L, -1, "preload");
    if (!lua_istable(L, -1)) {
        lua_settop(L, top);
        return 1;
    }
    std::int32_t result = 0;
    for (const EmbeddedScript& script : embeddedScripts()) {
        const char* dot = std::strrchr(script.fileName, '.');
        if (dot == nullptr || (std::strcmp(dot, ".lua") != 0 && std::strcmp(dot, ".luac") != 0)) continue;
        if (luaL_loadbuffer(L, script.text, script.length, script.fileName) != 0) {
            std::fprintf(stderr, "ERROR: Failed to load \"%s\": %s\n", script.fileName, lua_tostring(L, -1));
            result = 1;
            lua_pop(L, 1);
            continue;
        }
        // Cutting at the last dot turns "after.v2.luac" into "after.v2". The compiled chunk lies
        // above the preload table, hence index -2, and setfield pops it.
        const std::string moduleName(script.fileName, dot);
        lua_setfield(L, -2, moduleName.c_str());
    }
    lua_settop(L, top);
    return result;
}

}  // namespace qoxlatorlua
