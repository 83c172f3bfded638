#include "selfcal/SelfCalHALImpl/SelfCalLibrary.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string_view>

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

struct LibraryTable {
  std::mutex mutex;
  std::map<std::string, LoadedLibrary> libraries;
  std::atomic<uint64_t> generation{1};
  // The clean-up's registrations with the engine that it has not called yet,
  // and the registration function that made the last one. The engine holds
  // the clean-up's address in this library's code: an unload withdraws them,
  // so that the engine, which stays loaded, never calls into the unmapped
  // code (nor, after a new load, calls a stale registration beside the new
  // one's).
  SetCleanupProc registeredWith = nullptr;
  uint32_t registrations = 0;
};

// Withdraws the clean-up's registrations, as many as were made, through the
// engine's registration function with mode 0. The results are not looked
// at: nothing is left to do when the engine refuses.
void withdrawCleanups(LibraryTable& libraries) noexcept {
  SetCleanupProc withdraw = nullptr;
  uint32_t count = 0;
  {
    std::lock_guard lock(libraries.mutex);
    withdraw = libraries.registeredWith;
    count = libraries.registrations;
    libraries.registrations = 0;
  }
  for (uint32_t i = 0; i < count && withdraw != nullptr; ++i) {
    static_cast<void>(withdraw(&closeLoadedLibraries, nullptr, 0));
  }
}

// The table itself is never destroyed, only its entries are freed: the
// engine calls its clean-up when it closes, and at process exit that can
// come after this library's tear-down. The tear-down frees the entries
// without closing the libraries they list, and such a late clean-up finds
// the table empty.
alignas(LibraryTable) unsigned char tableStorage[sizeof(LibraryTable)];

struct TableTearDown {
  LibraryTable* table;
  ~TableTearDown() {
    {
      std::lock_guard lock(table->mutex);
      table->libraries.clear();
    }
    // At the process's end the registrations stay: the library's code stays
    // mapped, and a late clean-up finds the table empty.
    if (vqerr::boundary::libraryUnloading()) withdrawCleanups(*table);
  }
};

LibraryTable& table() {
  static LibraryTable* const instance = new (tableStorage) LibraryTable();
  static const TableTearDown tearDown{instance};
  return *instance;
}

struct Engine {
  std::once_flag once;
  // Kept for the life of the process, also once closed: every look-up hands
  // it to the engine's version query.
  void* handle = nullptr;
  // Set by the first clean-up that closed the handle; a later one must not
  // close it again.
  std::atomic<bool> closed{false};
  // As the engine wrote it, which need not end in a NUL.
  char path[kEnginePathCapacity] = {};
};

// Whether the engine path names the engine's own run-time, looking only at
// the bytes of the buffer.
bool namesRuntime(const char (&path)[kEnginePathCapacity]) {
  return std::string_view(path, strnlen(path, kEnginePathCapacity)).find("tbrt") != std::string_view::npos;
}

Engine& engine() {
  static Engine instance;
  return instance;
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

// With the table's lock held (a library load).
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
  table().registeredWith = setCleanup;
  ++table().registrations;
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
  Engine& rte = engine();
  std::call_once(rte.once, [&] { rte.handle = load(kEngineVersion, rte.path); });
  const char* version = getVersion(rte.handle);
  void* function = nullptr;
  if (namesRuntime(rte.path)) {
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

void buildLibraryTable() { table(); }

LoadedLibrary loadLibrary(const std::string& path) {
  LibraryTable& libraries = table();
  std::lock_guard lock(libraries.mutex);
  if (auto found = libraries.libraries.find(path); found != libraries.libraries.end()) {
    return found->second;
  }
  vqerr::Exception error;
  void* handle = vqdynlib_load(path.c_str(), RTLD_NOW | RTLD_GLOBAL, &error.status);
  if (handle == nullptr) throw error;
  const LoadedLibrary loaded{handle, libraries.generation.load()};
  try {
    libraries.libraries[path] = loaded;
  } catch (...) {
    // Not in the table, no clean-up would ever close it: closed here.
    vqdynlib_unload(handle);
    throw;
  }
  bool unversioned = false;
  auto setCleanup = reinterpret_cast<SetCleanupProc>(getCompatibleFuncPtr(unversioned, "RTSetCleanupProc"));
  registerCleanupIfWanted(setCleanup, unversioned);
  return loaded;
}

bool stillLoaded(const LoadedLibrary& library) noexcept {
  return library.handle != nullptr && library.generation == table().generation.load();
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
  LibraryTable& libraries = table();
  {
    std::lock_guard lock(libraries.mutex);
    // The engine calls its clean-ups when it closes: the registrations are spent.
    libraries.registrations = 0;
    for (auto& [path, library] : libraries.libraries) {
      if (library.handle != nullptr) vqdynlib_unload(library.handle);
    }
    // Closed handles must not be used again: the next use opens the path anew.
    libraries.libraries.clear();
    libraries.generation.fetch_add(1);
  }
  // The engine may call this once per registration, and a library opened
  // again registers again: its handle is closed by the first call only.
  Engine& rte = engine();
  if (rte.handle != nullptr && !rte.closed.exchange(true)) dlclose(rte.handle);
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
