/* Triggers (request group 0x59), the data path (0x46), the timer (0x54) and
 * the settings of companion modules (0x5B) of each simulated device.
 *
 * State is kept per device (by resource name) and per request code:
 * - openSubSession checks its path (1 or 2 elements of 4 bytes
 *   {uint16 id, uint8 index, uint8 0} at a non-null address; else -52005).
 * - A request whose output block holds more than the status (types,
 *   delays, modes, traits, the status flags) answers those bytes from the
 *   device's answer: the default below, or what vqsim_timingSetAnswer gave.
 *   Requests that send values and read them back (the data delay range, the
 *   DSP pipeline and group delays) answer the same way.
 * - The data path's clearStatus clears every flag of the device's status
 *   (the answer of checkStatus) whose byte in the request is non-zero.
 * - isDone answers "not done" for as many polls as vqsim_timingSetBusyPolls
 *   gave (-1: never done), then "done"; by default it is done at once.
 * - Every request keeps each field of its input block but the caller's code,
 *   by field name, as last sent: vqsim_timingField reads it back.
 *
 * Default answers: trigger blanking and unblanking offset types {1,24,16},
 * export pulse width type {0,16,16}, holdoff counting mode 2; data-path
 * delay types {1,32,8} (analog front end, marker, pre-route trigger,
 * post-route event), trigger-timestamp type {1,48,24}, timestamping
 * version 2 with fraction type {0,32,0}; DSP group delay, PFI0 and routing
 * delays bits 0x1800 of {1,32,16} (0.09375); DSP pipeline delay 24; data
 * delay range {0, 1023}; Aurora delay 40; status flags all 0; timer present.
 *
 * vqsim_reset() forgets everything. Functions return 0, -EINVAL for a null
 * name or pointer or a wrong size, -ENOENT for nothing kept, -ENOSPC when
 * the capacity is too small (the size needed is still written); they are
 * thread-safe. */
#ifndef VQSIM_TIMING_H
#define VQSIM_TIMING_H

#include <stddef.h>
#include <stdint.h>

#include "vqsim.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Replaces the answer (the output block's bytes before the status) of a
 * request; size must be that many bytes. */
VQSIM_API int32_t vqsim_timingSetAnswer(const char* resourceName, uint32_t code, const void* bytes, size_t size);

/* The named input field of the last request `code` sent to the device. */
VQSIM_API int32_t vqsim_timingField(const char* resourceName, uint32_t code, const char* field, void* bytes,
                                    size_t capacity, size_t* size);

/* The number of isDone polls that answer "not done" from now on; -1: all. */
VQSIM_API int32_t vqsim_timingSetBusyPolls(const char* resourceName, int64_t polls);

#ifdef __cplusplus
}
#endif

#endif /* VQSIM_TIMING_H */
