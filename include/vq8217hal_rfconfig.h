/* The RF configuration family of the vq8217hal library: switches, reservable
 * switches, filters, gains, mixers, common-mode DACs, the calibration
 * synthesizer, settling, status checks, power protection, the power meter
 * and raw sample reads of the RF front end.
 *
 *   void* session = NULL;
 *   device_getContext(device, DEVICE_CONTEXT_RF_CONFIG, 0, &session);
 *   void* rf = NULL;
 *   int32_t code = RFConfigV1_open(NULL, session, &rf);
 *   RFConfigItem gain = {12, 3, 0, 0};
 *   code = RFConfigV1_setGains(rf, &gain, 1);
 *   RFConfigV1_close(rf);
 *
 * Every function but RFConfigV1_close returns a status code: 0 on success,
 * negative on failure (vq8217hal_status.h); kernel warnings are not passed
 * on. A NULL handle is VQ8217HAL_ERROR_INVALID_PARAMETER. The object behind
 * a handle belongs to its device session and lives until device_close.
 *
 * Records are little-endian with natural alignment. Buffers whose layout the
 * kernel driver fixes (messages, mixer data, settling-after-lock items,
 * status identifiers and results, the power-meter value, samples) are passed
 * through as they are. */
#ifndef VQ8217HAL_RFCONFIG_H
#define VQ8217HAL_RFCONFIG_H

#include <stdbool.h>
#include <stdint.h>

#include "vq8217hal_status.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VQRFCONFIG_API __attribute__((visibility("default")))
#else
#define VQRFCONFIG_API
#endif

/* One RF front-end component. Indices 200 and above of types 1 and 128
 * belong to the auxiliary switch module. */
typedef struct RFComponentId {
  uint16_t componentType;
  uint8_t componentIndex;
} RFComponentId;

/* A value for one component (8 bytes); the reserved byte is never read. */
typedef struct RFConfigItem {
  uint32_t value;
  uint16_t componentType;
  uint8_t componentIndex;
  uint8_t reserved;
} RFConfigItem;

/* Settling after I/O for one component (12 bytes). */
typedef struct RFSettlingItem {
  uint32_t value0;
  uint32_t value1;
  uint16_t componentType;
  uint8_t componentIndex;
  uint8_t reserved;
} RFSettlingItem;

typedef struct RFConfigPair {
  uint32_t first;
  uint32_t second;
} RFConfigPair;

/* count pairs (firstValues[k], secondValues[k]) for one component (24 bytes). */
typedef struct RFCommonModeAuxSetting {
  const uint32_t* firstValues;
  const uint32_t* secondValues;
  uint32_t count;
  uint16_t componentType;
  uint8_t componentIndex;
} RFCommonModeAuxSetting;

/* The calibration synthesizer (48 bytes). Bounds: setting1, setting8 and
 * setting11 at most 255; setting2 to setting7 and setting9 at most 65535;
 * setting10 is sent as one byte. */
typedef struct RFCalSynthConfiguration {
  uint16_t componentType;
  uint8_t componentIndex;
  uint32_t setting1;
  uint32_t setting2;
  uint32_t setting3;
  uint32_t setting4;
  uint32_t setting5;
  uint32_t setting6;
  uint32_t setting7;
  uint32_t setting8;
  uint32_t setting9;
  uint8_t setting10;
  uint32_t setting11;
} RFCalSynthConfiguration;

/* 8 bytes, sent to the driver by value. */
typedef struct RFPowerProtectionConfiguration {
  uint8_t setting0;
  uint8_t setting1;
  uint8_t setting2;
  uint8_t reserved;
  uint32_t setting3;
} RFPowerProtectionConfiguration;

/* One result entry of RFConfigV1_checkStatusWithContext (24 bytes). */
typedef struct RFStatusContext {
  uint8_t flag;
  uint64_t first;
  uint64_t second;
} RFStatusContext;

/* interfacePointer is what device_getContext gave for the RF configuration;
 * *handle must be NULL on entry. */
VQRFCONFIG_API int32_t RFConfigV1_open(void* reserved, void* interfacePointer, void** handle);
/* Does nothing: the object stays with its device session. */
VQRFCONFIG_API void RFConfigV1_close(void* handle);

/* Kind 5 is sent as 2. A NULL message sends nothing and succeeds. */
VQRFCONFIG_API int32_t RFConfigV1_sendMessage(void* handle, const void* message, uint32_t size, uint32_t kind);
/* items must not be NULL and count not 0. */
VQRFCONFIG_API int32_t RFConfigV1_setSwitches(void* handle, const RFConfigItem* items, uint32_t count);
VQRFCONFIG_API int32_t RFConfigV1_setReservableSwitches(void* handle, const RFConfigItem* items, uint32_t count,
                                                        uint32_t reservation);
/* Filter values are translated into the hardware's filter codes of the path;
 * a value the path does not have is VQ8217HAL_ERROR_INVALID_PARAMETER. */
VQRFCONFIG_API int32_t RFConfigV1_setFilters(void* handle, const RFConfigItem* items, uint32_t count);
VQRFCONFIG_API int32_t RFConfigV1_setGains(void* handle, const RFConfigItem* items, uint32_t count);
/* dataCount must not be 0; pairs may be NULL only when pairCount is 0. */
VQRFCONFIG_API int32_t RFConfigV1_setMixerConfiguration(void* handle, const RFConfigItem* mixer, const void* data,
                                                        uint32_t dataCount, const RFConfigPair* pairs,
                                                        uint32_t pairCount);
/* One driver request per item; count 0 does nothing. */
VQRFCONFIG_API int32_t RFConfigV1_setCommonModeDACs(void* handle, const RFConfigItem* items, uint32_t count);
/* One driver request per setting; count 0 does nothing. */
VQRFCONFIG_API int32_t RFConfigV1_setCommonModeAuxSetting(void* handle, const RFCommonModeAuxSetting* settings,
                                                          uint32_t count);
/* With pairCount not 0 and pairs NULL, pairCount zero pairs are sent. */
VQRFCONFIG_API int32_t RFConfigV1_setCalSynthConfiguration(void* handle, const RFCalSynthConfiguration* configuration,
                                                           const RFConfigPair* pairs, uint32_t pairCount);
VQRFCONFIG_API int32_t RFConfigV1_setSettlingAfterIO(void* handle, const RFSettlingItem* items, uint32_t count);
VQRFCONFIG_API int32_t RFConfigV1_setSettlingAfterLock(void* handle, const void* items, uint32_t count);
VQRFCONFIG_API int32_t RFConfigV1_isSettled(void* handle, uint8_t selector, bool* settled);
/* VQ8217HAL_ERROR_OPERATION_TIMED_OUT when the path has not settled in time. */
VQRFCONFIG_API int32_t RFConfigV1_waitUntilSettled(void* handle, uint8_t selector, uint32_t timeout);
VQRFCONFIG_API int32_t RFConfigV1_checkStatus(void* handle, const void* ids, uint32_t idCount,
                                              uint32_t resultBufferSize, void* resultBuffer);
/* contextBufferSize is in bytes, at least one entry; the driver fills
 * contextBufferSize / 24 entries. */
VQRFCONFIG_API int32_t RFConfigV1_checkStatusWithContext(void* handle, const void* ids, uint32_t idCount,
                                                         uint32_t resultBufferSize, void* resultBuffer,
                                                         uint32_t contextBufferSize, RFStatusContext* context);
VQRFCONFIG_API int32_t RFConfigV1_setPowerProtectionConfiguration(void* handle,
                                                                  const RFPowerProtectionConfiguration* configuration);
VQRFCONFIG_API int32_t RFConfigV1_readPowerMeterValue(void* handle, uint32_t meter, void* value);
/* buffer must not be NULL and count not 0. */
VQRFCONFIG_API int32_t RFConfigV1_getSamples(void* handle, uint32_t source, const RFComponentId* component,
                                             void* buffer, uint32_t count);

#ifdef __cplusplus
}
#endif

#endif /* VQ8217HAL_RFCONFIG_H */
