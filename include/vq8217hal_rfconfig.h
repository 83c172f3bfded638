/* The RF configuration family of the vq8217hal library (device context
 * DEVICE_CONTEXT_RF_CONFIG on "ai/0", "ao/0" and "none"): switches,
 * reservable switches, filters, gains, mixers, common-mode DACs, the
 * calibration synthesizer, settling, status checks, power protection, the
 * power meter and raw sample reads of the RF front end.
 *
 *   void* context = NULL;
 *   void* rf = NULL;
 *   RFConfigItem gain = {12, 3, 0, 0};
 *   device_getContext(device, DEVICE_CONTEXT_RF_CONFIG, 0, &context);
 *   RFConfigV1_open(NULL, context, &rf);
 *   RFConfigV1_setGains(rf, &gain, 1);
 *   RFConfigV1_waitUntilSettled(rf, 0, 100);
 *   RFConfigV1_close(rf);
 *
 * The RF path: an "ai/0" session configures the acquisition path (path 0),
 * an "ao/0" or "none" session the generation path (path 1). The path goes
 * with most driver requests and selects the filter table and the settle
 * interrupt line.
 *
 * What is the driver's: component types and indices, values, reservation
 * words, message kinds, settle selectors, status identifiers, meters and
 * sample sources are passed to the kernel driver as they are; their meaning
 * is the driver's and the RF hardware's. Buffers whose layout the driver
 * fixes (messages, mixer data, settling-after-lock items, status
 * identifiers and results, the power-meter value, samples) are read or
 * written by the driver during the call; the library does not look into
 * them. Every array, record and buffer a function takes is the caller's
 * and is used only during the call.
 *
 * The auxiliary switch module: when device_open's options name one
 * ("auxSwitch"), the components of type 1 or 128 with index 200 or more are
 * the module's. Then RFConfigV1_setGains and RFConfigV1_setSettlingAfterIO
 * send the transceiver's items first and, once that succeeded, the
 * module's; RFConfigV1_setReservableSwitches goes to the module alone;
 * RFConfigV1_sendMessage goes to the transceiver and then to the module;
 * everything else goes to the transceiver alone. Without the module every
 * call goes to the transceiver.
 *
 * Handles: RFConfigV1_open takes the object that device_getContext handed
 * out for DEVICE_CONTEXT_RF_CONFIG and stores the handle in *handle; every
 * open of one object stores the same handle value. Opening on a NULL object
 * stores a NULL handle and succeeds; every call on it is then
 * VQ8217HAL_ERROR_INVALID_PARAMETER. The handle pointer must be non-NULL and
 * hold NULL, and the object must be one the library handed out (else
 * VQ8217HAL_ERROR_INVALID_PARAMETER, nothing stored). RFConfigV1_close does
 * nothing to the object. The handle stays valid until the device session
 * that built the object is closed, and is refused
 * (VQ8217HAL_ERROR_INVALID_PARAMETER) after that for good.
 *
 * Codes: every function but RFConfigV1_close returns a status code
 * (vq8217hal_status.h): 0 on success; VQ8217HAL_ERROR_INVALID_PARAMETER
 * (-52005) for a NULL or refused handle (tested first) and for the
 * refusals each function names; -1074097937 (0xBFFA90EF, a NULL pointer
 * given to a C function) where a function names it; VQ8217HAL_ERROR_MEMORY_FULL
 * (-52000); VQ8217HAL_ERROR_SOFTWARE_FAULT (-52003) for an internal fault;
 * and a negative status of the kernel driver as it is. Argument refusals
 * come before anything is sent. Kernel warnings are dropped.
 *
 * Threads: the object takes no lock and starts no thread; every call runs on
 * the caller's thread. One handle serves one thread at a time (all opens of
 * the object share one handle). A call that is running when its device
 * session is closed on another thread completes; the handle is refused
 * after. RFConfigV1_waitUntilSettled blocks the caller's thread until the
 * path has settled or its time limit has passed. */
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

/* One RF front-end component (4 bytes with padding). componentType is the
 * kind of component and componentIndex which one of that kind, both in the
 * driver's numbering; type 1 or 128 with index 200 and above names a
 * component of the auxiliary switch module. */
typedef struct RFComponentId {
  uint16_t componentType;
  uint8_t componentIndex;
} RFComponentId;

/* A value for one component (8 bytes): the value to apply to a switch, a
 * gain, a common-mode DAC or the mixer (its unit and meaning the driver's),
 * or a filter value (RFConfigV1_setFilters), and the component, as in
 * RFComponentId. The reserved byte is never read; 0 is sent in its place. */
typedef struct RFConfigItem {
  uint32_t value;
  uint16_t componentType;
  uint8_t componentIndex;
  uint8_t reserved;
} RFConfigItem;

/* Settling after I/O for one component (12 bytes), passed to the driver as
 * it is: the meaning and unit of value0 and value1 are the driver's; the
 * component is as in RFComponentId (the auxiliary switch module's items are
 * told apart by it); the reserved byte is the driver's too. */
typedef struct RFSettlingItem {
  uint32_t value0;
  uint32_t value1;
  uint16_t componentType;
  uint8_t componentIndex;
  uint8_t reserved;
} RFSettlingItem;

/* Two words sent together (8 bytes), for the mixer and the calibration
 * synthesizer; what each word means is the driver's. */
typedef struct RFConfigPair {
  uint32_t first;
  uint32_t second;
} RFConfigPair;

/* The common-mode auxiliary setting of one component (24 bytes): count
 * pairs (firstValues[k], secondValues[k]), sent as RFConfigPair records.
 * Both arrays are the caller's, hold count words each, may be NULL only
 * when count is 0, and are read during the call. The words' meaning is the
 * driver's. */
typedef struct RFCommonModeAuxSetting {
  const uint32_t* firstValues;
  const uint32_t* secondValues;
  uint32_t count;
  uint16_t componentType;
  uint8_t componentIndex;
} RFCommonModeAuxSetting;

/* The calibration synthesizer of one component (48 bytes). The settings are
 * sent in narrower fields, so each has a bound: setting1, setting8 and
 * setting11 at most 255; setting2 to setting7 and setting9 at most 65535;
 * setting10 is a byte and always fits. What each setting means, and its
 * unit, is the driver's. */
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

/* The power protection (8 bytes), sent to the driver by value. The meaning
 * and unit of setting0 to setting3 are the driver's; the reserved byte is
 * never read and 0 is sent in its place. */
typedef struct RFPowerProtectionConfiguration {
  uint8_t setting0;
  uint8_t setting1;
  uint8_t setting2;
  uint8_t reserved;
  uint32_t setting3;
} RFPowerProtectionConfiguration;

/* One context entry of RFConfigV1_checkStatusWithContext (24 bytes), as the
 * driver fills it: a flag (non-zero is set) and two context words. What
 * they report is the driver's. */
typedef struct RFStatusContext {
  uint8_t flag;
  uint64_t first;
  uint64_t second;
} RFStatusContext;

/* Opens a handle on the RF configuration object (handle rules in the head
 * comment). reserved is not used; interfacePointer is what device_getContext
 * gave for DEVICE_CONTEXT_RF_CONFIG; *handle must be NULL on entry and
 * receives the handle. Returns 0 or VQ8217HAL_ERROR_INVALID_PARAMETER. */
VQRFCONFIG_API int32_t RFConfigV1_open(void* reserved, void* interfacePointer, void** handle);
/* Does nothing: the object stays with its device session. Reports nothing. */
VQRFCONFIG_API void RFConfigV1_close(void* handle);

/* Sends a message of size (as the driver counts it) and kind to the RF
 * front end; message is the caller's buffer in the driver's layout. Kind 5
 * is sent as 2, any other kind as it is. A NULL message sends nothing and
 * succeeds. With the auxiliary switch module the message goes to the
 * transceiver and then, when that succeeded, to the module. */
VQRFCONFIG_API int32_t RFConfigV1_sendMessage(void* handle, const void* message, uint32_t size, uint32_t kind);
/* Sets count switches, items[0..count-1], in one request to the
 * transceiver. NULL items is -1074097937; count 0 is
 * VQ8217HAL_ERROR_INVALID_PARAMETER. */
VQRFCONFIG_API int32_t RFConfigV1_setSwitches(void* handle, const RFConfigItem* items, uint32_t count);
/* Sets count switches in one request, with a reservation word (the
 * driver's). Without the auxiliary switch module they go to the
 * transceiver, with the refusals of RFConfigV1_setSwitches. With it every
 * item goes to the module, whatever its component; count 0 does nothing
 * and succeeds, and NULL items with a non-zero count is -1074097937. */
VQRFCONFIG_API int32_t RFConfigV1_setReservableSwitches(void* handle, const RFConfigItem* items, uint32_t count,
                                                        uint32_t reservation);
/* Sets count filters of the transceiver; each item's value is a filter
 * value, translated into the hardware's filter code of the session's path.
 * Path 0 takes 56, 88, 100, 104, 108, 112, 116, 117, 118, 119, 120, 152,
 * 184 and 216; path 1 takes 48, 80, 100, 104, 105, 106, 107, 108, 112, 116,
 * 120, 144, 176 and 208 (their meaning is the hardware's). Any other value
 * is VQ8217HAL_ERROR_INVALID_PARAMETER and nothing is sent. NULL items is
 * -1074097937; count 0 is VQ8217HAL_ERROR_INVALID_PARAMETER. */
VQRFCONFIG_API int32_t RFConfigV1_setFilters(void* handle, const RFConfigItem* items, uint32_t count);
/* Sets count gains, items[0..count-1]. Without the auxiliary switch
 * module: one request; NULL items is -1074097937 and count 0 is
 * VQ8217HAL_ERROR_INVALID_PARAMETER. With it: count 0 does nothing and
 * succeeds; NULL items with a non-zero count is -1074097937; the
 * transceiver's items are sent first and, when that succeeded, the
 * module's, neither group necessarily in the caller's order; a failure of
 * the module's part leaves the transceiver's applied. items is not
 * changed. */
VQRFCONFIG_API int32_t RFConfigV1_setGains(void* handle, const RFConfigItem* items, uint32_t count);
/* Configures the mixer *mixer with dataCount entries of data (the caller's
 * buffer in the driver's layout; dataCount as the driver counts it) and
 * pairCount pairs. NULL mixer is -1074097937; dataCount 0, or NULL pairs
 * with a non-zero pairCount, is VQ8217HAL_ERROR_INVALID_PARAMETER. data is
 * not tested; the driver reads it. */
VQRFCONFIG_API int32_t RFConfigV1_setMixerConfiguration(void* handle, const RFConfigItem* mixer, const void* data,
                                                        uint32_t dataCount, const RFConfigPair* pairs,
                                                        uint32_t pairCount);
/* Sets count common-mode DACs, one driver request per item in order. NULL
 * items is -1074097937 (also with count 0); count 0 then does nothing. The
 * first failing request ends the call; the items before it stay applied. */
VQRFCONFIG_API int32_t RFConfigV1_setCommonModeDACs(void* handle, const RFConfigItem* items, uint32_t count);
/* Sends count common-mode auxiliary settings, one driver request per
 * setting in order. NULL settings is -1074097937 (also with count 0); a
 * setting with a non-zero count and a NULL array is
 * VQ8217HAL_ERROR_INVALID_PARAMETER before the first request. count 0 does
 * nothing. The first failing request ends the call; the settings before it
 * stay applied. */
VQRFCONFIG_API int32_t RFConfigV1_setCommonModeAuxSetting(void* handle, const RFCommonModeAuxSetting* settings,
                                                          uint32_t count);
/* Configures the calibration synthesizer with *configuration and pairCount
 * pairs. NULL configuration is -1074097937; a setting above its bound
 * (record comment) is VQ8217HAL_ERROR_INVALID_PARAMETER. With a non-zero
 * pairCount and NULL pairs, pairCount zero pairs are sent. */
VQRFCONFIG_API int32_t RFConfigV1_setCalSynthConfiguration(void* handle, const RFCalSynthConfiguration* configuration,
                                                           const RFConfigPair* pairs, uint32_t pairCount);
/* Sends count settling-after-I/O items as they are. Without the auxiliary
 * switch module: NULL items is VQ8217HAL_ERROR_INVALID_PARAMETER (also with
 * count 0) and count is not tested. With it: count 0 does nothing and
 * succeeds, NULL items with a non-zero count is
 * VQ8217HAL_ERROR_INVALID_PARAMETER, and the items are split as in
 * RFConfigV1_setGains. */
VQRFCONFIG_API int32_t RFConfigV1_setSettlingAfterIO(void* handle, const RFSettlingItem* items, uint32_t count);
/* Sends count settling-after-lock items (the caller's array in the driver's
 * layout) to the transceiver as they are. NULL items is
 * VQ8217HAL_ERROR_INVALID_PARAMETER; count is not tested. */
VQRFCONFIG_API int32_t RFConfigV1_setSettlingAfterLock(void* handle, const void* items, uint32_t count);
/* Asks whether the path has settled (selector is the driver's) and writes
 * the answer into the caller's *settled (true when settled). NULL settled
 * is VQ8217HAL_ERROR_INVALID_PARAMETER. */
VQRFCONFIG_API int32_t RFConfigV1_isSettled(void* handle, uint8_t selector, bool* settled);
/* Waits until the path has settled (selector is the driver's), at most
 * timeout. With an FPGA bitfile ("bitfilePath" or "bitfileDll" in
 * device_open's options), and unless the driver says it waits itself, the
 * library asks whether the path has settled and, when not, waits for the
 * path's settle interrupt for timeout milliseconds, switching the driver's
 * settle notification on for the wait and off again in every case.
 * Otherwise the driver waits, with timeout passed as it is (its unit is the
 * driver's). VQ8217HAL_ERROR_OPERATION_TIMED_OUT (-52007) when the path has
 * not settled in time. */
VQRFCONFIG_API int32_t RFConfigV1_waitUntilSettled(void* handle, uint8_t selector, uint32_t timeout);
/* Checks idCount statuses: ids is the caller's array of identifiers and
 * resultBuffer the caller's buffer of resultBufferSize, both in the
 * driver's layout and unit; the driver writes the results. NULL ids or
 * resultBuffer is -1074097937; idCount 0 is
 * VQ8217HAL_ERROR_INVALID_PARAMETER. resultBufferSize is passed on, not
 * compared with idCount. */
VQRFCONFIG_API int32_t RFConfigV1_checkStatus(void* handle, const void* ids, uint32_t idCount,
                                              uint32_t resultBufferSize, void* resultBuffer);
/* RFConfigV1_checkStatus with context entries: context is the caller's
 * array of contextBufferSize bytes; the driver fills contextBufferSize / 24
 * entries (rounded down), copied into context only when the call succeeds.
 * contextBufferSize below 24 or NULL context is
 * VQ8217HAL_ERROR_INVALID_PARAMETER, with the refusals of
 * RFConfigV1_checkStatus. */
VQRFCONFIG_API int32_t RFConfigV1_checkStatusWithContext(void* handle, const void* ids, uint32_t idCount,
                                                         uint32_t resultBufferSize, void* resultBuffer,
                                                         uint32_t contextBufferSize, RFStatusContext* context);
/* Sends the power protection *configuration. NULL is -1074097937. */
VQRFCONFIG_API int32_t RFConfigV1_setPowerProtectionConfiguration(void* handle,
                                                                  const RFPowerProtectionConfiguration* configuration);
/* Reads power meter meter (the driver's number) into the caller's *value,
 * whose type and unit are the driver's. NULL value is
 * VQ8217HAL_ERROR_INVALID_PARAMETER. */
VQRFCONFIG_API int32_t RFConfigV1_readPowerMeterValue(void* handle, uint32_t meter, void* value);
/* Reads samples of *component from source (the driver's number) into the
 * caller's buffer; count is how many, as the driver counts them, and the
 * buffer must hold them in the driver's format (the driver writes it during
 * the call). NULL buffer, NULL component or count 0 is
 * VQ8217HAL_ERROR_INVALID_PARAMETER. */
VQRFCONFIG_API int32_t RFConfigV1_getSamples(void* handle, uint32_t source, const RFComponentId* component,
                                             void* buffer, uint32_t count);

#ifdef __cplusplus
}
#endif

#endif /* VQ8217HAL_RFCONFIG_H */
