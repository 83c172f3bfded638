/*
 * Loads the generator driver library and resolves every entry point by name into a vqGENR_API
 * table. Any loader failure is turned into a thrown vqerr::Exception. loadEntryTable does the load
 * first and then the look-up, and the library handle it gets is neither kept nor unloaded here.
 */
#include "rfconfig/vqGENRSession/vqGENR_API.h"

#include <dlfcn.h>

#include "status/errors/Exception.h"
#include "status/vqdynlib/vqdynlib.h"

namespace vqgenrdynlib {

namespace {

// Both this array and EntryIndex expand VQGENR_ENTRY_LIST, so kEntryNames[i] is the symbol that
// fills addresses[i].
constexpr const char* kEntryNames[kEntryCount] = {
#define VQGENR_NAME(name, kind) #name,
    VQGENR_ENTRY_LIST(VQGENR_NAME)
#undef VQGENR_NAME
};

[[noreturn]] void raise(vqerr::Status& status) {
  vqerr::Exception failure;
  failure.status.mergeMove(status);
  throw failure;
}

}  // namespace

void* loadDriverLibrary() {
  vqerr::Status loadStatus;
  void* library = vqdynlib_load(kDriverLibrary, RTLD_NOW | RTLD_GLOBAL, &loadStatus);
  if (library == nullptr) {
    raise(loadStatus);
  }
  return library;
}

void lookUpEntries(void* library, vqGENR_API& table) {
  vqerr::Status collected;
  vqGENR_API::Addresses addresses{};
  for (size_t index = 0; index < kEntryCount; ++index) {
    char symbol[256] = {};
    vqerr::formatWith(symbol, sizeof symbol, "%s%s%s", "", kEntryNames[index], "");
    vqerr::Status nameStatus;
    addresses[index] = vqdynlib_getSymbol(library, symbol, &nameStatus);
    collected.merge(nameStatus);
  }
  // The table is filled before any throw, so the entries that were found stay usable through their
  // has_<name> tests.
  table = vqGENR_API(addresses);
  if (collected.isError()) {
    raise(collected);
  }
}

std::unique_ptr<vqGENR_API> loadEntryTable() {
  void* library = loadDriverLibrary();
  auto table = std::make_unique<vqGENR_API>();
  lookUpEntries(library, *table);
  return table;
}

}  // namespace vqgenrdynlib
