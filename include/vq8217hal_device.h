/* The device family of the vq8217hal library: open a device session, ask it
 * for the interface objects of the other families, close it.
 *
 * device_open takes the session options as a JSON object text:
 *   {"resourceName": "...",          required: the device's resource name
 *    "deviceInterfacePath": "...",   the transceiver's device file
 *    "sessionUID": "...",            required with a bitfile
 *    "sessionClientName": "...",
 *    "bitfilePath": "..." or "bitfileDll": "...",   the FPGA bitfile, or a
 *                                    library exporting getBitfileContents
 *    "calledFromTembric": "true",
 *    "pid": "27542",                 product id in decimal (calibration files)
 *    "lo": {"resourceName", "deviceInterfacePath", "pid", "bitfilePath"},
 *    "auxSwitch": {"resourceName", "deviceInterfacePath", "pid"}}
 * Member names match in any letter case; a value counts only as a string.
 * The subsystem is "ai/0" (acquisition), "ao/0" (generation) or "none".
 *
 * A device handle stays valid until device_close. The interface objects that
 * device_getContext hands out belong to the session and become invalid when
 * it is closed. A session serves one thread at a time. */
#ifndef VQ8217HAL_DEVICE_H
#define VQ8217HAL_DEVICE_H

#include <stdbool.h>
#include <stdint.h>

#include "vq8217hal_status.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VQDEVICE_API __attribute__((visibility("default")))
#else
#define VQDEVICE_API
#endif

/* Context identifiers of device_getContext. */
enum {
  DEVICE_CONTEXT_DATA_PATH = 0,
  DEVICE_CONTEXT_LO_CONFIG = 1,
  DEVICE_CONTEXT_RESAMPLER = 2,
  DEVICE_CONTEXT_FREQ_SHIFT = 3,
  DEVICE_CONTEXT_IMPAIRMENTS = 4,
  DEVICE_CONTEXT_DIGITAL_OFFSET = 5,
  DEVICE_CONTEXT_EQUALIZER = 6,
  DEVICE_CONTEXT_BASECARD_CONFIG = 7,
  DEVICE_CONTEXT_RF_CONFIG = 8,
  DEVICE_CONTEXT_DIGITAL_GAIN = 9,
  DEVICE_CONTEXT_TRIGGER = 10,
  DEVICE_CONTEXT_EMPTY_TEXT = 11,
  DEVICE_CONTEXT_CAL_IN_DSP = 12,
  DEVICE_CONTEXT_MRA = 13,
  DEVICE_CONTEXT_CAL_OUT_DSP = 14,
  DEVICE_CONTEXT_WGEN = 15,
  DEVICE_CONTEXT_IQ_DATA_TRIGGER = 16,
  DEVICE_CONTEXT_P2P_ENDPOINTS = 17,
  DEVICE_CONTEXT_IQ_MANIPULATION = 18,
  DEVICE_CONTEXT_KREL_SYNC = 19,
  DEVICE_CONTEXT_LIST_MODE = 22,
  DEVICE_CONTEXT_TIMER = 23,
  DEVICE_CONTEXT_SELF_CAL = 24,
  DEVICE_CONTEXT_ROUTING = 25,
  DEVICE_CONTEXT_RESERVATION = 28,
  DEVICE_CONTEXT_OTHER_LO_CONFIG = 29,
  DEVICE_CONTEXT_DATA_ACCESS = 32,
  DEVICE_CONTEXT_DEFAULT_DIGITAL_OFFSET = 33,
  DEVICE_CONTEXT_LO_SETTINGS = 34
};

/* Stores the new session's handle in *handle (NULL on failure). A NULL
 * argument is refused (VQ8217HAL_ERROR_INVALID_PARAMETER) with *handle left
 * as it was. */
VQDEVICE_API int32_t device_open(const char* options, const char* subsystem, void** handle);
/* Stores the context's interface object in *context; NULL for an identifier
 * without an object. flag must be 0, except for the generation session's
 * digital gain (9), where it selects block 0 or 1. */
VQDEVICE_API int32_t device_getContext(void* handle, uint32_t id, uint32_t flag, void** context);
/* Closes the session and everything built from it; a NULL or unknown handle
 * does nothing. */
VQDEVICE_API void device_close(void* handle);

#ifdef __cplusplus
}
#endif

#endif /* VQ8217HAL_DEVICE_H */
