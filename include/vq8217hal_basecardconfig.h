/* The base-card configuration family of the vq8217hal library: the
 * reference clock and its output, base-card gains, ADC full scale and input
 * buffer currents, messages with the PLL settle wait that follows them, and
 * settling.
 *
 *   void* session = NULL;
 *   device_getContext(device, DEVICE_CONTEXT_BASECARD_CONFIG, 0, &session);
 *   void* card = NULL;
 *   int32_t code = BasecardConfigV1_open(NULL, session, &card);
 *   BasecardReferenceClock clock = {1, 0, 10000000.0};
 *   code = BasecardConfigV1_setReferenceClockSource(card, 0, 0, &clock);
 *   BasecardConfigV1_close(card);
 *
 * Every function but BasecardConfigV1_close returns a status code: 0 on
 * success, negative on failure (vq8217hal_status.h); kernel warnings are not
 * passed on. A NULL handle is VQ8217HAL_ERROR_INVALID_PARAMETER. The object
 * behind a handle belongs to its device session and lives until
 * device_close.
 *
 * Reference-clock sources: 0 the internal 10 MHz clock, 1 an external clock
 * of the record's frequency (a whole number of hertz below 2^32), 2 the
 * 100 MHz clock. A message of type 2 (or 5) waits until the base card's PLL
 * has settled; so does a type-1 message with a 0 among its values, which is
 * followed by a type-7 message. A PLL that does not settle within 10 seconds
 * gives -1074097950. */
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

typedef struct BasecardReferenceClock {
  uint32_t source;
  uint32_t qualifier; /* passed on unchanged */
  double frequency;   /* hertz, read for source 1 only */
} BasecardReferenceClock;

typedef struct BasecardGainItem {
  uint32_t value;
  uint16_t word;
  uint8_t byte;
  uint8_t reserved; /* not sent */
} BasecardGainItem;

typedef struct BasecardAdcFullScale {
  double fullScale; /* not negative; sent in thousandths */
  uint16_t word;
  uint8_t byte;
} BasecardAdcFullScale;

typedef struct BasecardAdcInputBufferCurrents {
  double currents[4]; /* 0 to 1260 each; sent in steps of 20 */
  uint16_t word;
  uint8_t byte;
} BasecardAdcInputBufferCurrents;

typedef struct BasecardSettlingItem {
  uint32_t firstTimeUs;
  uint32_t secondTimeUs;
  uint16_t group; /* 0x1000 for the PLL settle time */
  uint16_t item;  /* 22 for the PLL settle time */
} BasecardSettlingItem;

#define BASECARD_MESSAGE_LOCK 1u
#define BASECARD_MESSAGE_SETTLE 2u

VQBASECARD_API int32_t BasecardConfigV1_open(void* reserved, void* interfacePointer, void** handle);
/* Releases the handle; reports nothing. */
VQBASECARD_API void BasecardConfigV1_close(void* handle);
VQBASECARD_API int32_t BasecardConfigV1_setReferenceClockSource(void* handle, uint32_t selector, uint32_t qualifier,
                                                                const BasecardReferenceClock* clock);
VQBASECARD_API int32_t BasecardConfigV1_setReferenceClockOutputEnable(void* handle, uint32_t selector,
                                                                      uint32_t qualifier, bool enable);
VQBASECARD_API int32_t BasecardConfigV1_setGains(void* handle, const BasecardGainItem* items, uint32_t count);
VQBASECARD_API int32_t BasecardConfigV1_sendMessage(void* handle, const uint32_t* values, uint32_t count,
                                                    uint32_t type);
VQBASECARD_API int32_t BasecardConfigV1_checkStatus(void* handle, const void* items, uint32_t count, uint32_t size,
                                                    void* results);
VQBASECARD_API int32_t BasecardConfigV1_setAdcFullScale(void* handle, const BasecardAdcFullScale* fullScale);
VQBASECARD_API int32_t BasecardConfigV1_setAdcInputBufferCurrents(void* handle,
                                                                  const BasecardAdcInputBufferCurrents* currents);
VQBASECARD_API int32_t BasecardConfigV1_setSettlingAfterIO(void* handle, const BasecardSettlingItem* items,
                                                           uint32_t count);
VQBASECARD_API int32_t BasecardConfigV1_setSettlingAfterLock(void* handle, const BasecardSettlingItem* items,
                                                             uint32_t count);

#ifdef __cplusplus
}
#endif

#endif /* VQ8217HAL_BASECARDCONFIG_H */
