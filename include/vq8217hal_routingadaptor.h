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
 * may destroy the session from within it. Sessions and iterators are handles:
 * a destroyed one is refused (VQ8217HAL_ERROR_INVALID_PARAMETER) for good, and
 * an iterator whose session is destroyed still walks the terminals. */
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

typedef void* (*vqroco_ra_ReallocateFunction)(void* current, uint64_t size);
typedef void (*vqroco_ra_DemotionFunction)(void* context, int32_t reason, vq8217hal_Status* status);

VQROCO_RA_API int32_t vqroco_ra_vq8217hal_getAPIVersion(void);

VQROCO_RA_API void* vqroco_ra_vq8217hal_createSessionWithDemotionFunc(const char* deviceInterfacePath,
                                                                      vqroco_ra_ReallocateFunction reallocate,
                                                                      vqroco_ra_DemotionFunction demotion,
                                                                      void* demotionContext, vq8217hal_Status* status);
VQROCO_RA_API void* vqroco_ra_vq8217hal_createSession(const char* deviceInterfacePath,
                                                      vqroco_ra_ReallocateFunction reallocate,
                                                      vq8217hal_Status* status);
VQROCO_RA_API void vqroco_ra_vq8217hal_destroySession(void* session);

VQROCO_RA_API void vqroco_ra_vq8217hal_getHandledConstraints(void* session, char** answer, vq8217hal_Status* status);
VQROCO_RA_API uint32_t vqroco_ra_vq8217hal_calculateRoute(void* session, const char* seeds, const char* destinations,
                                                          const char* modifiers, char** answer,
                                                          vq8217hal_Status* status);
VQROCO_RA_API void vqroco_ra_vq8217hal_reserveRoute(void* session, uint32_t ticket, char** conflicts,
                                                    vq8217hal_Status* status);
VQROCO_RA_API void vqroco_ra_vq8217hal_programRoute(void* session, uint32_t ticket, vq8217hal_Status* status);
VQROCO_RA_API void vqroco_ra_vq8217hal_unprogramRoute(void* session, uint32_t ticket);
VQROCO_RA_API void vqroco_ra_vq8217hal_unreserveRoute(void* session, uint32_t ticket);
VQROCO_RA_API void vqroco_ra_vq8217hal_beginExceptionalRouteDestruction(void* session, ...);
VQROCO_RA_API void vqroco_ra_vq8217hal_destroyRoute(void* session, uint32_t ticket);
VQROCO_RA_API void vqroco_ra_vq8217hal_getRouteTerminalPath(void* session, uint32_t ticket, char** answer,
                                                            vq8217hal_Status* status);

/* Terminal attributes: strings "name", "visibility", "busType", "busName",
 * "canonicalName" (library-owned, possibly NULL); bools "isExternal",
 * "isOwned", "isAlias", "isMaskedOut"; numbers "busLine", "id". Another name,
 * or a read past the last terminal, is -50003. Reset kinds: "default",
 * "floating". */
VQROCO_RA_API void* vqroco_ra_vq8217hal_getAllTerminals(void* session, vq8217hal_Status* status);
VQROCO_RA_API void vqroco_ra_vq8217hal_TerminalIterator_next(void* iterator, vq8217hal_Status* status);
VQROCO_RA_API bool vqroco_ra_vq8217hal_TerminalIterator_isEnd(void* iterator);
VQROCO_RA_API bool vqroco_ra_vq8217hal_TerminalIterator_getBoolAttribute(void* iterator, const char* name,
                                                                         vq8217hal_Status* status);
VQROCO_RA_API const char* vqroco_ra_vq8217hal_TerminalIterator_getStringAttribute(void* iterator, const char* name,
                                                                                  vq8217hal_Status* status);
VQROCO_RA_API uint32_t vqroco_ra_vq8217hal_TerminalIterator_getU32Attribute(void* iterator, const char* name,
                                                                            vq8217hal_Status* status);
VQROCO_RA_API void vqroco_ra_vq8217hal_TerminalIterator_resetTerminal(void* iterator, const char* resetKind,
                                                                      vq8217hal_Status* status);
VQROCO_RA_API uint32_t vqroco_ra_vq8217hal_TerminalIterator_calculateResetTerminal(void* session, void* iterator,
                                                                                   const char* resetKind,
                                                                                   vq8217hal_Status* status);
VQROCO_RA_API void vqroco_ra_vq8217hal_TerminalIterator_destroy(void* iterator);

#ifdef __cplusplus
}
#endif

#endif /* VQ8217HAL_ROUTINGADAPTOR_H */
