/* Control interface of the route library stand-in, libvqrocoapi.so.1.
 *
 * The stand-in serves the route library's 57 vqrocoapi_* entry points over
 * one simulated chassis of routable devices (see README.md in sim/vqroco).
 * The HAL loads it at run time by name and never links it, so a test
 * reaches these functions with dlsym on the handle it loaded. They return 0
 * or a negative errno value (-EINVAL for a bad argument, -ERANGE for an
 * index out of range, -ENOBUFS for a buffer too small) and are safe to call
 * from any thread. */
#ifndef VQROCOSIM_H
#define VQROCOSIM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VQROCOSIM_API __attribute__((visibility("default")))

/* The device of a fresh chassis: the simulated platform's default device. */
#define VQROCOSIM_DEFAULT_DEVICE "vqsim0"
/* The longest terminal or device name the stand-in takes, in bytes. */
#define VQROCOSIM_MAX_NAME 255u

/* Codes the entry points report, each with the elaboration
 * {"vqroco_debug": {"function": ..., "message": ..., "name": ...}}. */
#define VQROCOSIM_INVALID_PARAMETER (-52005) /* null argument, unknown session, route, attributes,
                                                container, iterator, attribute or reset state */
#define VQROCOSIM_UNSUPPORTED (-52002)       /* an entry the stand-in does not model */
#define VQROCOSIM_UNKNOWN_TERMINAL (-89101)  /* no such terminal in the chassis */
#define VQROCOSIM_UNKNOWN_DEVICE (-89102)    /* no such device in the chassis */
#define VQROCOSIM_BAD_NAME (-89103)          /* empty, or longer than VQROCOSIM_MAX_NAME */
#define VQROCOSIM_ROUTE_CONFLICT (-89104)    /* the destination is driven from another source */
#define VQROCOSIM_WRONG_STATE (-89105)       /* the route is not in the state the step needs */
#define VQROCOSIM_SAME_TERMINAL (-89106)     /* source and destination are one terminal */
#define VQROCOSIM_NOT_ROUTABLE (-89130)      /* device reset of a device outside the chassis */
/* Without an elaboration: */
#define VQROCOSIM_MEMORY_FULL (-52000)       /* the entry could not allocate what it needs */
#define VQROCOSIM_SOFTWARE_FAULT (-52003)    /* any other fault inside the entry */

/* Route states of vqrocosim_routeCount. */
enum { VQROCOSIM_ANY_STATE = -1, VQROCOSIM_CALCULATED = 1, VQROCOSIM_RESERVED = 2, VQROCOSIM_PROGRAMMED = 3 };

/* Back to the fresh state: the default device alone, no session, route,
 * container or attributes object, no failure pending, an empty call log. */
VQROCOSIM_API int32_t vqrocosim_reset(void);

/* Adds a device (its PFI0 to PFI3 and the subsystem terminals of ai/0 and
 * ao/0) or removes one with every route that touches it. */
VQROCOSIM_API int32_t vqrocosim_addDevice(const char* name);
VQROCOSIM_API int32_t vqrocosim_removeDevice(const char* name);

/* The call of that entry point (its full name, "vqrocoapi_programRoute" and
 * so on) that comes after `skip` further calls fails with `code` (negative)
 * and changes nothing, or, with a positive code, reports that warning and
 * does its work. One failure per entry point is pending at a time. */
VQROCOSIM_API int32_t vqrocosim_failCall(const char* entryPoint, uint32_t skip, int32_t code);

/* The call of vqrocoapi_TerminalIterator_getStringAttribute that comes after
 * `skip` further calls (not counting one that a scripted failure ends)
 * answers a null text, with `code` in its status: 0 (success) or a positive
 * warning; a negative code is -EINVAL (vqrocosim_failCall scripts
 * failures). One such answer is pending at a time. */
VQROCOSIM_API int32_t vqrocosim_answerNullText(uint32_t skip, int32_t code);

/* Every call, in order, as one text line: the entry point without its
 * prefix, then its session ("s<n>"), route ("r<n>"), container ("c<n>"),
 * attributes ("a<n>") and texts, the route a calculation made, and
 * " -> <code>" when it failed or warned; for example
 *   createSession s1
 *   calculateRoute s1 /vqsim0/PFI0 /vqsim0/ai/0/StartTrigger r1
 *   calculateRoute s1 /vqsim0/PFI1 /vqsim0/ai/0/DoneEvent a1 r2 programmed
 *   reserveRoute s1 r1 -> -89104
 * The walk over a terminal container (begin, isEnd, next and the attribute
 * reads) is not logged. */
VQROCOSIM_API size_t vqrocosim_callLogSize(void);
VQROCOSIM_API int32_t vqrocosim_callLogEntry(size_t index, char* line, size_t capacity);
VQROCOSIM_API int32_t vqrocosim_clearCallLog(void);

/* Library sessions, containers and attributes objects not yet destroyed. */
VQROCOSIM_API size_t vqrocosim_openObjectCount(void);
/* Routes of every session in a state (or any). */
VQROCOSIM_API size_t vqrocosim_routeCount(int32_t state);

#ifdef __cplusplus
}
#endif

#endif
