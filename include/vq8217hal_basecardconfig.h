/* The base-card configuration family of the vq8217hal library (device
 * context DEVICE_CONTEXT_BASECARD_CONFIG on "ai/0", "ao/0" and "none"): the
 * reference clock and its output, base-card gains, the ADC full scale and
 * input-buffer currents, messages with the PLL settle wait that follows
 * them, and settling.
 *
 *   void* context = NULL;
 *   void* card = NULL;
 *   BasecardReferenceClock clock = {1, 0, 10000000.0};
 *   device_getContext(device, DEVICE_CONTEXT_BASECARD_CONFIG, 0, &context);
 *   BasecardConfigV1_open(NULL, context, &card);
 *   BasecardConfigV1_setReferenceClockSource(card, 0, 0, &clock);
 *   BasecardConfigV1_sendMessage(card, NULL, 0, BASECARD_MESSAGE_SETTLE);
 *   BasecardConfigV1_close(card);
 *
 * What is the driver's: selectors and qualifiers, gain values, the words of
 * the ADC records that are passed on, status-check items, sizes and
 * results, message values and message types other than 1, 2, 5 and 7 go to
 * the kernel driver as they are; their meaning is the driver's and the base
 * card's. Every message carries the session's side word: 0 for an "ai/0"
 * session, 1 for "ao/0" and "none". Every array, record and buffer a
 * function takes is the caller's and is used only during the call.
 *
 * The PLL settle wait: a message of type 2 (or 5, sent as 2) and a type-1
 * message with a 0 among its values wait until the base card's PLL has
 * been settled for the settle time (500000 microseconds until
 * BasecardConfigV1_setSettlingAfterLock changes it); the type-1 message is
 * then followed by a type-7 message of the one value 0. The wait polls the
 * driver: every quarter of the settle time (at least every millisecond)
 * while the PLL is not settled, and when the rest of the settle time should
 * have passed while it is settling. After 10 seconds one last poll decides:
 * not settled is -1074097950 (0xBFFA90E2, PLL not locked). A failing poll
 * ends the wait with its code.
 *
 * An LO module: when device_open's options name one ("lo", the 8257 with
 * pid "27457" or the 8277 with pid "27474"), the reference clock set with
 * selector 0 and the messages reach the module too, in the order each
 * function gives (the 8257 through its generator driver; the 8277 takes
 * nothing). Everything else reaches the transceiver alone.
 *
 * Handles: BasecardConfigV1_open takes the object that device_getContext
 * handed out for DEVICE_CONTEXT_BASECARD_CONFIG and stores the handle in
 * *handle; every open of one object stores the same handle value. Opening on
 * a NULL object stores a NULL handle and succeeds; every call on it is then
 * VQ8217HAL_ERROR_INVALID_PARAMETER. The handle pointer must be non-NULL and
 * hold NULL, and the object must be one the library handed out (else
 * VQ8217HAL_ERROR_INVALID_PARAMETER, nothing stored).
 * BasecardConfigV1_close does nothing to the object. The handle stays valid
 * until the device session that built the object is closed, and is refused
 * (VQ8217HAL_ERROR_INVALID_PARAMETER) after that for good.
 *
 * Codes: every function but BasecardConfigV1_close returns a status code
 * (vq8217hal_status.h): 0 on success; VQ8217HAL_ERROR_INVALID_PARAMETER
 * (-52005) for a NULL or refused handle (tested first) and for the
 * refusals each function names; -1074097937 (0xBFFA90EF, a NULL pointer
 * given to a C function) and -1074097950 where named;
 * VQ8217HAL_ERROR_MEMORY_FULL (-52000); VQ8217HAL_ERROR_SOFTWARE_FAULT
 * (-52003) for an internal fault; a negative status of the kernel driver as
 * it is; and, with an 8257 LO module, the generator driver's code of a
 * failed driver call. Argument refusals come before anything is sent,
 * except where a function says otherwise. Kernel warnings are dropped.
 *
 * Threads: the object takes no lock and starts no thread; every call runs on
 * the caller's thread. One handle serves one thread at a time (all opens of
 * the object share one handle; the settle time and the message order kept
 * by the object are not guarded). A message with a settle wait blocks the
 * caller's thread for 10 seconds at most, longer only by the sleep running
 * then (at most the settle time) and one more poll. With an 8257 LO
 * module every object that serves the module (this one, the LO,
 * self-calibration and RF platform objects) drives it through one
 * generator-driver session that takes no lock: calls that reach the module
 * must not overlap. A call that is running when its device session is
 * closed on another thread completes; the handle is refused after. */
#ifndef VQ8217HAL_BASECARDCONFIG_H
#define VQ8217HAL_BASECARDCONFIG_H

#include <stdbool.h>
#include <stdint.h>

#include "vq8217hal_status.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VQBASECARD_API __attribute__((visibility("default")))
#else
#define VQBASECARD_API
#endif

/* A reference clock (16 bytes). */
typedef struct BasecardReferenceClock {
  /* 0 the internal 10 MHz clock, 1 an external clock of frequency, 2 the
   * 100 MHz clock; with an LO module and selector 0 also 3 and 4 (see
   * BasecardConfigV1_setReferenceClockSource). */
  uint32_t source;
  uint32_t qualifier; /* passed to the driver as it is; its meaning is the driver's */
  /* Hertz, read only where the transceiver takes source 1: a whole number
   * from 0 to 4294967295. */
  double frequency;
} BasecardReferenceClock;

/* A base-card gain (8 bytes): value, word and byte are passed to the driver
 * as they are, their meaning the driver's. */
typedef struct BasecardGainItem {
  uint32_t value;
  uint16_t word;
  uint8_t byte;
  uint8_t reserved; /* not sent: 0 goes in its place */
} BasecardGainItem;

/* The ADC full scale (16 bytes with padding). */
typedef struct BasecardAdcFullScale {
  /* In the driver's unit; not negative. Sent as a whole number of
   * thousandths of that unit, rounded half up and truncated to 64 bits, of
   * which the low 32 bits are kept. NaN, +infinity and thousandths of 2^63
   * or more truncate to 0x8000000000000000 and are sent as 0. */
  double fullScale;
  uint16_t word; /* passed to the driver as it is; its meaning is the driver's */
  uint8_t byte;  /* passed to the driver as it is; its meaning is the driver's */
} BasecardAdcFullScale;

/* The ADC input-buffer currents (40 bytes with padding). */
typedef struct BasecardAdcInputBufferCurrents {
  /* Four currents in the driver's unit, none below 0 or above 1260, sent
   * in the caller's order as codes 0 to 63: the current in steps of 20,
   * rounded half up. NaN passes the range check and is sent as code 0. */
  double currents[4];
  uint16_t word; /* passed to the driver as it is; its meaning is the driver's */
  uint8_t byte;  /* passed to the driver as it is; its meaning is the driver's */
} BasecardAdcInputBufferCurrents;

/* A settling item (12 bytes): two settling times in microseconds and the
 * group and item they are for. BasecardConfigV1_setSettlingAfterLock takes
 * group 0x1000 with item 22 (the PLL settle time) and two equal times;
 * BasecardConfigV1_setSettlingAfterIO passes its items to the driver, which
 * gives the groups and items their meaning. */
typedef struct BasecardSettlingItem {
  uint32_t firstTimeUs;
  uint32_t secondTimeUs;
  uint16_t group; /* 0x1000 for the PLL settle time */
  uint16_t item;  /* 22 for the PLL settle time */
} BasecardSettlingItem;

/* Message types with a meaning of their own (BasecardConfigV1_sendMessage):
 * a lock message, followed by the settle wait and a type-7 message when a
 * value is 0, and a settle message, followed by the settle wait. */
#define BASECARD_MESSAGE_LOCK 1u
#define BASECARD_MESSAGE_SETTLE 2u

/* Opens a handle on the base-card object (handle rules in the head
 * comment). reserved is not used; interfacePointer is what
 * device_getContext gave for DEVICE_CONTEXT_BASECARD_CONFIG; *handle must be
 * NULL on entry and receives the handle. Returns 0 or
 * VQ8217HAL_ERROR_INVALID_PARAMETER. */
VQBASECARD_API int32_t BasecardConfigV1_open(void* reserved, void* interfacePointer, void** handle);
/* Does nothing: the object stays with its device session. Reports nothing. */
VQBASECARD_API void BasecardConfigV1_close(void* handle);
/* Sets the reference clock *clock. The transceiver is sent selector,
 * qualifier and the record, with source 0 as 10000000 Hz, 2 as 100000000
 * Hz and 1 as the record's frequency; NULL clock is -1074097937; a source
 * other than 0, 1 and 2, or a source-1 frequency that is not a whole
 * number of hertz from 0 to 4294967295, is
 * VQ8217HAL_ERROR_INVALID_PARAMETER.
 * With an LO module and selector 0, source picks a pair of clocks, the
 * module's first (the 8257's "OnboardClock", "RefIn" or "PXI_CLK"), then
 * the transceiver's, both with selector 0 and qualifier:
 *   0: module onboard, transceiver source 1 (external, of frequency);
 *   1: module reference input, transceiver source 1;
 *   2: module PXI clock, transceiver source 2 (100 MHz);
 *   3: as 1, and type-1 messages then reach the transceiver first;
 *   4: module onboard, transceiver source 2.
 * Each selector-0 call with a valid source sets that message order anew.
 * NULL clock or a source above 4 is VQ8217HAL_ERROR_INVALID_PARAMETER
 * before anything is set; a failure of the module leaves the transceiver's
 * clock as it was, and a frequency the transceiver refuses is refused after
 * the module's clock has been set. A non-zero selector reaches the
 * transceiver alone, as without an LO module. */
VQBASECARD_API int32_t BasecardConfigV1_setReferenceClockSource(void* handle, uint32_t selector, uint32_t qualifier,
                                                                const BasecardReferenceClock* clock);
/* Enables or disables the reference clock output (selector and qualifier
 * are the driver's) on the transceiver. */
VQBASECARD_API int32_t BasecardConfigV1_setReferenceClockOutputEnable(void* handle, uint32_t selector,
                                                                      uint32_t qualifier, bool enable);
/* Sets count base-card gains of the transceiver, items[0..count-1], in one
 * request. NULL items is -1074097937; count 0 is
 * VQ8217HAL_ERROR_INVALID_PARAMETER. */
VQBASECARD_API int32_t BasecardConfigV1_setGains(void* handle, const BasecardGainItem* items, uint32_t count);
/* Sends a message of count values (the caller's array) with type.
 * The transceiver: type 5 is sent as 2. With values, one request, count not
 * tested (0 sends an empty message); then type 2 waits for the PLL (head
 * comment), and type 1 with a 0 among the values waits and sends a type-7
 * message of the one value 0. NULL values sends nothing, but type 2 or 5
 * still waits.
 * With an LO module: NULL values with type 1 is
 * VQ8217HAL_ERROR_INVALID_PARAMETER; NULL values with another type goes to
 * the transceiver, then to the module. With values and count 0 nothing is
 * sent and nothing waited for. Otherwise the transceiver receives every
 * value and the module a message of one 0 for each value that is 0 (none
 * when no value is 0; the 8257 module takes only a message of one value
 * and refuses more with VQ8217HAL_ERROR_INVALID_PARAMETER);
 * type 1 reaches the module first (the transceiver first after reference
 * clock source 3), any other type the transceiver first. The 8257 module
 * commits for type 1, starts for 2 and stops for 3, and does nothing for
 * other types (5 included). A failure of the first leaves the second
 * unsent. */
VQBASECARD_API int32_t BasecardConfigV1_sendMessage(void* handle, const uint32_t* values, uint32_t count,
                                                    uint32_t type);
/* Checks count statuses of the transceiver's base card: items is the
 * caller's array of queries and results the caller's buffer of size, both
 * in the driver's layout and unit; the driver writes the results. NULL
 * items or results is -1074097937; count 0 is
 * VQ8217HAL_ERROR_INVALID_PARAMETER. size is passed on, not compared with
 * count. */
VQBASECARD_API int32_t BasecardConfigV1_checkStatus(void* handle, const void* items, uint32_t count, uint32_t size,
                                                    void* results);
/* Sets the ADC full scale of the transceiver (record comment). NULL is
 * -1074097937; a negative full scale is VQ8217HAL_ERROR_INVALID_PARAMETER. */
VQBASECARD_API int32_t BasecardConfigV1_setAdcFullScale(void* handle, const BasecardAdcFullScale* fullScale);
/* Sets the ADC input-buffer currents of the transceiver (record comment).
 * NULL is -1074097937; a current below 0 or above 1260 is
 * VQ8217HAL_ERROR_INVALID_PARAMETER. */
VQBASECARD_API int32_t BasecardConfigV1_setAdcInputBufferCurrents(void* handle,
                                                                  const BasecardAdcInputBufferCurrents* currents);
/* Sends count settling items to the transceiver's driver as they are. NULL
 * items is VQ8217HAL_ERROR_INVALID_PARAMETER (also with count 0); count is
 * not tested. */
VQBASECARD_API int32_t BasecardConfigV1_setSettlingAfterIO(void* handle, const BasecardSettlingItem* items,
                                                           uint32_t count);
/* Sets the settle time of the PLL settle wait, in microseconds; nothing is
 * sent. Each item in order must be group 0x1000, item 22, with two equal
 * times, and its time becomes the settle time at once; another item is
 * VQ8217HAL_ERROR_RESOURCE_NOT_FOUND (-52006), the items before it having
 * taken effect. NULL items with count 0, or count 0, does nothing; NULL
 * items with a non-zero count is -1074097937. The settle time belongs to
 * the object: it holds for every handle and stays until changed again or
 * the device session is closed. */
VQBASECARD_API int32_t BasecardConfigV1_setSettlingAfterLock(void* handle, const BasecardSettlingItem* items,
                                                             uint32_t count);

#ifdef __cplusplus
}
#endif

#endif /* VQ8217HAL_BASECARDCONFIG_H */
