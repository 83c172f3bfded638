/* Control interface of the FPGA interface library stand-in, libVqFpga.so.13.
 *
 * The stand-in serves the VqFpgaDll_* functions (fpga/vqisl/VqFpgaApi.h) over
 * the simulated platform's device model: sessions open on the resource name
 * of a simulated device, and interrupt lines are that device's FPGA lines
 * (vqsim_fpga.h). Tests declare the bitfile's FIFOs, move data on the FPGA's
 * side of each FIFO, read the call log and override any function's result.
 *
 * Functions return 0 or a negative errno value (-EINVAL for a bad argument,
 * -ERANGE for an index out of range, -ENOBUFS for a buffer too small or a
 * FIFO without room). All are safe to call from any thread. */
#ifndef VQFPGASIM_H
#define VQFPGASIM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VQFPGASIM_API __attribute__((visibility("default")))

/* Directions of a declared FIFO. */
#define VQFPGASIM_TARGET_TO_HOST 0u
#define VQFPGASIM_HOST_TO_TARGET 1u

/* Result codes the stand-in's functions give. */
#define VQFPGASIM_INVALID_PARAMETER (-52005) /* null pointer, unknown session, FIFO or context, wrong type */
#define VQFPGASIM_NOT_FOUND (-52006)         /* no FIFO of that name; no device of that resource name */
#define VQFPGASIM_TIMED_OUT (-52007)         /* a transfer or acquisition did not complete in time */
/* An entry point that could not allocate what it needs answers this; no
 * exception leaves the library. */
#define VQFPGASIM_MEMORY_FULL (-52000)

/* Closes every session, forgets the declared FIFOs, the overrides and the
 * call log. */
VQFPGASIM_API int32_t vqfpgasim_reset(void);

/* A FIFO of the bitfile, known to every session: its name, number, direction
 * and element size in bytes (1, 2, 4 or 8). Declaring a number again
 * replaces it. */
VQFPGASIM_API int32_t vqfpgasim_declareFifo(const char* name, uint32_t number, uint32_t direction,
                                            uint32_t elementSize);

/* The FPGA's side of a FIFO: puts elements into a target-to-host FIFO (all
 * or nothing; -ENOBUFS without room) and takes up to capacity bytes (whole
 * elements) that the host committed to a host-to-target FIFO. */
VQFPGASIM_API int32_t vqfpgasim_targetWrite(uint32_t session, uint32_t fifo, const void* bytes, size_t size);
VQFPGASIM_API int32_t vqfpgasim_targetRead(uint32_t session, uint32_t fifo, void* bytes, size_t capacity,
                                           size_t* size);

/* The FPGA's side of the FIFO of that name in every open session on the
 * device of that resource name: vqfpgasim_targetWrite into each (0 when at
 * least one took the bytes; -ENOENT without such a FIFO; -ENOBUFS when one
 * had no room). The simulated acquisition writes its FIFOs through it. */
VQFPGASIM_API int32_t vqfpgasim_targetWriteNamed(const char* resourceName, const char* fifoName, const void* bytes,
                                                 size_t size);

/* The state of one FIFO of a session. */
typedef struct {
  uint64_t depth;      /* elements; the granted depth once configured */
  uint64_t count;      /* elements in the FIFO, acquired ones included */
  uint64_t acquired;   /* elements the host holds */
  uint32_t started;    /* 1 while started */
  uint32_t committed;  /* configuration commits since the last configure */
} vqfpgasim_FifoState;
VQFPGASIM_API int32_t vqfpgasim_fifoState(uint32_t session, uint32_t fifo, vqfpgasim_FifoState* state);

/* Open sessions and reserved interrupt contexts. */
VQFPGASIM_API size_t vqfpgasim_openSessionCount(void);
VQFPGASIM_API size_t vqfpgasim_irqContextCount(void);

/* Every VqFpgaDll_* call, in order: the function's name, its session and its
 * FIFO number (the interrupt mask for VqFpgaDll_WaitOnIrqs and
 * VqFpgaDll_AcknowledgeIrqs, else 0). Any output may be null. */
VQFPGASIM_API size_t vqfpgasim_callLogSize(void);
VQFPGASIM_API int32_t vqfpgasim_callLogEntry(size_t index, char* function, size_t capacity, uint32_t* session,
                                             uint64_t* argument);
VQFPGASIM_API int32_t vqfpgasim_clearCallLog(void);

/* From now on the named function does nothing but return result (it is
 * still logged); vqfpgasim_restoreResult undoes it. -EINVAL for a name that
 * is not a function of the library. */
VQFPGASIM_API int32_t vqfpgasim_overrideResult(const char* function, int32_t result);
VQFPGASIM_API int32_t vqfpgasim_restoreResult(const char* function);

/* From now on a VqFpgaDll_Open that opens its session (and writes its
 * handle) returns warning instead of 0; 0 restores the plain result, as
 * vqfpgasim_reset() does. -EINVAL for a negative warning. */
VQFPGASIM_API int32_t vqfpgasim_openWarning(int32_t warning);

#ifdef __cplusplus
}
#endif

#endif /* VQFPGASIM_H */
