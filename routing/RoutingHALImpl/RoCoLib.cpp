/*
 * Fills a route library table by looking up each symbol by name. The destructor unloads the
 * library handle its owner holds, if there is one.
 */
#include "routing/RoutingHALImpl/RoCoLib.h"

#include <cstdio>

#include "status/vqdynlib/vqdynlib.h"

namespace vqrocoapi::dynlib {

RoCoLibInterface::~RoCoLibInterface() = default;

void loadRoCoLibEntries(void* handle, RoCoLib& table, vqerr::Status& status, const char* prefix,
                        const char* suffix) noexcept {
  // An earlier error, such as a failed load, skips every look-up and leaves the table as it was.
  if (status.isError()) {
    return;
  }
  for (uint32_t index = 0; index < kEntryCount; ++index) {
    char name[256];
    std::snprintf(name, sizeof name, "%s%s%s", prefix, kEntryNames[index], suffix);
    vqerr::Status lookup;
    // A missing symbol leaves its entry null. Its status is merged in and the loop goes on, so
    // every entry is still tried.
    table.entries[index] = vqdynlib_getSymbol(handle, name, &lookup);
    status.merge(lookup);
  }
}

}  // namespace vqrocoapi::dynlib

namespace vqdynlib {

AutoLib::~AutoLib() {
  if (handle != nullptr) {
    vqdynlib_unload(handle);
  }
}

}  // namespace vqdynlib
