/* The routing engine of each simulated device, as the routing requests
 * (group 0x80) reach it, and the driver's demotion notifications.
 *
 * One engine per device, named by the device's resource name. The driver's
 * answers:
 * - getTopographyName writes the topography name ("topTrxReferenceFpga"
 *   unless a test set another), NUL-terminated and cut to the buffer size.
 * - calculateRoute makes one route per destination whose id is not 0, from
 *   the seed of lowest cost (the first of equal ones): a new ticket (counting
 *   from 1), the destination id, the seed's cost + 1, the seed's index and
 *   inversion byte. At most `capacity` results are written; the count comes
 *   back in capacity and as the result word. The route remembers the
 *   calculating session id and the path {seed terminal, destination}.
 * - reserveRoute reserves a route. When another session holds a reserved
 *   route to the same destination, nothing is reserved, the conflicting
 *   routes {session id, ticket} are written (at most `capacity`), their count
 *   comes back in capacity and the status is -89137.
 * - programRoute needs a reserved route (else -52010); unprogramRoute,
 *   unreserveRoute clear those states; destroyRoute forgets the route.
 * - getRouteTerminalPath writes the route's path; a path longer than the
 *   capacity writes `capacity` ids, reports the whole length and answers
 *   -52019.
 * - resetTerminal is accepted; calculateResetTerminal answers a new ticket.
 * An unknown ticket answers -52006. vqsim_reset() forgets every engine.
 *
 * Functions return 0 (or a count) or a negative errno value (-EINVAL for a
 * null name or pointer, -ENOENT for an unknown route); they are safe to call
 * from any thread. */
#ifndef VQSIM_ROUTING_H
#define VQSIM_ROUTING_H

#include <stddef.h>
#include <stdint.h>

#include "vqsim.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The name getTopographyName answers (at most 127 characters). */
VQSIM_API int32_t vqsim_routingSetTopographyName(const char* resourceName, const char* name);

/* Replaces the terminal path of a route. */
VQSIM_API int32_t vqsim_routingSetPath(const char* resourceName, uint32_t ticket, const uint32_t* ids, size_t count);

/* A route's state; any output may be null. */
VQSIM_API int32_t vqsim_routingRoute(const char* resourceName, uint32_t ticket, uint64_t* sessionId,
                                     uint8_t* reserved, uint8_t* programmed);

/* The driver demotes the routing sessions on a device file: a notification of
 * message kind 1 from the kernel to every reader registered on devicePath
 * with the routing adaptor's cookie 0x80000000. Returns how many were sent. */
VQSIM_API int32_t vqsim_routingDemote(const char* devicePath);

/* ---- Terminals of the route library's chassis ----
 *
 * The route library stand-in (libvqrocoapi.so.1, which the routing family
 * loads by name) knows the devices of its chassis with their PFI0 to PFI3
 * and the subsystem terminals of ai/0 and ao/0. A test declares more
 * terminals by full name, "/<device>/<terminal>": terminals of a device
 * outside the chassis ("/Other/PFI1") or subsystem-level names
 * ("/Rx1/ai/0/PFI0"). Routes are calculated, reserved and programmed between
 * declared terminals as between the chassis's own, and the stand-in's call
 * log names them as given. A declared terminal does not make its device part
 * of the chassis: device resets and terminal listings still answer for the
 * chassis's devices only. Names match in any letter case; at most 255 bytes.
 * vqsim_reset() forgets them.
 *
 * -EINVAL for a name that is not "/<device>/<terminal>"; -ENOENT when
 * removing a terminal that was not declared. */
VQSIM_API int32_t vqsim_routeDeclareTerminal(const char* terminal);
VQSIM_API int32_t vqsim_routeRemoveTerminal(const char* terminal);
/* 1 when the terminal was declared, else 0 (the stand-in asks this). */
VQSIM_API int32_t vqsim_routeTerminalDeclared(const char* terminal);

#ifdef __cplusplus
}
#endif

#endif /* VQSIM_ROUTING_H */
