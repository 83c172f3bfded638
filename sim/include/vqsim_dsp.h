/* The data-path DSP blocks of each simulated device, as the driver's DSP
 * requests reach them: resampler (group 0x44), frequency shift (0x45),
 * digital gain (0x47), digital offset (0x48), calibration output (0x4A),
 * IQ impairments (0x4B), IQ data trigger (0x4D), IQ manipulation (0x4F) and
 * equalizer (0x58).
 *
 * State is kept per device (by resource name), per request code and per
 * block instance (the request's "instance" field; 0 for the blocks whose
 * requests carry none). The driver's answers:
 * - requestInstance checks its path (2 or 3 elements of 4 bytes
 *   {uint16 id, uint8 index, uint8 0}, a non-null address; else -52005) and,
 *   where the answer has an instance, answers the last element's index plus
 *   2 when the first element is 2400 (generation): acquisition blocks are
 *   instance 0, generation block 0 is 2 and block 1 is 3.
 * - A request whose output block holds more than the status (types, traits,
 *   ranges, the resampler's type and direction) answers those bytes from the
 *   block's answer: the default below, or what vqsim_dspSetAnswer gave.
 * - resampler getSupportedRatios writes up to `capacity` 8-byte ratios of
 *   the device's list into the caller's array and answers the list's length
 *   (a null array with a capacity above 0: -52005).
 * - Every other request (deploys and messages) keeps each field of its input
 *   block but the instance and the caller's code, by field name, as it was
 *   last sent: vqsim_dspField reads it back. The equalizer's deploySettings
 *   also keeps a copy of the `count` 16-byte fixed-point coefficients its
 *   address points at (a null address or a count above 65536: -52005).
 *
 * Default answers: digital gain types {1,18,3} twice; digital offset
 * {1,18,1} twice; frequency shift {1,32,0} and phase {1,24,1}; impairments
 * {1,18,2} eight times; power edge {0,32,1}; equalizer types {1,18,2}
 * (coefficients) and {1,18,3} (scalar), traits the uint32 32 then zeros;
 * calibration output traits {0, 1} (present); resampler type 1, direction 1,
 * rate type {0,32,2}, delay type {0,16,0}, integer factor range
 * {1, 4096, 1}, power range {0, 12, 1, 0}, ratios {1,2} and {2,3}.
 *
 * vqsim_reset() forgets everything. Functions return 0, -EINVAL for a null
 * name or pointer, -ENOENT for nothing kept, -ENOSPC when the capacity is
 * too small (the size needed is still written); they are thread-safe. */
#ifndef VQSIM_DSP_H
#define VQSIM_DSP_H

#include <stddef.h>
#include <stdint.h>

#include "vqsim.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Replaces the answer (the output block's bytes before the status) of a
 * request for one instance; size must be that many bytes. */
VQSIM_API int32_t vqsim_dspSetAnswer(const char* resourceName, uint32_t code, int32_t instance, const void* bytes,
                                     size_t size);

/* The named input field of the last request `code` sent for the instance. */
VQSIM_API int32_t vqsim_dspField(const char* resourceName, uint32_t code, int32_t instance, const char* field,
                                 void* bytes, size_t capacity, size_t* size);

/* The coefficients of the equalizer's last deploySettings for the instance:
 * *count 16-byte records. */
VQSIM_API int32_t vqsim_dspCoefficients(const char* resourceName, int32_t instance, void* records, size_t capacity,
                                        size_t* count);

/* Replaces the resampler's list of supported ratios (count 8-byte items). */
VQSIM_API int32_t vqsim_dspSetSupportedRatios(const char* resourceName, const void* ratios, size_t count);

#ifdef __cplusplus
}
#endif

#endif /* VQSIM_DSP_H */
