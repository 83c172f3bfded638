/* The base card of each simulated device (the transceiver's, or a companion
 * module's), as the simulated platform models it.
 *
 * The driver's base-card requests (group 0x40) are answered from state kept
 * per resource name:
 * - records: the bytes each configuring request read through its address
 *   (the 12-byte reference-clock form, the gain forms, the two 8-byte ADC
 *   forms, the settling items) and the output-enable byte, as the last such
 *   request left them (vqsim_bcRecord, by request name);
 * - the PLL: the settle poll (request "pollStatusWord") answers how long
 *   the PLL has been settled. By default it has been settled for as long as
 *   the poll asks; after vqsim_bcSetLock(name, n) the next n polls answer 0
 *   and the ones after them the asked time, and with VQSIM_BC_NEVER every
 *   poll answers 0. Other sequences can be queued with vqsim_queueReply;
 * - every poll is counted (vqsim_bcPollCount).
 * A null address that the driver would read is answered with -52005.
 * vqsim_reset() forgets all of it.
 *
 * Functions return 0 or a negative errno value (-EINVAL for a null name,
 * -ENOENT for nothing recorded, -ENOBUFS for a buffer too small). */
#ifndef VQSIM_BASECARD_H
#define VQSIM_BASECARD_H

#include <stddef.h>
#include <stdint.h>

#include "vqsim.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VQSIM_BC_NEVER UINT32_MAX

VQSIM_API int32_t vqsim_bcSetLock(const char* resourceName, uint32_t pollsBeforeLock);
VQSIM_API int32_t vqsim_bcPollCount(const char* resourceName, uint32_t* count);
/* *size gets the full size; up to capacity bytes are copied. */
VQSIM_API int32_t vqsim_bcRecord(const char* resourceName, const char* request, void* bytes, size_t capacity,
                                 size_t* size);

#ifdef __cplusplus
}
#endif

#endif /* VQSIM_BASECARD_H */
