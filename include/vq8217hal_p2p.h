/* The peer-to-peer family of the vq8217hal library: the endpoints of the
 * FPGA FIFOs that stream samples between the device and another module.
 *
 *   const char* endpoints = NULL;
 *   device_getContext(device, DEVICE_CONTEXT_P2P_ENDPOINTS, 0, (void**)&endpoints);
 *   void* p2p = NULL;
 *   int32_t code = p2p_open("{\"deviceInterfacePath\": \"...\"}", endpoints, &p2p);
 *   uint32_t endpoint = 0;
 *   code = p2p_getEndpointHandle(p2p, 0, &endpoint);
 *   code = p2p_setEnabled(p2p, 0, 1);
 *   code = p2p_initiateSource(p2p);
 *   p2p_close(p2p);
 *
 * p2p_open takes the device description (a JSON object whose
 * "deviceInterfacePath" names the device file of the kernel driver) and the
 * endpoint description that the device session gives for
 * DEVICE_CONTEXT_P2P_ENDPOINTS. It stores a handle also when it fails; such a
 * handle only answers errors and must still be closed with p2p_close.
 *
 * Every function but p2p_close returns a status code: 0 on success, negative
 * on failure, positive for a warning of the kernel driver. Pointers are
 * checked first, then the handle (VQ8217HAL_ERROR_INVALID_PARAMETER). Outputs
 * are written also when the call failed: 0 when nothing reached the kernel,
 * else what the kernel answered. An index names an endpoint by its place in
 * the endpoint description; source reads need a "writer" endpoint and sink
 * operations a "reader" one. The handle owns the session: p2p_close ends it,
 * and a closed handle is refused. */
#ifndef VQ8217HAL_P2P_H
#define VQ8217HAL_P2P_H

#include <stdint.h>

#include "vq8217hal_status.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VQP2P_API __attribute__((visibility("default")))
#else
#define VQP2P_API
#endif

VQP2P_API int32_t p2p_open(const char* deviceDescription, const char* endpointDescription, void** handle);
VQP2P_API void p2p_close(void* handle);

VQP2P_API int32_t p2p_getNumEndpointsAvailable(void* handle, uint64_t* count);
VQP2P_API int32_t p2p_isEndpointValid(void* handle, uint32_t index, uint8_t* valid);
VQP2P_API int32_t p2p_getEndpointHandle(void* handle, uint32_t index, uint32_t* endpoint);
VQP2P_API int32_t p2p_setEnabled(void* handle, uint32_t index, int32_t enable);
VQP2P_API int32_t p2p_getEndpointSize(void* handle, uint32_t index, uint64_t* size);
VQP2P_API int32_t p2p_setOnboardMemoryEnabled(void* handle, int32_t enable);

/* The source direction (device to peer; "writer" endpoints). */
VQP2P_API int32_t p2p_getMostSamplesInSource(void* handle, uint32_t index, uint64_t* value);
VQP2P_API int32_t p2p_getHasOverflowed(void* handle, uint32_t index, uint32_t* overflowed);
VQP2P_API int32_t p2p_getSamplesTransferred(void* handle, uint32_t index, uint64_t* value);
VQP2P_API int32_t p2p_getSamplesInEndpoint(void* handle, uint32_t index, uint64_t* value);
VQP2P_API int32_t p2p_initiateSource(void* handle);
VQP2P_API int32_t p2p_checkAcquisitionStatus(void* handle, uint32_t* result);
VQP2P_API int32_t p2p_abortSource(void* handle);

/* The sink direction (peer to device; "reader" endpoints). */
VQP2P_API int32_t p2p_setNumberOfSamplesToWrite(void* handle, uint64_t count);
VQP2P_API int32_t p2p_initiateSink(void* handle);
VQP2P_API int32_t p2p_checkGenerationStatus(void* handle, uint32_t* result, uint32_t* flag);
VQP2P_API int32_t p2p_abortSink(void* handle);
VQP2P_API int32_t p2p_getSpaceAvailableInSink(void* handle, uint32_t index, uint64_t* value);
VQP2P_API int32_t p2p_getMostSpaceAvailableInSink(void* handle, uint32_t index, uint64_t* value);
VQP2P_API int32_t p2p_getSampleQuantum(void* handle, uint32_t index, uint64_t* value);
VQP2P_API int32_t p2p_setNumberOfSamplesToRead(void* handle, uint32_t index, uint64_t count);
VQP2P_API int32_t p2p_programEndpointFullnessTrigger(void* handle, uint32_t index, const uint64_t* level);

#ifdef __cplusplus
}
#endif

#endif /* VQ8217HAL_P2P_H */
