/* The stand-ins of the run-time and platform libraries, as one surface.
 *
 * Every stand-in library (the FPGA interface library, the graphical
 * environment's FPGA library, the PXI query library, the peer-to-peer
 * streaming library, the route library, and those that come later) reports each call of its
 * entry points here, so that a test reads one ordered call log across all of
 * them, scripts the result of a call, or removes an entry point from what the
 * library's loader finds.
 *
 * Libraries are named by their file name without "lib" and version
 * ("VqFpga", "VqFpgaTb", "vqqpxi", "vqp2p", "vqrocoapi"); functions by their
 * symbol name.
 *
 * Functions return 0 or a negative errno value (-EINVAL for a bad argument,
 * -ERANGE for an index out of range, -ENOBUFS for a buffer too small); safe
 * to call from any thread. vqsim_reset() clears the log, the scripts and the
 * removals. */
#ifndef VQSIM_LIB_H
#define VQSIM_LIB_H

#include <stddef.h>
#include <stdint.h>

#include "vqsim.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The call log: library, function and the call's first handle argument (0
 * when it has none). Any output may be NULL with capacity 0. */
VQSIM_API size_t vqsim_libCallLogSize(void);
VQSIM_API int32_t vqsim_libCallLogEntry(size_t index, char* library, size_t libraryCapacity, char* function,
                                        size_t functionCapacity, uint64_t* argument);
VQSIM_API int32_t vqsim_libClearCallLog(void);

/* The call of library's function that comes after skip further calls does
 * nothing but return result (it is still logged); once. A new script for the
 * same function replaces one not yet used. */
VQSIM_API int32_t vqsim_libScriptResult(const char* library, const char* function, uint32_t skip, int32_t result);

/* From now on the library's loader does not find that entry point (as in an
 * older version of the library), until vqsim_reset(). */
VQSIM_API int32_t vqsim_libRemoveEntry(const char* library, const char* function);
/* 1 when the test removed that entry point, else 0. */
VQSIM_API int32_t vqsim_libEntryRemoved(const char* library, const char* function);

/* For stand-in authors: each entry point calls this first, with the
 * library's and its own name and its first handle argument. It logs the call
 * and returns 1 with *result set when a script takes this call (the entry
 * point then returns *result, or does nothing when it returns no result),
 * else 0; -ENOMEM when the call could not be logged for want of memory (the
 * entry point then goes on unscripted). No exception leaves any vqsim_ or
 * stand-in entry point: allocation failures answer an error code. */
VQSIM_API int32_t vqsim_libEnter(const char* library, const char* function, uint64_t argument, int32_t* result);

/* ------------------------------------------------------------------------
 * Libraries that fail to load, and the stand-ins' resets. */

/* With fail non-zero, from now on every load by the library (through the
 * platform port's loader) of the library whose file name is fileName (the
 * last component of the name or path it loads, e.g. "libvqrocoapi.so.1")
 * fails as for a missing file, with the loader's text "<fileName>: cannot
 * open shared object file: No such file or directory", also when that
 * library is already loaded in the process; fail 0 lets it load again, as
 * vqsim_reset() does for all. -EINVAL for a null or empty name or one with a
 * "/". */
VQSIM_API int32_t vqsim_libFailLoad(const char* fileName, int32_t fail);

/* For stand-in authors: vqsim_reset() calls reset (once however often it is
 * registered) after the simulator's own reset, without any of its locks
 * held, so that the stand-in comes back to its fresh state too. The stand-in
 * must stay loaded for the life of the process (linked at load time, or
 * loaded with RTLD_NODELETE). */
VQSIM_API int32_t vqsim_libOnReset(void (*reset)(void));

#ifdef __cplusplus
}
#endif

#endif /* VQSIM_LIB_H */
