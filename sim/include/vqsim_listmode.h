/* The list-mode engine of each simulated device (the transceiver's, or a
 * companion module's), as the simulated platform models it.
 *
 * The driver's list-mode requests (group 0x52) are answered from state kept
 * per resource name:
 * - traits: the limit (default 5000) and the presence word (default 1),
 *   changed with vqsim_listModeSetTraits;
 * - commit snooping: between the start and the stop request every commit and
 *   every event or trigger request adds one list word, in order:
 *     bits 63-56 the kind (VQSIM_LIST_WORD_*), bits 55-24 the step under
 *     compile (the last one set, from 0), bit 8 the request's flag, bits 7-0
 *     the word's position in the list (modulo 256).
 *   The stop request pads the list with zero words to a whole multiple of 8,
 *   the list FIFO's granule; the word count and word requests hand it out;
 * - the engine: the initiate request starts the list of the last compiled
 *   list's steps (its highest step + 1) at step 0; vqsim_listModeAdvance moves
 *   it on, and when it passes the last step the list is done, the iteration
 *   count goes up and the engine stops. The abort request stops it (done).
 *   Progress reads answer the step in progress and the iteration count; the
 *   device-status read answers {running, step in progress, iteration}; the
 *   underflow read answers what vqsim_listModeSetUnderflow set;
 * - the last list settings (16 bytes) sent.
 * The words deployed into the FPGA's list FIFO are read back with
 * vqsim_fifoTake (vqsim_fifo.h). vqsim_reset() forgets all of it.
 *
 * Functions return 0 or a negative errno value (-EINVAL for a null argument,
 * -ENOENT for a device without list-mode state). */
#ifndef VQSIM_LISTMODE_H
#define VQSIM_LISTMODE_H

#include <stdbool.h>
#include <stdint.h>

#include "vqsim.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  VQSIM_LIST_WORD_PAD = 0,
  VQSIM_LIST_WORD_COMMIT = 1,
  VQSIM_LIST_WORD_EVENT = 2,
  VQSIM_LIST_WORD_WAIT_TRIGGER = 3,
  VQSIM_LIST_WORD_READY_TRIGGER = 4
};

typedef struct vqsim_ListModeState {
  bool snooping;
  bool running;
  bool done;
  uint64_t stepCount; /* of the list the engine runs */
  uint64_t stepInProgress;
  uint64_t iteration;
  uint32_t commits; /* commit requests, snooped or not */
  uint8_t settings[16];
} vqsim_ListModeState;

VQSIM_API int32_t vqsim_listModeSetTraits(const char* resourceName, int64_t limit, uint32_t present);
VQSIM_API int32_t vqsim_listModeSetUnderflow(const char* resourceName, bool underflow);
VQSIM_API int32_t vqsim_listModeAdvance(const char* resourceName, uint64_t steps);
VQSIM_API int32_t vqsim_listModeState(const char* resourceName, vqsim_ListModeState* state);

#ifdef __cplusplus
}
#endif

#endif /* VQSIM_LISTMODE_H */
