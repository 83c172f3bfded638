/* The calibration-input DSP of each simulated device (request group 0x49)
 * and its capture generator, which fills the FPGA FIFO
 * "cal.measurement fifo 0" (VQSIM_CALIN_FIFO) through the FPGA interface
 * library's stand-in (the same writer as the acquisition's, vqsim_acq.h).
 *
 * The driver's answers:
 * - requestInstance: the path must be 2406/0, 1681/0 (else -52005).
 * - getTraits: the device's 24-byte traits (default below).
 * - commitMeasurementSettings keeps the 80-byte settings record;
 *   enableRawIQCapture and reUseCapturedData keep their flags; clearErrors
 *   clears the error flag; readErrorFlag answers it.
 * - startCapture writes one capture into the FIFO, from the last committed
 *   record and the traits (L = samplesPerCycle, T = maxNumberOfTones).
 *   Block a of a capture takes the words of capture entry a modulo the
 *   number of entries (vqsim_calinSetCaptures).
 *   Format 0: numberOfAverages blocks; per lane k the words S0, S1 and W, X,
 *   Y, Z of tone slot 0, then the status word. With raw capture enabled:
 *   cycles blocks of L samples, per lane the I and Q word (the raw sample,
 *   sign-extended), then the status word of entry 0.
 *   Format 1: numberOfAverages blocks of S0, S1, W X Y Z of each of the T
 *   tone slots (zero past slot 8) and the status word. With raw capture
 *   enabled, acquisitionLength sample words follow: I in bits 0..15, Q in
 *   bits 16..31, and 0xA5A5A5A5 in bits 32..63.
 *
 * Defaults: traits fifoFormat 1, samplesPerCycle 4, tone format {1,32,1},
 * data format {1,48,16}, maxAcquisitionLength 1048576, maxNumberOfTones 8,
 * raw I/Q supported, not limited by maxAcquisitionLength; one capture entry
 * with S0 = S1 = 0, tone t W = (t + 1) * 2^32, X = Y = 0, Z = -2^31 and
 * status 0; raw sample k is I = k, Q = -k (16-bit); error flag 0.
 *
 * vqsim_reset() forgets everything. Functions return 0, or -EINVAL for a
 * null name or pointer or a bad size; they are thread-safe. */
#ifndef VQSIM_CALIN_H
#define VQSIM_CALIN_H

#include <stddef.h>
#include <stdint.h>

#include "vqsim.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VQSIM_CALIN_FIFO "cal.measurement fifo 0"
#define VQSIM_CALIN_TRAITS_SIZE 24u
#define VQSIM_CALIN_SETTINGS_SIZE 80u

typedef struct vqsim_CalInCapture {
  int64_t s0;
  int64_t s1;
  int64_t tones[8][4]; /* W, X, Y, Z words of each tone slot */
  uint64_t status;     /* the block's status word */
} vqsim_CalInCapture;

typedef struct vqsim_CalInState {
  uint32_t captures; /* startCapture requests served */
  uint32_t commits;
  uint8_t rawEnabled;
  uint8_t reUse;
  uint8_t errorFlag;
  uint8_t settings[VQSIM_CALIN_SETTINGS_SIZE]; /* the last committed record */
} vqsim_CalInState;

VQSIM_API int32_t vqsim_calinSetTraits(const char* resourceName, const void* traits, size_t size);
VQSIM_API int32_t vqsim_calinSetCaptures(const char* resourceName, const vqsim_CalInCapture* captures, size_t count);
/* count pairs of {I, Q}, used cyclically. */
VQSIM_API int32_t vqsim_calinSetRawSamples(const char* resourceName, const int16_t* iq, size_t count);
VQSIM_API int32_t vqsim_calinSetErrorFlag(const char* resourceName, uint8_t flag);
VQSIM_API int32_t vqsim_calinState(const char* resourceName, vqsim_CalInState* state);

#ifdef __cplusplus
}
#endif

#endif /* VQSIM_CALIN_H */
