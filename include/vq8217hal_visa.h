/* VISA PXI plug-in entry points of the vq8217hal library.
 *
 * VISA's PXI plug-in host finds these functions by name. They give
 * register-based access to the transceiver's PCI function:
 *
 *   PpiInitializePlugin();
 *   PpiGetDeviceIDs(0, capacity, ids, NULL, &count);
 *   PpiOpen(0, bus, device, function, &handle);
 *   PpiGetSpaceInfo(handle, space, &word, &first, &second);
 *   PpiBlockRead(handle, 0, space, offset, width, 0, buffer, length, 0);
 *   PpiClose(handle);
 *   PpiFinalizePlugin();
 *
 * Every function returns a VISA status code: 0 success, negative an error,
 * positive a warning. Until PpiInitializePlugin has been called (and after
 * the PpiFinalizePlugin that matches the last one), every function that
 * needs the plug-in returns VQPPI_ERROR_INVALID_SETUP after its argument
 * checks; the last PpiFinalizePlugin closes every session still open.
 * Every function catches everything: an exception of the library gives its
 * own code, lack of memory VQPPI_ERROR_ALLOCATION and anything else
 * VQPPI_ERROR_SYSTEM.
 *
 * Threads: every function may be called from any thread. Transfers, space
 * and attribute queries may run from several threads at once, also on one
 * session; a session closed meanwhile stays alive until they return. Plug-in
 * set-up and session bookkeeping are serialized by one lock inside. */
#ifndef VQ8217HAL_VISA_H
#define VQ8217HAL_VISA_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VQPPI_API __attribute__((visibility("default")))
#else
#define VQPPI_API
#endif

/* VISA status codes the plug-in returns (besides the library's own codes and
 * the driver's, which pass through). */
#define VQPPI_SUCCESS 0
#define VQPPI_ERROR_SYSTEM ((int32_t)0xBFFF0000u)
#define VQPPI_ERROR_INVALID_OBJECT ((int32_t)0xBFFF000Eu)
#define VQPPI_ERROR_RESOURCE_NOT_FOUND ((int32_t)0xBFFF0011u)
#define VQPPI_ERROR_ATTRIBUTE_NOT_SUPPORTED ((int32_t)0xBFFF001Du)
#define VQPPI_ERROR_INVALID_SETUP ((int32_t)0xBFFF003Au)
#define VQPPI_ERROR_ALLOCATION ((int32_t)0xBFFF003Cu)
#define VQPPI_ERROR_INVALID_SPACE ((int32_t)0xBFFF004Eu)
#define VQPPI_ERROR_INVALID_USER_BUFFER ((int32_t)0xBFFF0071u)
#define VQPPI_ERROR_INVALID_PARAMETER ((int32_t)0xBFFF0078u)
#define VQPPI_ERROR_NOT_IMPLEMENTED ((int32_t)0xBFFF0081u)
#define VQPPI_ERROR_INVALID_LENGTH ((int32_t)0xBFFF0083u)
#define VQPPI_WARNING_NULL_OBJECT ((int32_t)0x3FFF0082u)

/* Attributes of PpiGetDeviceAttribute, with what each writes: the two
 * identifiers a 16-bit value, the names their text with its NUL (at most 256
 * bytes). 0x3FFF001E and 0x3FFF0246 write a 16-bit 0; any other attribute is
 * VQPPI_ERROR_ATTRIBUTE_NOT_SUPPORTED. */
#define VQPPI_ATTR_VENDOR_ID 0x3FFF00D9u
#define VQPPI_ATTR_MODEL_CODE 0x3FFF00DFu
#define VQPPI_ATTR_MANUFACTURER_NAME 0xBFFF0072u
#define VQPPI_ATTR_MODEL_NAME 0xBFFF0077u

/* A session: what PpiOpen hands out. */
typedef void* vqPpiHandle;

/* Makes the plug-in ready; calls nest (each needs its PpiFinalizePlugin).
 * Returns 0. */
VQPPI_API int32_t PpiInitializePlugin(void);
/* Ends one PpiInitializePlugin; the last one closes every session still
 * open. VQPPI_ERROR_INVALID_SETUP when the plug-in is not initialized. */
VQPPI_API int32_t PpiFinalizePlugin(void);

/* The devices' identifiers: bits 32 to 47 the PCI bus number, 16 to 31 the
 * device number, 0 to 15 the function number. *count gets the number of
 * devices; with more than capacity nothing else is written and the result
 * is VQPPI_ERROR_INVALID_LENGTH. A flag array, when given, gets 1 for each
 * device. ids (capacity entries) and flags are the caller's; ids must be
 * non-NULL when capacity is above 0, and flags too when flagsWanted is not 0
 * (else VQPPI_ERROR_INVALID_USER_BUFFER, as for a NULL count). */
VQPPI_API int32_t PpiGetDeviceIDs(uint16_t flagsWanted, int32_t capacity, uint64_t* ids, uint16_t* flags,
                                  uint32_t* count);

/* Opens the PCI function at bus (0 to 255), device (0 to 31) and function
 * (0 to 7); topComponent must be 0 (else VQPPI_ERROR_INVALID_PARAMETER).
 * *handle receives the session, valid until PpiClose or the last
 * PpiFinalizePlugin, and is null on failure; a NULL handle pointer is
 * VQPPI_ERROR_INVALID_USER_BUFFER. */
VQPPI_API int32_t PpiOpen(uint32_t topComponent, uint32_t bus, uint32_t device, uint32_t function,
                          vqPpiHandle* handle);
/* Closes the session at once; a transfer still running on it completes.
 * VQPPI_WARNING_NULL_OBJECT for a null handle, VQPPI_ERROR_INVALID_OBJECT
 * for one that is not open. */
VQPPI_API int32_t PpiClose(vqPpiHandle handle);

/* Layout of address space 0 to 5, as the driver reports it: the three
 * values (the caller's, all required, else VQPPI_ERROR_INVALID_USER_BUFFER)
 * are the driver's, with its meaning. A null handle is
 * VQPPI_ERROR_INVALID_PARAMETER, a closed or unknown one
 * VQPPI_ERROR_INVALID_OBJECT, another space VQPPI_ERROR_INVALID_SPACE. */
VQPPI_API int32_t PpiGetSpaceInfo(vqPpiHandle handle, uint32_t space, uint16_t* spaceWord, uint64_t* firstValue,
                                  uint64_t* secondValue);
/* Writes the attribute (list above) into the caller's *value, which must be
 * large enough for it (256 bytes for the names). A null handle is
 * VQPPI_ERROR_INVALID_PARAMETER, a null value
 * VQPPI_ERROR_INVALID_USER_BUFFER. */
VQPPI_API int32_t PpiGetDeviceAttribute(vqPpiHandle handle, uint32_t attribute, void* value);

/* Block moves between the caller's buffer and address space 0 to 6. The
 * second argument is not used; width, flag and mode (0 or 0xFFFFFFFF) go to
 * the driver unchanged, and their meaning is the driver's. offset and length
 * are in bytes; buffer is the caller's, length bytes, used during the call
 * only. Checks, in order: a null handle VQPPI_ERROR_INVALID_PARAMETER, a
 * null buffer VQPPI_ERROR_INVALID_USER_BUFFER, length 0
 * VQPPI_ERROR_INVALID_LENGTH, another space VQPPI_ERROR_INVALID_SPACE,
 * another mode VQPPI_ERROR_INVALID_PARAMETER. */
VQPPI_API int32_t PpiBlockRead(vqPpiHandle handle, uint32_t unused, uint32_t space, uint64_t offset, uint32_t width,
                               uint16_t flag, void* buffer, uint64_t length, uint32_t mode);
/* As PpiBlockRead, from the caller's buffer to the space. */
VQPPI_API int32_t PpiBlockWrite(vqPpiHandle handle, uint32_t unused, uint32_t space, uint64_t offset,
                                uint32_t width, uint16_t flag, const void* buffer, uint64_t length, uint32_t mode);

/* The entries below are not offered: each returns
 * VQPPI_ERROR_NOT_IMPLEMENTED and reads none of its arguments; any thread. */
/* Mapping device memory into the caller: not offered. */
VQPPI_API int32_t PpiMapMemory(vqPpiHandle handle, ...);
/* Unmapping device memory: not offered. */
VQPPI_API int32_t PpiUnmapMemory(vqPpiHandle handle, ...);
/* Enabling the device's interrupts: not offered. */
VQPPI_API int32_t PpiEnableInterrupts(vqPpiHandle handle, ...);
/* Waiting for an interrupt: not offered. */
VQPPI_API int32_t PpiWaitInterrupt(vqPpiHandle handle, ...);
/* Disabling interrupts and ending a wait for one: not offered. */
VQPPI_API int32_t PpiDisableAndAbortWaitInterrupt(vqPpiHandle handle, ...);
/* Ending the I/O in progress: not offered. */
VQPPI_API int32_t PpiTerminateIO(vqPpiHandle handle, ...);

#ifdef __cplusplus
}
#endif

#endif
