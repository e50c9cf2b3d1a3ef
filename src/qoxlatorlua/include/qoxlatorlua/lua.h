// The interpreter's API: Lua 5.1 built as C++, so a Lua error unwinds C++ frames.
#pragma once

#include <lua.hpp>
