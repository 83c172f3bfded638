#include <dlfcn.h>

#include "status/errors/codes.h"
#include "status/errors/jsontext.h"
#include "status/vqapal/PlatformPort.h"
#include "status/vqdynlib/vqdynlib.h"

namespace {

struct DebugMember {
  const char* name;
  const char* value;
};

// Sets -52005 at the given site and, when that took effect, appends
// "vqdynlib_debug" {"debug": debugText, detail} and "internal_error"
// {"api": "dlerror", "string": loaderText}.
void reportLoaderFailure(vqerr::Status* status, const vqerr::ErrorLocation* location, const char* debugText,
                         DebugMember detail, const char* loaderText) noexcept {
  if (status == nullptr || !status->setCodeToElaborate(vqerr::vqapalerr_invalidParameter, location)) return;
  const jsontext::Grower grower = vqerr::statusGrower(*status);
  char* cursor = jsontext::addObject(status->jsonCursor(2), "vqdynlib_debug", grower);
  cursor = jsontext::addString(cursor, "debug", debugText, grower);
  cursor = jsontext::addString(cursor, detail.name, detail.value != nullptr ? detail.value : "", grower);
  cursor = jsontext::leaveObject(cursor);
  cursor = jsontext::addObject(cursor, "internal_error", grower);
  cursor = jsontext::addString(cursor, "api", "dlerror", grower);
  cursor = jsontext::addString(cursor, "string", loaderText != nullptr ? loaderText : "", grower);
  jsontext::leaveObject(cursor);
}

}  // namespace

#define VQDYNLIB_LOCATION() VQERR_LOCATION_OF(vqapalerr_invalidParameter, "internal_sdi_hal24u")

void* vqdynlib_load(const char* path, int flags, vqerr::Status* status) noexcept {
  if (status != nullptr && status->isError()) return nullptr;
  // Through the platform port, so that a simulated platform can make a load
  // fail; a port without the loader uses it directly.
  const auto& port = sdihal::nVQAPAL000::platformPort();
  const bool ported = port.load != nullptr && port.loadError != nullptr;
  void* handle = ported ? port.load(path, flags) : dlopen(path, flags);
  if (handle != nullptr) return handle;
  const char* text = ported ? port.loadError() : dlerror();
  reportLoaderFailure(status, VQDYNLIB_LOCATION(), "failed to vqdynlib_load library", {"path", path}, text);
  (void)(ported ? port.loadError() : dlerror());
  return nullptr;
}

void* vqdynlib_getSymbol(void* handle, const char* name, vqerr::Status* status) noexcept {
  if (status != nullptr && status->isError()) return nullptr;
  // A symbol whose value is null is indistinguishable here from a missing one;
  // clear earlier loader state so that the message belongs to this look-up.
  dlerror();
  // Through the platform port, so that a simulated platform can hide entry
  // points; a port without the look-up uses the loader directly.
  const auto lookUp = sdihal::nVQAPAL000::platformPort().symbol;
  void* symbol = lookUp != nullptr ? lookUp(handle, name) : dlsym(handle, name);
  if (symbol != nullptr) return symbol;
  reportLoaderFailure(status, VQDYNLIB_LOCATION(), "failed to get symbol", {"vqdynlib_symbol", name}, dlerror());
  dlerror();
  return nullptr;
}

int vqdynlib_unload(void* handle) noexcept { return dlclose(handle); }
