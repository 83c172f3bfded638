// Stand-in for the graphical environment's run-time engine, as far as the
// calibration libraries and the self-calibration loader use it: loading the
// "latest compatible" engine (itself), its version, the clean-up
// registration, counted strings by handle and their release.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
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

// Writes this library's path (it contains "tbrt"), or as a test asks a
// path that fills the whole buffer without a terminator, and returns a
// handle of its own on the engine's run-time file next to this library.
__attribute__((visibility("default"))) void* LoadLatestCompatibleRTE(const char* /*version*/, char* path) {
  vqsim_libEnter(kLibrary, "LoadLatestCompatibleRTE", 0, nullptr);
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&LoadLatestCompatibleRTE), &info) == 0 || info.dli_fname == nullptr) {
    return nullptr;
  }
  constexpr size_t kCapacity = 1032;
  vqsim_SelfCalEngine script{};
  vqsim_selfcalEngine(&script);
  if (path != nullptr && script.unterminatedPath != 0) {
    std::memset(path, 'x', kCapacity - 4);
    std::memcpy(path + kCapacity - 4, "tbrt", 4);
  } else if (path != nullptr) {
    std::strncpy(path, info.dli_fname, kCapacity - 1);
    path[kCapacity - 1] = '\0';
  }
  if (script.nullHandle != 0) return nullptr;
  char runtime[kCapacity];
  const char* slash = std::strrchr(info.dli_fname, '/');
  const int folder = slash != nullptr ? static_cast<int>(slash - info.dli_fname) : 1;
  const char* base = slash != nullptr ? info.dli_fname : ".";
  if (std::snprintf(runtime, sizeof runtime, "%.*s/libvqtbrtsimrte.so", folder, base) >= static_cast<int>(kCapacity)) {
    return nullptr;
  }
  return dlopen(runtime, RTLD_NOW | RTLD_LOCAL);
}

__attribute__((visibility("default"))) const char* GetTBVersion(void* engine) {
  vqsim_libEnter(kLibrary, "GetTBVersion", reinterpret_cast<uintptr_t>(engine), nullptr);
  vqsim_SelfCalEngine script{};
  vqsim_selfcalEngine(&script);
  return script.nullVersion != 0 ? nullptr : gTBRTVersion;
}

// Mode 0 withdraws one registration of that procedure and data (0 when
// there is none); any other mode registers it.
__attribute__((visibility("default"))) int32_t RTSetCleanupProc(int32_t (*proc)(void*), void* data, int32_t mode) {
  int32_t result = 1;
  if (vqsim_libEnter(kLibrary, "RTSetCleanupProc", static_cast<uint64_t>(mode), &result) == 1) return result;
  if (mode == 0) return vqsim_selfcalWithdrawCleanup(proc, data) == 0 ? 1 : 0;
  return vqsim_selfcalRegisterCleanup(proc, data) == 0 ? 1 : 0;
}

// The engine's own threads have an id; callers of the stand-in are not
// among them, unless a test says otherwise.
__attribute__((visibility("default"))) intptr_t ThThreadGetId() {
  vqsim_libEnter(kLibrary, "ThThreadGetId", 0, nullptr);
  vqsim_SelfCalEngine script{};
  vqsim_selfcalEngine(&script);
  return static_cast<intptr_t>(script.threadId);
}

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
