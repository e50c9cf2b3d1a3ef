// The generated term tables, loaded by a Lua 5.1 interpreter as the translator loads them: each
// module defines usageTypes_<lng> with getString and tprint, and a row's text comes back as its
// code-page bytes, also where a double-byte character's second byte is 0x5C (a backslash).
#include <gtest/gtest.h>

#include <lua.hpp>

#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

namespace {

struct LuaCloser {
    void operator()(lua_State* L) const { lua_close(L); }
};
using Lua = std::unique_ptr<lua_State, LuaCloser>;

std::string readModule(const std::string& lng) {
    std::ifstream in(std::string(ZR9_TERM_TABLES_DIR) + "/commonTerms_" + lng + ".lua", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs the module's chunk as require would; returns the interpreter with the module loaded.
Lua loadModule(const std::string& lng) {
    Lua L(luaL_newstate());
    luaL_openlibs(L.get());
    const std::string text = readModule(lng);
    EXPECT_FALSE(text.empty()) << lng;
    const std::string chunk = "commonTerms_" + lng + ".lua";
    if (luaL_loadbuffer(L.get(), text.data(), text.size(), chunk.c_str()) != 0 || lua_pcall(L.get(), 0, 1, 0) != 0) {
        ADD_FAILURE() << lng << ": " << lua_tostring(L.get(), -1);
        return L;
    }
    lua_setglobal(L.get(), "returned");
    return L;
}

std::optional<std::string> getString(lua_State* L, const std::string& lng, const std::string& key) {
    lua_getglobal(L, ("usageTypes_" + lng).c_str());
    lua_getfield(L, -1, "getString");
    lua_pushstring(L, key.c_str());
    if (lua_pcall(L, 1, 1, 0) != 0) {
        ADD_FAILURE() << lua_tostring(L, -1);
        lua_pop(L, 2);
        return std::nullopt;
    }
    std::optional<std::string> result;
    if (!lua_isnil(L, -1)) {
        std::size_t size = 0;
        const char* text = lua_tolstring(L, -1, &size);
        result = std::string(text, size);
    }
    lua_pop(L, 2);
    return result;
}

struct Row {
    const char* lng;
    const char* key;
    std::optional<std::string> bytes;  // in the language's code page; none where the table has no row
};

TEST(TermTables, RowsReadBackAsTheirCodePageBytes) {
    const Row rows[] = {
        {"eng", "kUsageTypeTopology", "Topology"},
        {"eng", "sass_kAuxTermMicroseconds", "\xB5s"},                       // 1252 micro sign
        {"eng", "kSidlNotBoolean", "DriverSetup value is not a boolean.  Please use either 0 or 1."},
        {"eng", "kSidlInitialization", "Initialization failed."},
        {"fra", "kUsageTypeAttributeId", "ID d'attribut  "},                  // two trailing blanks kept
        {"fra", "kUsageTypeParameterName", "Nom du param\xE8tre"},
        {"fra", "sass_kUsageTypeTimeout", std::nullopt},
        {"fra", "kSidlNoTag", std::nullopt},
        {"deu", "kUsageTypeMaxValue", "H\xF6" "chstwert"},
        {"deu", "kUsageTypeDuplicateAlias", std::nullopt},
        {"jpn", "kUsageTypePossibleValues", "\x89\xC2\x94\x5C\x82\xC8\x92\x6C"},  // 能 ends in 0x5C
        {"jpn", "sass_kUsageTypeRelaySoftwareIndex",
         "\x83\x8A\x83\x8C\x81\x5B\x83\x5C\x83\x74\x83\x67\x83\x45\x83\x46\x83\x41\x8E\x77\x95\x57"},  // ソ too
        {"jpn", "sass_kAuxTermMicroseconds", "\x83\xCA" "s"},                // Greek mu in 932
        {"jpn", "kUsageTypeTopology", "\x83\x67\x83\x7C\x83\x8D\x83\x57"},
        {"jpn", "kSidlSetupNotParsed", std::nullopt},
        {"kor", "kUsageTypeTopology", "\xC5\xE4\xC6\xFA\xB7\xCE\xC1\xF6"},
        {"kor", "sass_kAuxTermMicroseconds", std::nullopt},
        {"chs", "kUsageTypeTopology", "\xCD\xD8\xC6\xCB"},
        {"chs", "kUsageTypeFileVersion", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.lng) + " " + row.key);
        Lua L = loadModule(row.lng);
        EXPECT_EQ(getString(L.get(), row.lng, row.key), row.bytes);
    }
}

TEST(TermTables, EachModuleReturnsItsTableAndItsDebugPrinterIndentsByLevel) {
    for (const char* lng : {"eng", "fra", "deu", "jpn", "kor", "chs"}) {
        SCOPED_TRACE(lng);
        Lua L = loadModule(lng);
        const std::string table = std::string("usageTypes_") + lng;
        const std::string script =
            "assert(returned == " + table + ")\n"
            "local lines = {}\n"
            "print = function(s) lines[#lines + 1] = s end\n"
            + table + ".tprint({a = {b = 1}})\n"
            "assert(#lines == 2, #lines)\n"
            "assert(lines[1] == 'a: ', lines[1])\n"
            "assert(lines[2] == '  b: 1', lines[2])\n"
            "assert(" + table + ".getString('no such key') == nil)\n";
        EXPECT_EQ(luaL_dostring(L.get(), script.c_str()), 0) << lua_tostring(L.get(), -1);
    }
}

}  // namespace
