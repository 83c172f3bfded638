#include "support.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "status/vqapal/PlatformPort.h"

namespace {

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
};

namespace xltest {

TempDir::TempDir() {
  char pattern[] = "/tmp/vqxlator-test-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::write(const std::string& relative, const std::string& content) const {
  const std::filesystem::path file = path_ / relative;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << content;
  return file.string();
}

std::string TempDir::mkdir(const std::string& relative) const {
  std::filesystem::create_directories(path_ / relative);
  return (path_ / relative).string();
}

void setSystemRoot(const std::string& root) {
  if (root.size() >= sizeof gSystemRoot) {
    throw std::length_error("system root too long");
  }
  std::memcpy(gSystemRoot, root.c_str(), root.size() + 1);
}

std::string explanationFile(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vqdocument>\n" + body + "</vqdocument>\n";
}

std::string run(lua_State* L, const std::string& chunk) {
  static const char kWrapper[] = "local f = ... return tostring(f())";
  const int top = lua_gettop(L);
  std::string result;
  if (luaL_loadbuffer(L, kWrapper, sizeof kWrapper - 1, "=wrapper") != 0 ||
      luaL_loadbuffer(L, chunk.data(), chunk.size(), "=test") != 0 || lua_pcall(L, 1, 1, 0) != 0) {
    const char* message = lua_tostring(L, -1);
    result = std::string("error: ") + (message != nullptr ? message : "(not a text)");
  } else {
    result = lua_tostring(L, -1);
  }
  lua_settop(L, top);
  return result;
}

void open(lua_State* L, lua_CFunction opener, const char* name) {
  lua_pushcfunction(L, opener);
  lua_pushstring(L, name);
  if (lua_pcall(L, 1, 0, 0) != 0) {
    const std::string message = lua_tostring(L, -1);
    lua_pop(L, 1);
    throw std::runtime_error("opening " + std::string(name) + " failed: " + message);
  }
}

}  // namespace xltest
