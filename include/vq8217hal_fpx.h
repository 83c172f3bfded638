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
 * vqfpx_finalizePlugin fail without effect
 * (VQ8217HAL_ERROR_RESOURCE_NOT_INITIALIZED, -52010); before the first
 * vqfpx_initializePlugin of the process, and after the library's end,
 * vqfpx_finalizePlugin gives -52003 (VQ8217HAL_ERROR_SOFTWARE_FAULT): the
 * plug-in's lock does not exist then.
 *
 * Threads: the three functions may be called from any thread; they are
 * serialised by one process-wide lock. The plug-in starts its own threads
 * (device notifications, alias watching, configuration updates) at the
 * first initialization and ends them at the last finalization. */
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

/* Initializes the plug-in, or counts one more initialization. Returns 0 or
 * the failure of building the plug-in's objects (-52000 memory full, -52003
 * software fault, or the code of device discovery). */
VQFPX_API int32_t vqfpx_initializePlugin(void);
/* *deviceList receives a new device list (a vqfpx::IDeviceList*), owned by
 * the caller, who releases it with its release(). version must be
 * VQFPX_PLUGIN_INTERFACE_VERSION: another version is -52005 with
 * *deviceList NULL. A NULL deviceList is -52005; outside an initialization
 * -52010 with *deviceList NULL. */
VQFPX_API int32_t vqfpx_getPluginInterface(int32_t version, void** deviceList);
/* Counts one finalization; the last one destroys the plug-in's objects.
 * Returns 0, -52010 when there is no initialization to undo, or -52003
 * before the process's first initialization and after the library's end. */
VQFPX_API int32_t vqfpx_finalizePlugin(void);

#ifdef __cplusplus
}
#endif

#endif
