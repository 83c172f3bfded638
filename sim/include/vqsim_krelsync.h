/* Trigger-clock synchronization (request group 0x4C) of each simulated
 * device, and the analysis library the library uses with it.
 *
 * Per device (by resource name) the model keeps what the driver reports:
 * - the measurement kind (default 0, the time-to-digital converter);
 * - the converter's 48-byte parameter record, which getFTDCParameters
 *   writes into the caller's record from byte 8 on (size and version stay
 *   the caller's); default all 0 (not valid: the library's defaults apply);
 * - the fine reading: start and stop (16-byte fixed-point values) and the
 *   coarse count; default all 0;
 * - the pulse-injection samples with their two counts `first` and `second`:
 *   the sample-count request answers their number, the read request copies
 *   as many as the caller asked for (at most that number); default none;
 * - the pulse-stretcher readings a, b, c; default 0;
 * - one calibration reading per fine setting 1 to 7: readTDCCalibrationData
 *   answers each setting byte with its reading (0 for any other byte);
 *   default {8, 15, 23, 31, 38, 46, 54}, about k x 6.4 ns in 1.2 GHz counts.
 * The sub-session request checks its path (1 element of 4 bytes at a
 * non-null address; else -52005). Other requests only answer status 0; the
 * request log keeps what they sent.
 *
 * The analysis library stand-in (VQ_AAL.so, built beside the simulator) is
 * linked into the private root's multiarch library folder
 * (<root>/usr/lib/x86_64-linux-gnu/VQ_AAL.so), where the library loads it.
 *
 * vqsim_reset() forgets every device's state. Functions return 0 or -EINVAL
 * for a null name or pointer or a wrong size; they are thread-safe. */
#ifndef VQSIM_KRELSYNC_H
#define VQSIM_KRELSYNC_H

#include <stddef.h>
#include <stdint.h>

#include "vqsim.h"

#ifdef __cplusplus
extern "C" {
#endif

VQSIM_API int32_t vqsim_krelsyncSetKind(const char* resourceName, uint32_t kind);
/* record: 48 bytes. */
VQSIM_API int32_t vqsim_krelsyncSetParameters(const char* resourceName, const void* record, size_t size);
/* start, stop: 16 bytes each ({uint64 bits; type; padding}). */
VQSIM_API int32_t vqsim_krelsyncSetFineReading(const char* resourceName, const void* start, const void* stop,
                                               uint64_t coarseCount);
VQSIM_API int32_t vqsim_krelsyncSetInjection(const char* resourceName, const int32_t* samples, size_t count,
                                             uint32_t first, uint32_t second);
VQSIM_API int32_t vqsim_krelsyncSetStretcher(const char* resourceName, uint64_t a, uint64_t b, uint64_t c);
/* readings: 7, for the settings 1 to 7. */
VQSIM_API int32_t vqsim_krelsyncSetCalibration(const char* resourceName, const uint64_t* readings);

#ifdef __cplusplus
}
#endif

#endif /* VQSIM_KRELSYNC_H */
