// Module "vqxlatorluautils": what the translator's scripts need from the
// library. A function that fails raises a script error whose value is its
// status's elaboration JSON text.
//
// Each function first takes its arguments (which may raise), then creates a
// reply box (a userdata that owns the results until the collector frees
// it), then runs the work in a noexcept helper that touches no Lua API and
// leaves plain C buffers in the box, and only then pushes or raises. So no
// error ever unwinds a frame that holds C++ objects.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "status/errors/Status.h"
#include "status/vqhtl/string.h"
#include "translator/vqxlator/ErrorsParser.h"
#include "translator/vqxlatorlua/modules.h"
#include "translator/vqxlatormgr/PathVariables.h"

namespace {

constexpr const char* kReplyMetatable = "vqxlatorluautils.reply";

struct Reply {
  char* text;  // malloc'd; null for "no result" (nil)
  size_t textLength;
  char* error;  // malloc'd elaboration of a failure
  size_t errorLength;
  int outOfMemory;
};

void releaseReply(Reply* reply) noexcept {
  std::free(reply->text);
  std::free(reply->error);
  *reply = Reply{};
}

int collectReply(lua_State* L) {
  releaseReply(static_cast<Reply*>(lua_touserdata(L, 1)));
  return 0;
}

Reply* newReply(lua_State* L) {
  auto* reply = static_cast<Reply*>(lua_newuserdata(L, sizeof(Reply)));
  *reply = Reply{};
  luaL_getmetatable(L, kReplyMetatable);
  lua_setmetatable(L, -2);
  return reply;
}

char* duplicate(const char* text, size_t length) noexcept {
  auto* copy = static_cast<char*>(std::malloc(length + 1));
  if (copy != nullptr) {
    std::memcpy(copy, text, length);
    copy[length] = '\0';
  }
  return copy;
}

// Settles the reply from the work's status and result text. A null or empty
// text with `emptyIsNil` gives nil.
void settle(Reply* reply, const vqerr::Status& status, const vqhtl::basic_string<char>* text,
            bool emptyIsNil) noexcept {
  if (status.isError()) {
    const char* elaboration = status.text();
    reply->errorLength = std::strlen(elaboration);
    reply->error = duplicate(elaboration, reply->errorLength);
    reply->outOfMemory = reply->error == nullptr;
    return;
  }
  if (text == nullptr || (emptyIsNil && text->empty())) {
    return;
  }
  reply->textLength = text->size();
  reply->text = duplicate(text->c_str(), reply->textLength);
  reply->outOfMemory = reply->text == nullptr;
}

// Pushes the reply's one result, or raises its error.
int deliver(lua_State* L, Reply* reply) {
  if (reply->outOfMemory != 0) {
    releaseReply(reply);
    return luaL_error(L, "not enough memory");
  }
  if (reply->error != nullptr) {
    lua_pushlstring(L, reply->error, reply->errorLength);
    releaseReply(reply);
    return lua_error(L);
  }
  if (reply->text != nullptr) {
    lua_pushlstring(L, reply->text, reply->textLength);
  } else {
    lua_pushnil(L);
  }
  releaseReply(reply);
  return 1;
}

// ---------------------------------------------------------------- work

void lookupVariableWork(Reply* reply, const char* name) noexcept {
  vqerr::Status status;
  vqhtl::basic_string<char> value;
  vqxlator::lookupVariable(name, value, status);
  settle(reply, status, &value, false);
}

void expandPathWork(Reply* reply, const char* path) noexcept {
  vqerr::Status status;
  vqhtl::basic_string<char> expanded;
  vqxlator::expandPath(path, expanded, status);
  settle(reply, status, &expanded, false);
}

void convertLangToDirWork(Reply* reply, int32_t language) noexcept {
  vqerr::Status status;
  vqhtl::basic_string<char> name;
  name.assignCString(vqxlator::languageFolderName(language, status), status);
  settle(reply, status, &name, false);
}

void findInErrorsDirWork(Reply* reply, const char* folder, int32_t code, int32_t language) noexcept {
  vqerr::Status status;
  vqhtl::basic_string<char> description;
  vqxlator::findDescriptionInErrorsDir(folder, code, language, description, status);
  settle(reply, status, &description, true);
}

void findInFolderWork(Reply* reply, const char* folder, int32_t code) noexcept {
  vqerr::Status status;
  vqhtl::basic_string<char> description;
  vqxlator::findDescriptionInFolder(folder, code, description, status);
  settle(reply, status, &description, true);
}

// ---------------------------------------------------------------- functions

int mbsToUtf8(lua_State* L) {
  lua_pushstring(L, luaL_checkstring(L, 2));
  return 1;
}

int lookupVariable(lua_State* L) {
  luaL_checkstring(L, 1);
  const char* name = luaL_checkstring(L, 2);
  Reply* reply = newReply(L);
  lookupVariableWork(reply, name);
  return deliver(L, reply);
}

int expandPath(lua_State* L) {
  luaL_checkstring(L, 1);
  const char* path = luaL_checkstring(L, 2);
  Reply* reply = newReply(L);
  expandPathWork(reply, path);
  return deliver(L, reply);
}

int convertLangToDir(lua_State* L) {
  const int32_t language = vqxlator::checkLowInt32(L, 1);
  Reply* reply = newReply(L);
  convertLangToDirWork(reply, language);
  return deliver(L, reply);
}

int findErrorDescriptionFromErrorsDir(lua_State* L) {
  const char* folder = luaL_checkstring(L, 1);
  const int32_t code = vqxlator::checkLowInt32(L, 2);
  const int32_t language = vqxlator::checkLowInt32(L, 3);
  Reply* reply = newReply(L);
  findInErrorsDirWork(reply, folder, code, language);
  return deliver(L, reply);
}

// The first argument names a folder, whatever the name says.
int findErrorDescriptionFromFolder(lua_State* L) {
  const char* folder = luaL_checkstring(L, 1);
  const int32_t code = vqxlator::checkLowInt32(L, 2);
  Reply* reply = newReply(L);
  findInFolderWork(reply, folder, code);
  return deliver(L, reply);
}

const luaL_Reg kUtilsModule[] = {
    {"mbsToUtf8", &mbsToUtf8},
    {"lookupVariable", &lookupVariable},
    {"expandPath", &expandPath},
    {"convertLangToDir", &convertLangToDir},
    {"findErrorDescriptionFromErrorsDir", &findErrorDescriptionFromErrorsDir},
    {"findErrorDescriptionFromDir", &findErrorDescriptionFromFolder},
    {"findErrorDescriptionFromFile", &findErrorDescriptionFromFolder},
    {nullptr, nullptr},
};

}  // namespace

int32_t vqxlator::checkLowInt32(lua_State* L, int index) {
  const double number = luaL_checknumber(L, index);
  const double low = std::fmod(std::trunc(number), 4294967296.0);  // NaN and infinities give NaN
  if (std::isnan(low)) {
    return 0;
  }
  const double positive = low < 0 ? low + 4294967296.0 : low;
  return static_cast<int32_t>(static_cast<uint32_t>(positive));
}

extern "C" int luaopen_vqxlatorluautils(lua_State* L) {
  if (luaL_newmetatable(L, kReplyMetatable) != 0) {
    lua_pushcfunction(L, &collectReply);
    lua_setfield(L, -2, "__gc");
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
  }
  lua_pop(L, 1);
  luaL_register(L, "vqxlatorluautils", kUtilsModule);
  return 1;
}
