// The "stdint" module: unsigned ("u64") and signed ("i64") 64-bit integers for the scripts,
// whose own numbers are doubles.
#pragma once

#include "qoxlatorlua/lua.h"

// Registers the metatables "u64" and "i64" (each only when none of that name exists), then the
// global table "stdint" with the constructors u64 and i64. Returns 1: the module table.
extern "C" int luaopen_stdint(lua_State* L);
