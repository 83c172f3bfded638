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
 * Handles: routinghal_open takes the object that device_getContext handed out
 * for DEVICE_CONTEXT_ROUTING and stores the handle in *handle; every open of
 * one object stores the same handle value. Opening on a NULL object stores a
 * NULL handle and succeeds; every call on it is then
 * VQ8217HAL_ERROR_INVALID_PARAMETER. The handle pointer must be non-NULL and
 * hold NULL, and the object must be one the library handed out (else
 * VQ8217HAL_ERROR_INVALID_PARAMETER, nothing stored). routinghal_close does
 * nothing to the object. The handle stays valid until the device session that
 * built the object is closed, and is refused
 * (VQ8217HAL_ERROR_INVALID_PARAMETER) after that for good.
 *
 * Status: every function takes the caller's status record last and reports
 * into it; with a NULL status it does nothing at all. Success leaves the
 * status untouched, and an error already there is kept. The codes:
 * VQ8217HAL_ERROR_INVALID_PARAMETER (-52005) for a NULL text, a bad handle or
 * handle pointer (texts are tested first), a terminal id the call does not
 * take and a message other than the two below (the elaboration names the
 * argument); VQ8217HAL_ERROR_FEATURE_UNSUPPORTED (-52002) as named below;
 * VQ8217HAL_ERROR_MEMORY_FULL (-52000); VQ8217HAL_ERROR_SOFTWARE_FAULT
 * (-52003) for an internal fault; and the route library's failures with its
 * own code and elaboration.
 *
 * Threads: the routing object takes no lock; every call runs on the caller's
 * thread. One handle serves one thread at a time. A call that is running when
 * its device session is closed on another thread completes; the handle is
 * refused after. */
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

/* Opens a handle on the routing object (handle rules in the head comment).
 * reserved is not used; context is what device_getContext gave for
 * DEVICE_CONTEXT_ROUTING; *handle must be NULL on entry and receives the
 * handle. */
VQROUTING_API void routinghal_open(void* reserved, void* context, void** handle, vq8217hal_Status* status);
/* Does nothing to the routing object, which stays with its device session;
 * routes stay as they are. Reports a bad handle like the other calls. */
VQROUTING_API void routinghal_close(void* handle, vq8217hal_Status* status);
/* ROUTINGHAL_MESSAGE_APPLY makes the requested routes (those no longer
 * wanted torn down first); ROUTINGHAL_MESSAGE_RESET tears every route down
 * and resets the device's routing (head comment). On a device with the 8277
 * LO module the message goes to the transceiver and to the module. A failed
 * route stops the apply where it is. */
VQROUTING_API void routinghal_sendMessage(void* handle, int32_t message, vq8217hal_Status* status);
/* Records that source (a terminal name, head comment; "" drops the import)
 * is to drive the device's terminal, one of the import ids listed with the
 * ids. Nothing is routed until the next apply. source is the caller's,
 * copied during the call. */
VQROUTING_API void routinghal_deployImportSignal(void* handle, uint32_t terminal, const char* source,
                                                 vq8217hal_Status* status);
/* Records that the device's terminal, one of the export ids listed with the
 * ids, is to drive destinations (a comma-separated list of terminal names;
 * "" drops the export). Nothing is routed until the next apply. The text is
 * the caller's, copied during the call. */
VQROUTING_API void routinghal_deployExportSignal(void* handle, uint32_t terminal, const char* destinations,
                                                 vq8217hal_Status* status);
/* Records that source is to drive destinations, both named by text; the
 * same pair recorded again is kept once. Routed at the next apply and
 * forgotten by a reset. Not supported on a device with the 8277 LO module
 * (VQ8217HAL_ERROR_FEATURE_UNSUPPORTED). */
VQROUTING_API void routinghal_deployInternalSignal(void* handle, const char* source, const char* destinations,
                                                   vq8217hal_Status* status);
/* The qualified name of a terminal id (1 to 42), owned by the library and
 * valid until the device session is closed; NULL when the call failed, and
 * NULL (with nothing reported) when the status is NULL. */
VQROUTING_API const char* routinghal_getTerminalName(void* handle, uint32_t terminal, vq8217hal_Status* status);

#ifdef __cplusplus
}
#endif

#endif
