// How a native function of the translator's interpreter runs C++ code. The interpreter raises
// its own errors as C++ exceptions of its own type; they must pass through untouched, so only
// std::exception (every exception of the system) is caught here, never everything. The body
// calls no Lua function that can raise; the Lua error is raised after the try block, once.
#pragma once

#include <exception>
#include <string>

#include "qoerr/status.h"
#include "qohtl/basic_string.h"
#include "qoxlatorlua/lua.h"

namespace qoxlatorlua {

// What a native function hands back: a text, or nil.
struct NativeResult {
    qohtl::BasicString text;
    bool isNil = false;
};

// Runs body(status, result). A thrown std::exception becomes its text (a system exception's text
// is its status JSON); an error left in the status becomes the status's JSON. Either is raised as
// the Lua error; otherwise the result is pushed. Returns 1 (one result).
template <class Body>
int runNative(lua_State* L, Body&& body) {
    std::string failure;
    bool failed = false;
    qoerr::Status status;
    NativeResult result;
    try {
        body(status, result);
        if (status.isError()) {
            failure = status.text();
            failed = true;
        }
    } catch (const std::exception& exception) {
        failed = true;
        try {
            failure = exception.what();
        } catch (const std::exception&) {
            failure.clear();  // no memory for the text: the error is raised without it
        }
    }
    if (failed) {
        lua_pushlstring(L, failure.data(), failure.size());
        failure = std::string();
        result.text.reset();
        return lua_error(L);
    }
    if (result.isNil) {
        lua_pushnil(L);
    } else {
        lua_pushlstring(L, result.text.c_str(), static_cast<std::size_t>(result.text.size()));
    }
    return 1;
}

}  // namespace qoxlatorlua
