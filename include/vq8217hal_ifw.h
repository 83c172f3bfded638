/* Instruction-framework target entry points of the vq8217hal library.
 *
 * An instruction-framework host finds these functions by name, opens a
 * target on one of the transceiver's device interfaces from a JSON
 * descriptor and runs register instructions on it:
 *
 *   vqIFW_TargetHandle t = vqIFW_Target_libvq8217hal_Open(
 *       "{\"deviceInterfacePath\": \"/dev/vq/...\", \"type\": 1, \"instance\": 0}", &status);
 *   vqIFW_Target_libvq8217hal_Read(t, location, &value, qualifier, &status);
 *   vqIFW_Target_libvq8217hal_Close(t, &status);
 *
 * The descriptor's members are found without regard to letter case:
 * "deviceInterfacePath" (text, required), "type" and "instance" (numbers,
 * 0 when absent or not numbers). Locations, write records, the memory behind
 * the array pointers, the qualifier and the flag go to the driver unchanged.
 *
 * Every function but GetPluginVersion reports into the status record given
 * last and does nothing at all when it is null; an error already in the
 * status stays (instructions still run). Bad arguments are
 * VQ8217HAL_ERROR_INVALID_PARAMETER; array counts go to the driver as their
 * low 32 bits;
 * lack of memory is VQ8217HAL_ERROR_MEMORY_FULL, an internal fault
 * VQ8217HAL_ERROR_SOFTWARE_FAULT, and the driver's failure comes with its
 * own code.
 *
 * Handles: a target is valid from its Open until its Close; a closed, NULL
 * or unknown target is refused (VQ8217HAL_ERROR_INVALID_PARAMETER) for good.
 *
 * Threads: targets take no lock of their own; one target serves one thread
 * at a time, and different targets may be used from different threads. A
 * target closed while another thread's call on it runs stays alive until
 * that call returns. */
#ifndef VQ8217HAL_IFW_H
#define VQ8217HAL_IFW_H

#include <stdbool.h>
#include <stdint.h>

#include "vq8217hal_status.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VQIFW_API __attribute__((visibility("default")))
#else
#define VQIFW_API
#endif

/* An open target. */
typedef struct vqIFW_Target vqIFW_Target;
typedef vqIFW_Target* vqIFW_TargetHandle;

/* A read location: two words, passed by value to the driver as they are;
 * their meaning (address, width and so on) is the driver's. */
typedef struct vqIFW_Location {
  uint64_t word[2];
} vqIFW_Location;

/* A write record: three words, passed by value to the driver as they are;
 * their meaning is the driver's. */
typedef struct vqIFW_WriteRecord {
  uint64_t word[3];
} vqIFW_WriteRecord;

/* The plug-in's version: writes 1 into *major and 1 into *minor; a null
 * pointer is skipped. Needs nothing, reports nothing. */
VQIFW_API void vqIFW_Target_libvq8217hal_GetPluginVersion(int32_t* major, int32_t* minor);

/* Opens a target on the device interface the JSON descriptor names (head
 * comment) and returns it, or null on failure. The descriptor is the
 * caller's, read during the call. VQ8217HAL_ERROR_INVALID_PARAMETER for a
 * NULL or malformed descriptor or a missing or empty "deviceInterfacePath";
 * the device file's open failure otherwise. */
VQIFW_API vqIFW_TargetHandle vqIFW_Target_libvq8217hal_Open(const char* descriptor, vq8217hal_Status* status);
/* Closes the target and its device file; the handle is refused from now on.
 * VQ8217HAL_ERROR_INVALID_PARAMETER for a target that is not open. */
VQIFW_API void vqIFW_Target_libvq8217hal_Close(vqIFW_TargetHandle target, vq8217hal_Status* status);

/* Not supported: always VQ8217HAL_ERROR_FEATURE_UNSUPPORTED; the target is
 * not read. */
VQIFW_API void vqIFW_Target_libvq8217hal_Reset(vqIFW_TargetHandle target, vq8217hal_Status* status);

/* Runs one read instruction at location with the qualifier and writes the
 * driver's answer into the caller's *value (non-NULL, tested first). */
VQIFW_API void vqIFW_Target_libvq8217hal_Read(vqIFW_TargetHandle target, vqIFW_Location location, uint64_t* value,
                                              uint32_t qualifier, vq8217hal_Status* status);
/* Runs count read instructions in one request: requests and results are
 * the caller's arrays, both non-NULL, laid out as the driver takes them, used
 * during the call only. A count of 0 returns at once with the status
 * untouched. */
VQIFW_API void vqIFW_Target_libvq8217hal_ReadArray(vqIFW_TargetHandle target, void* requests, uint64_t count,
                                                   void* results, uint32_t qualifier, vq8217hal_Status* status);
/* Runs one write instruction with the record, the flag and the qualifier,
 * all as they are. */
VQIFW_API void vqIFW_Target_libvq8217hal_Write(vqIFW_TargetHandle target, vqIFW_WriteRecord record, bool flag,
                                               uint32_t qualifier, vq8217hal_Status* status);
/* Runs count write instructions in one request: requests is the caller's
 * non-NULL array, laid out as the driver takes it, read during the call
 * only. A count of 0 returns at once with the status untouched. */
VQIFW_API void vqIFW_Target_libvq8217hal_WriteArray(vqIFW_TargetHandle target, void* requests, uint64_t count,
                                                    bool flag, uint32_t qualifier, vq8217hal_Status* status);

#ifdef __cplusplus
}
#endif

#endif
