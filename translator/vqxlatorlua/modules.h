// The C modules that the translator opens in its interpreter states. None
// of them loads anything from disk.
//
// Lua raises errors with longjmp: the functions of these modules keep C++
// objects with destructors out of every frame that an error can unwind.
// Work that needs such objects runs in a noexcept helper that returns
// before anything is raised.
#pragma once
#include <cstdint>
#include <lua.hpp>

extern "C" {
// Module "stdint": exact 64-bit integers, `stdint.u64` and `stdint.i64`.
int luaopen_stdint(lua_State* L);
// Module "vqxlatorluautils": standard folders, path expansion and the
// status-explanation searches.
int luaopen_vqxlatorluautils(lua_State* L);
// LuaFileSystem, linked in; sets the global `lfs`.
int luaopen_lfs(lua_State* L);
}

namespace vqxlator {

// The JSON module of the scripts, made the global `cjson` (and, like Lua
// CJSON's opener, not entered in package.loaded): the functions, settings
// and texts of Lua CJSON 2.1. It allocates only through the interpreter, so
// running out of memory is the interpreter's memory error.
int openCjson(lua_State* L);

// An integer argument: a number, or a text that reads as one, reduced to
// its low 32 bits read as a signed value (4294915296 gives -52000). Raises
// the interpreter's argument error for anything else.
int32_t checkLowInt32(lua_State* L, int index);

}  // namespace vqxlator
