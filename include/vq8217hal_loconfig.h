/* The LO configuration family of the vq8217hal library: synthesizer
 * configuration and output enable, messages to the LO hardware, the
 * switches, filters and gains of the LO paths, settling, status checks,
 * synthesizer self-calibration results, the LO power meter and switch
 * reservation.
 *
 * The transceiver has two LOs, 0 on the acquisition side and 1 on the
 * generation side. device_getContext gives the LO of the session's own side
 * (DEVICE_CONTEXT_LO_CONFIG) or of the other side
 * (DEVICE_CONTEXT_OTHER_LO_CONFIG):
 *
 *   void* session = NULL;
 *   device_getContext(device, DEVICE_CONTEXT_LO_CONFIG, 0, &session);
 *   void* lo = NULL;
 *   int32_t code = LOConfigV1_open(NULL, session, &lo);
 *   code = LOConfigV1_setSynthOutputEnable(lo, 0, true);
 *   LOConfigV1_close(lo);
 *
 * Every function but LOConfigV1_close returns a status code: 0 on success,
 * negative on failure (vq8217hal_status.h); kernel warnings are not passed
 * on. A NULL handle is VQ8217HAL_ERROR_INVALID_PARAMETER. The object behind
 * a handle belongs to its device session and lives until device_close.
 *
 * Records are little-endian with natural alignment. Settling items and the
 * power-meter value have the kernel driver's layout and are passed through
 * as they are. */
#ifndef VQ8217HAL_LOCONFIG_H
#define VQ8217HAL_LOCONFIG_H

#include <stdbool.h>
#include <stdint.h>

#include "vq8217hal_status.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VQLOCONFIG_API __attribute__((visibility("default")))
#else
#define VQLOCONFIG_API
#endif

/* A value for one LO-path component (8 bytes); the reserved byte is never
 * read. Indices 200 and above of types 1 and 128 belong to the auxiliary
 * switch module. */
typedef struct LOConfigItem {
  uint32_t value;
  uint16_t componentType;
  uint8_t componentIndex;
  uint8_t reserved;
} LOConfigItem;

typedef struct LOConfigPair {
  uint32_t first;
  uint32_t second;
} LOConfigPair;

/* The synthesizer configuration (56 bytes). The settings are sent cut to the
 * width the driver takes (setting1 to setting3 and setting6 8 bits,
 * setting5 and divider 16 bits); floatSetting1 must be finite; divider must
 * not be 0. floatSetting2 serves the companion LO module only. */
typedef struct LOSynthConfiguration {
  uint32_t setting1;
  uint32_t setting2;
  uint32_t setting3;
  uint32_t unused1;
  double floatSetting1;
  uint32_t setting4;
  uint32_t setting5;
  uint32_t setting6;
  uint32_t setting7;
  uint32_t divider;
  uint32_t unused2;
  double floatSetting2;
} LOSynthConfiguration;

/* 4 bytes; the reserved byte is never read. */
typedef struct LOEnableSelector {
  uint16_t selector;
  uint8_t subSelector;
  uint8_t reserved;
} LOEnableSelector;

typedef struct LOSelfCalResult {
  uint32_t value0;
  uint32_t value1;
  uint32_t value2;
} LOSelfCalResult;

/* One result entry of LOConfigV1_checkStatusWithContext (24 bytes). */
typedef struct LOStatusContext {
  uint8_t flag;
  uint64_t first;
  uint64_t second;
} LOStatusContext;

/* interfacePointer is what device_getContext gave for an LO; *handle must be
 * NULL on entry. */
VQLOCONFIG_API int32_t LOConfigV1_open(void* reserved, void* interfacePointer, void** handle);
/* Does nothing: the object stays with its device session. */
VQLOCONFIG_API void LOConfigV1_close(void* handle);

/* pairs may be NULL only when pairCount is 0. */
VQLOCONFIG_API int32_t LOConfigV1_setSynthConfiguration(void* handle, uint32_t synthSelector,
                                                        const LOSynthConfiguration* configuration,
                                                        const LOConfigPair* pairs, uint32_t pairCount);
VQLOCONFIG_API int32_t LOConfigV1_setSynthOutputEnable(void* handle, uint32_t synthSelector, bool enable);
/* Type 5 is sent as 2. NULL words send nothing and succeed. */
VQLOCONFIG_API int32_t LOConfigV1_sendMessage(void* handle, const int32_t* words, uint32_t wordCount,
                                              uint32_t messageType);
/* items must not be NULL and count not 0. */
VQLOCONFIG_API int32_t LOConfigV1_setSwitches(void* handle, const LOConfigItem* items, uint32_t count);
VQLOCONFIG_API int32_t LOConfigV1_setReservableSwitches(void* handle, const LOConfigItem* items, uint32_t count,
                                                        uint32_t reservation);
/* Filter values are translated into the hardware's filter codes of the LO;
 * a value the LO does not have is VQ8217HAL_ERROR_INVALID_PARAMETER. */
VQLOCONFIG_API int32_t LOConfigV1_setFilters(void* handle, const LOConfigItem* items, uint32_t count);
VQLOCONFIG_API int32_t LOConfigV1_setReservableFilters(void* handle, const LOConfigItem* items, uint32_t count,
                                                       uint32_t reservation);
VQLOCONFIG_API int32_t LOConfigV1_setGains(void* handle, const LOConfigItem* items, uint32_t count);
VQLOCONFIG_API int32_t LOConfigV1_setSettlingAfterIO(void* handle, const void* items, uint32_t count);
VQLOCONFIG_API int32_t LOConfigV1_setSettlingAfterLock(void* handle, const void* items, uint32_t count);
/* VQ8217HAL_ERROR_FEATURE_UNSUPPORTED on the transceiver's LOs. */
VQLOCONFIG_API int32_t LOConfigV1_setSettling(void* handle, uint32_t mode, double value);
VQLOCONFIG_API int32_t LOConfigV1_isSettled(void* handle, uint8_t selector, bool* settled);
/* The transceiver's own LOs settle in the driver: this returns at once. */
VQLOCONFIG_API int32_t LOConfigV1_waitUntilSettled(void* handle, uint8_t selector, uint32_t timeLimitMs);
VQLOCONFIG_API int32_t LOConfigV1_readSynthSelfCalResult(void* handle, uint32_t synthSelector,
                                                         LOSelfCalResult* result);
VQLOCONFIG_API int32_t LOConfigV1_setEnable(void* handle, const LOEnableSelector* selector, bool enable);
VQLOCONFIG_API int32_t LOConfigV1_readPowerMeterValue(void* handle, uint32_t meter, void* value);
/* One int32 result per identifier; resultBufferSize is in bytes. */
VQLOCONFIG_API int32_t LOConfigV1_checkStatus(void* handle, const int32_t* ids, uint32_t idCount,
                                              uint32_t resultBufferSize, int32_t* resultBuffer);
/* contextBufferSize is in bytes, at least one entry; the driver fills
 * contextBufferSize / 24 entries. */
VQLOCONFIG_API int32_t LOConfigV1_checkStatusWithContext(void* handle, const int32_t* ids, uint32_t idCount,
                                                         uint32_t resultBufferSize, int32_t* resultBuffer,
                                                         uint32_t contextBufferSize, LOStatusContext* context);
/* *result is false after any failure. */
VQLOCONFIG_API int32_t LOConfigV1_reserveSwitch(void* handle, uint32_t switchId, bool flag, bool* result);
VQLOCONFIG_API int32_t LOConfigV1_releaseSwitch(void* handle, uint32_t switchId, bool flag, bool* result);
/* The LO's control session, 0 when it has none. */
VQLOCONFIG_API int32_t LOConfigV1_getLOControlViSession(void* handle, uint32_t* session);

#ifdef __cplusplus
}
#endif

#endif /* VQ8217HAL_LOCONFIG_H */
