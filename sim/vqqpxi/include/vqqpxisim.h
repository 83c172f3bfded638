/* Control interface of the PXI query library stand-in, libvqqpxi.so.1.
 *
 * The stand-in serves the seventeen vqqpxi_* entry points over one simulated
 * chassis (see README.md in sim/vqqpxi): chassis 1 with slots 1 to 4 and
 * trigger bridges 1 and 2; the simulated platform's default device (PCI bus
 * VQSIM_DEFAULT_PCI_BUS, device 0, function 0) sits in slot 2.
 *
 * The HAL loads the stand-in at run time by name and never links it, so a
 * test reaches these functions with dlsym on the handle it loaded. They
 * return 0 or a negative errno value (-EINVAL for a bad argument, -ERANGE
 * for an index out of range, -ENOBUFS for a buffer too small) and are
 * safe to call from any thread. */
#ifndef VQQPXISIM_H
#define VQQPXISIM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VQQPXISIM_API __attribute__((visibility("default")))

#define VQQPXISIM_CHASSIS_NUMBER 1u
#define VQQPXISIM_SLOT_COUNT 4u
#define VQQPXISIM_TRIGGER_BRIDGE_COUNT 2u
#define VQQPXISIM_DEFAULT_SLOT 2u

/* Codes the entry points report. */
#define VQQPXISIM_INVALID_PARAMETER (-52005) /* unknown handle, kind, attribute or iterator */
#define VQQPXISIM_NOT_FOUND (-52006)         /* no chassis, slot or device at that number or address */
#define VQQPXISIM_MEMORY_FULL (-52000)       /* the entry could not allocate what it needs (no elaboration) */
#define VQQPXISIM_SOFTWARE_FAULT (-52003)    /* any other fault inside the entry (no elaboration) */

/* Back to the fresh state: the default placement only, every session
 * current, no handle open, no failure pending, an empty call log. */
VQQPXISIM_API int32_t vqqpxisim_reset(void);

/* Puts the PCI function bus:device.function in slot 1 to 4 of the chassis;
 * slot 0 takes it out. A device keeps one place. */
VQQPXISIM_API int32_t vqqpxisim_placeDevice(uint32_t bus, uint32_t device, uint32_t function, uint32_t slot);

/* Every session open now stops describing the current topology: its
 * attribute 0 reads 0 and its waits for invalidation return 1. Sessions
 * opened later are current. */
VQQPXISIM_API int32_t vqqpxisim_invalidateSessions(void);

/* The call of that entry point (its full name, "vqqpxi_close" and so on)
 * that comes after `skip` further calls fails with `code` (negative). One
 * failure per entry point is pending at a time; a new one replaces it.
 * Entry points without a status fail by doing nothing. */
VQQPXISIM_API int32_t vqqpxisim_failCall(const char* entryPoint, uint32_t skip, int32_t code);

/* Every entry point call, in order: its name and its first handle or
 * container argument (0 for vqqpxi_openPXISession). */
VQQPXISIM_API size_t vqqpxisim_callLogSize(void);
VQQPXISIM_API int32_t vqqpxisim_callLogEntry(size_t index, char* name, size_t capacity, uint64_t* handle);
VQQPXISIM_API int32_t vqqpxisim_clearCallLog(void);

/* Item handles and containers handed out and not yet closed or destroyed. */
VQQPXISIM_API size_t vqqpxisim_openHandleCount(void);

#ifdef __cplusplus
}
#endif

#endif /* VQQPXISIM_H */
