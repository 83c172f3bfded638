// Lua CJSON as the scripts use it: the global `cjson`, whose encode writes
// a "/" as it is. The packaged module sets no global and escapes "/" as
// "\/"; both are valid JSON, but the translator's texts show paths plainly.
#include <cstddef>

#include "translator/vqxlatorlua/modules.h"

extern "C" {
#include <lua-cjson.h>
}

namespace vqxlator {

namespace {

// Calls the packaged encode (upvalue 1) with all arguments and rewrites each
// escape pair "\/" of its result as "/". Other escape pairs are copied whole,
// so an escaped backslash before a slash stays as it was.
int encodeKeepingSlashes(lua_State* L) {
  const int arguments = lua_gettop(L);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, arguments, 1);
  size_t length = 0;
  const char* text = lua_tolstring(L, -1, &length);
  if (text == nullptr) {
    return 1;
  }
  luaL_Buffer buffer;
  luaL_buffinit(L, &buffer);
  for (size_t i = 0; i < length; ++i) {
    if (text[i] == '\\' && i + 1 < length) {
      if (text[i + 1] != '/') {
        luaL_addchar(&buffer, '\\');
      }
      luaL_addchar(&buffer, text[i + 1]);
      ++i;
    } else {
      luaL_addchar(&buffer, text[i]);
    }
  }
  luaL_pushresult(&buffer);
  return 1;
}

}  // namespace

int openCjson(lua_State* L) {
  lua_pushcfunction(L, &luaopen_cjson);
  lua_call(L, 0, 1);
  lua_getfield(L, -1, "encode");
  lua_pushcclosure(L, &encodeKeepingSlashes, 1);
  lua_setfield(L, -2, "encode");
  lua_pushvalue(L, -1);
  lua_setglobal(L, "cjson");
  lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
  if (lua_istable(L, -1)) {
    lua_pushvalue(L, -2);
    lua_setfield(L, -2, "cjson");
  }
  lua_pop(L, 1);
  return 1;
}

}  // namespace vqxlator
