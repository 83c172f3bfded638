// The translator's Lua scripts, built into the library as byte arrays, and
// the preloader that makes them loadable in an interpreter state: each one
// is compiled and stored in package.preload under its module name, so that
// require finds it without touching the disk.
#pragma once
#include <cstddef>
#include <cstdint>
#include <lua.hpp>
#include <span>

namespace vqxlator {

struct EmbeddedScript {
  const char* fileName;       // chunk name and source of the module name
  const unsigned char* text;  // source text (or a precompiled chunk), no terminating NUL
  uint64_t length;
};

// The built-in set, in the order of registration.
std::span<const EmbeddedScript> embeddedScripts() noexcept;

// Longest file name that gives a module name.
inline constexpr size_t kModuleNameCapacity = 264;

// True when the text after the name's last '.' is exactly "lua" or "luac".
bool isLuaChunkName(const char* fileName) noexcept;

// The file name cut at its last '.' ("mxlator.lua" gives "mxlator"); false,
// with an empty buffer, for a name longer than kModuleNameCapacity - 1.
bool chunkModuleName(const char* fileName, char (&buffer)[kModuleNameCapacity]) noexcept;

// Compiles every chunk of the set and stores it in package.preload. A chunk
// that does not compile is reported on the trace output and left out; the
// others are still stored. Returns 0, or 1 when any chunk failed. Leaves
// the stack as it found it. Raises only when the interpreter runs out of
// memory, so callers run it in a protected call.
int preloadScripts(lua_State* L, std::span<const EmbeddedScript> scripts);
int preloadEmbeddedScripts(lua_State* L);

}  // namespace vqxlator
