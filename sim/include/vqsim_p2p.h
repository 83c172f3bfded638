/* The peer-to-peer endpoints of each simulated device, as the simulated
 * platform models the driver's peer-to-peer requests (group 0x4E), with
 * state kept per resource name:
 * - per endpoint index: the enable flag and the direction it was enabled
 *   with, the samples to read, the fullness trigger level, and the counters a
 *   test sets (samples transferred, samples in the endpoint, overflow);
 * - the onboard-memory flag, the source and sink run states and the samples
 *   to write.
 * Fixed answers: endpoint size 16384 samples for a writer (direction 0) and
 * 32768 for a reader (1); the most samples in the source 16384; the most
 * space in the sink 32768 and the space available 32768 less the samples in
 * the endpoint; the sample quantum 4. The acquisition status is the source's
 * run state; the generation status is the sink's run state, and its flag
 * comes back as the onboard-memory flag. vqsim_reset() forgets all of it.
 *
 * Functions return 0 or a negative errno value (-EINVAL for a null argument,
 * -ENOENT for a device or endpoint without state). */
#ifndef VQSIM_P2P_H
#define VQSIM_P2P_H

#include <stdbool.h>
#include <stdint.h>

#include "vqsim.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vqsim_P2pEndpoint {
  bool enabled;
  uint32_t direction;
  uint64_t samplesToRead;
  uint64_t fullnessLevel;
  uint64_t samplesTransferred;
  uint64_t samplesInEndpoint;
  bool overflowed;
} vqsim_P2pEndpoint;

typedef struct vqsim_P2pState {
  bool onboardMemory;
  bool sourceRunning;
  bool sinkRunning;
  uint64_t samplesToWrite;
} vqsim_P2pState;

VQSIM_API int32_t vqsim_p2pState(const char* resourceName, vqsim_P2pState* state);
VQSIM_API int32_t vqsim_p2pEndpoint(const char* resourceName, uint32_t index, vqsim_P2pEndpoint* endpoint);
VQSIM_API int32_t vqsim_p2pSetCounters(const char* resourceName, uint32_t index, uint64_t samplesTransferred,
                                       uint64_t samplesInEndpoint, bool overflowed);

#ifdef __cplusplus
}
#endif

#endif /* VQSIM_P2P_H */
