/* FPGA-device plug-in entry points of the vq8217hal library.
 *
 * The FPGA-device host finds these functions by name:
 *
 *   vqfpx_initializePlugin();
 *   vqfpx_getPluginInterface(0, &list);   (a vqfpx::IDeviceList*)
 *   ... refresh the list, open FPGA sessions on its devices ...
 *   list->release();
 *   vqfpx_finalizePlugin();
 *
 * Every function returns a status code: 0 success, negative an error. Each
 * successful vqfpx_initializePlugin is matched by one vqfpx_finalizePlugin;
 * the first builds the plug-in's process-wide objects (device discovery,
 * aliases, the session factory) and the last destroys them. Every device
 * list, device and FPGA session must be gone before that last finalization.
 * Outside an initialization, vqfpx_getPluginInterface and
 * vqfpx_finalizePlugin fail without effect. */
#ifndef VQ8217HAL_FPX_H
#define VQ8217HAL_FPX_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VQFPX_API __attribute__((visibility("default")))
#else
#define VQFPX_API
#endif

/* The only interface version of the device list. */
#define VQFPX_PLUGIN_INTERFACE_VERSION 0

VQFPX_API int32_t vqfpx_initializePlugin(void);
/* *deviceList receives a new device list (a vqfpx::IDeviceList*), owned by
 * the caller, or null for an unknown version (-52005). */
VQFPX_API int32_t vqfpx_getPluginInterface(int32_t version, void** deviceList);
VQFPX_API int32_t vqfpx_finalizePlugin(void);

#ifdef __cplusplus
}
#endif

#endif
