/* The routing adaptor of the vq8217hal library: the plug-in through which a
 * routing framework host routes signals between this device's terminals and
 * those of other instruments. The host looks the functions up by name.
 *
 *   int32_t version = vqroco_ra_vq8217hal_getAPIVersion();          // 3
 *   void* session = vqroco_ra_vq8217hal_createSessionWithDemotionFunc(
 *       "/dev/vq/...", hostRealloc, onDemotion, context, &status);
 *   void* terminals = vqroco_ra_vq8217hal_getAllTerminals(session, &status);
 *   while (!vqroco_ra_vq8217hal_TerminalIterator_isEnd(terminals)) {
 *     name = vqroco_ra_vq8217hal_TerminalIterator_getStringAttribute(terminals, "name", &status);
 *     vqroco_ra_vq8217hal_TerminalIterator_next(terminals, &status);
 *   }
 *   vqroco_ra_vq8217hal_TerminalIterator_destroy(terminals);
 *   vqroco_ra_vq8217hal_calculateRoute(session, seeds, destinations, modifiers, &answer, &status);
 *   vqroco_ra_vq8217hal_reserveRoute(session, ticket, &conflicts, &status);
 *   vqroco_ra_vq8217hal_programRoute(session, ticket, &status);
 *   ...
 *   vqroco_ra_vq8217hal_destroySession(session);
 *
 * Requests and answers are JSON texts. Seeds are an array of objects
 * {"terminal": name, "cost": number, "constraints": {"inversionNeeded": bool}}
 * (optionally "srcDeviceToken"); destinations an array of terminal names
 * (matched in any letter case; an unknown name is terminal 0); modifiers an
 * object with "required" and "optional" sets, of which this adaptor handles
 * "calculateIgnoresReservations" (a required modifier it does not handle makes
 * the answer "[]"). The calculate answer lists {"ticket", "destination",
 * "cost", "indexOfStartingSeed", "constraints"} per route; a reservation
 * conflict (-89137) hands over [{"sessionId", "ticket"}, ...] before the error.
 *
 * Every text answer is handed over through the host's reallocation function:
 * it is called with the host's current pointer (null or an earlier buffer of
 * the same allocator) and a size, and the answer (NUL-terminated) is copied
 * into the buffer it returns, which the host owns.
 *
 * Functions with a status do nothing when it already holds an error, and
 * return 0, NULL or false after a failure. The demotion function runs on the
 * session's own thread with the reason 101 and a status of its own; the host
 * may destroy the session from within it.
 *
 * Handles: a session handle is made by a create function and stays valid
 * until vqroco_ra_vq8217hal_destroySession; an iterator handle is made by
 * vqroco_ra_vq8217hal_getAllTerminals and stays valid until
 * vqroco_ra_vq8217hal_TerminalIterator_destroy. A destroyed, NULL or
 * unknown handle is refused (VQ8217HAL_ERROR_INVALID_PARAMETER) for good,
 * and an iterator whose session is destroyed still walks the terminals.
 *
 * Codes reported in the status: VQ8217HAL_ERROR_INVALID_PARAMETER (-52005)
 * for a bad handle, a NULL text, malformed request JSON, and a NULL answer
 * pointer (or a session made without a reallocation function) where an
 * answer is handed over (after the driver's request; a failure already
 * reported by the driver is reported instead, and nothing is written); VQ8217HAL_ERROR_MEMORY_FULL (-52000) when the host's reallocation
 * function or the library's memory fails; VQ8217HAL_ERROR_SOFTWARE_FAULT
 * (-52003) for an internal fault; the kernel driver's status as it is (for
 * example -89137, a reservation conflict). The status record's own rules are
 * those of vq8217hal_status.h; a NULL status makes the call do nothing and
 * return 0, NULL or false.
 *
 * Threads: one session, with its iterators, serves one thread at a time;
 * different sessions may be used from different threads. Each session has
 * a thread of its own that reads the driver's notifications and runs the
 * demotion function. A session destroyed while a call on it runs on
 * another thread is let go when that call returns. */
#ifndef VQ8217HAL_ROUTINGADAPTOR_H
#define VQ8217HAL_ROUTINGADAPTOR_H

#include <stdbool.h>
#include <stdint.h>

#include "vq8217hal_status.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VQROCO_RA_API __attribute__((visibility("default")))
#else
#define VQROCO_RA_API
#endif

/* The host's reallocation function: returns a buffer of at least size bytes
 * holding what current held (current is NULL or an earlier buffer of it),
 * or NULL when it has no memory. */
typedef void* (*vqroco_ra_ReallocateFunction)(void* current, uint64_t size);
/* The host's demotion function: context is what the host gave at create,
 * reason 101, status a record of the library's (what the host writes there
 * is released and has no further effect). */
typedef void (*vqroco_ra_DemotionFunction)(void* context, int32_t reason, vq8217hal_Status* status);

/* The version of this plug-in interface: 3. Needs nothing, never fails. */
VQROCO_RA_API int32_t vqroco_ra_vq8217hal_getAPIVersion(void);

/* Opens a routing session on the device interface at deviceInterfacePath
 * (the device file the host names; the text is copied) and returns its
 * handle, or NULL on failure. reallocate (required) hands every text answer
 * over as the head comment says. demotion, when not NULL, is called with
 * demotionContext (the host's, passed back as it is) when the driver
 * demotes the session. Failures: VQ8217HAL_ERROR_INVALID_PARAMETER for a
 * NULL path or reallocate; the device file's open error; the driver's
 * status. */
VQROCO_RA_API void* vqroco_ra_vq8217hal_createSessionWithDemotionFunc(const char* deviceInterfacePath,
                                                                      vqroco_ra_ReallocateFunction reallocate,
                                                                      vqroco_ra_DemotionFunction demotion,
                                                                      void* demotionContext, vq8217hal_Status* status);
/* As vqroco_ra_vq8217hal_createSessionWithDemotionFunc without a demotion
 * function. */
VQROCO_RA_API void* vqroco_ra_vq8217hal_createSession(const char* deviceInterfacePath,
                                                      vqroco_ra_ReallocateFunction reallocate,
                                                      vq8217hal_Status* status);
/* Closes the session: its handle is refused from now on and its thread ends.
 * Reports nothing; a bad handle is ignored. */
VQROCO_RA_API void vqroco_ra_vq8217hal_destroySession(void* session);

/* Hands over, into *answer, the JSON array of the constraint names this
 * adaptor handles. */
VQROCO_RA_API void vqroco_ra_vq8217hal_getHandledConstraints(void* session, char** answer, vq8217hal_Status* status);
/* Asks the driver for routes from the seeds to the destinations (JSON texts,
 * head comment) and hands the routes over into *answer; "[]" when there are
 * no seeds or destinations or a required modifier is not handled, and on a
 * driver failure (with a NULL answer pointer, or no reallocation function,
 * the driver's failure is reported and nothing is written). Names are
 * matched by walking the session's terminals with the iterator functions
 * below. Returns the driver's answer to the request (0 in those cases); its
 * meaning is the driver's. */
VQROCO_RA_API uint32_t vqroco_ra_vq8217hal_calculateRoute(void* session, const char* seeds, const char* destinations,
                                                          const char* modifiers, char** answer,
                                                          vq8217hal_Status* status);
/* Reserves the route of ticket. On a reservation conflict (-89137) the
 * conflicting sessions and tickets are handed over into *conflicts before
 * the error is reported (with a NULL conflicts pointer, or no reallocation
 * function, the conflicts are listed but not handed over: the conflict is
 * reported, -52000 when memory for the list runs out, and nothing is
 * written); otherwise *conflicts is not touched. */
VQROCO_RA_API void vqroco_ra_vq8217hal_reserveRoute(void* session, uint32_t ticket, char** conflicts,
                                                    vq8217hal_Status* status);
/* Programs (makes) the reserved route of ticket in the hardware. */
VQROCO_RA_API void vqroco_ra_vq8217hal_programRoute(void* session, uint32_t ticket, vq8217hal_Status* status);
/* Takes the route of ticket out of the hardware. Reports nothing: failures
 * and bad handles are ignored. */
VQROCO_RA_API void vqroco_ra_vq8217hal_unprogramRoute(void* session, uint32_t ticket);
/* Releases the reservation of ticket. Reports nothing. */
VQROCO_RA_API void vqroco_ra_vq8217hal_unreserveRoute(void* session, uint32_t ticket);
/* Tells the driver that routes are about to be destroyed outside the usual
 * order; the further arguments are not read. Reports nothing. */
VQROCO_RA_API void vqroco_ra_vq8217hal_beginExceptionalRouteDestruction(void* session, ...);
/* Destroys the route of ticket. Reports nothing. */
VQROCO_RA_API void vqroco_ra_vq8217hal_destroyRoute(void* session, uint32_t ticket);
/* Hands over, into *answer, the JSON array of the terminal names the route
 * of ticket passes, in order. */
VQROCO_RA_API void vqroco_ra_vq8217hal_getRouteTerminalPath(void* session, uint32_t ticket, char** answer,
                                                            vq8217hal_Status* status);

/* Terminal attributes: strings "name", "visibility", "busType", "busName",
 * "canonicalName" (library-owned, possibly NULL); bools "isExternal",
 * "isOwned", "isAlias", "isMaskedOut"; numbers "busLine", "id". Another name,
 * or a read past the last terminal, is -50003. Reset kinds: "default",
 * "floating".
 *
 * vqroco_ra_vq8217hal_getAllTerminals returns a new iterator on the
 * session's terminals, at the first one, or NULL on failure. The caller
 * destroys it with vqroco_ra_vq8217hal_TerminalIterator_destroy. */
VQROCO_RA_API void* vqroco_ra_vq8217hal_getAllTerminals(void* session, vq8217hal_Status* status);
/* Moves the iterator to the next terminal. */
VQROCO_RA_API void vqroco_ra_vq8217hal_TerminalIterator_next(void* iterator, vq8217hal_Status* status);
/* True when the iterator is past the last terminal, and for a bad handle. */
VQROCO_RA_API bool vqroco_ra_vq8217hal_TerminalIterator_isEnd(void* iterator);
/* The current terminal's bool attribute name; false on failure. */
VQROCO_RA_API bool vqroco_ra_vq8217hal_TerminalIterator_getBoolAttribute(void* iterator, const char* name,
                                                                         vq8217hal_Status* status);
/* The current terminal's string attribute name, owned by the library and
 * valid while the iterator lives; NULL on failure or when the terminal has
 * none. */
VQROCO_RA_API const char* vqroco_ra_vq8217hal_TerminalIterator_getStringAttribute(void* iterator, const char* name,
                                                                                  vq8217hal_Status* status);
/* The current terminal's number attribute name; 0 on failure. */
VQROCO_RA_API uint32_t vqroco_ra_vq8217hal_TerminalIterator_getU32Attribute(void* iterator, const char* name,
                                                                            vq8217hal_Status* status);
/* Resets the current terminal in the hardware to resetKind. */
VQROCO_RA_API void vqroco_ra_vq8217hal_TerminalIterator_resetTerminal(void* iterator, const char* resetKind,
                                                                      vq8217hal_Status* status);
/* Asks the driver, for session's iterator's current terminal, what a reset
 * to resetKind would take; returns the driver's answer (its meaning is the
 * driver's), 0 on failure. An unknown reset kind, or an iterator past the
 * last terminal, is -50003; an iterator of another kind is
 * VQ8217HAL_ERROR_INVALID_PARAMETER. */
VQROCO_RA_API uint32_t vqroco_ra_vq8217hal_TerminalIterator_calculateResetTerminal(void* session, void* iterator,
                                                                                   const char* resetKind,
                                                                                   vq8217hal_Status* status);
/* Destroys the iterator; its handle is refused from now on. Reports
 * nothing; a bad handle is ignored. */
VQROCO_RA_API void vqroco_ra_vq8217hal_TerminalIterator_destroy(void* iterator);

#ifdef __cplusplus
}
#endif

#endif /* VQ8217HAL_ROUTINGADAPTOR_H */
