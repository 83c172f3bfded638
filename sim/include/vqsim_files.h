/* Stored files: faults and holds of the library's file operations.
 *
 * The library opens, reads, writes, cuts and forces to storage its stored
 * files (partition files, sequence files, the configuration store) through
 * the platform port; with
 * the simulated platform loaded, these controls act on those operations of
 * regular files (device files are not affected). A path names one file as
 * the library names it (symbolic links and "." or ".." components resolved);
 * NULL names every regular file.
 *
 * Writes fail with vqsim_injectFileWriteFailure (vqsim_rfplat.h).
 *
 * Functions return 0 or a negative errno value (-EINVAL for a bad argument,
 * -ETIMEDOUT for a wait that ran out); safe to call from any thread.
 * vqsim_reset() removes every fault and hold and lets a held operation go on. */
#ifndef VQSIM_FILES_H
#define VQSIM_FILES_H

#include <stddef.h>
#include <stdint.h>

#include "vqsim.h"

#ifdef __cplusplus
extern "C" {
#endif

/* error for a short read: the read answers 0, as at the end of a file that
 * was cut shorter meanwhile. */
#define VQSIM_SHORT_READ 0

/* The next reads of that file deliver bytesDelivered bytes in all (a read
 * asking for more gets what is left), then one read fails: with the errno
 * error (EIO ...), or, for VQSIM_SHORT_READ, by answering 0. Once; a new
 * fault replaces one not yet used. */
VQSIM_API int32_t vqsim_injectFileReadFailure(const char* path, uint64_t bytesDelivered, int error);

/* The operations a hold can stop. */
#define VQSIM_FILE_OPEN 1u
#define VQSIM_FILE_READ 2u
#define VQSIM_FILE_WRITE 3u

/* The operation of that kind on that file that comes after skip further such
 * operations waits inside the platform, before it is carried out, until
 * vqsim_releaseFileOperation(); once. Meanwhile every other operation (of
 * other threads and of the test) goes on, so that a test lets another writer
 * in between two steps of the held one. A new hold replaces one not yet
 * taken. -EINVAL for an unknown operation. */
VQSIM_API int32_t vqsim_holdFileOperation(uint32_t operation, const char* path, uint32_t skip);
/* Waits until an operation is held; -ETIMEDOUT after timeoutMs milliseconds. */
VQSIM_API int32_t vqsim_waitForHeldFileOperation(int32_t timeoutMs);
/* Lets the held operation go on, or removes a hold not yet taken. */
VQSIM_API int32_t vqsim_releaseFileOperation(void);

/* Steps of a rewrite that a failure can take. */
#define VQSIM_FILE_TRUNCATE 4u
#define VQSIM_FILE_SYNC 5u

/* The next cut to a length (VQSIM_FILE_TRUNCATE, as ftruncate) or forcing to
 * storage (VQSIM_FILE_SYNC, as fsync) of that file fails with the errno error
 * and changes nothing; once. A new fault of a step replaces one not yet
 * used; -EINVAL for an unknown step or an error that is not positive. */
VQSIM_API int32_t vqsim_injectFileStepFailure(uint32_t step, const char* path, int error);

/* Removes read and step faults and holds not yet used and lets a held
 * operation go on. */
VQSIM_API int32_t vqsim_clearFileFaults(void);

#ifdef __cplusplus
}
#endif

#endif /* VQSIM_FILES_H */
