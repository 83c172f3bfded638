// The exported RFConfigV1_ family: each function turns its handle into the
// RF configuration object and makes one call on it; failures become codes.
#include "status/errors/HandleConverters.h"
#include "rfconfig/RFConfigHALImpl/RFConfigHALInterface.h"
#include "status/errors/Boundary.h"
#include "vq8217hal_rfconfig.h"

namespace {

// The forwarding exports: (name, parameters after the handle, arguments).
#define VQ_RFCONFIG_FORWARDED(X)                                                                                   \
  X(sendMessage, (const void* message, uint32_t size, uint32_t kind), (message, size, kind))                       \
  X(setSwitches, (const RFConfigItem* items, uint32_t count), (items, count))                                      \
  X(setReservableSwitches, (const RFConfigItem* items, uint32_t count, uint32_t reservation),                      \
    (items, count, reservation))                                                                                   \
  X(setFilters, (const RFConfigItem* items, uint32_t count), (items, count))                                       \
  X(setGains, (const RFConfigItem* items, uint32_t count), (items, count))                                         \
  X(setMixerConfiguration,                                                                                         \
    (const RFConfigItem* mixer, const void* data, uint32_t dataCount, const RFConfigPair* pairs, uint32_t pairCount), \
    (mixer, data, dataCount, pairs, pairCount))                                                                    \
  X(setCommonModeDACs, (const RFConfigItem* items, uint32_t count), (items, count))                                \
  X(setCommonModeAuxSetting, (const RFCommonModeAuxSetting* settings, uint32_t count), (settings, count))           \
  X(setCalSynthConfiguration,                                                                                      \
    (const RFCalSynthConfiguration* configuration, const RFConfigPair* pairs, uint32_t pairCount),                 \
    (configuration, pairs, pairCount))                                                                             \
  X(setSettlingAfterIO, (const RFSettlingItem* items, uint32_t count), (items, count))                             \
  X(setSettlingAfterLock, (const void* items, uint32_t count), (items, count))                                     \
  X(isSettled, (uint8_t selector, bool* settled), (selector, settled))                                             \
  X(waitUntilSettled, (uint8_t selector, uint32_t timeout), (selector, timeout))                                   \
  X(checkStatus, (const void* ids, uint32_t idCount, uint32_t resultBufferSize, void* resultBuffer),               \
    (ids, idCount, resultBufferSize, resultBuffer))                                                                \
  X(checkStatusWithContext,                                                                                        \
    (const void* ids, uint32_t idCount, uint32_t resultBufferSize, void* resultBuffer, uint32_t contextBufferSize, \
     RFStatusContext* context),                                                                                    \
    (ids, idCount, resultBufferSize, resultBuffer, contextBufferSize, context))                                    \
  X(setPowerProtectionConfiguration, (const RFPowerProtectionConfiguration* configuration), (configuration))       \
  X(readPowerMeterValue, (uint32_t meter, void* value), (meter, value))                                            \
  X(getSamples, (uint32_t source, const RFComponentId* component, void* buffer, uint32_t count),                   \
    (source, component, buffer, count))

// Removes the outer parentheses of a table column, so a parameter list can be pasted into a
// signature and an argument list into a call.
#define VQ_UNPACK(...) __VA_ARGS__

}  // namespace

extern "C" {

// Wraps the RF configuration object, passed as an untyped pointer and cast to
// RFConfigHALInterface, in a new handle stored through handle; a failure comes back from callInt
// as the returned code.
int32_t RFConfigV1_open(void* reserved, void* interfacePointer, void** handle) {
  return vqerr::boundary::callInt([&] {
    vq8217hal::storeHandle(handle, vq8217hal::RFConfigV1HandleFromSession(
                                       reserved, static_cast<RFConfigV1::RFConfigHALInterface*>(interfacePointer)));
  });
}

// Has no status to return, so it goes through callQuietly instead of callInt, and a failure while
// closing the handle cannot reach the caller as a code.
void RFConfigV1_close(void* handle) {
  vqerr::boundary::callQuietly([&] { vq8217hal::RFConfigV1CloseHandle(handle); });
}

// Generates one export per table row: RFConfigV1_name resolves the handle to its RF configuration
// object, calls the method of the same name with the unpacked arguments and returns callInt's
// code. For the setGains row this is int32_t RFConfigV1_setGains(void* handle, const RFConfigItem*
// items, uint32_t count), which calls setGains(items, count) on the object.
#define VQ_RFCONFIG_DEFINE_EXPORT(name, parameters, arguments)                                      \
  int32_t RFConfigV1_##name(void* handle, VQ_UNPACK parameters) {                                   \
    return vqerr::boundary::callInt(                                                                \
        [&] { vq8217hal::RFConfigV1SessionFromHandle(handle)->name(VQ_UNPACK arguments); });         \
  }
// Each row becomes one exported function, so a new operation needs a row in the table and a
// matching virtual in RFConfigHALInterface; the argument column must use the names from the
// parameter column, since the lambda captures those by reference.
VQ_RFCONFIG_FORWARDED(VQ_RFCONFIG_DEFINE_EXPORT)
#undef VQ_RFCONFIG_DEFINE_EXPORT

}  // extern "C"
