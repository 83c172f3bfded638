/*
 * Compiles the embedded chunks whose names end in ".lua" or ".luac" and stores each in
 * package.preload under its name with the last extension cut, keeping on past chunks that fail to
 * compile.
 */
#include "translator/vqxlatorlua/EmbeddedScripts.h"

#include <cstring>

#include "status/vqapal/trace.h"

namespace vqxlator {

bool isLuaChunkName(const char* fileName) noexcept {
  // A null name finds no dot and is rejected; for "a.tar.lua" only the text after the last dot is
  // checked.
  const char* dot = fileName != nullptr ? std::strrchr(fileName, '.') : nullptr;
  return dot != nullptr && (std::strcmp(dot + 1, "lua") == 0 || std::strcmp(dot + 1, "luac") == 0);
}

bool chunkModuleName(const char* fileName, char (&buffer)[kModuleNameCapacity]) noexcept {
  buffer[0] = '\0';
  const size_t length = std::strlen(fileName);
  if (length >= kModuleNameCapacity) {
    return false;
  }
  std::memcpy(buffer, fileName, length + 1);
  // Searching the copy cuts only the last extension, so "a.b.lua" becomes "a.b".
  char* dot = std::strrchr(buffer, '.');
  if (dot != nullptr) {
    *dot = '\0';
  }
  return true;
}

// The frame holds nothing with a destructor: a memory error raised by the
// interpreter unwinds it with longjmp.
int preloadScripts(lua_State* L, std::span<const EmbeddedScript> scripts) {
  int result = 0;
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "preload");
  for (const EmbeddedScript& script : scripts) {
    char moduleName[kModuleNameCapacity];
    if (!isLuaChunkName(script.fileName) || !chunkModuleName(script.fileName, moduleName)) {
      continue;
    }
    if (luaL_loadbuffer(L, reinterpret_cast<const char*>(script.text), script.length, script.fileName) != 0) {
      // Written whole to the standard error stream, without a level gate.
      const char* message = lua_tostring(L, -1);
      sdihal::nVQAPAL000::print("ERROR: Failed to load \"%s\": %s\n", script.fileName,
                                message != nullptr ? message : "");
      // Popping the message keeps preload at -2 for the next chunk.
      lua_pop(L, 1);
      result = 1;
      continue;
    }
    // The compiled chunk on top is stored, which pops it and leaves preload at -2.
    lua_setfield(L, -2, moduleName);
  }
  // Pops preload and package.
  lua_pop(L, 2);
  return result;
}

int preloadEmbeddedScripts(lua_State* L) { return preloadScripts(L, embeddedScripts()); }

}  // namespace vqxlator
