/* The data-access family of the vq8217hal library: whole partitions of
 * stored data, in the device's flash devices or as files, by accessor index.
 *
 * A device session's data-access session (obtained through device_getContext)
 * holds its accessors: index 0 the device's own calibration files, 1 the
 * "Common" files, 2 onward one per flash device. The accessor's type
 * (da_getAccessorDescriptor) tells them apart: DA_ACCESSOR_FILE for 0 and
 * 1, DA_ACCESSOR_FLASH from 2 on, also where a flash device is named "" as
 * accessor 0 is (the simulated module's flash is).
 *
 * Partitions are numbered by 32-bit identifiers. A flash device has the
 * partitions its driver lists (da_getPartitionList). A file accessor has a
 * partition for every data file in its folder (none at first); any
 * identifier but 0 may be written, and reading one that holds no data yet
 * with a NULL buffer and *size 0 succeeds with *size 0 and sequence
 * number 1 (this starts the partition's sequence), while asking for its
 * bytes with a non-zero *size is -1074098144. Every partition has a
 * sequence number: a read reports it, a write presents it and receives the
 * next one, and a write that presents a stale number is refused.
 *
 * Every function but da_close takes the caller's status record last and
 * reports into it (an error already there is kept); with a NULL status it
 * does nothing at all. Sizes (bytes), counts (entries) and lengths (bytes,
 * the NUL included) are in/out: the capacity in, the amount needed or
 * produced out; a NULL buffer asks only for the amount. Buffers are the
 * caller's and are used only during the call.
 *
 * Codes: VQ8217HAL_ERROR_INVALID_PARAMETER (-52005) for a NULL handle or
 * required pointer (checked first) or an accessor index out of range;
 * -1074097936 (0xBFFA90F0) a count or buffer too small,
 * -1074097935 a text buffer too small, -1074098144 a partition that does not
 * exist, -1074098143 a stale sequence number, -1074097810 partition 0 named
 * for writing or deleting, -1074097800 an operation the accessor does not
 * support; the kernel driver's codes for flash; -52000 memory full; -52003
 * any other failure (file-system errors included).
 *
 * Handles: da_open takes the object that device_getContext handed out for
 * DEVICE_CONTEXT_DATA_ACCESS and stores the same handle value on every open
 * of that object; opening on a NULL object stores a NULL handle and
 * succeeds (every call on it is then -52005). The handle pointer must be
 * non-NULL and hold NULL (else -52005, nothing stored). da_close does
 * nothing to the object. The handle stays valid until the device session
 * that built the object is closed, and is refused (-52005) after that for
 * good. One handle serves one thread at a time. */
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

/* Stores the family handle of the data-access object session in *handle;
 * reserved is not read. See the file's head for the handle rules. */
VQDA_API void da_open(void* reserved, void* session, void** handle, vq8217hal_Status* status);
/* Does nothing to the object (it belongs to its device session); nothing
 * is reported. */
VQDA_API void da_close(void* handle);

/* The accessor indices 0 .. n-1 into indices (caller's array, *count
 * entries; NULL asks for n). *count receives n; a non-zero *count below n
 * is -1074097936 with *count unchanged. */
VQDA_API void da_getAccessors(void* handle, uint64_t* indices, uint64_t* count, vq8217hal_Status* status);
/* The accessor's type (DA_ACCESSOR_) and name (a flash device's name, ""
 * or "Common" for the file accessors) into name (*length bytes; NULL asks
 * for the length, and type may then be NULL). *length receives the name's
 * length + 1; a buffer too small is -1074097935 with nothing written. */
VQDA_API void da_getAccessorDescriptor(void* handle, uint64_t accessor, int32_t* type, char* name, uint64_t* length,
                                       vq8217hal_Status* status);
/* The accessor's partition identifiers into ids (caller's array, *count
 * entries; NULL asks for the number). *count receives the number; for
 * partition files too small an array is -1074097936, while a flash device
 * fills the array up to its capacity and still counts every partition. */
VQDA_API void da_getPartitionList(void* handle, uint64_t accessor, uint32_t* ids, uint64_t* count,
                                  vq8217hal_Status* status);
/* The partition's file path ("" in flash) into path (*length bytes; NULL
 * asks for the length). *length receives the path's length + 1. */
VQDA_API void da_getPartitionPath(void* handle, uint64_t accessor, uint32_t partition, char* path, uint64_t* length,
                                  vq8217hal_Status* status);
/* Reads the whole partition into buffer (*size bytes) and its sequence
 * number into *sequence. A NULL buffer with *size 0 gives the size and the
 * sequence number (and creates the sequence of a new file partition,
 * starting at 1); a buffer smaller than the partition is -1074097936. */
VQDA_API void da_readPartition(void* handle, uint64_t accessor, uint32_t partition, void* buffer, uint64_t* size,
                               uint32_t* sequence, vq8217hal_Status* status);
/* Replaces the whole partition with size bytes of data (caller's; may be
 * NULL when size is 0). *sequence: the number of the last read in (another
 * number is -1074098143, nothing written), the new number out. hardCopy
 * must be true for the file accessors. A file partition is replaced
 * atomically. In flash, *sequence receives the driver's answer also when
 * the driver refuses the write. */
VQDA_API void da_writePartition(void* handle, uint64_t accessor, uint32_t partition, bool hardCopy, const void* data,
                                uint64_t size, uint32_t* sequence, vq8217hal_Status* status);
/* Not supported by any accessor: always -1074097800. */
VQDA_API void da_flushPartition(void* handle, uint64_t accessor, uint32_t partition, vq8217hal_Status* status);
/* Deletes the partition; *sequence receives the new number when a
 * partition was deleted. */
VQDA_API void da_deletePartition(void* handle, uint64_t accessor, uint32_t partition, uint32_t* sequence,
                                 vq8217hal_Status* status);

#ifdef __cplusplus
}
#endif

#endif
