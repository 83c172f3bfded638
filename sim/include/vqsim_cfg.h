/* The RF and LO configuration of each simulated device, as the simulated
 * platform models it.
 *
 * The driver's RF configuration requests (group 0x57) and LO configuration
 * requests (group 0x56) are answered from per-device state, by group and by
 * path (the RF path or LO index of a request, 0 or 1):
 * - records: the bytes the driver read through a request's addresses, kept
 *   per component as the last request left them (see vqsim_cfgRecord);
 * - settling: every path is settled until a test makes it settle later or
 *   never (vqsim_cfgSetSettle). The settle query writes 1 or 0 through its
 *   address; the wait in the driver returns when the path settles, or after
 *   the request's time limit (milliseconds, on the monotonic clock) with the
 *   request's own time-out code;
 * - the settle interrupt: while a path's settle notification is enabled
 *   (request enable 1 with an IRQ mask), the path settling asserts those
 *   lines on the device's FPGA (vqsim_fpga.h), at once when it is settled
 *   already; the FPGA interface library stand-in's interrupt contexts wait
 *   on them. Enable 0 turns the notification off;
 * - the wait mode a path reports (0 by default: wait on the interrupt);
 * - status results by identifier (0 unless set); a status check writes one
 *   int32 per identifier, -52019 when the result buffer is too small; a
 *   check with context also fills min(entries, identifiers) entries with
 *   {flag 1, first = identifier, second = result};
 * - power-meter values by meter (a 64-bit float written through the
 *   address, 0 unless set);
 * - samples: count 32-bit words, word k = (source << 24) | k;
 * - synthesizer self-calibration results: {selector, LO index, 1 when a
 *   synthesizer configuration reached that selector, else 0};
 * - switch reservations: reserving answers 1 when the switch was free,
 *   releasing answers 1 when it was reserved;
 * - attach counts per path.
 * A null address that the driver would write through is answered with
 * -52005. vqsim_reset() forgets all of it.
 *
 * Functions return 0 or a negative errno value (-EINVAL for a null name or
 * a bad group, -ENOENT for nothing recorded, -ENOBUFS for a buffer too
 * small); they are safe to call from any thread. */
#ifndef VQSIM_CFG_H
#define VQSIM_CFG_H

#include <stddef.h>
#include <stdint.h>

#include "vqsim.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VQSIM_CFG_RF 0x57u
#define VQSIM_CFG_LO 0x56u
/* A settle delay that never ends. */
#define VQSIM_CFG_NEVER UINT64_MAX
/* The key of a component's record. */
#define VQSIM_CFG_COMPONENT(type, index) ((uint64_t)(type) | ((uint64_t)(index) << 16))
/* The key of a record named by a request field (a synthesizer selector, the
 * component word of a common-mode setting) on a path. */
#define VQSIM_CFG_KEYED(value, path) ((uint64_t)(uint32_t)(value) | ((uint64_t)(path) << 32))

/* The path becomes unsettled now and settles delayUs microseconds later
 * (0: settled at once; VQSIM_CFG_NEVER: never). */
VQSIM_API int32_t vqsim_cfgSetSettle(const char* resourceName, uint32_t group, uint32_t path, uint64_t delayUs);
/* What the wait-mode query answers: 1 means the driver waits itself. */
VQSIM_API int32_t vqsim_cfgSetWaitInDriver(const char* resourceName, uint32_t group, uint32_t path, uint8_t inDriver);
VQSIM_API int32_t vqsim_cfgSetStatusResult(const char* resourceName, uint32_t group, uint32_t path, int32_t id,
                                           int32_t result);
VQSIM_API int32_t vqsim_cfgSetPowerMeterValue(const char* resourceName, uint32_t group, uint32_t path,
                                              uint32_t meter, double value);
/* Attach requests a path received. */
VQSIM_API int32_t vqsim_cfgAttachCount(const char* resourceName, uint32_t group, uint32_t path, uint32_t* count);
/* The IRQ mask of the path's enabled settle notification, 0 when off. */
VQSIM_API int32_t vqsim_cfgSettleNotification(const char* resourceName, uint32_t group, uint32_t path,
                                              uint32_t* irqMask);

/* The bytes a request read for one key, as the last such request left them
 * (*size gets the full size; up to capacity bytes are copied):
 * - item arrays ("setSwitches", "setReservableSwitches", "setFilters",
 *   "setReservableFilters", "setGains", "setCommonModeDACs", and the RF
 *   group's "setSettlingAfterIO"), and "setEnable": each element under its
 *   component's key;
 * - "setMixerConfiguration" and the RF group's "setCalSynthConfiguration":
 *   the record under its component's key, followed by the request's pairs;
 * - the LO group's "setSynthConfiguration": the 20-byte record followed by
 *   the pairs, under VQSIM_CFG_KEYED(selector, LO index);
 * - "setCommonModeAuxSetting": the pairs, under
 *   VQSIM_CFG_KEYED(component word, 0). */
VQSIM_API int32_t vqsim_cfgRecord(const char* resourceName, uint32_t group, const char* request, uint64_t key,
                                  void* bytes, size_t capacity, size_t* size);

#ifdef __cplusplus
}
#endif

#endif /* VQSIM_CFG_H */
