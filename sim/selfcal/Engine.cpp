// Stand-in for the graphical environment's run-time engine, as far as the
// calibration libraries and the self-calibration loader use it: loading the
// "latest compatible" engine (itself), its version, the clean-up
// registration, counted strings by handle and their release.
#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "vqsim_lib.h"
#include "vqsim_selfcal.h"

namespace {

struct LStr {
  int32_t cnt;
  char str[1];
};

constexpr const char* kLibrary = "vqtbrtsim";

}  // namespace

extern "C" {

__attribute__((visibility("default"))) extern const char gTBRTVersion[];
const char gTBRTVersion[] = "18.0";

// Writes this library's path (it contains "tbrt") and returns a handle on it.
__attribute__((visibility("default"))) void* LoadLatestCompatibleRTE(const char* /*version*/, char* path) {
  vqsim_libEnter(kLibrary, "LoadLatestCompatibleRTE", 0, nullptr);
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&LoadLatestCompatibleRTE), &info) == 0 || info.dli_fname == nullptr) {
    return nullptr;
  }
  if (path != nullptr) {
    std::strncpy(path, info.dli_fname, 1031);
    path[1031] = '\0';
  }
  return dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
}

__attribute__((visibility("default"))) const char* GetTBVersion(void* /*engine*/) { return gTBRTVersion; }

__attribute__((visibility("default"))) int32_t RTSetCleanupProc(int32_t (*proc)(void*), void* data, int32_t mode) {
  int32_t result = 1;
  if (vqsim_libEnter(kLibrary, "RTSetCleanupProc", static_cast<uint64_t>(mode), &result) == 1) return result;
  return vqsim_selfcalRegisterCleanup(proc, data) == 0 ? 1 : 0;
}

// The engine's own threads have an id; callers of the stand-in are not among them.
__attribute__((visibility("default"))) intptr_t ThThreadGetId() { return 0; }

// A counted string by handle: the count, the characters and a terminator.
__attribute__((visibility("default"))) LStr** DSNewStringHandle(const char* text) {
  const size_t length = text != nullptr ? std::strlen(text) : 0;
  auto** handle = static_cast<LStr**>(std::malloc(sizeof(LStr*)));
  if (handle == nullptr) return nullptr;
  *handle = static_cast<LStr*>(std::malloc(sizeof(LStr) + length));
  if (*handle == nullptr) {
    std::free(handle);
    return nullptr;
  }
  (*handle)->cnt = static_cast<int32_t>(length);
  if (length > 0) std::memcpy((*handle)->str, text, length);
  (*handle)->str[length] = '\0';
  vqsim_selfcalCountEngineHandle(1);
  return handle;
}

__attribute__((visibility("default"))) int32_t DSDisposeHandle(void* handle) {
  vqsim_libEnter(kLibrary, "DSDisposeHandle", 0, nullptr);
  if (handle == nullptr) return 0;
  std::free(*static_cast<LStr**>(handle));
  std::free(handle);
  vqsim_selfcalCountEngineHandle(-1);
  return 0;
}

}  // extern "C"
