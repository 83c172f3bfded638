/* The DMA engine of each simulated FPGA: the kernel driver's side of the
 * FPGA-access kit's DMA FIFOs (requests fifoCommand40, startFifo, stopFifo,
 * acquireFifoElements, releaseFifoElements, fifoCommand45 and
 * configureFifoBuffer of group 0x83).
 *
 * A test declares the FIFOs of a device by number and direction; requests for
 * a FIFO that was not declared get the default answer (status 0, zeroed
 * output). For a declared FIFO the engine keeps what the driver keeps:
 * - the host buffer the kit committed (configureFifoBuffer: address, depth
 *   and mirror in bytes, buffer type, flow control), dropped by
 *   fifoCommand40 and fifoCommand45; a depth of 0 or a null address is
 *   refused (-52005), and so is a ring of 4 GiB or more with flow control 2;
 * - the run state: startFifo (-52010 without a buffer) restarts the running
 *   totals at 0; stopFifo and fifoCommand45 stop it;
 * - the running totals in bytes since the start: what is available to the
 *   host (target-to-host: bytes the FPGA produced into the ring;
 *   host-to-target: bytes the FPGA consumed plus the ring's depth, i.e. the
 *   room the host may fill) and what the host released;
 * - acquireFifoElements waits up to its time-out (0xFFFFFFFF: no limit) until
 *   the available total reaches the amount asked for, and answers the total;
 *   a wait that ends without it sets timedOut (status 0). A stopped FIFO
 *   answers -52010; an FPGA reset (vqsim_dmaResetFifos) ends every wait with
 *   -50405 and stops the FIFOs;
 * - releaseFifoElements adds to the released total (-52010 when stopped,
 *   -52005 beyond what was available).
 * Target-to-host: the FPGA writes the bytes a test fed, in order, into the
 * host ring (wrapping at its depth) as soon as there is room. Host-to-target:
 * the bytes the host released are consumed by the FPGA as the FIFO's mode
 * says. The engine writes and reads the host ring directly: the kit's buffer
 * lives in the same process. Its waits let every other request and control
 * call go on. vqsim_reset() forgets every FIFO.
 *
 * Functions return 0 or a negative errno value: -EINVAL for a bad argument,
 * -ENOENT for a FIFO that was not declared, -ETIMEDOUT when a wait for a
 * waiter ends without one. All are safe to call from any thread. */
#ifndef VQSIM_DMA_H
#define VQSIM_DMA_H

#include <stddef.h>
#include <stdint.h>

#include "vqsim.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Directions. */
#define VQSIM_DMA_TARGET_TO_HOST 0u
#define VQSIM_DMA_HOST_TO_TARGET 1u

/* Modes of a target-to-host FIFO: how the FPGA produces. */
#define VQSIM_DMA_SOURCE_FED 0u       /* the bytes fed with vqsim_dmaFeed (the default) */
#define VQSIM_DMA_SOURCE_UNLIMITED 1u /* always a full ring; its contents are left as they are */
/* Modes of a host-to-target FIFO: how the FPGA consumes. */
#define VQSIM_DMA_SINK_HOLD 0u    /* released bytes stay in the ring until drained (the default) */
#define VQSIM_DMA_SINK_CAPTURE 1u /* consumed at once and kept for vqsim_dmaDrain */
#define VQSIM_DMA_SINK_DISCARD 2u /* consumed at once and dropped */

/* Declares (or declares again, from scratch) FIFO number fifo of the device. */
VQSIM_API int32_t vqsim_dmaDeclareFifo(const char* resourceName, uint32_t fifo, uint32_t direction);
VQSIM_API int32_t vqsim_dmaSetMode(const char* resourceName, uint32_t fifo, uint32_t mode);

/* Target-to-host: bytes the FPGA will produce, after those fed before. */
VQSIM_API int32_t vqsim_dmaFeed(const char* resourceName, uint32_t fifo, const void* bytes, size_t size);
/* Host-to-target: takes up to capacity bytes that the FPGA consumed (capture
 * mode) or that wait in the ring (hold mode; taking them frees their room),
 * oldest first; *size gets the count. */
VQSIM_API int32_t vqsim_dmaDrain(const char* resourceName, uint32_t fifo, void* bytes, size_t capacity,
                                 size_t* size);

/* An FPGA reset: every FIFO of the device stops, drops the bytes fed and not
 * yet produced, and every acquireFifoElements waiting on it answers -50405. */
VQSIM_API int32_t vqsim_dmaResetFifos(const char* resourceName);

/* Waits up to timeoutMs until at least count acquireFifoElements requests
 * wait on the FIFO. */
VQSIM_API int32_t vqsim_dmaWaitForWaiters(const char* resourceName, uint32_t fifo, uint32_t count,
                                          uint32_t timeoutMs);

typedef struct {
  uint32_t direction;
  uint32_t mode;
  uint32_t configured;     /* 1 while a host buffer is committed */
  uint32_t started;        /* 1 while started */
  uint64_t bufferAddress;  /* the committed buffer record */
  uint64_t depthBytes;
  uint64_t mirrorBytes;
  uint32_t bufferType;
  uint32_t flowControl;
  uint64_t context;         /* of the last request for the FIFO */
  uint64_t availableBytes;  /* running totals since the start */
  uint64_t releasedBytes;
  uint64_t pendingBytes;  /* target-to-host: fed, not yet produced; host-to-target: released, not consumed */
  uint64_t capturedBytes; /* host-to-target: consumed, not yet drained */
  uint32_t starts;        /* startFifo requests answered 0 */
  uint32_t waiting;       /* acquireFifoElements requests waiting now */
} vqsim_DmaFifoState;

VQSIM_API int32_t vqsim_dmaFifoState(const char* resourceName, uint32_t fifo, vqsim_DmaFifoState* state);

#ifdef __cplusplus
}
#endif

#endif /* VQSIM_DMA_H */
