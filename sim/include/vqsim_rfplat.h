/* The RF platform of each simulated device, and failing writes of stored
 * files, as the simulated platform models them.
 *
 * One RF platform per device, named by the device's resource name, answers
 * the RF platform requests (group 0x42) with real state:
 * - a component table of 32-byte descriptors {uint64 id, uint8 kind, uint8
 *   hasFlash, 6 reserved, uint64 parentId, uint8 parentKind, 7 reserved};
 *   empty by default: the driver reports no component, and the module itself
 *   is addressed by the default descriptor (all 0 but hasFlash = 1);
 * - identity: serial number (default 0x82170000 + the PCI bus number),
 *   module revisions by module number and part numbers by module and
 *   selector (default 0), firmware revision words by firmware id (default
 *   id 0: 0x1230C00A and 0x01000001, "18.3.0f10" and "1.0.0d1"), driver
 *   attributes by module and attribute, the driver interface version and
 *   the silo variant (default 0);
 * - temperatures by sensor number as numerator / denominator (default 250 /
 *   10 for every sensor); power in milliwatts (default 12500);
 * - the firmware-update reservation: a second reserve fails with
 *   -1074097852, an unreserve without reserve with -1074098122; a device
 *   reset releases it;
 * - flash: every component with flash keeps partitions that store bytes (at
 *   most VQSIM_RFPLAT_MAX_PARTITION_SIZE each). A partition's sequence
 *   number starts at 1; every write and every delete of a stored partition
 *   advances it. A read reports the size and the sequence number (a null
 *   buffer only asks; a buffer smaller than the partition fails with -52019
 *   and reports the size); a write must present the current sequence number
 *   (else -1074098143); deleting a partition that holds nothing fails with
 *   -52006. The partition list is sorted; the partition table holds 12-byte
 *   entries {uint32 id, uint32 size, uint32 sequence}; the flash-device
 *   information is {capacity in bytes, bytes stored, number of partitions}.
 * A descriptor that is not in the table, or without flash for a flash
 * request, fails with -52005. vqsim_reset() brings every platform back to
 * the defaults.
 *
 * Functions return 0 or a negative errno value (-ENOENT for a resource name
 * that names no simulated device, -EINVAL for a bad argument); they are safe
 * to call from any thread. */
#ifndef VQSIM_RFPLAT_H
#define VQSIM_RFPLAT_H

#include <stddef.h>
#include <stdint.h>

#include "vqsim.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VQSIM_RFPLAT_DESCRIPTOR_SIZE 32u
#define VQSIM_RFPLAT_MAX_PARTITION_SIZE (16u * 1024u * 1024u)

/* The component table: count descriptors of 32 bytes each (count 0: the
 * driver reports no component). */
VQSIM_API int32_t vqsim_rfplatSetComponents(const char* resourceName, const void* descriptors, uint32_t count);

VQSIM_API int32_t vqsim_rfplatSetSerialNumber(const char* resourceName, uint64_t serialNumber);
VQSIM_API int32_t vqsim_rfplatSetModuleRevision(const char* resourceName, uint32_t module, uint32_t revision);
VQSIM_API int32_t vqsim_rfplatSetPartNumber(const char* resourceName, uint32_t module, uint32_t selector,
                                            uint32_t value);
VQSIM_API int32_t vqsim_rfplatSetFirmwareRevision(const char* resourceName, uint32_t firmwareId, uint32_t revision,
                                                  uint32_t oldestCompatibleRevision);
VQSIM_API int32_t vqsim_rfplatGetFirmwareRevision(const char* resourceName, uint32_t firmwareId, uint32_t* revision,
                                                  uint32_t* oldestCompatibleRevision);
VQSIM_API int32_t vqsim_rfplatSetDriverAttribute(const char* resourceName, uint32_t module, uint32_t attribute,
                                                 uint32_t value);
VQSIM_API int32_t vqsim_rfplatSetDriverInterfaceVersion(const char* resourceName, uint32_t version);
VQSIM_API int32_t vqsim_rfplatSetSiloVariant(const char* resourceName, uint32_t variant);
/* Temperature = numerator / denominator; either may be negative, a
 * denominator of 0 is answered as given. */
VQSIM_API int32_t vqsim_rfplatSetTemperature(const char* resourceName, uint32_t sensor, int32_t numerator,
                                             int32_t denominator);
VQSIM_API int32_t vqsim_rfplatSetPower(const char* resourceName, int32_t milliwatts);
/* 1 while the device is reserved for a firmware update, else 0. */
VQSIM_API int32_t vqsim_rfplatIsReserved(const char* resourceName);

/* The flash of a component (descriptor NULL: the default descriptor), as the
 * driver holds it. Reading: *size gets the partition's size (0 when it holds
 * nothing) and up to capacity bytes are copied; *sequence its sequence
 * number. Writing stores the bytes and advances the sequence number. */
VQSIM_API int32_t vqsim_rfplatReadFlash(const char* resourceName, const void* descriptor, uint32_t partition,
                                        void* bytes, size_t capacity, size_t* size, uint32_t* sequence);
VQSIM_API int32_t vqsim_rfplatWriteFlash(const char* resourceName, const void* descriptor, uint32_t partition,
                                         const void* bytes, size_t size);

/* Stored files. The next writes through the platform port to regular files
 * (not device files) accept bytesAccepted bytes in all, then one write fails
 * with the given errno (EIO, ENOSPC ...) and the fault is gone. error 0
 * removes a fault not yet used; vqsim_reset() does too. */
VQSIM_API int32_t vqsim_injectFileWriteFailure(uint64_t bytesAccepted, int error);

#ifdef __cplusplus
}
#endif

#endif /* VQSIM_RFPLAT_H */
