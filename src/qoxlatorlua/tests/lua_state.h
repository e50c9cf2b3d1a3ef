// An interpreter with the base libraries and "stdint", closed at the end of the scope.
#pragma once

#include <memory>
#include <string>

#include "qoxlatorlua/lua.h"
#include "qoxlatorlua/stdint_module.h"

namespace testing_lua {

struct Closer {
    void operator()(lua_State* L) const { lua_close(L); }
};
using State = std::unique_ptr<lua_State, Closer>;

inline State openState() {
    State state(luaL_newstate());
    luaL_openlibs(state.get());
    lua_pushcfunction(state.get(), &luaopen_stdint);
    lua_call(state.get(), 0, 0);
    return state;
}

// Runs "return <expression>"; gives the result as text, or "error: " and the message.
inline std::string evaluate(lua_State* L, const std::string& expression) {
    const std::string chunk = "return tostring(" + expression + ")";
    if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
        std::string message = std::string("error: ") + lua_tostring(L, -1);
        lua_pop(L, 1);
        return message;
    }
    std::string text = lua_tostring(L, -1);
    lua_pop(L, 1);
    return text;
}

}  // namespace testing_lua
