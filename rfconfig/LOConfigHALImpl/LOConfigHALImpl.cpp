// The exported LOConfigV1_ family: each function turns its handle into the
// LO configuration object and makes one call on it; failures become codes.
#include "status/errors/HandleConverters.h"
#include "rfconfig/LOConfigHALImpl/LOConfigHALInterface.h"
#include "rfconfig/common/ConfigRecords.h"
#include "status/errors/Boundary.h"
#include "vq8217hal_loconfig.h"

namespace {

// The forwarding exports: (name, parameters after the handle, arguments).
#define VQ_LOCONFIG_FORWARDED(X)                                                                                 \
  X(setSynthConfiguration,                                                                                       \
    (uint32_t synthSelector, const LOSynthConfiguration* configuration, const LOConfigPair* pairs,                \
     uint32_t pairCount),                                                                                        \
    (synthSelector, configuration, pairs, pairCount))                                                            \
  X(setSynthOutputEnable, (uint32_t synthSelector, bool enable), (synthSelector, enable))                        \
  X(sendMessage, (const int32_t* words, uint32_t wordCount, uint32_t messageType), (words, wordCount, messageType)) \
  X(setSwitches, (const LOConfigItem* items, uint32_t count), (items, count))                                    \
  X(setReservableSwitches, (const LOConfigItem* items, uint32_t count, uint32_t reservation),                    \
    (items, count, reservation))                                                                                 \
  X(setFilters, (const LOConfigItem* items, uint32_t count), (items, count))                                     \
  X(setReservableFilters, (const LOConfigItem* items, uint32_t count, uint32_t reservation),                     \
    (items, count, reservation))                                                                                 \
  X(setGains, (const LOConfigItem* items, uint32_t count), (items, count))                                       \
  X(setSettlingAfterIO, (const void* items, uint32_t count), (items, count))                                     \
  X(setSettlingAfterLock, (const void* items, uint32_t count), (items, count))                                   \
  X(setSettling, (uint32_t mode, double value), (mode, value))                                                   \
  X(isSettled, (uint8_t selector, bool* settled), (selector, settled))                                           \
  X(waitUntilSettled, (uint8_t selector, uint32_t timeLimitMs), (selector, timeLimitMs))                         \
  X(readSynthSelfCalResult, (uint32_t synthSelector, LOSelfCalResult* result), (synthSelector, result))          \
  X(readPowerMeterValue, (uint32_t meter, void* value), (meter, value))                                          \
  X(checkStatus, (const int32_t* ids, uint32_t idCount, uint32_t resultBufferSize, int32_t* resultBuffer),       \
    (ids, idCount, resultBufferSize, resultBuffer))                                                              \
  X(checkStatusWithContext,                                                                                      \
    (const int32_t* ids, uint32_t idCount, uint32_t resultBufferSize, int32_t* resultBuffer,                     \
     uint32_t contextBufferSize, LOStatusContext* context),                                                      \
    (ids, idCount, resultBufferSize, resultBuffer, contextBufferSize, context))

// Strips the parentheses from a parameter or argument group, so each X-list entry can be spliced
// into both a function signature and a call.
#define VQ_UNPACK(...) __VA_ARGS__

// Every export reaches its LO object through this, by dereferencing what
// LOConfigV1SessionFromHandle returns for the handle.
LOConfigV1::LOConfigHALInterface& session(void* handle) { return *vq8217hal::LOConfigV1SessionFromHandle(handle); }

// A switch reservation: the result reads false unless the call succeeded.
int32_t switchReservation(void* handle, bool* result,
                          bool (LOConfigV1::LOConfigHALInterface::*operation)(uint32_t, bool), uint32_t switchId,
                          bool flag) {
  // The null check runs inside callInt, so a null result comes back as a returned code like any
  // other failure.
  return vqerr::boundary::callInt([&] {
    if (result == nullptr) {
      vqconfig::refuseParameter();
    }
    *result = false;
    *result = (session(handle).*operation)(switchId, flag);
  });
}

}  // namespace

extern "C" {

// Builds a handle from the caller's interface pointer, cast to the LO configuration interface, and
// stores it through handle; reserved is passed on as given.
int32_t LOConfigV1_open(void* reserved, void* interfacePointer, void** handle) {
  return vqerr::boundary::callInt([&] {
    vq8217hal::storeHandle(handle, vq8217hal::LOConfigV1HandleFromSession(
                                       reserved, static_cast<LOConfigV1::LOConfigHALInterface*>(interfacePointer)));
  });
}

// The export has no return value, so a failure while closing stays inside callQuietly and is never
// reported to the caller.
void LOConfigV1_close(void* handle) {
  vqerr::boundary::callQuietly([&] { vq8217hal::LOConfigV1CloseHandle(handle); });
}

// Each generated export takes the handle first, then the entry's parameters. It makes one
// forwarded call on the session and returns callInt's code.
#define VQ_LOCONFIG_DEFINE_EXPORT(name, parameters, arguments) \
  int32_t LOConfigV1_##name(void* handle, VQ_UNPACK parameters) { \
    return vqerr::boundary::callInt([&] { session(handle).name(VQ_UNPACK arguments); }); \
  }
// Expands to the 17 exports in the list. setEnable, the two switch reservations and
// getLOControlViSession are written out below, because each needs its own pointer handling.
VQ_LOCONFIG_FORWARDED(VQ_LOCONFIG_DEFINE_EXPORT)
#undef VQ_LOCONFIG_DEFINE_EXPORT

int32_t LOConfigV1_setEnable(void* handle, const LOEnableSelector* selector, bool enable) {
  // The C caller passes the selector by pointer. It is checked for null before the session is
  // looked up, then copied into the by-value interface call.
  return vqerr::boundary::callInt([&] {
    if (selector == nullptr) {
      vqconfig::refuseParameter();
    }
    LOConfigV1::LOConfigHALInterface& lo = session(handle);
    lo.setEnable(*selector, enable);
  });
}

// reserveSwitch and releaseSwitch share switchReservation, which selects the interface method
// through a member pointer.
int32_t LOConfigV1_reserveSwitch(void* handle, uint32_t switchId, bool flag, bool* result) {
  return switchReservation(handle, result, &LOConfigV1::LOConfigHALInterface::reserveSwitch, switchId, flag);
}

int32_t LOConfigV1_releaseSwitch(void* handle, uint32_t switchId, bool flag, bool* result) {
  return switchReservation(handle, result, &LOConfigV1::LOConfigHALInterface::releaseSwitch, switchId, flag);
}

// The value is written only if the interface call returns; a null result pointer is refused and
// comes back as a code.
int32_t LOConfigV1_getLOControlViSession(void* handle, uint32_t* result) {
  return vqerr::boundary::callInt([&] {
    if (result == nullptr) {
      vqconfig::refuseParameter();
    }
    *result = session(handle).getLOControlViSession();
  });
}

}  // extern "C"
