/* The data-access family of the vq8217hal library: whole partitions of
 * stored data, in the device's flash devices or as files, by accessor index.
 *
 * A device session's data-access session (obtained through device_getContext)
 * holds its accessors: index 0 the device's own calibration files, 1 the
 * "Common" files, 2 onward one per flash device. Every partition has a
 * sequence number: a read reports it, a write presents it and receives the
 * next one, and a write that presents a stale number is refused.
 *
 * Every function but da_close takes the caller's status record last and
 * reports into it; with a NULL status it does nothing at all. Sizes, counts
 * and lengths are in/out: the capacity in, the amount needed or produced
 * out; a NULL buffer asks only for the amount. */
#ifndef VQ8217HAL_DA_H
#define VQ8217HAL_DA_H

#include <stdbool.h>
#include <stdint.h>

#include "vq8217hal_status.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VQDA_API __attribute__((visibility("default")))
#else
#define VQDA_API
#endif

/* Accessor types of da_getAccessorDescriptor. */
enum { DA_ACCESSOR_FLASH = 0, DA_ACCESSOR_FILE = 1 };

/* *handle must be NULL on entry; the session stays with its device session. */
VQDA_API void da_open(void* reserved, void* session, void** handle, vq8217hal_Status* status);
/* Nothing to release; kept for symmetry. */
VQDA_API void da_close(void* handle);

/* The accessor indices 0 .. n-1. An array comes with its capacity in *count. */
VQDA_API void da_getAccessors(void* handle, uint64_t* indices, uint64_t* count, vq8217hal_Status* status);
/* The accessor's type and name (a flash device's name, "" or "Common" for
 * the file accessors); *length counts the terminating NUL. */
VQDA_API void da_getAccessorDescriptor(void* handle, uint64_t accessor, int32_t* type, char* name, uint64_t* length,
                                       vq8217hal_Status* status);
VQDA_API void da_getPartitionList(void* handle, uint64_t accessor, uint32_t* ids, uint64_t* count,
                                  vq8217hal_Status* status);
/* The partition's file path ("" in flash); *length counts the NUL. */
VQDA_API void da_getPartitionPath(void* handle, uint64_t accessor, uint32_t partition, char* path, uint64_t* length,
                                  vq8217hal_Status* status);
/* A NULL buffer with *size 0 gives the size and the sequence number (and
 * creates the sequence of a new file partition, starting at 1). */
VQDA_API void da_readPartition(void* handle, uint64_t accessor, uint32_t partition, void* buffer, uint64_t* size,
                               uint32_t* sequence, vq8217hal_Status* status);
/* *sequence: the number of the last read in, the new number out. */
VQDA_API void da_writePartition(void* handle, uint64_t accessor, uint32_t partition, bool hardCopy, const void* data,
                                uint64_t size, uint32_t* sequence, vq8217hal_Status* status);
/* Not supported by any accessor. */
VQDA_API void da_flushPartition(void* handle, uint64_t accessor, uint32_t partition, vq8217hal_Status* status);
/* *sequence receives the new number when a partition was deleted. */
VQDA_API void da_deletePartition(void* handle, uint64_t accessor, uint32_t partition, uint32_t* sequence,
                                 vq8217hal_Status* status);

#ifdef __cplusplus
}
#endif

#endif
