/* The routing family of the vq8217hal library: connects the device's trigger
 * and event terminals with other terminals of the system through the route
 * library ("libvqrocoapi.so.1", loaded at run time).
 *
 *   void* routing = NULL;
 *   device_getContext(device, DEVICE_CONTEXT_ROUTING, 0, &context);
 *   routinghal_open(NULL, context, &routing, &status);
 *   routinghal_deployImportSignal(routing, ROUTINGHAL_START_TRIGGER, "PFI0", &status);
 *   routinghal_deployExportSignal(routing, ROUTINGHAL_DONE_EVENT, "PFI1, /Other/PFI0", &status);
 *   routinghal_sendMessage(routing, ROUTINGHAL_MESSAGE_APPLY, &status);
 *
 * The device's own terminals are named by id (below); routinghal_getTerminalName
 * gives the qualified name of any of them, "/<device>/<ai or ao>/<n>/<name>".
 * Other terminals are named by text: a qualified name ("/Device/Terminal"),
 * or a short name that is taken as a terminal of this device's subsystem
 * ("PFI0" on device Rx1, instance ai/0, is "/Rx1/ai/0/PFI0"). Destinations
 * are a comma-separated list. Names match in any letter case.
 *
 * Deploy calls only record a request: an import routes a source to one of
 * the device's terminals (an empty source drops the import), an export
 * routes one of them to destinations, an internal signal connects a source
 * to destinations. ROUTINGHAL_MESSAGE_APPLY makes the routes (routes no
 * longer wanted are torn down first); ROUTINGHAL_MESSAGE_RESET tears every
 * route down, forgets the internal signals (imports and exports are made
 * again by the next apply) and resets the device's routing.
 *
 * Every function takes the caller's status record last and reports into it
 * (an error already there is kept); with a NULL status it does nothing.
 * Route-library failures carry the library's own code and elaboration.
 * The routing object belongs to its device session: routinghal_close closes
 * only the handle, and a handle is refused (VQ8217HAL_ERROR_INVALID_PARAMETER)
 * once closed or once its device session is closed. A handle serves one
 * thread at a time. */
#ifndef VQ8217HAL_ROUTING_H
#define VQ8217HAL_ROUTING_H

#include <stdint.h>

#include "vq8217hal_status.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VQROUTING_API __attribute__((visibility("default")))
#else
#define VQROUTING_API
#endif

/* Messages of routinghal_sendMessage. */
enum { ROUTINGHAL_MESSAGE_APPLY = 2, ROUTINGHAL_MESSAGE_RESET = 3 };

/* Terminal ids. Acquisition (ai) imports 1-5, 16-23, 32, 33 and exports
 * 1-3, 6-15, 32-39, 41; generation (ao) imports 1, 4, 5, 24-27, 32, 33 and
 * exports 1, 6, 7, 24-35, 40-42. */
enum {
  ROUTINGHAL_START_TRIGGER = 1,
  ROUTINGHAL_REFERENCE_TRIGGER = 2,
  ROUTINGHAL_RECORD_ADVANCE_TRIGGER = 3,
  ROUTINGHAL_TIMER_START_TRIGGER = 4,
  ROUTINGHAL_SYNC_PULSE_DESTINATION = 5,
  ROUTINGHAL_SYNC_PULSE_SOURCE = 6,
  ROUTINGHAL_KREL = 7,
  ROUTINGHAL_USER_SOURCE_0 = 8,   /* to 15: UserSource7 */
  ROUTINGHAL_USER_DESTINATION_0 = 16, /* to 23: UserDestination7 */
  ROUTINGHAL_SCRIPT_TRIGGER_0 = 24,   /* to 27: ScriptTrigger3 */
  ROUTINGHAL_MARKER_0_EVENT = 28,     /* to 31: Marker3Event */
  ROUTINGHAL_CONFIGURATION_LIST_STEP_TRIGGER = 32,
  ROUTINGHAL_CONFIGURATION_LIST_TRIGGER_1 = 33,
  ROUTINGHAL_CONFIGURATION_SETTLED_EVENT = 34,
  ROUTINGHAL_CONFIGURATION_LIST_EVENT_1 = 35,
  ROUTINGHAL_READY_FOR_START_EVENT = 36,
  ROUTINGHAL_READY_FOR_REFERENCE_EVENT = 37,
  ROUTINGHAL_READY_FOR_ADVANCE_EVENT = 38,
  ROUTINGHAL_END_OF_RECORD_EVENT = 39,
  ROUTINGHAL_STARTED_EVENT = 40,
  ROUTINGHAL_DONE_EVENT = 41,
  ROUTINGHAL_TX_BLANK = 42
};

/* context: what device_getContext gave for DEVICE_CONTEXT_ROUTING; *handle
 * must be NULL on entry and receives a new handle on it. */
VQROUTING_API void routinghal_open(void* reserved, void* context, void** handle, vq8217hal_Status* status);
VQROUTING_API void routinghal_close(void* handle, vq8217hal_Status* status);
VQROUTING_API void routinghal_sendMessage(void* handle, int32_t message, vq8217hal_Status* status);
VQROUTING_API void routinghal_deployImportSignal(void* handle, uint32_t terminal, const char* source,
                                                 vq8217hal_Status* status);
VQROUTING_API void routinghal_deployExportSignal(void* handle, uint32_t terminal, const char* destinations,
                                                 vq8217hal_Status* status);
/* Not supported on a device with the 8277 LO module
 * (VQ8217HAL_ERROR_FEATURE_UNSUPPORTED). */
VQROUTING_API void routinghal_deployInternalSignal(void* handle, const char* source, const char* destinations,
                                                   vq8217hal_Status* status);
/* The qualified name of a terminal id (1 to 42), valid until device_close;
 * NULL when the status was set. */
VQROUTING_API const char* routinghal_getTerminalName(void* handle, uint32_t terminal, vq8217hal_Status* status);

#ifdef __cplusplus
}
#endif

#endif
