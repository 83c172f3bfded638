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
 * (VQ8217HAL_ERROR_INVALID_PARAMETER for a null, closed or foreign handle).
 * The reservation object belongs to its device session: reservation_close
 * closes only the handle, and a handle is refused once closed or once its
 * device session is closed. A handle serves one thread at a time. */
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

/* Stores a new handle on the context object at *handle. The text must be
 * a non-empty text (its content is not used). */
VQRESERVATION_API int32_t reservation_open(const char* text, void* context, void** handle);
VQRESERVATION_API void reservation_close(void* handle);

/* size: in, the buffer's size; out, the descriptor's size. */
VQRESERVATION_API int32_t reservation_findReservationPolicyIDDescriptor(void* handle, uint32_t policyID, char* buffer,
                                                                        uint64_t* size);
VQRESERVATION_API int32_t reservation_findReservationClientIDDescriptor(void* handle, uint32_t clientID, char* buffer,
                                                                        uint64_t* size);
VQRESERVATION_API int32_t reservation_findReservationPolicyID(void* handle, const char* descriptor, uint64_t length,
                                                              uint32_t* policyID);
VQRESERVATION_API int32_t reservation_findDeviceActivityContextID(void* handle, const char* descriptor,
                                                                  uint64_t length, uint32_t* contextID);
VQRESERVATION_API int32_t reservation_getReservationClientID(void* handle, uint32_t* clientID);
VQRESERVATION_API int32_t reservation_getNumOfReservableChildIDs(void* handle, uint32_t parentPolicyID,
                                                                 uint64_t* count);
/* count: in, the array's capacity; out, the number of children. */
VQRESERVATION_API int32_t reservation_findReservableChildIDs(void* handle, uint32_t parentPolicyID, uint64_t* count,
                                                             uint32_t* childIDs);
VQRESERVATION_API int32_t reservation_reserve(void* handle, uint64_t count, const uint32_t* policyIDs,
                                              int32_t* dirtyFlags, uint64_t* errorInfo);
VQRESERVATION_API int32_t reservation_release(void* handle, uint64_t count, const uint32_t* policyIDs);
/* Releases the policies once the device activity is idle. */
VQRESERVATION_API int32_t reservation_deferReleaseUntilIdle(void* handle, uint32_t contextID, uint64_t count,
                                                            const uint32_t* policyIDs);
VQRESERVATION_API int32_t reservation_setReservationCache(void* handle, uint64_t count, const uint32_t* policyIDs);
VQRESERVATION_API int32_t reservation_reserveCache(void* handle, int32_t* isDirty, uint64_t* errorInfo);
VQRESERVATION_API int32_t reservation_releaseCache(void* handle);
VQRESERVATION_API int32_t reservation_deferReleaseCacheUntilIdle(void* handle, uint32_t contextID);
VQRESERVATION_API int32_t reservation_setIsListModeActive(void* handle, bool active);
VQRESERVATION_API int32_t reservation_releaseIdleResources(void* handle);

#ifdef __cplusplus
}
#endif

#endif /* VQ8217HAL_RESERVATION_H */
