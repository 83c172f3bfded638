#include "translator/vqxlatorlua/LuaTranslator.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "status/errors/codes.h"
#include "translator/vqxlator/elaboration.h"
#include "translator/vqxlatorlua/EmbeddedScripts.h"
#include "translator/vqxlatorlua/modules.h"

namespace vqxlator {

const LuaTranslator::Library LuaTranslator::kLibraries[12] = {
    {"", &luaopen_base},         {"package", &luaopen_package}, {"table", &luaopen_table},
    {"io", &luaopen_io},         {"os", &luaopen_os},           {"string", &luaopen_string},
    {"math", &luaopen_math},     {"debug", &luaopen_debug},     {"lfs", &luaopen_lfs},
    {"stdint", &luaopen_stdint}, {"cjson", &openCjson},         {"vqxlatorluautils", &luaopen_vqxlatorluautils},
};

int unmapErrorCode(lua_State* L) {
  lua_pushinteger(L, checkLowInt32(L, 1));
  return 1;
}

namespace {

constexpr const char* kLuaTranslatorFile = "vqxlatorlua/vqxlatorlua";
constexpr const char* kSoftwareFault = "vqapalerr_softwareFaultAPALInternalUseOnly";
constexpr const char* kMemoryFull = "vqapalerr_memoryFull";

constexpr vqerr::ErrorLocation kNoTranslator{kLuaTranslatorFile, 236, kComponent, "vqapalerr_invalidParameter"};
constexpr vqerr::ErrorLocation kNoState{kLuaTranslatorFile, 263, kComponent, kMemoryFull};
constexpr vqerr::ErrorLocation kLibraryFailed{kLuaTranslatorFile, 313, kComponent, kSoftwareFault};
constexpr vqerr::ErrorLocation kPreloadFailed{kLuaTranslatorFile, 328, kComponent, kSoftwareFault};
constexpr vqerr::ErrorLocation kSetupFailed{kLuaTranslatorFile, 364, kComponent, kSoftwareFault};
constexpr vqerr::ErrorLocation kRegisterFailed{kLuaTranslatorFile, 383, kComponent, kSoftwareFault};
constexpr vqerr::ErrorLocation kStaticFailed{kLuaTranslatorFile, 473, kComponent, kSoftwareFault};
constexpr vqerr::ErrorLocation kNoAllocator{kLuaTranslatorFile, 486, kComponent, "vqapalerr_invalidParameter"};
constexpr vqerr::ErrorLocation kNoBuffer{kLuaTranslatorFile, 490, kComponent, kMemoryFull};
constexpr vqerr::ErrorLocation kDynamicCode{kLuaTranslatorFile, 516, kComponent, "(int32_t)lua_tointeger(L, -1)"};
constexpr vqerr::ErrorLocation kDynamicFailed{kLuaTranslatorFile, 539, kComponent, kSoftwareFault};

// ------------------------------------------------- protected-call bodies
// Each runs under lua_cpcall with its record as the light userdata at
// index 1. Their frames hold nothing with a destructor.

int openLibrary(lua_State* L) {
  const auto* library = static_cast<const LuaTranslator::Library*>(lua_touserdata(L, 1));
  lua_pushcfunction(L, library->open);
  lua_pushstring(L, library->name);
  lua_call(L, 1, 0);
  return 0;
}

struct PreloadCall {
  int result;
};

// The embedded scripts into package.preload.
int preload(lua_State* L) {
  static_cast<PreloadCall*>(lua_touserdata(L, 1))->result = preloadEmbeddedScripts(L);
  return 0;
}

void pushTextOrNil(lua_State* L, const char* text) {
  if (text != nullptr) {
    lua_pushstring(L, text);
  } else {
    lua_pushnil(L);
  }
}

struct SetupCall {
  const char* name;
  const char* registrationInfo;
};

int callSetupEnv(lua_State* L) {
  const auto* call = static_cast<const SetupCall*>(lua_touserdata(L, 1));
  lua_getglobal(L, "require");
  lua_pushliteral(L, "vqxlatorlua");
  lua_call(L, 1, 0);
  lua_getglobal(L, "vqxlatorlua_setupEnv");
  pushTextOrNil(L, call->name);
  pushTextOrNil(L, call->registrationInfo);
  lua_call(L, 2, 0);
  return 0;
}

int registerGlobals(lua_State* L) {
  lua_register(L, "vqmxl_unmapErrorCode", &unmapErrorCode);
  return 0;
}

// One description request, alive during the request only.
struct Request {
  int32_t code;             // static: the status code
  const char* elaboration;  // dynamic: the elaboration text
  const char* format;       // dynamic: the format name
  int32_t language;
  int32_t environment;
  TextAllocator allocator;
  void* context;
  vqerr::Status* status;
  char* result;
  bool noAllocator;    // the text was ready and there was no allocator to ask
  bool noBuffer;       // the allocator gave nothing and reported nothing
  bool numeric;        // dynamic: the script answered a number
  int32_t scriptCode;  // that number's low 32 bits
};

// vqxlatorlua_xlator[field] on the stack.
void pushEntry(lua_State* L, const char* field) {
  lua_getglobal(L, "vqxlatorlua_xlator");
  lua_getfield(L, -1, field);
  lua_remove(L, -2);
}

// Calls the function below the arguments for one result, with the scripts'
// message handler when they define one.
int callWithHandler(lua_State* L, int arguments) {
  lua_getglobal(L, "vqxlatorlua_errHandler");
  if (!lua_isfunction(L, -1)) {
    lua_pop(L, 1);
    return lua_pcall(L, arguments, 1, 0);
  }
  lua_insert(L, -(arguments + 2));
  const int handler = lua_gettop(L) - arguments - 1;
  const int result = lua_pcall(L, arguments, 1, handler);
  lua_remove(L, handler);
  return result;
}

// The result on top as text into one buffer of the host: a text as it is,
// a number in its text form, anything else as the empty text.
void deliverText(lua_State* L, Request* request) {
  size_t length = 0;
  const char* text = "";
  const int type = lua_type(L, -1);
  if (type == LUA_TSTRING || type == LUA_TNUMBER) {
    text = lua_tolstring(L, -1, &length);
  }
  // The allocator is first called here, once the text is complete: a null
  // one is refused at this step.
  if (request->allocator == nullptr) {
    request->noAllocator = true;
    return;
  }
  auto* buffer = static_cast<char*>(request->allocator(nullptr, length + 1, request->context, request->status->record()));
  if (request->status->isError()) {
    return;
  }
  if (buffer == nullptr) {
    request->noBuffer = true;
    return;
  }
  // A NUL inside the text ends it; the rest of the buffer is zero-filled.
  const size_t copied = strnlen(text, length);
  std::memcpy(buffer, text, copied);
  std::memset(buffer + copied, 0, length - copied + 1);
  request->result = buffer;
}

int callStaticDesc(lua_State* L) {
  auto* request = static_cast<Request*>(lua_touserdata(L, 1));
  pushEntry(L, "getStaticDesc");
  lua_pushinteger(L, request->code);
  lua_pushinteger(L, request->language);
  lua_pushinteger(L, request->environment);
  if (callWithHandler(L, 3) != 0) {
    return lua_error(L);
  }
  deliverText(L, request);
  return 0;
}

int callDynamicDesc(lua_State* L) {
  auto* request = static_cast<Request*>(lua_touserdata(L, 1));
  pushEntry(L, "getDynamicDesc");
  pushTextOrNil(L, request->elaboration);
  lua_pushinteger(L, request->language);
  lua_pushinteger(L, request->environment);
  pushTextOrNil(L, request->format);
  if (callWithHandler(L, 4) != 0) {
    return lua_error(L);
  }
  if (lua_isnumber(L, -1)) {
    request->numeric = true;
    request->scriptCode = checkLowInt32(L, -1);
    return 0;
  }
  deliverText(L, request);
  return 0;
}

// ------------------------------------------------- reporting

// The failed call's message on top of the stack: a text, or a number in its
// text form; null for anything else (or an empty stack).
const char* messageOf(lua_State* L, char (&number)[32]) noexcept {
  if (lua_gettop(L) == 0) {
    return nullptr;
  }
  switch (lua_type(L, -1)) {
    case LUA_TSTRING:
      return lua_tostring(L, -1);
    case LUA_TNUMBER:
      std::snprintf(number, sizeof number, "%.14g", static_cast<double>(lua_tonumber(L, -1)));
      return number;
    default:
      return nullptr;
  }
}

// Sets -52003 with the "internal_error" object of a failed protected call;
// true when the code was taken, so that the caller adds its debug object.
bool failLua(lua_State* L, vqerr::Status& status, const vqerr::ErrorLocation& location, int result,
             bool withMessage) noexcept {
  if (!status.setCodeToElaborate(vqerr::vqapalerr_softwareFaultAPALInternalUseOnly, &location)) {
    return false;
  }
  char number[32];
  const char* message = withMessage ? messageOf(L, number) : nullptr;
  ObjectWriter writer(status, "internal_error");
  writer.add("api", "lua").add("code", static_cast<int32_t>(result));
  if (message != nullptr) {
    writer.add("string", message);
  }
  return true;
}

void debugItem(vqerr::Status& status, const char* text) noexcept {
  ObjectWriter(status, "vqxlatorlua_debug").add("debug", text);
}

char* finish(lua_State* L, Request& request, int result, const vqerr::ErrorLocation& failed,
             const char* debugText) noexcept {
  vqerr::Status& status = *request.status;
  if (result != 0) {
    if (failLua(L, status, failed, result, true)) {
      debugItem(status, debugText);
    }
    lua_pop(L, 1);
    return request.result;
  }
  if (request.numeric) {
    if (request.scriptCode != 0 && status.setCodeToElaborate(request.scriptCode, &kDynamicCode)) {
      debugItem(status, "failed to get dynamic desc");
    }
    return nullptr;
  }
  if (request.noAllocator) {
    if (status.setCodeToElaborate(vqerr::vqapalerr_invalidParameter, &kNoAllocator)) {
      debugItem(status, "no allocator for the description");
    }
    return nullptr;
  }
  if (request.noBuffer) {
    if (status.setCodeToElaborate(vqerr::vqapalerr_memoryFull, &kNoBuffer)) {
      debugItem(status, "no buffer for the description");
    }
    return nullptr;
  }
  return request.result;
}

lua_State* stateOf(Translator* translator, vqerr::Status& status) noexcept {
  lua_State* L = translator != nullptr ? reinterpret_cast<LuaTranslator*>(translator)->state : nullptr;
  if (L == nullptr && status.setCodeToElaborate(vqerr::vqapalerr_invalidParameter, &kNoTranslator)) {
    debugItem(status, "no translator");
  }
  return L;
}

// One description request: fills the common fields, runs the script's entry
// in the translator's state and turns its outcome into the result.
char* describe(Translator* translator, Request& request, uint32_t languageWord, TextAllocator allocator,
               void* context, vqerr::Status* status, lua_CFunction entry, const vqerr::ErrorLocation& failed,
               const char* debugText) noexcept {
  if (status == nullptr || status->isError()) {
    return nullptr;
  }
  lua_State* L = stateOf(translator, *status);
  if (L == nullptr) {
    return nullptr;
  }
  request.language = languageOf(languageWord);
  request.environment = environmentOf(languageWord);
  request.allocator = allocator;
  request.context = context;
  request.status = status;
  const int result = lua_cpcall(L, entry, &request);
  return finish(L, request, result, failed, debugText);
}

}  // namespace

void LuaTranslator::init(LuaTranslator* object, const char* name, const char* registrationInfo,
                         vqerr::Status& status) noexcept {
  object->record = {sizeof(Translator), &LuaTranslator::destroy, &LuaTranslator::getStaticDesc,
                    &LuaTranslator::getDynamicDesc};
  object->state = nullptr;
  lua_State* L = luaL_newstate();  // the interpreter's own allocator
  if (L == nullptr) {
    if (status.setCodeToElaborate(vqerr::vqapalerr_memoryFull, &kNoState)) {
      debugItem(status, "failed to create lua state");
    }
    return;
  }
  if (status.isError()) {
    lua_close(L);
    return;
  }
  for (const Library& library : kLibraries) {
    const int result = lua_cpcall(L, &openLibrary, const_cast<Library*>(&library));
    if (result != 0) {
      if (failLua(L, status, kLibraryFailed, result, true)) {
        ObjectWriter(status, "vqxlatorlua_debug").add("debug", "failed to load lua lib").add("lib", library.name);
      }
      if (library.open == &luaopen_io) {
        keepStandardFilesOpen(L);
      }
      lua_close(L);
      return;
    }
  }
  PreloadCall preloadCall{0};
  int result = lua_cpcall(L, &preload, &preloadCall);
  if (result != 0 || preloadCall.result != 0) {
    if (failLua(L, status, kPreloadFailed, result != 0 ? result : preloadCall.result, result != 0)) {
      debugItem(status, "failed to add embedded modules to preload table");
    }
    lua_close(L);
    return;
  }
  SetupCall setup{name, registrationInfo};
  result = lua_cpcall(L, &callSetupEnv, &setup);
  if (result != 0) {
    if (failLua(L, status, kSetupFailed, result, true)) {
      ObjectWriter(status, "vqxlatorlua_debug")
          .add("debug", "lua setupEnv failed")
          .add("name", name)
          .add("registrationInfo", registrationInfo);
    }
    lua_close(L);
    return;
  }
  object->state = L;
}

// After the io opener failed, the only file objects of the state are those
// it made; the metatable that they share (registry "FILE*") loses its
// finalizer. Nothing here allocates: the interpreter has just run out of
// memory, and a raise outside a protected call would end the process.
void LuaTranslator::keepStandardFilesOpen(lua_State* L) noexcept {
  const int top = lua_gettop(L);
  lua_pushnil(L);
  while (lua_next(L, LUA_REGISTRYINDEX) != 0) {
    if (lua_type(L, -2) == LUA_TSTRING && std::strcmp(lua_tostring(L, -2), LUA_FILEHANDLE) == 0 &&
        lua_istable(L, -1)) {
      // "__gc" is one of the interpreter's own names, and a key that is
      // there takes its new value in place.
      lua_getfield(L, -1, "__gc");
      const bool finalized = !lua_isnil(L, -1);
      lua_pop(L, 1);
      if (finalized) {
        lua_pushnil(L);
        lua_setfield(L, -2, "__gc");
      }
      break;
    }
    lua_pop(L, 1);
  }
  lua_settop(L, top);
}

Translator* LuaTranslator::create(const char* name, const char* registrationInfo, vqerr::Status* status) noexcept {
  if (status->isError()) {
    return nullptr;
  }
  // Without memory for the object there is no translator; the status stays
  // as it was.
  auto* object = new (std::nothrow) LuaTranslator;
  if (object == nullptr) {
    return nullptr;
  }
  init(object, name, registrationInfo, *status);
  if (!status->isError()) {
    const int result = lua_cpcall(object->state, &registerGlobals, nullptr);
    if (result != 0) {
      if (failLua(object->state, *status, kRegisterFailed, result, true)) {
        debugItem(*status, "failed to register vqmxl_unmapErrorCode");
      }
    }
  }
  if (status->isError()) {
    if (object->state != nullptr) {
      lua_close(object->state);
    }
    delete object;
    return nullptr;
  }
  return &object->record;
}

void LuaTranslator::destroy(Translator* translator) noexcept {
  if (translator == nullptr) {
    return;
  }
  auto* object = reinterpret_cast<LuaTranslator*>(translator);
  lua_close(object->state);
  delete object;
}

char* LuaTranslator::getStaticDesc(Translator* translator, int32_t code, uint32_t languageWord, TextAllocator allocator,
                                   void* context, vq8217hal_Status* status) noexcept {
  Request request{};
  request.code = code;
  return describe(translator, request, languageWord, allocator, context, statusOf(status), &callStaticDesc,
                  kStaticFailed, "failed to get static desc");
}

char* LuaTranslator::getDynamicDesc(Translator* translator, const char* elaboration, uint32_t languageWord,
                                    const char* format, TextAllocator allocator, void* context,
                                    vq8217hal_Status* status) noexcept {
  Request request{};
  request.elaboration = elaboration;
  request.format = format;
  return describe(translator, request, languageWord, allocator, context, statusOf(status), &callDynamicDesc,
                  kDynamicFailed, "failed to get dynamic desc");
}

}  // namespace vqxlator
