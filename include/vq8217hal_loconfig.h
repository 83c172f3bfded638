/* The LO configuration family of the vq8217hal library: synthesizer
 * configuration and output enable, messages to the LO hardware, the
 * switches, filters and gains of the LO paths, settling, status checks,
 * synthesizer self-calibration results, the LO power meter and switch
 * reservation.
 *
 * The transceiver has two LOs: LO 0 on the acquisition side and LO 1 on the
 * generation side. device_getContext gives the LO of the session's own side
 * for DEVICE_CONTEXT_LO_CONFIG ("ai/0": LO 0; "ao/0" and "none": LO 1) and
 * the other one for DEVICE_CONTEXT_OTHER_LO_CONFIG; the two are separate
 * objects.
 *
 *   void* context = NULL;
 *   void* lo = NULL;
 *   bool settled = false;
 *   device_getContext(device, DEVICE_CONTEXT_LO_CONFIG, 0, &context);
 *   LOConfigV1_open(NULL, context, &lo);
 *   LOConfigV1_setSynthOutputEnable(lo, 0, true);
 *   LOConfigV1_isSettled(lo, 0, &settled);
 *   LOConfigV1_close(lo);
 *
 * What is the driver's: synthesizer selectors, component types and indices,
 * values, reservation words, message words and types, settle selectors,
 * status identifiers, meters, switch numbers and flags are passed to the
 * kernel driver as they are; their meaning is the driver's and the LO
 * hardware's, except the companion numbers below. Settling items and the
 * power-meter value have the driver's layout and are read or written by the
 * driver during the call. Every array, record and buffer a function takes
 * is the caller's and is used only during the call.
 *
 * Companions, fixed by device_open's options:
 * - an auxiliary switch module ("auxSwitch"): its LO configuration, over the
 *   module's own driver, stands beside the transceiver's. Message word 12
 *   addresses it, and reservable switches of component type 1 or 128 with
 *   index 200 or more are its;
 * - else an 8257 LO module ("lo" with pid "27457"): message word 9, status
 *   identifier 9 and synthesizer selector 9 address the module, which the
 *   library drives through its generator driver;
 * - else (no LO module, or the 8277) the transceiver's LO alone: 9 and 12
 *   are numbers like any other, passed to the driver.
 * Everything not routed to a companion goes to the transceiver's LO.
 *
 * Handles: LOConfigV1_open takes the object that device_getContext handed
 * out for DEVICE_CONTEXT_LO_CONFIG or DEVICE_CONTEXT_OTHER_LO_CONFIG and
 * stores the handle in *handle; every open of one object stores the same
 * handle value. Opening on a NULL object stores a NULL handle and succeeds;
 * every call on it is then VQ8217HAL_ERROR_INVALID_PARAMETER. The handle
 * pointer must be non-NULL and hold NULL, and the object must be one the
 * library handed out (else VQ8217HAL_ERROR_INVALID_PARAMETER, nothing
 * stored). LOConfigV1_close does nothing to the object. The handle stays
 * valid until the device session that built the object is closed, and is
 * refused (VQ8217HAL_ERROR_INVALID_PARAMETER) after that for good.
 *
 * Codes: every function but LOConfigV1_close returns a status code
 * (vq8217hal_status.h): 0 on success; VQ8217HAL_ERROR_INVALID_PARAMETER
 * (-52005) for a NULL or refused handle (tested first unless a function
 * says otherwise) and for the refusals each function names;
 * VQ8217HAL_ERROR_BUFFER_TOO_SMALL (-52019) and
 * VQ8217HAL_ERROR_FEATURE_UNSUPPORTED (-52002) where named;
 * VQ8217HAL_ERROR_MEMORY_FULL (-52000); VQ8217HAL_ERROR_SOFTWARE_FAULT
 * (-52003) for an internal fault; a negative status of the kernel driver as
 * it is; and, with an 8257 LO module, the generator driver's code of a
 * failed driver call. Argument refusals come before anything is sent,
 * except where a function says otherwise. Kernel warnings are dropped.
 *
 * Threads: the object takes no lock and starts no thread; every call runs on
 * the caller's thread. One handle serves one thread at a time (all opens of
 * an object share one handle); with a companion, LOConfigV1_sendMessage
 * reuses the object's word lists, so two of them must never overlap. With an
 * 8257 LO module every object that serves the module (both LO objects and
 * the base-card, self-calibration and RF platform objects) drives it
 * through one generator-driver session that takes no lock: calls that reach
 * the module must not overlap. A call that is running when its device
 * session is closed on another thread completes; the handle is refused
 * after. */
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

/* A value for one LO-path component (8 bytes): the value to apply to a
 * switch or a gain (its unit and meaning the driver's) or a filter value
 * (LOConfigV1_setFilters); the kind of component and which one of that
 * kind, in the driver's numbering. Type 1 or 128 with index 200 and above
 * names a component of the auxiliary switch module. The reserved byte is
 * never read; 0 is sent in its place. */
typedef struct LOConfigItem {
  uint32_t value;
  uint16_t componentType;
  uint8_t componentIndex;
  uint8_t reserved;
} LOConfigItem;

/* Two words of a synthesizer configuration (8 bytes), sent as they are;
 * what each means is the driver's. */
typedef struct LOConfigPair {
  uint32_t first;
  uint32_t second;
} LOConfigPair;

/* The synthesizer configuration (56 bytes). The transceiver's driver takes
 * the settings cut to its field widths: setting1, setting2, setting3 and
 * setting6 to 8 bits, setting5 and divider to 16 bits, setting4 and
 * setting7 whole; their meaning and units are the driver's. From
 * floatSetting1 (its unit the driver's) and divider the library derives
 * two bytes, each cut to 8 bits: floor(floatSetting1 / 0.00031) - 1 and
 * ceil((4 / divider + 10 / divider) * 0.5 * floatSetting1 / 0.00000375).
 * Each value is truncated to 32 signed bits before it is cut; NaN, an
 * infinity or a value beyond 32 signed bits truncates to 0x80000000, so
 * that the first byte is 0xFF and the second 0. divider must not be 0,
 * else VQ8217HAL_ERROR_INVALID_PARAMETER. floatSetting2 is read only for the
 * 8257 LO module (synthesizer selector 9): it is the module's frequency,
 * set as the generator driver's frequency attribute, in that driver's
 * unit; the module reads no other field. unused1 and unused2 are never
 * read. */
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

/* What LOConfigV1_setEnable switches (4 bytes): selector and subSelector in
 * the driver's numbering. The reserved byte is never read; 0 is sent in its
 * place. */
typedef struct LOEnableSelector {
  uint16_t selector;
  uint8_t subSelector;
  uint8_t reserved;
} LOEnableSelector;

/* A synthesizer's self-calibration result (12 bytes), three words as the
 * driver reports them; their meaning is the driver's. */
typedef struct LOSelfCalResult {
  uint32_t value0;
  uint32_t value1;
  uint32_t value2;
} LOSelfCalResult;

/* One context entry of LOConfigV1_checkStatusWithContext (24 bytes), as the
 * driver fills it: a flag (non-zero is set) and two context words. What
 * they report is the driver's. */
typedef struct LOStatusContext {
  uint8_t flag;
  uint64_t first;
  uint64_t second;
} LOStatusContext;

/* Opens a handle on an LO configuration object (handle rules in the head
 * comment). reserved is not used; interfacePointer is what
 * device_getContext gave for DEVICE_CONTEXT_LO_CONFIG or
 * DEVICE_CONTEXT_OTHER_LO_CONFIG; *handle must be NULL on entry and
 * receives the handle. Returns 0 or VQ8217HAL_ERROR_INVALID_PARAMETER. */
VQLOCONFIG_API int32_t LOConfigV1_open(void* reserved, void* interfacePointer, void** handle);
/* Does nothing: the object stays with its device session. Reports nothing. */
VQLOCONFIG_API void LOConfigV1_close(void* handle);

/* Configures synthesizer synthSelector with *configuration (record comment)
 * and pairCount pairs. Selector 9 with an 8257 LO module sets the module's
 * frequency from floatSetting2 (pairs unused); selector 9 with an auxiliary
 * switch module is VQ8217HAL_ERROR_INVALID_PARAMETER. Any other selector,
 * or any selector without a companion, configures the transceiver's LO:
 * NULL configuration, NULL pairs with a non-zero pairCount or divider 0 is
 * VQ8217HAL_ERROR_INVALID_PARAMETER. NULL
 * configuration is refused for the module too. */
VQLOCONFIG_API int32_t LOConfigV1_setSynthConfiguration(void* handle, uint32_t synthSelector,
                                                        const LOSynthConfiguration* configuration,
                                                        const LOConfigPair* pairs, uint32_t pairCount);
/* Enables or disables the output of synthesizer synthSelector. Selector 9
 * with an 8257 LO module switches the module's output; while the module is
 * not started (by a message of type 2 to it), the setting takes effect at
 * its next commit (a message of type 1 to it). Selector 9 with an
 * auxiliary switch module is VQ8217HAL_ERROR_INVALID_PARAMETER. Any other
 * selector, or any selector without a companion, addresses the
 * transceiver's LO. */
VQLOCONFIG_API int32_t LOConfigV1_setSynthOutputEnable(void* handle, uint32_t synthSelector, bool enable);
/* Sends the message of wordCount words (the caller's array; each word names
 * a target) with messageType. The transceiver's driver receives type 5 as
 * 2, any other type as it is.
 * - NULL words: nothing is sent to the transceiver or to the switch
 *   module's LO, and without a companion the call does nothing. An 8257 LO
 *   module receives the type alone (wordCount unused): it commits (type 1),
 *   starts (2), stops (3) or resets (10), and does nothing for any other
 *   type.
 * - Without a companion: one request with all words; wordCount is not
 *   tested.
 * - With a companion: the companion's words (9 for an 8257 LO module, 12
 *   for the switch module's LO) are sent first, then the other words, in
 *   their order, to the transceiver; a part with no words is not sent, so
 *   wordCount 0 sends nothing. The 8257 module takes a message of exactly
 *   one word 9: two or more are VQ8217HAL_ERROR_INVALID_PARAMETER; a
 *   failure of the companion's part leaves the transceiver's part unsent. */
VQLOCONFIG_API int32_t LOConfigV1_sendMessage(void* handle, const int32_t* words, uint32_t wordCount,
                                              uint32_t messageType);
/* Sets count switches of the transceiver's LO paths, items[0..count-1], in
 * one request. NULL items or count 0 is VQ8217HAL_ERROR_INVALID_PARAMETER. */
VQLOCONFIG_API int32_t LOConfigV1_setSwitches(void* handle, const LOConfigItem* items, uint32_t count);
/* Sets count switches as LOConfigV1_setSwitches, with a reservation word
 * (the driver's). With an auxiliary switch module: count 0 does nothing and
 * succeeds; NULL items with a non-zero count is
 * VQ8217HAL_ERROR_INVALID_PARAMETER; the transceiver's items are sent
 * first and, when that succeeded, the module's items to the module's LO,
 * neither group necessarily in the caller's order; items is not changed. */
VQLOCONFIG_API int32_t LOConfigV1_setReservableSwitches(void* handle, const LOConfigItem* items, uint32_t count,
                                                        uint32_t reservation);
/* Sets count filters of the transceiver's LO; each item's value is a
 * filter value, translated into the hardware's filter code of the LO. LO 0
 * takes 5, 6, 7, 8, 12, 16, 20 and 24; LO 1 takes 7, 11, 15, 16, 17, 18, 23
 * and 27 (their meaning is the hardware's). Any other value, NULL items or
 * count 0 is VQ8217HAL_ERROR_INVALID_PARAMETER and nothing is sent. */
VQLOCONFIG_API int32_t LOConfigV1_setFilters(void* handle, const LOConfigItem* items, uint32_t count);
/* Sets count filters as LOConfigV1_setFilters, with a reservation word
 * (the driver's). */
VQLOCONFIG_API int32_t LOConfigV1_setReservableFilters(void* handle, const LOConfigItem* items, uint32_t count,
                                                       uint32_t reservation);
/* Sets count gains of the transceiver's LO paths in one request. NULL items
 * or count 0 is VQ8217HAL_ERROR_INVALID_PARAMETER. */
VQLOCONFIG_API int32_t LOConfigV1_setGains(void* handle, const LOConfigItem* items, uint32_t count);
/* Sends count settling-after-I/O items (the caller's array in the driver's
 * layout) to the transceiver's driver as they are. NULL items is
 * VQ8217HAL_ERROR_INVALID_PARAMETER; count is not tested (0 sends an empty
 * request). */
VQLOCONFIG_API int32_t LOConfigV1_setSettlingAfterIO(void* handle, const void* items, uint32_t count);
/* Sends count settling-after-lock items as LOConfigV1_setSettlingAfterIO. */
VQLOCONFIG_API int32_t LOConfigV1_setSettlingAfterLock(void* handle, const void* items, uint32_t count);
/* Sets the settling of the 8257 LO module: mode 0, 1 or 2 (the generator
 * driver's settling modes 12002, 12001 and 12000) and value (the driver's
 * settling value, in its unit). Another mode is
 * VQ8217HAL_ERROR_INVALID_PARAMETER. With an auxiliary switch module it is
 * VQ8217HAL_ERROR_INVALID_PARAMETER, without a companion
 * VQ8217HAL_ERROR_FEATURE_UNSUPPORTED: the transceiver's LOs have no such
 * setting. */
VQLOCONFIG_API int32_t LOConfigV1_setSettling(void* handle, uint32_t mode, double value);
/* Asks the transceiver's driver whether the LO has settled (selector is
 * the driver's) and writes the answer into the caller's *settled (true
 * when settled). NULL settled is VQ8217HAL_ERROR_INVALID_PARAMETER. */
VQLOCONFIG_API int32_t LOConfigV1_isSettled(void* handle, uint8_t selector, bool* settled);
/* Waits until the LO has settled, at most timeLimitMs milliseconds. The
 * transceiver's LOs settle in the driver: for them this returns at once
 * (selector is not used). With an 8257 LO module, timeLimitMs of 2^31 or
 * more is VQ8217HAL_ERROR_INVALID_PARAMETER; once this object has enabled
 * the module's output (LOConfigV1_setSynthOutputEnable with selector 9),
 * the module is then waited for in its generator driver, with what is left
 * of timeLimitMs (measured on the monotonic clock); the driver reports its
 * own code on time-out. Before that, nothing is waited for. */
VQLOCONFIG_API int32_t LOConfigV1_waitUntilSettled(void* handle, uint8_t selector, uint32_t timeLimitMs);
/* Reads the self-calibration result of synthesizer synthSelector of the
 * transceiver's LO into the caller's *result, written only when the call
 * succeeds. NULL result is VQ8217HAL_ERROR_INVALID_PARAMETER. */
VQLOCONFIG_API int32_t LOConfigV1_readSynthSelfCalResult(void* handle, uint32_t synthSelector,
                                                         LOSelfCalResult* result);
/* Enables or disables what *selector names, on the transceiver's LO. NULL
 * selector is VQ8217HAL_ERROR_INVALID_PARAMETER, tested before the
 * handle. */
VQLOCONFIG_API int32_t LOConfigV1_setEnable(void* handle, const LOEnableSelector* selector, bool enable);
/* Reads power meter meter (the driver's number) of the transceiver's LO
 * into the caller's *value, whose type and unit are the driver's. NULL value
 * is VQ8217HAL_ERROR_INVALID_PARAMETER. */
VQLOCONFIG_API int32_t LOConfigV1_readPowerMeterValue(void* handle, uint32_t meter, void* value);
/* Checks idCount statuses: ids is the caller's array of identifiers, and
 * resultBuffer receives one int32 result per identifier, in order;
 * resultBufferSize is its size in bytes.
 * - Without a companion: one driver request. NULL ids or resultBuffer, or
 *   idCount 0, is VQ8217HAL_ERROR_INVALID_PARAMETER; resultBufferSize is
 *   passed on, not compared with idCount.
 * - With a companion: resultBufferSize below idCount * 4 is
 *   VQ8217HAL_ERROR_BUFFER_TOO_SMALL, before anything is sent; idCount 0
 *   does nothing and succeeds; NULL ids or resultBuffer is
 *   VQ8217HAL_ERROR_INVALID_PARAMETER. Each run of consecutive identifiers
 *   9, and each run of other identifiers, is checked in its turn, the 9s by
 *   the 8257 LO module (a run of two or more 9s is
 *   VQ8217HAL_ERROR_INVALID_PARAMETER; with a switch module any 9 is), the others by the
 *   transceiver; a failing run ends the call, the results of the runs
 *   before it stay written. The 8257 module's result is 0, or the generator
 *   driver's code when its generation status check fails (the call still
 *   succeeds). */
VQLOCONFIG_API int32_t LOConfigV1_checkStatus(void* handle, const int32_t* ids, uint32_t idCount,
                                              uint32_t resultBufferSize, int32_t* resultBuffer);
/* LOConfigV1_checkStatus with context entries in the caller's context
 * array of contextBufferSize bytes, 24 bytes an entry; entries are written
 * only by a request that succeeds. Without a companion: the driver fills
 * contextBufferSize / 24 entries (rounded down); contextBufferSize below 24
 * or NULL context is VQ8217HAL_ERROR_INVALID_PARAMETER. With a companion:
 * contextBufferSize below idCount * 24 is VQ8217HAL_ERROR_BUFFER_TOO_SMALL,
 * NULL context with an identifier other than 9 is
 * VQ8217HAL_ERROR_INVALID_PARAMETER, each identifier has its entry at its
 * own position, and the 8257 LO module writes none (its entries keep what
 * they held; with identifiers that are all 9 a NULL context is accepted). */
VQLOCONFIG_API int32_t LOConfigV1_checkStatusWithContext(void* handle, const int32_t* ids, uint32_t idCount,
                                                         uint32_t resultBufferSize, int32_t* resultBuffer,
                                                         uint32_t contextBufferSize, LOStatusContext* context);
/* Reserves switch switchId of the transceiver's LO (switchId and flag are
 * the driver's) and writes the driver's answer into the caller's *result.
 * NULL result is VQ8217HAL_ERROR_INVALID_PARAMETER, tested before the
 * handle; otherwise *result is false after any failure. */
VQLOCONFIG_API int32_t LOConfigV1_reserveSwitch(void* handle, uint32_t switchId, bool flag, bool* result);
/* Releases switch switchId as LOConfigV1_reserveSwitch reserves it. */
VQLOCONFIG_API int32_t LOConfigV1_releaseSwitch(void* handle, uint32_t switchId, bool flag, bool* result);
/* Writes into the caller's *session the generator-driver session of the
 * 8257 LO module, 0 without one; a number for that driver, not a handle of
 * this library. NULL session is VQ8217HAL_ERROR_INVALID_PARAMETER, tested
 * before the handle. */
VQLOCONFIG_API int32_t LOConfigV1_getLOControlViSession(void* handle, uint32_t* session);

#ifdef __cplusplus
}
#endif

#endif /* VQ8217HAL_LOCONFIG_H */
