// The translator registered as "mxlator_vq8217HAL": one Lua interpreter
// state per translator, running the embedded scripts. Its environment
// script loads the translator module that the registration JSON names and
// every description request calls that module's getStaticDesc or
// getDynamicDesc in a protected call.
//
// Lua raises errors with longjmp. Every call into the state that can raise
// runs inside lua_cpcall, in a function whose frame holds no object with a
// destructor; the statuses are written after the protected call returned.
#pragma once
#include <cstdint>
#include <lua.hpp>

#include "status/errors/Status.h"
#include "translator/vqxlator/Translator.h"

namespace vqxlator {

struct LuaTranslator {
  Translator record;
  lua_State* state;  // null until creation has fully succeeded

  struct Library {
    const char* name;  // the one argument given to the opener
    lua_CFunction open;
  };
  // The libraries of every state, opened in this order.
  static const Library kLibraries[12];

  // Factory of "mxlator_vq8217HAL": the record, or null with the failure in
  // the status.
  static Translator* create(const char* name, const char* registrationInfo, vqerr::Status* status) noexcept;
  // Closes the state and frees the translator; null is ignored.
  static void destroy(Translator* translator) noexcept;
  static char* getStaticDesc(Translator* translator, int32_t code, uint32_t languageWord, TextAllocator allocator,
                             void* context, vq8217hal_Status* status) noexcept;
  static char* getDynamicDesc(Translator* translator, const char* elaboration, uint32_t languageWord,
                              const char* format, TextAllocator allocator, void* context,
                              vq8217hal_Status* status) noexcept;

  // Builds the state: libraries, embedded scripts, the environment script
  // and its set-up with the name and the registration information. On
  // failure the state is closed and left null.
  static void init(LuaTranslator* object, const char* name, const char* registrationInfo,
                   vqerr::Status& status) noexcept;

  // For a state whose io library failed to open, before it is closed. The
  // opener makes the file objects of stdin, stdout and stderr (the host's
  // own FILEs) with the environment of ordinary files, whose close is
  // fclose, and only then gives each the environment of standard files,
  // which never closes them. A memory error in between leaves an object
  // that closing the state would fclose, taking the host's stream and its
  // descriptor with it. This keeps every file object of the state from
  // being closed by the collector; a state that opened its io library is
  // not given to it.
  static void keepStandardFilesOpen(lua_State* L) noexcept;
};

// The low 32 bits of a code as a signed value, for scripts that were given
// a code in its unsigned 32-bit form. Registered as "vqmxl_unmapErrorCode".
int unmapErrorCode(lua_State* L);

}  // namespace vqxlator
