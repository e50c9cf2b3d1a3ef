// The scripts built into this copy of the translator, and their preloading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "qoxlatorlua/lua.h"

namespace qoxlatorlua {

struct EmbeddedScript {
    const char* fileName;  // "vklator.lua"; the module name is the text before the last "."
    const char* text;      // Lua source
    std::size_t length;
};

// This copy's scripts, in preloading order (generated at build time).
std::span<const EmbeddedScript> builtInScripts() noexcept;

// The scripts preloadEmbeddedScripts uses: the built-in ones unless a test replaced them.
std::span<const EmbeddedScript> embeddedScripts() noexcept;
// Test seam: replaces the script table (an empty span restores the built-in one).
void setEmbeddedScriptsForTesting(std::span<const EmbeddedScript> scripts) noexcept;

// Compiles every script (without running it) into package.preload under its module name. A
// script that does not compile is reported on the standard error stream and skipped. Returns 0
// when all compiled, else 1.
std::int32_t preloadEmbeddedScripts(lua_State* L);

}  // namespace qoxlatorlua
