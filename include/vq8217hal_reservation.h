/* The reservation family of the vq8217hal library: several host sessions
 * share the reservable resources (policies: switches, step attenuators and
 * the like) of one transceiver and of its companion LO or RF/switch module;
 * the kernel driver arbitrates.
 *
 *   void* reservation = NULL;
 *   device_getContext(device, DEVICE_CONTEXT_RESERVATION, 0, &context);
 *   reservation_open("client", context, &reservation);
 *   reservation_findReservationPolicyID(reservation, "LO Switch", 9, &policy);
 *   reservation_reserve(reservation, 1, &policy, &dirty, &errorInfo);
 *   reservation_release(reservation, 1, &policy);
 *
 * Every device session is one reservation client, registered under a JSON
 * description of the session ("Resource Name", "Device Context",
 * "Session ID", "Session Client Name"). Descriptors are given with their
 * length and need not be terminated. With a companion module, the policy
 * and device-activity context IDs are the session's own and stand for the
 * resources of both modules; a reservation that fails on the companion gives
 * up what it reserved on the transceiver.
 *
 * A failed reservation fills the error information: the policy ID that
 * failed in the low 32 bits, the ID of the client that holds it in the high
 * 32 bits; reservation_findReservationClientIDDescriptor names that client.
 * Dirty flags are 0 for a policy whose state no other client changed since
 * this client last held it.
 *
 * Without a companion module, buffers, arrays and descriptor texts go to the
 * driver by address, NULL ones too: the driver checks them and decides. A
 * count, length or size above 0xFFFFFFFF is -52003 (software fault), a NULL
 * size, count, ID or error-information pointer -1074097937. With a companion
 * module the library splits the arrays between the modules itself, and NULL
 * buffers, arrays and pointers are VQ8217HAL_ERROR_INVALID_PARAMETER.
 *
 * Every function but reservation_close returns 0 or the failure's code
 * (vq8217hal_status.h): VQ8217HAL_ERROR_INVALID_PARAMETER (-52005) for a
 * NULL or foreign handle, one whose device session is closed, and, with a
 * companion module, a NULL array or text with a non-zero count or length;
 * -1074097937 (0xBFFA90EF) for a NULL out pointer that must be given; the
 * kernel driver's status for a request it refuses (a policy held by
 * another client, an unknown ID or descriptor, a buffer too small); -52000
 * memory full; -52003 any other failure. Arrays, texts and buffers are the
 * caller's and are used only during the call. IDs are the driver's 32-bit
 * numbers.
 *
 * The reservation object belongs to its device session and has one handle,
 * the same on every reservation_open; reservation_close does nothing to it,
 * and the handle is refused (-52005) once the device session is closed. A handle serves one thread at a time; handles
 * of different device sessions may be used on different threads (the
 * driver arbitrates between them). */
#ifndef VQ8217HAL_RESERVATION_H
#define VQ8217HAL_RESERVATION_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VQRESERVATION_API __attribute__((visibility("default")))
#else
#define VQRESERVATION_API
#endif

/* Stores the family handle of the reservation object context (from
 * device_getContext with DEVICE_CONTEXT_RESERVATION) in *handle; the same
 * value on every open of that object, NULL for a NULL object. text must be
 * a non-empty text (its content is not used). A NULL handle pointer or a
 * NULL or empty text is -52005 with nothing stored; *handle is overwritten
 * whatever it held. */
VQRESERVATION_API int32_t reservation_open(const char* text, void* context, void** handle);
/* Does nothing to the object (it belongs to its device session); nothing
 * is reported. */
VQRESERVATION_API void reservation_close(void* handle);

/* The descriptor text of policy policyID into buffer (caller's; may be
 * NULL when *size is 0). size: in, the buffer's size in bytes; out, the
 * descriptor's size as the driver reports it. */
VQRESERVATION_API int32_t reservation_findReservationPolicyIDDescriptor(void* handle, uint32_t policyID, char* buffer,
                                                                        uint64_t* size);
/* The description of client clientID (the JSON session description of
 * the head comment), with buffer and size as in
 * reservation_findReservationPolicyIDDescriptor. */
VQRESERVATION_API int32_t reservation_findReservationClientIDDescriptor(void* handle, uint32_t clientID, char* buffer,
                                                                        uint64_t* size);
/* *policyID: the policy named by descriptor (length bytes, need not be
 * terminated), e.g. "LO Switch". */
VQRESERVATION_API int32_t reservation_findReservationPolicyID(void* handle, const char* descriptor, uint64_t length,
                                                              uint32_t* policyID);
/* *contextID: the device-activity context named by descriptor (length
 * bytes), for the deferred releases below. With a companion module a NULL
 * descriptor is VQ8217HAL_ERROR_SOFTWARE_FAULT when length is not 0 and the
 * empty descriptor when it is. */
VQRESERVATION_API int32_t reservation_findDeviceActivityContextID(void* handle, const char* descriptor,
                                                                  uint64_t length, uint32_t* contextID);
/* *clientID: this device session's client ID. */
VQRESERVATION_API int32_t reservation_getReservationClientID(void* handle, uint32_t* clientID);
/* *count: the reservable children of policy parentPolicyID. */
VQRESERVATION_API int32_t reservation_getNumOfReservableChildIDs(void* handle, uint32_t parentPolicyID,
                                                                 uint64_t* count);
/* The children of policy parentPolicyID into childIDs (caller's array).
 * count: in, the array's capacity; out, the number of children. */
VQRESERVATION_API int32_t reservation_findReservableChildIDs(void* handle, uint32_t parentPolicyID, uint64_t* count,
                                                             uint32_t* childIDs);
/* Reserves count policies (policyIDs) for this client.
 * dirtyFlags (count entries, caller's) receive each policy's dirty flag;
 * *errorInfo receives the error information of the head comment, also
 * when the reservation failed. */
VQRESERVATION_API int32_t reservation_reserve(void* handle, uint64_t count, const uint32_t* policyIDs,
                                              int32_t* dirtyFlags, uint64_t* errorInfo);
/* Releases count policies (policyIDs) that this client holds. */
VQRESERVATION_API int32_t reservation_release(void* handle, uint64_t count, const uint32_t* policyIDs);
/* Releases count policies (policyIDs) once the device activity contextID
 * is idle. */
VQRESERVATION_API int32_t reservation_deferReleaseUntilIdle(void* handle, uint32_t contextID, uint64_t count,
                                                            const uint32_t* policyIDs);
/* Remembers count policies (policyIDs) as this client's cache, reserved
 * and released as one by the cache functions below. */
VQRESERVATION_API int32_t reservation_setReservationCache(void* handle, uint64_t count, const uint32_t* policyIDs);
/* Reserves the cached policies; *isDirty 0 when no other client changed
 * any of them since this client last held them; *errorInfo as for
 * reservation_reserve (written also on failure). */
VQRESERVATION_API int32_t reservation_reserveCache(void* handle, int32_t* isDirty, uint64_t* errorInfo);
/* Releases the cached policies. */
VQRESERVATION_API int32_t reservation_releaseCache(void* handle);
/* Releases the cached policies once the device activity contextID is idle. */
VQRESERVATION_API int32_t reservation_deferReleaseCacheUntilIdle(void* handle, uint32_t contextID);
/* Tells the driver whether list mode is running on this device (true) or
 * not; passed to the driver, which applies its own rules for it. */
VQRESERVATION_API int32_t reservation_setIsListModeActive(void* handle, bool active);
/* Asks the driver to release the resources it holds for idle device
 * activities (the request is the driver's to carry out). */
VQRESERVATION_API int32_t reservation_releaseIdleResources(void* handle);

#ifdef __cplusplus
}
#endif

#endif /* VQ8217HAL_RESERVATION_H */
