/* The RF platform family of the vq8217hal library: identity, revisions,
 * temperatures, power, ports, connected devices, self test, reset, driver
 * attributes, firmware revisions, and the flash devices with their
 * partitions, of the transceiver and of the LO module that works with it.
 *
 *   void* platform = NULL;
 *   int32_t code = rfplat_open("{\"deviceInterfacePath\": \"...\"}", NULL, &platform);
 *   double celsius;
 *   code = rfplat_getTemperature(platform, "fpga", 0, &celsius);
 *   rfplat_close(platform);
 *
 * Every function but rfplat_close, rfplat_selfTest and
 * rfplat_getConnectedDevices returns a status code: 0 on success, negative
 * on failure (vq8217hal_status.h). A null handle is
 * VQ8217HAL_ERROR_INVALID_PARAMETER.
 *
 * Names: a component or flash-device name "" is the module itself; a name
 * ending in "<associated_LO>" addresses the LO module (rfplat_getFlashDevices
 * lists the LO's flash devices so). Text outputs with a size in/out: a null
 * buffer asks for the size (length + 1); the size needed is always written
 * back; a buffer that is too small is VQ8217HAL_ERROR_BUFFER_TOO_SMALL.
 *
 * A handle serves one thread at a time. */
#ifndef VQ8217HAL_RFPLAT_H
#define VQ8217HAL_RFPLAT_H

#include <stdbool.h>
#include <stdint.h>

#include "vq8217hal_status.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VQRFPLAT_API __attribute__((visibility("default")))
#else
#define VQRFPLAT_API
#endif

/* One connected device, 152 bytes. */
typedef struct rfplat_ConnectedDeviceInfo {
  uint64_t id;
  uint64_t parentId;
  uint8_t kind;
  uint8_t parentKind;
  uint8_t hasFlash;
  uint8_t reserved[5];
  char name[128]; /* NUL-terminated */
} rfplat_ConnectedDeviceInfo;

/* Options: a device interface path beginning with "/", or a JSON object with
 * "deviceInterfacePath" and optionally "sessionUID" and "lo" {"resourceName",
 * "pid" (decimal text), "deviceInterfacePath"}. reserved must be NULL or "".
 * *handle must be NULL on entry. */
VQRFPLAT_API int32_t rfplat_open(const char* options, const char* reserved, void** handle);
/* Destroys the platform object; a NULL handle is fine. */
VQRFPLAT_API void rfplat_close(void* handle);

VQRFPLAT_API int32_t rfplat_resetDevice(void* handle);
VQRFPLAT_API int32_t rfplat_checkInitializationStatus(void* handle, const char* modulePart);
VQRFPLAT_API int32_t rfplat_reserveDeviceForFirmwareUpdate(void* handle);
VQRFPLAT_API int32_t rfplat_unreserveDeviceAfterFirmwareUpdate(void* handle);
VQRFPLAT_API int32_t rfplat_programFirmwareRevisions(void* handle, const char* firmware, const char* component,
                                                     uint32_t revision, uint32_t oldestCompatibleRevision);
/* Reports into status (nothing at all when status is NULL). */
VQRFPLAT_API void rfplat_selfTest(void* handle, const char* component, vq8217hal_Status* status);

/* reserved must be 0; bufferSize counts the terminating NUL. */
VQRFPLAT_API int32_t rfplat_getSerialNumber2(void* handle, uintptr_t reserved, char* buffer, int32_t bufferSize,
                                             const char* component);
VQRFPLAT_API int32_t rfplat_getSerialNumber(void* handle, uintptr_t reserved, char* buffer, int32_t bufferSize);

/* With a NULL array *count receives the number of devices; otherwise *count
 * must equal it. Reports into status (nothing at all when status is NULL). */
VQRFPLAT_API void rfplat_getConnectedDevices(void* handle, rfplat_ConnectedDeviceInfo* devices, uint32_t* count,
                                             vq8217hal_Status* status);

VQRFPLAT_API int32_t rfplat_getModulePowerConsumption(void* handle, double* power);
VQRFPLAT_API int32_t rfplat_getTemperature(void* handle, const char* sensor, int32_t argument, double* temperature);
VQRFPLAT_API int32_t rfplat_readPartitionTable2(void* handle, void* buffer, uint32_t bufferSize, bool flag,
                                                const char* flashDevice);
VQRFPLAT_API int32_t rfplat_readPartitionTable(void* handle, void* buffer, uint32_t bufferSize, bool flag);
VQRFPLAT_API int32_t rfplat_getDriverInterfaceVersion(void* handle, uint32_t* version);
VQRFPLAT_API int32_t rfplat_getSiloVariant(void* handle, const char* component, uint32_t* variant);
VQRFPLAT_API int32_t rfplat_getModuleRev(void* handle, const char* modulePart, char* buffer, uint32_t* bufferSize);
VQRFPLAT_API int32_t rfplat_getModulePartNumber(void* handle, const char* modulePart, int32_t selector,
                                                uint32_t* partNumber);
VQRFPLAT_API int32_t rfplat_getModuleAssemblyNumber(void* handle, const char* modulePart, char* buffer,
                                                    uint32_t* bufferSize);
/* *count: the array's capacity in, the number of partitions out. */
VQRFPLAT_API int32_t rfplat_getPartitionList(void* handle, uint32_t* ids, uint32_t* count, const char* flashDevice);
VQRFPLAT_API int32_t rfplat_getFirmwareRev2(void* handle, const char* firmware, const char* component, char* buffer,
                                            uint32_t* bufferSize);
VQRFPLAT_API int32_t rfplat_getFirmwareRev(void* handle, const char* component, char* buffer, uint32_t* bufferSize);
VQRFPLAT_API int32_t rfplat_getOldestCompatibleFirmwareRev(void* handle, const char* firmware, const char* component,
                                                           char* buffer, uint32_t* bufferSize);
VQRFPLAT_API int32_t rfplat_getDriverAttribute(void* handle, const char* modulePart, int32_t attribute, char* buffer,
                                               uint32_t* bufferSize);
VQRFPLAT_API int32_t rfplat_getFlashDeviceInfo2(void* handle, uint32_t* word1, uint32_t* word2, uint32_t* word3,
                                                const char* flashDevice);
VQRFPLAT_API int32_t rfplat_getFlashDeviceInfo(void* handle, uint32_t* word1, uint32_t* word2, uint32_t* word3);

/* Partitions. A read with a NULL buffer and size 0 gives the size and the
 * sequence number; a write presents the sequence number of its read and
 * receives the next one. */
VQRFPLAT_API int32_t rfplat_readPartition2(void* handle, uint32_t partition, void* buffer, int32_t* size,
                                           const char* flashDevice, int32_t* sequence);
/* offset must be 0 and flag true; a partition that reads back empty is
 * 0xBFFA9020 (invalid storage). */
VQRFPLAT_API int32_t rfplat_readPartition(void* handle, uint32_t partition, uint32_t offset, void* buffer,
                                          uint32_t size, bool flag);
VQRFPLAT_API int32_t rfplat_getPartitionSize(void* handle, uint32_t partition, int32_t* size);
VQRFPLAT_API int32_t rfplat_writePartition2(void* handle, uint32_t partition, const void* data, uint32_t size,
                                            bool hardCopy, const char* flashDevice, int32_t* sequence);
/* Writes over the current sequence number; offset must be 0. */
VQRFPLAT_API int32_t rfplat_writePartition(void* handle, uint32_t partition, uint32_t offset, const void* data,
                                           uint32_t size, bool hardCopy);
VQRFPLAT_API int32_t rfplat_deletePartition2(void* handle, uint32_t partition, const char* flashDevice,
                                             int32_t* sequence);
/* flag must be true. */
VQRFPLAT_API int32_t rfplat_deletePartition(void* handle, uint32_t partition, bool flag);

/* Name lists: with a NULL array *count receives the number of names;
 * otherwise *count must equal it and names[i] points to a buffer of
 * nameSize bytes. */
VQRFPLAT_API int32_t rfplat_getAvailablePorts(void* handle, char** names, uint32_t* count, uint32_t nameSize);
VQRFPLAT_API int32_t rfplat_getFlashDevices(void* handle, char** names, uint32_t* count, uint32_t nameSize);

/* Kept for compatibility: they do nothing and return 0. */
VQRFPLAT_API int32_t rfplat_createPartition(void* handle, uint32_t partition, uint32_t size);
VQRFPLAT_API int32_t rfplat_resizePartition(void* handle, uint32_t partition, uint32_t size);

#ifdef __cplusplus
}
#endif

#endif
