/* The FPGA's side of the bitfile's FIFOs, by name, on a simulated device.
 *
 * The FPGA interface library stand-in (libVqFpga.so.13, which the library
 * links and which serves these functions) keeps one ring per FIFO in every
 * session open on a device. The FIFOs are those the test declared for the
 * bitfile with vqsim_fifoDeclare; vqsim_reset() forgets them and closes
 * every session, as the stand-in's own reset (vqfpgasim_reset) does.
 *
 * Functions return 0 or a negative errno value: -EINVAL for a bad argument,
 * -ENOENT when no session on the device has a FIFO of that name in that
 * direction, -ETIMEDOUT when the time limit passed (timeoutMs in
 * milliseconds; 0 does not wait, 0xFFFFFFFF waits for ever). Safe to call
 * from any thread. */
#ifndef VQSIM_FIFO_H
#define VQSIM_FIFO_H

#include <stddef.h>
#include <stdint.h>

#include "vqsim.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VQSIM_FIFO_TARGET_TO_HOST 0u
#define VQSIM_FIFO_HOST_TO_TARGET 1u

/* A FIFO of the bitfile, known to every session: its name, number, direction
 * and element size in bytes (1, 2, 4 or 8). Declaring a number again
 * replaces it (and empties its rings). */
VQSIM_API int32_t vqsim_fifoDeclare(const char* name, uint32_t number, uint32_t direction, uint32_t elementSize);

/* Pushes count elements (count times the FIFO's element size in bytes) into
 * the target-to-host FIFO fifoName of every session open on the device, as
 * the FPGA would: all or nothing, once every one of them has room. */
VQSIM_API int32_t vqsim_fifoPush(const char* resourceName, const char* fifoName, const void* elements, size_t count,
                                 uint32_t timeoutMs);

/* Takes what the host wrote into the host-to-target FIFO fifoName on the
 * device (the first session that has it): waits until count elements are
 * there, then takes them; on a time-out takes what is there. *taken (may be
 * NULL) gets the elements taken. */
VQSIM_API int32_t vqsim_fifoTake(const char* resourceName, const char* fifoName, void* elements, size_t count,
                                 uint32_t timeoutMs, size_t* taken);

/* ---- Granted FIFO depths ---- */

/* A configure of a FIFO grants the requested depth rounded up to whole
 * multiples of the FIFO's depth quantum, at least one quantum: 8 elements for
 * a FIFO as declared. This sets the quantum (1 to 1048576 elements) of every
 * declared FIFO named fifoName, for the configures that follow in every
 * session; 1 grants exactly the depth asked for, as a list-mode deploy of any
 * length needs. Declaring the FIFO again goes back to 8. -ENOENT when no FIFO
 * of that name is declared. */
VQSIM_API int32_t vqsim_fifoSetDepthQuantum(const char* fifoName, uint32_t quantum);

#ifdef __cplusplus
}
#endif

#endif /* VQSIM_FIFO_H */
