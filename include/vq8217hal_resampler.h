/* The resampler of the data path (device context DEVICE_CONTEXT_RESAMPLER):
 * its type, direction, fixed-point formats and supported factors, and the
 * rate, factor, exponent and delay deployments.
 *
 *   void* rs = NULL;
 *   device_getContext(device, DEVICE_CONTEXT_RESAMPLER, 0, &context);
 *   resampler_open(NULL, context, &rs);
 *   resampler_getType(rs, &type);
 *   resampler_deployIntegerResampleFactor(rs, 4);
 *   resampler_sendMessage(rs, 1);
 *
 * Every value goes to the hardware, and comes back from it, unchanged; the
 * meaning of the type and direction numbers, of the ranges and of the factors
 * is the driver's. The type is read once, when the block is built. A device
 * whose resampler type is 0 has none: every function but resampler_getType
 * then succeeds without effect and without a kernel request, leaving the
 * caller's outputs as they were.
 *
 * Handles: resampler_open takes the object that device_getContext handed out
 * for DEVICE_CONTEXT_RESAMPLER and stores the handle in *handle; every open
 * of one object stores the same handle value. Opening on a NULL object stores
 * a NULL handle and succeeds; every call on it is then
 * VQ8217HAL_ERROR_INVALID_PARAMETER. The handle pointer must be non-NULL and
 * hold NULL, and the object must be one the library handed out (else
 * VQ8217HAL_ERROR_INVALID_PARAMETER, nothing stored). resampler_close does
 * nothing to the object. The handle stays valid until the device session that
 * built the object is closed, and is refused
 * (VQ8217HAL_ERROR_INVALID_PARAMETER) after that for good.
 *
 * Codes: every function but resampler_close returns a status code
 * (vq8217hal_status.h): 0 on success; VQ8217HAL_ERROR_INVALID_PARAMETER
 * (-52005) for a NULL handle or NULL pointer argument (pointers are tested
 * before the handle) and for the refusals each function names;
 * VQ8217HAL_ERROR_MEMORY_FULL (-52000) when memory runs out;
 * VQ8217HAL_ERROR_SOFTWARE_FAULT (-52003) for an internal fault; and a
 * negative status of the kernel driver as it is. Kernel warnings are dropped.
 *
 * Threads: the block takes no lock and starts no thread; every call runs on
 * the caller's thread. One handle serves one thread at a time. A call that is
 * running when its device session is closed on another thread completes; the
 * handle is refused after. */
#ifndef VQ8217HAL_RESAMPLER_H
#define VQ8217HAL_RESAMPLER_H

#include <stdint.h>

#include "vq8217hal_fxp.h"
#include "vq8217hal_status.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VQRESAMPLER_API __attribute__((visibility("default")))
#else
#define VQRESAMPLER_API
#endif

/* The supported integer factors: three values in the driver's order and
 * with the driver's meaning. The library sets them to 1, 1, 0 before asking,
 * so a driver that writes nothing gives those. */
typedef struct resampler_IntegerFactorRange {
  uint64_t values[3];
} resampler_IntegerFactorRange;

/* The supported integer powers: four values in the driver's order and with
 * the driver's meaning; set to 1, 1, 1, 0 before asking. */
typedef struct resampler_IntegerPowerRange {
  uint16_t values[4];
} resampler_IntegerPowerRange;

/* A rational resample factor: two terms, sent whole; which is the
 * numerator is the driver's. */
typedef struct resampler_RationalFactor {
  uint32_t terms[2];
} resampler_RationalFactor;

/* Opens a handle on the block (handle rules in the head comment). reserved
 * is not used; context is what device_getContext gave for
 * DEVICE_CONTEXT_RESAMPLER; *handle must be NULL on entry and receives the
 * handle. Returns 0 or VQ8217HAL_ERROR_INVALID_PARAMETER. */
VQRESAMPLER_API int32_t resampler_open(void* reserved, void* context, void** handle);
/* Does nothing: the block stays with its device session. Reports nothing. */
VQRESAMPLER_API void resampler_close(void* handle);
/* Writes the resampler type read when the block was built (0: no
 * resampler) into the caller's *type; no kernel request. */
VQRESAMPLER_API int32_t resampler_getType(void* handle, int32_t* type);
/* Asks the hardware for the fixed-point type of the fractional resample
 * rate and writes it into the caller's *type. */
VQRESAMPLER_API int32_t resampler_getFractionalResampleRateFxpConfig(void* handle, vq8217hal_FxpType* type);
/* Asks the hardware for the supported integer factors and writes them into
 * the caller's *range. */
VQRESAMPLER_API int32_t resampler_getIntegerFactorSupportedRange(void* handle, resampler_IntegerFactorRange* range);
/* Asks the hardware for the supported integer powers and writes them into
 * the caller's *range. */
VQRESAMPLER_API int32_t resampler_getIntegerPowerSupportedRange(void* handle, resampler_IntegerPowerRange* range);
/* Asks the hardware for the supported ratios. ratios is the caller's array
 * of capacity elements, passed to the driver, which fills it and writes the
 * number of ratios into *count; the element layout, and what the driver does
 * when the ratios do not fit, are the driver's. A NULL array is passed to
 * the driver as it is (the driver checks it); count must not be NULL. */
VQRESAMPLER_API int32_t resampler_getSupportedRatios(void* handle, void* ratios, uint32_t capacity,
                                                     uint32_t* count);
/* Asks the hardware for the fixed-point type of the fractional input-sample
 * delay and writes it into the caller's *type. */
VQRESAMPLER_API int32_t resampler_getFractionalInputSampleDelayFxpConfig(void* handle, vq8217hal_FxpType* type);
/* Asks the hardware for the resampler's direction and writes it into the
 * caller's *direction. */
VQRESAMPLER_API int32_t resampler_getResamplerDirection(void* handle, int32_t* direction);
/* Sends the fractional resample rate, made in its reported type, as it is. */
VQRESAMPLER_API int32_t resampler_deployFractionalResampleRate(void* handle, const vq8217hal_FxpValue* rate);
/* Sends the integer resample factor as it is, with no range test. */
VQRESAMPLER_API int32_t resampler_deployIntegerResampleFactor(void* handle, uint64_t factor);
/* Sends the integer power exponent as it is, with no range test. */
VQRESAMPLER_API int32_t resampler_deployIntegerPowerExponent(void* handle, uint16_t exponent);
/* Sends the rational resample factor as it is. */
VQRESAMPLER_API int32_t resampler_deployRationalResampleFactor(void* handle, const resampler_RationalFactor* factor);
/* Sends the fractional input-sample delay, made in its reported type, as it
 * is. */
VQRESAMPLER_API int32_t resampler_deployFractionalInputSampleDelay(void* handle, const vq8217hal_FxpValue* delay);
/* Sends message 1 to the block; its meaning is the FPGA image's. Any other
 * message is VQ8217HAL_ERROR_INVALID_PARAMETER and sends nothing (the handle
 * is tested first). */
VQRESAMPLER_API int32_t resampler_sendMessage(void* handle, int32_t message);

#ifdef __cplusplus
}
#endif

#endif /* VQ8217HAL_RESAMPLER_H */
