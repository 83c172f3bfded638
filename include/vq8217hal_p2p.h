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
 * operations a "reader" one (else -52005, nothing sent). Other codes: the
 * kernel driver's status passed through, the operating system's error for
 * a device file that cannot be opened, -52000 memory full, -52003 any other
 * failure. Sample counts are in samples of the endpoint's FIFO. The
 * handle owns the session: p2p_close ends it, and a closed handle is
 * refused (-52005).
 *
 * Threads: the session takes no lock; calls on one handle from several
 * threads are not serialised, each makes its own kernel request. Do not
 * close a handle while another thread uses it. */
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

/* Opens a session on the device file of deviceDescription, with the
 * endpoints of endpointDescription (both NUL-terminated texts read during
 * the call) and stores its handle in *handle. A NULL argument is -52005
 * with nothing stored; a description that does not parse or lacks a member
 * is -52005 with a handle stored that must be closed. */
VQP2P_API int32_t p2p_open(const char* deviceDescription, const char* endpointDescription, void** handle);
/* Closes the session and its device file; a NULL, closed or foreign handle
 * does nothing. Nothing is reported. */
VQP2P_API void p2p_close(void* handle);

/* *count: the endpoints of the endpoint description. */
VQP2P_API int32_t p2p_getNumEndpointsAvailable(void* handle, uint64_t* count);
/* *valid: 1 when the endpoint's "valid" text is "1", else 0. */
VQP2P_API int32_t p2p_isEndpointValid(void* handle, uint32_t index, uint8_t* valid);
/* *endpoint: the peer-to-peer endpoint number of the endpoint's FIFO, as
 * the FPGA interface library gives it, for the peer module. */
VQP2P_API int32_t p2p_getEndpointHandle(void* handle, uint32_t index, uint32_t* endpoint);
/* Enables (enable not 0) or disables the endpoint, either direction. */
VQP2P_API int32_t p2p_setEnabled(void* handle, uint32_t index, int32_t enable);
/* *size: the endpoint's size as the driver reports it, either direction. */
VQP2P_API int32_t p2p_getEndpointSize(void* handle, uint32_t index, uint64_t* size);
/* Enables (enable not 0) or disables the device's onboard memory on the
 * streaming path. */
VQP2P_API int32_t p2p_setOnboardMemoryEnabled(void* handle, int32_t enable);

/* The source direction (device to peer; "writer" endpoints). */
/* *value: the largest number of samples the source endpoint can hold, as
 * the driver reports it. */
VQP2P_API int32_t p2p_getMostSamplesInSource(void* handle, uint32_t index, uint64_t* value);
/* *overflowed: 1 when the source endpoint overflowed, else 0. */
VQP2P_API int32_t p2p_getHasOverflowed(void* handle, uint32_t index, uint32_t* overflowed);
/* *value: samples the source endpoint has transferred to the peer. */
VQP2P_API int32_t p2p_getSamplesTransferred(void* handle, uint32_t index, uint64_t* value);
/* *value: samples waiting in the source endpoint. */
VQP2P_API int32_t p2p_getSamplesInEndpoint(void* handle, uint32_t index, uint64_t* value);
/* Starts streaming from the device to the peer. */
VQP2P_API int32_t p2p_initiateSource(void* handle);
/* *result: 1 when the source stream is done, else 0 (as the driver
 * reports it). */
VQP2P_API int32_t p2p_checkAcquisitionStatus(void* handle, uint32_t* result);
/* Stops streaming from the device. */
VQP2P_API int32_t p2p_abortSource(void* handle);

/* The sink direction (peer to device; "reader" endpoints). */
/* The samples the sink direction is to write, in samples. */
VQP2P_API int32_t p2p_setNumberOfSamplesToWrite(void* handle, uint64_t count);
/* Starts streaming from the peer to the device. */
VQP2P_API int32_t p2p_initiateSink(void* handle);
/* *result: 1 when the sink stream is done, else 0; *flag: the second flag
 * the driver returns (0 or 1; its meaning is the driver's). */
VQP2P_API int32_t p2p_checkGenerationStatus(void* handle, uint32_t* result, uint32_t* flag);
/* Stops streaming to the device. */
VQP2P_API int32_t p2p_abortSink(void* handle);
/* *value: free room of the sink endpoint, in samples. */
VQP2P_API int32_t p2p_getSpaceAvailableInSink(void* handle, uint32_t index, uint64_t* value);
/* *value: the largest free room of the sink endpoint, in samples, as the
 * driver reports it. */
VQP2P_API int32_t p2p_getMostSpaceAvailableInSink(void* handle, uint32_t index, uint64_t* value);
/* *value: the sink endpoint's sample quantum, as the driver reports it. */
VQP2P_API int32_t p2p_getSampleQuantum(void* handle, uint32_t index, uint64_t* value);
/* The samples the sink endpoint is to read, in samples. */
VQP2P_API int32_t p2p_setNumberOfSamplesToRead(void* handle, uint32_t index, uint64_t count);
/* Sets the sink endpoint's fullness trigger to *level (non-NULL; the unit
 * is the driver's). */
VQP2P_API int32_t p2p_programEndpointFullnessTrigger(void* handle, uint32_t index, const uint64_t* level);

#ifdef __cplusplus
}
#endif

#endif /* VQ8217HAL_P2P_H */
