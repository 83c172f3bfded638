// The exported BasecardConfigV1_ family: each function turns its handle into
// the base-card object and makes one call on it; failures become codes.
#include "status/errors/HandleConverters.h"
#include "rfconfig/BasecardConfigHALImpl/BasecardConfigHALInterface.h"
#include "status/errors/Boundary.h"
#include "vq8217hal_basecardconfig.h"

namespace {

// The forwarding exports: (name, parameters after the handle, arguments).
#define VQ_BASECARD_FORWARDED(X)                                                                             \
  X(setReferenceClockSource, (uint32_t selector, uint32_t qualifier, const BasecardReferenceClock* clock),    \
    (selector, qualifier, clock))                                                                            \
  X(setReferenceClockOutputEnable, (uint32_t selector, uint32_t qualifier, bool enable),                     \
    (selector, qualifier, enable))                                                                           \
  X(setGains, (const BasecardGainItem* items, uint32_t count), (items, count))                               \
  X(sendMessage, (const uint32_t* values, uint32_t count, uint32_t type), (values, count, type))             \
  X(checkStatus, (const void* items, uint32_t count, uint32_t size, void* results),                          \
    (items, count, size, results))                                                                           \
  X(setAdcFullScale, (const BasecardAdcFullScale* fullScale), (fullScale))                                   \
  X(setAdcInputBufferCurrents, (const BasecardAdcInputBufferCurrents* currents), (currents))                 \
  X(setSettlingAfterIO, (const BasecardSettlingItem* items, uint32_t count), (items, count))                 \
  X(setSettlingAfterLock, (const BasecardSettlingItem* items, uint32_t count), (items, count))

// Strips the parentheses from a parameter or argument list in the table, so that the list can be
// pasted inside a function's own parentheses.
#define VQ_BASECARD_UNPACK(...) __VA_ARGS__

}  // namespace

extern "C" {

// interfacePointer is cast to the base-card interface as it stands, so it must point at such an
// object. The handle built from it and reserved is stored through handle, inside the boundary
// call, so an exception from either step becomes the returned code.
int32_t BasecardConfigV1_open(void* reserved, void* interfacePointer, void** handle) {
  return vqerr::boundary::callInt([&] {
    vq8217hal::storeHandle(handle, vq8217hal::BasecardConfigV1HandleFromSession(
                                       reserved,
                                       static_cast<BasecardConfigV1::BasecardConfigHALInterface*>(interfacePointer)));
  });
}

// Close has no result to carry a failure, so it goes through the quiet boundary call instead of
// callInt.
void BasecardConfigV1_close(void* handle) {
  vqerr::boundary::callQuietly([&] { vq8217hal::BasecardConfigV1CloseHandle(handle); });
}

// Defines BasecardConfigV1_<name> for one table row: the handle is turned back into the base-card
// object, and the method of the same name is called with the row's arguments. For example, the
// setGains row gives BasecardConfigV1_setGains(void* handle, const BasecardGainItem* items,
// uint32_t count).
#define VQ_BASECARD_DEFINE_EXPORT(name, parameters, arguments)                                       \
  int32_t BasecardConfigV1_##name(void* handle, VQ_BASECARD_UNPACK parameters) {                     \
    return vqerr::boundary::callInt(                                                                 \
        [&] { vq8217hal::BasecardConfigV1SessionFromHandle(handle)->name(VQ_BASECARD_UNPACK arguments); }); \
  }
// Expands the table once, giving one export for each of the nine rows. The defining macro is
// undefined right after, so the name is free for later code.
VQ_BASECARD_FORWARDED(VQ_BASECARD_DEFINE_EXPORT)
#undef VQ_BASECARD_DEFINE_EXPORT

}  // extern "C"
