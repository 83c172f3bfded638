#include "selfcal/SelfCalHALImpl/SelfCalLibrary.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string_view>
#include <type_traits>

#include "selfcal/SelfCalHALImpl/SelfCalErrors.h"
#include "status/errors/Exception.h"
#include "status/errors/HandlesAtUnload.h"
#include "status/vqdynlib/vqdynlib.h"

// The engine's clean-up registration as bound when this library was loaded.
extern "C" int32_t RTSetCleanupProc(int32_t (*proc)(void*), void* data, int32_t mode) __attribute__((weak));

namespace selfcalhal {

namespace {

using CleanupProc = int32_t (*)(void*);
using SetCleanupProc = int32_t (*)(CleanupProc, void*, int32_t);
using LoadRte = void* (*)(const char* version, char* path);
using GetVersion = const char* (*)(void* engine);
using ThreadId = intptr_t (*)();
using DisposeHandle = int32_t (*)(void* handle);

constexpr size_t kEnginePathCapacity = 1032;
constexpr const char* kEngineVersion = "18.0";

// The calibration libraries opened in this process, by path. The map is
// never destroyed, only its entries are freed: the engine calls its
// clean-up when it closes, and at process exit that can come after this
// library's tear-down. The tear-down frees the entries without closing the
// libraries they list, and such a late clean-up finds the map empty. The
// map is built while the library loads, by whichever comes first: the
// binding of loadedLibraries below or the process-wide task queue, which
// builds it (buildLibraryTable) before itself, so that at tear-down the
// queue is stopped first.
using LoadedLibraryMap = std::map<std::string, LoadedLibrary>;
LoadedLibraryMap& builtLibraryMap();
LoadedLibraryMap& loadedLibraries = builtLibraryMap();

// Guards loadedLibraries, the library loading and the clean-up's
// registrations below. Constant-initialised and never destroyed, like the
// map.
constinit std::mutex loadedLibrariesMutex;
static_assert(std::is_trivially_destructible_v<std::mutex>);

// Counts the loads that a clean-up by the engine ends; a handle recorded
// under an earlier one is closed.
constinit std::atomic<uint64_t> loadGeneration{1};

// The clean-up's registrations with the engine that it has not called yet,
// and the registration function that made the last one (under
// loadedLibrariesMutex). The engine holds the clean-up's address in this
// library's code: an unload withdraws them, so that the engine, which stays
// loaded, never calls into the unmapped code (nor, after a new load, calls a
// stale registration beside the new one's).
constinit SetCleanupProc registeredWith = nullptr;
constinit uint32_t registrations = 0;

// Withdraws the clean-up's registrations, as many as were made, through the
// engine's registration function with mode 0. The results are not looked
// at: nothing is left to do when the engine refuses.
void withdrawCleanups() noexcept {
  SetCleanupProc withdraw = nullptr;
  uint32_t count = 0;
  {
    std::lock_guard lock(loadedLibrariesMutex);
    withdraw = registeredWith;
    count = registrations;
    registrations = 0;
  }
  for (uint32_t i = 0; i < count && withdraw != nullptr; ++i) {
    static_cast<void>(withdraw(&closeLoadedLibraries, nullptr, 0));
  }
}

struct LibraryMapTearDown {
  LoadedLibraryMap* libraries;
  ~LibraryMapTearDown() {
    {
      std::lock_guard lock(loadedLibrariesMutex);
      libraries->clear();
    }
    // At the process's end the registrations stay: the library's code stays
    // mapped, and a late clean-up finds the map empty.
    if (vqerr::boundary::libraryUnloading()) withdrawCleanups();
  }
};

LoadedLibraryMap& builtLibraryMap() {
  alignas(LoadedLibraryMap) static unsigned char storage[sizeof(LoadedLibraryMap)];
  static LoadedLibraryMap* const instance = new (storage) LoadedLibraryMap();
  static const LibraryMapTearDown tearDown{instance};
  return *instance;
}

// The engine, loaded once per process (engineLoad). Its handle is kept for
// the life of the process, also once closed: every look-up hands it to the
// engine's version query.
constinit void* engineHandle = nullptr;
constinit std::once_flag engineLoad;
// Set by the first clean-up that closed the engine's handle; a later one
// must not close it again.
constinit std::atomic<bool> engineClosed{false};
// As the engine wrote it, which need not end in a NUL.
constinit char enginePath[kEnginePathCapacity] = {};

// Whether the engine path names the engine's own run-time, looking only at
// the bytes of the buffer.
bool namesRuntime(const char (&path)[kEnginePathCapacity]) {
  return std::string_view(path, strnlen(path, kEnginePathCapacity)).find("tbrt") != std::string_view::npos;
}

// Failures of the loader and of the engine are reported under the session's
// source unit (kSessionUnit).
#define VQ_SELFCAL_SITE(constantName)                                                          \
  ([]() noexcept -> const vqerr::ErrorLocation* {                                              \
    static constexpr vqerr::ErrorLocation location_{kSessionUnit, __LINE__, VQ_COMPONENT_NAME, \
                                                    #constantName};                            \
    return &location_;                                                                         \
  }())

[[noreturn]] void refuseMissingCallback(const char* name) {
  vqerr::throwCode(vqerr::vqapalerr_softwareFaultAPALInternalUseOnly,
                   VQ_SELFCAL_SITE(nVQAPALS100_tStatus_kSoftwareFault), [&](vqerr::Status& status) {
                     char* cursor = status.addStringGrowing(status.jsonCursor(2), "getCompatibleFuncPtr",
                                                            "unable to locate callback");
                     status.addStringGrowing(cursor, "symbol", name);
                   });
}

// With loadedLibrariesMutex held (a library load).
void registerCleanupProcCallback(SetCleanupProc setCleanup) {
  if (auto threadId = reinterpret_cast<ThreadId>(dlsym(RTLD_DEFAULT, "ThThreadGetId"));
      threadId != nullptr && threadId() != 0 && &RTSetCleanupProc != nullptr) {
    setCleanup = &RTSetCleanupProc;
  }
  if (setCleanup(&closeLoadedLibraries, nullptr, 1) == 0) {
    vqerr::throwCode(vqerr::vqapalerr_softwareFaultAPALInternalUseOnly,
                     VQ_SELFCAL_SITE(nVQAPALS100_tStatus_kSoftwareFault), [](vqerr::Status& status) {
                       status.addStringGrowing(status.jsonCursor(1), "registerCleanupProcCallback",
                                               "callback registration failed");
                     });
  }
  registeredWith = setCleanup;
  ++registrations;
}

// Registers the clean-up unless the engine that defines gTBRTVersion is the
// plain or the dark run-time, or the look-up was unversioned.
void registerCleanupIfWanted(SetCleanupProc setCleanup, bool unversioned) {
  void* scope = dlopen(nullptr, RTLD_NOW);
  void* version = scope != nullptr ? dlsym(scope, "gTBRTVersion") : nullptr;
  if (version == nullptr) return;
  Dl_info info{};
  if (dladdr(version, &info) == 0 || info.dli_fname == nullptr) {
    dlclose(scope);
    return;
  }
  const std::string file = info.dli_fname;
  const std::string base = file.substr(file.find_last_of('/') + 1);
  dlclose(scope);
  if (base.find("libtbrt.so") != std::string::npos) return;
  if (base.find("libtbrtdark.so") == std::string::npos && !unversioned) {
    registerCleanupProcCallback(setCleanup);
  }
}

}  // namespace

void* getCompatibleFuncPtr(bool& unversioned, const char* name) {
  auto load = reinterpret_cast<LoadRte>(dlsym(RTLD_DEFAULT, "LoadLatestCompatibleRTE"));
  auto getVersion = reinterpret_cast<GetVersion>(dlsym(RTLD_DEFAULT, "GetTBVersion"));
  if (load == nullptr) refuseMissingCallback("LoadLatestCompatibleRTE");
  if (getVersion == nullptr) refuseMissingCallback("GetTBVersion");
  std::call_once(engineLoad, [&] { engineHandle = load(kEngineVersion, enginePath); });
  const char* version = getVersion(engineHandle);
  void* function = nullptr;
  if (namesRuntime(enginePath)) {
    unversioned = false;
    // No version text is taken as an empty one.
    const std::string symbolVersion = std::string("TBRT_") + (version != nullptr ? version : "");
    function = dlvsym(RTLD_DEFAULT, name, symbolVersion.c_str());
    if (function == nullptr) function = dlsym(RTLD_DEFAULT, name);
  } else {
    unversioned = true;
    function = dlsym(RTLD_DEFAULT, name);
  }
  if (function == nullptr) refuseMissingCallback(name);
  return function;
}

void buildLibraryTable() { builtLibraryMap(); }

LoadedLibrary loadLibrary(const std::string& path) {
  std::lock_guard lock(loadedLibrariesMutex);
  if (auto found = loadedLibraries.find(path); found != loadedLibraries.end()) {
    return found->second;
  }
  vqerr::Exception error;
  void* handle = vqdynlib_load(path.c_str(), RTLD_NOW | RTLD_GLOBAL, &error.status);
  if (handle == nullptr) throw error;
  const LoadedLibrary loaded{handle, loadGeneration.load()};
  // A library that could not be entered stays open: a later load of the path
  // opens it again (the same handle, one more reference) and enters it.
  loadedLibraries[path] = loaded;
  bool unversioned = false;
  auto setCleanup = reinterpret_cast<SetCleanupProc>(getCompatibleFuncPtr(unversioned, "RTSetCleanupProc"));
  registerCleanupIfWanted(setCleanup, unversioned);
  return loaded;
}

bool stillLoaded(const LoadedLibrary& library) noexcept {
  return library.handle != nullptr && library.generation == loadGeneration.load();
}

std::unique_ptr<codegen::trx2selfcaltbdll::SelfCalHAL> buildEntryTable(void* handle) {
  auto entries = std::make_unique<codegen::trx2selfcaltbdll::SelfCalHAL>();
  char name[256];
  const auto find = [&](const char* entry) {
    std::snprintf(name, sizeof name, "%s%s%s", "", entry, "");
    vqerr::Status status;
    return vqdynlib_getSymbol(handle, name, &status);
  };
#define VQ_SELFCAL_FIND(entry, op, params, args) entries->op##_ = reinterpret_cast<decltype(entries->op##_)>(find(entry));
  VQ_SELFCAL_ENTRIES(VQ_SELFCAL_FIND)
#undef VQ_SELFCAL_FIND
  return entries;
}

int32_t closeLoadedLibraries(void* /*unused*/) {
  {
    std::lock_guard lock(loadedLibrariesMutex);
    // The engine calls its clean-ups when it closes: the registrations are spent.
    registrations = 0;
    for (auto& [path, library] : loadedLibraries) {
      if (library.handle != nullptr) vqdynlib_unload(library.handle);
    }
    // Closed handles must not be used again: the next use opens the path anew.
    loadedLibraries.clear();
    loadGeneration.fetch_add(1);
  }
  // The engine may call this once per registration, and a library opened
  // again registers again: its handle is closed by the first call only.
  if (engineHandle != nullptr && !engineClosed.exchange(true)) dlclose(engineHandle);
  return 0;
}

void disposeEngineHandle(void* handle) {
  if (handle == nullptr) return;
  auto dispose = reinterpret_cast<DisposeHandle>(dlsym(RTLD_DEFAULT, "DSDisposeHandle"));
  if (dispose == nullptr) {
    vqerr::throwCode(vqerr::vqapalerr_softwareFaultAPALInternalUseOnly,
                     VQ_SELFCAL_SITE(vqapalerr_softwareFaultAPALInternalUseOnly));
  }
  dispose(handle);
}

// The text after the count, up to its terminating NUL, but never past the
// count: an engine string's block holds the count and that many characters,
// with no terminator promised, so the byte after the last character may lie
// outside the block. A count of 0 or less leaves no character of the block
// to read.
std::string textOf(LStrHandle handle) {
  if (handle == nullptr || *handle == nullptr) return {};
  const int32_t count = (*handle)->cnt;
  if (count <= 0) return {};
  return std::string((*handle)->str, strnlen((*handle)->str, static_cast<size_t>(count)));
}

}  // namespace selfcalhal

#undef VQ_SELFCAL_SITE
