/* Reservation (request group 0x55) of each simulated device: its policies
 * (reservable resources), device-activity contexts, clients and who holds
 * what, so that several sessions contend as on the real driver.
 *
 * - Policies: each device starts with its model's list, IDs counted in list
 *   order from a base per model. Transceiver (base 1): "LO Switch", "RF Path"
 *   with the children "RF In Switch" and "RF Out Switch", "IF0 Switch".
 *   8277 LO module (base 101): "LO Switch", "LO Out Switch". Switch module
 *   (base 201): "IF0 Switch", "IF1 Switch", "RXCross Switch",
 *   "TXCross Switch", "Aux0" with the children "Aux0 Switch 1" to
 *   "Aux0 Switch 3" and "Aux0 DSA 1" to "Aux0 DSA 3", "Aux1" with the
 *   children "Aux1 Switch 1" and "Aux1 Switch 2". A descriptor names a
 *   policy by its bytes up to the first zero byte or the given length;
 *   an unknown one is -52005.
 * - Device-activity contexts: any non-empty descriptor names one (IDs from 1
 *   in order of first use); the empty descriptor is -52005. A context is
 *   idle unless a test made it busy.
 * - Clients: "register client" makes a new client (IDs from 0x100, counted
 *   across all devices) for the device file the request came on; "attach
 *   client" binds the file to the given client ID (0 is -52005). Requests
 *   that act for a client on a file without one are -52010. Closing the
 *   file releases what its client holds on that device.
 * - Reservations: reserve is all or nothing: an unknown policy is -52005
 *   with the error information {policy, 0}; a policy held by another client
 *   is -1074097852 with {policy, holder}. Each reserved policy's dirty flag
 *   is 1 unless this client was the last to hold it. Releasing a policy
 *   the client does not hold changes nothing. A deferred release happens at
 *   once for an idle context, else when the test makes the context idle.
 *   The reservation cache is a list per client and device; reserveCache
 *   reports dirty when any of its policies is. The list-mode flag and
 *   releaseIdleResources change nothing.
 * - Descriptor requests copy the name into the caller's buffer (with a zero
 *   byte when there is room) up to its size and answer the name's length;
 *   child requests write up to the capacity and answer the number of
 *   children, in ascending ID order.
 *
 * vqsim_reset() brings every device back to its model's list and forgets
 * clients, contexts and reservations. Functions return 0, -EINVAL for a
 * null name or pointer, -ENOENT for an unknown device, descriptor or
 * parent; they are thread-safe. */
#ifndef VQSIM_RESERVATION_H
#define VQSIM_RESERVATION_H

#include <stdint.h>

#include "vqsim.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Adds a policy below the parent (NULL: none); writes its ID. */
VQSIM_API int32_t vqsim_reservationAddPolicy(const char* resourceName, const char* descriptor,
                                             const char* parentDescriptor, uint32_t* policyID);
/* The client holding the policy (0: none). */
VQSIM_API int32_t vqsim_reservationHolder(const char* resourceName, const char* descriptor, uint32_t* clientID);
/* Makes the context busy (1) or idle (0); becoming idle carries out the
 * releases deferred until then. */
VQSIM_API int32_t vqsim_reservationSetContextBusy(const char* resourceName, const char* descriptor, int32_t busy);

#ifdef __cplusplus
}
#endif

#endif /* VQSIM_RESERVATION_H */
