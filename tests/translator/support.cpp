/*
 * Test helpers for the translator tests. A platform port table routes each call straight to the
 * Linux function, except the system-root query, which returns `gSystemRoot` as `setSystemRoot`
 * last set it. `TempDir` builds and removes scratch trees. `run` and `open` drive a Lua state
 * through protected calls. `Xlator` creates a translator through the exported entry point, and its
 * description calls pass `Host::allocate` with the object's `host` as context, packing each answer
 * into a `Description`. The JSON helpers parse with cJSON, then pick one member or rebuild the
 * whole tree with every object's members sorted by name.
 */
#include "support.h"

#include <cjson/cJSON.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "status/vqapal/PlatformPort.h"
#include "translator/vqxlator/Registry.h"
#include "translator/vqxlatorlua/LuaTranslator.h"
#include "vq8217hal_xlator.h"

namespace {

// Fixed storage, so the pointer that the port's root callback returns stays valid between calls.
// It starts empty, which maps to the real root.
char gSystemRoot[4096] = "";

}  // namespace

// The test binary brings its own platform: the Linux calls, with the fixed
// system paths below a folder that a test chooses.
extern "C" const sdihal::nVQAPAL000::tPlatformPort vqsim_platformPort = {
    sizeof(sdihal::nVQAPAL000::tPlatformPort),
    "translator-test",
    [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
    [](int fd) { return ::close(fd); },
    [](int fd, unsigned long request, void* argument) { return ::ioctl(fd, request, argument); },
    [](int fd, void* buffer, size_t size) { return ::read(fd, buffer, size); },
    [](int fd, const void* data, size_t size) { return ::write(fd, data, size); },
    [](void* address, size_t length, int protection, int flags, int fd, off_t offset) {
      return ::mmap(address, length, protection, flags, fd, offset);
    },
    [](void* address, size_t length) { return ::munmap(address, length); },
    []() -> const char* { return gSystemRoot; },
    [](int domain, int type, int protocol) { return ::socket(domain, type, protocol); },
    [](int fd, const sockaddr* address, socklen_t length) { return ::bind(fd, address, length); },
    [](int fd, sockaddr* address, socklen_t* length) { return ::getsockname(fd, address, length); },
    [](int fd, int level, int option, void* value, socklen_t* length) {
      return ::getsockopt(fd, level, option, value, length);
    },
    [](int fd, int level, int option, const void* value, socklen_t length) {
      return ::setsockopt(fd, level, option, value, length);
    },
    [](int fd, msghdr* message, int flags) { return ::recvmsg(fd, message, flags); },
    [](const char* path) { return ::opendir(path); },
    [](DIR* directory) { return ::readdir(directory); },
    [](DIR* directory) { return ::closedir(directory); },
    [](const char* path, const char* mode) { return std::fopen(path, mode); },
};

namespace xltest {

// `mkdtemp` replaces the trailing XXXXXX in place, so `pattern` holds the created folder
// afterwards. Throwing on failure means no `TempDir` exists with an empty path.
TempDir::TempDir() {
  char pattern[] = "/tmp/vqxlator-test-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  // The `error_code` overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::write(const std::string& relative, const std::string& content) const {
  const std::filesystem::path file = path_ / relative;
  // Missing folders on the way are created first, so a relative path such as
  // "etc/veltrac/share/share.dir" works in a fresh tree.
  std::filesystem::create_directories(file.parent_path());
  // The temporary stream is closed at the end of this statement, so the content is on disk before
  // the path is returned. Binary mode writes the bytes unchanged.
  std::ofstream(file, std::ios::binary) << content;
  return file.string();
}

std::string TempDir::mkdir(const std::string& relative) const {
  std::filesystem::create_directories(path_ / relative);
  return (path_ / relative).string();
}

void setSystemRoot(const std::string& root) {
  // The copy needs room for the terminator, so a 4096-byte buffer takes at most 4095 characters.
  if (root.size() >= sizeof gSystemRoot) {
    throw std::length_error("system root too long");
  }
  // The `size() + 1` bytes include the terminating NUL.
  std::memcpy(gSystemRoot, root.c_str(), root.size() + 1);
}

std::string explanationFile(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vqdocument>\n" + body + "</vqdocument>\n";
}

// Runs `chunk` by passing it as the single argument of a small wrapper, which calls it and turns
// its first result into text with `tostring`.
std::string run(lua_State* L, const std::string& chunk) {
  static const char kWrapper[] = "local f = ... return tostring(f())";
  const int top = lua_gettop(L);
  std::string result;
  // Loading the wrapper first leaves the chunk above it, so `lua_pcall(L, 1, 1, 0)` calls the
  // wrapper with the chunk as its vararg. Short-circuiting stops at the first failed load, leaving
  // that load's message on top. The chunk name "=test" makes messages read "test:1: ...", as the
  // tests expect.
  if (luaL_loadbuffer(L, kWrapper, sizeof kWrapper - 1, "=wrapper") != 0 ||
      luaL_loadbuffer(L, chunk.data(), chunk.size(), "=test") != 0 || lua_pcall(L, 1, 1, 0) != 0) {
    const char* message = lua_tostring(L, -1);
    result = std::string("error: ") + (message != nullptr ? message : "(not a text)");
  } else {
    result = lua_tostring(L, -1);
  }
  // Restoring the saved top on both paths keeps repeated calls from growing the stack, even after
  // an error.
  lua_settop(L, top);
  return result;
}

// Calls the module opener with its name as the one argument, as `require` would. Zero results are
// kept, so a successful open leaves the stack unchanged. A failure pops the message and throws it
// together with the module name.
void open(lua_State* L, lua_CFunction opener, const char* name) {
  lua_pushcfunction(L, opener);
  lua_pushstring(L, name);
  if (lua_pcall(L, 1, 0, 0) != 0) {
    const std::string message = lua_tostring(L, -1);
    lua_pop(L, 1);
    throw std::runtime_error("opening " + std::string(name) + " failed: " + message);
  }
}

std::string errorEntry(int32_t code, const std::string& text) {
  return explanationFile("<vqerror code=\"" + std::to_string(code) + "\">\n" + text + "\n</vqerror>\n");
}

// `context` is the `Host` that the `Xlator` passed in. Reporting goes through EXPECT because a
// throw must not cross the interpreter.
void* Host::allocate(void* previous, size_t n, void* context, vq8217hal_Status* status) {
  auto* host = static_cast<Host*>(context);
  // Called from inside the interpreter: report, never throw.
  EXPECT_EQ(previous, nullptr);
  // The call and its size are recorded before refusing, so a test can see the size that was asked
  // for even when nothing is handed out.
  ++host->calls;
  host->lastSize = n;
  if (host->refuse) {
    // The `refuse` path sets the status code to -52000. The `giveNothing` path below returns null
    // and leaves the status untouched.
    vqxlator::statusOf(status)->setCode(-52000);
    return nullptr;
  }
  if (host->giveNothing) {
    return nullptr;
  }
  // Buffers stay owned by the host until it is destroyed, so returned texts remain readable after
  // the call. Filling them with 'x' makes any byte the translator did not write predictable.
  host->buffers.emplace_back(new char[n]);
  std::memset(host->buffers.back().get(), 'x', n);
  return host->buffers.back().get();
}

// On failure `translator_` stays null and `status_` says why. Tests read it through
// `createStatus()`.
Xlator::Xlator(const std::string& registration, const char* name) {
  translator_ = reinterpret_cast<vqxlator::Translator*>(
      vqxlator_exported_create(name, registration.c_str(), reinterpret_cast<vq8217hal_Status*>(&status_)));
}

Xlator::~Xlator() {
  if (translator_ != nullptr) {
    translator_->destroy(translator_);
  }
}

lua_State* Xlator::state() const {
  // The cast is valid only when the registration makes a Lua translator. The result is null when
  // creation failed.
  return translator_ != nullptr ? reinterpret_cast<vqxlator::LuaTranslator*>(translator_)->state : nullptr;
}

namespace {

// A null text becomes an empty `text` with `null` set. The status code and elaboration text are
// copied, so the `Description` outlives the status.
Description described(const char* text, const vqerr::Status& status) {
  return {text != nullptr ? text : "", text == nullptr, status.code, status.text()};
}

}  // namespace

// A fresh status per call keeps earlier results out of the answer. `translator_` is dereferenced
// without a check, so creation must have succeeded.
Description Xlator::staticDesc(int32_t code, uint32_t languageWord) {
  vqerr::Status status;
  const char* text = translator_->getStaticDesc(translator_, code, languageWord, &Host::allocate, &host, status.record());
  return described(text, status);
}

Description Xlator::dynamicDesc(const char* elaboration, uint32_t languageWord, const char* format) {
  vqerr::Status status;
  const char* text =
      translator_->getDynamicDesc(translator_, elaboration, languageWord, format, &Host::allocate, &host, status.record());
  return described(text, status);
}

// `registrationList` is a circular list whose head is a sentinel, so the walk ends when it comes
// back to `&registrationList`.
std::string builtInRegistration() {
  for (auto* node = vqxlator::registrationList.next; node != &vqxlator::registrationList; node = node->next) {
    if (std::strcmp(node->name, "mxlator_vq8217HAL") == 0) {
      return node->registrationInfo;
    }
  }
  // No entry with that name throws rather than returning an empty registration.
  throw std::logic_error("no registration of mxlator_vq8217HAL");
}

namespace {

void canonicalize(cJSON* item);

// A debug item's "rest_of_input_json" text, itself in canonical form.
void canonicalizeRest(cJSON* object) {
  cJSON* key = cJSON_GetObjectItemCaseSensitive(object, "key");
  cJSON* value = cJSON_GetObjectItemCaseSensitive(object, "value");
  // The nested text is reparsed and printed in canonical form. A value that does not parse becomes
  // the string "invalid JSON".
  if (cJSON_IsString(key) && std::strcmp(key->valuestring, "rest_of_input_json") == 0 && cJSON_IsString(value)) {
    const std::string canonical = canonicalJson(value->valuestring);
    cJSON_ReplaceItemInObjectCaseSensitive(object, "value", cJSON_CreateString(canonical.c_str()));
  }
}

// Objects are emptied by detaching every member, sorted, then refilled. Arrays keep their element
// order, and only each element's content is canonicalized.
void canonicalize(cJSON* item) {
  if (cJSON_IsObject(item)) {
    std::vector<cJSON*> members;
    while (item->child != nullptr) {
      members.push_back(cJSON_DetachItemViaPointer(item, item->child));
    }
    // A stable sort keeps members with the same name in their original relative order.
    std::stable_sort(members.begin(), members.end(),
                     [](const cJSON* a, const cJSON* b) { return std::strcmp(a->string, b->string) < 0; });
    for (cJSON* member : members) {
      canonicalize(member);
      const std::string name = member->string;
      cJSON_AddItemToObject(item, name.c_str(), member);
    }
    // Runs after the members are re-added, so it finds "key" and "value" among the sorted members.
    canonicalizeRest(item);
  } else if (cJSON_IsArray(item)) {
    for (cJSON* element = item->child; element != nullptr; element = element->next) {
      canonicalize(element);
    }
  }
}

}  // namespace

// Walks `path` one dot-separated segment at a time. For "a.b", segment "a" is followed by `start =
// 2`. Segment "b" then ends at `path.size()` (3), `start` becomes 4, and the loop stops. Text that
// does not parse, or a segment that is absent or applied to a non-object, leaves `item` null and
// gives "<missing>".
std::string jsonMember(const std::string& text, const std::string& path) {
  cJSON* root = cJSON_Parse(text.c_str());
  const cJSON* item = root;
  size_t start = 0;
  while (item != nullptr && start <= path.size()) {
    const size_t dot = std::min(path.find('.', start), path.size());
    item = cJSON_GetObjectItemCaseSensitive(item, path.substr(start, dot - start).c_str());
    start = dot + 1;
  }
  std::string result = "<missing>";
  if (cJSON_IsString(item)) {
    result = item->valuestring;
  } else if (item != nullptr) {
    // Non-string values are printed as JSON, so the number 5 gives "5" and an object gives its
    // unformatted text.
    char* printed = cJSON_PrintUnformatted(item);
    result = printed != nullptr ? printed : "";
    cJSON_free(printed);
  }
  // `item` points into `root`, so the result is copied out before the tree is deleted.
  cJSON_Delete(root);
  return result;
}

// "invalid JSON" stands for a text that does not parse. Otherwise the text is printed unformatted,
// after every object's members are sorted recursively.
std::string canonicalJson(const std::string& text) {
  cJSON* root = cJSON_Parse(text.c_str());
  if (root == nullptr) {
    return "invalid JSON";
  }
  canonicalize(root);
  char* printed = cJSON_PrintUnformatted(root);
  std::string result = printed != nullptr ? printed : "";
  cJSON_free(printed);
  cJSON_Delete(root);
  return result;
}

}  // namespace xltest
