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
 * Module-part names ("" or "module" the module itself, "basecard",
 * "daughtercard", "rf0"/"rmm0", "rf1"/"rmm1", "rf0switch0" .. "rf1switch1",
 * "dotRevision", "auxSwitch_daughtercard") compare exactly; an unknown
 * module, component, firmware or sensor name is -52005. Other codes: the
 * kernel driver's status passed through, the operating system's error for
 * a device file that cannot be opened, -52000 memory full, -52003 any other
 * failure. Buffers are the caller's and used only during the call.
 *
 * Values the driver reports without a defined meaning here (part numbers,
 * driver attributes, the silo variant, flash-device words, the units of
 * temperatures and power) are returned as the driver gives them.
 *
 * The handle owns its platform object: it is valid from rfplat_open to
 * rfplat_close and refused (-52005) after that. A handle serves one thread
 * at a time; handles are independent of each other and of device
 * sessions. */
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

/* One connected device, 152 bytes, as the driver reports it; the list is
 * sorted by name. The IDs and kinds are the driver's numbers. */
typedef struct rfplat_ConnectedDeviceInfo {
  uint64_t id;         /* the device's ID */
  uint64_t parentId;   /* the ID of the device it is connected to */
  uint8_t kind;        /* the device's kind (the driver's number) */
  uint8_t parentKind;  /* the parent's kind */
  uint8_t hasFlash;    /* 1 when the device has flash */
  uint8_t reserved[5];
  char name[128]; /* NUL-terminated */
} rfplat_ConnectedDeviceInfo;

/* Options: a device interface path beginning with "/", or a JSON object with
 * "deviceInterfacePath" and optionally "sessionUID" and "lo" {"resourceName",
 * "pid" (decimal text), "deviceInterfacePath"}. reserved must be NULL or "".
 * Stores the new handle in *handle, which must be non-NULL and hold NULL
 * (else -52005, nothing stored). Opens the device file (and the LO
 * module's, when given). */
VQRFPLAT_API int32_t rfplat_open(const char* options, const char* reserved, void** handle);
/* Destroys the platform object and ends the handle; a NULL, closed or
 * foreign handle does nothing. Nothing is reported. */
VQRFPLAT_API void rfplat_close(void* handle);

/* Resets the device. */
VQRFPLAT_API int32_t rfplat_resetDevice(void* handle);
/* 0 when the module part finished its initialization, else the driver's
 * code. */
VQRFPLAT_API int32_t rfplat_checkInitializationStatus(void* handle, const char* modulePart);
/* Reserves the device for a firmware update. */
VQRFPLAT_API int32_t rfplat_reserveDeviceForFirmwareUpdate(void* handle);
/* Ends the reservation of rfplat_reserveDeviceForFirmwareUpdate. */
VQRFPLAT_API int32_t rfplat_unreserveDeviceAfterFirmwareUpdate(void* handle);
/* Writes the revision words of firmware on component: revision and the
 * oldest revision that stays compatible (the driver's numbers). */
VQRFPLAT_API int32_t rfplat_programFirmwareRevisions(void* handle, const char* firmware, const char* component,
                                                     uint32_t revision, uint32_t oldestCompatibleRevision);
/* Runs the self test of component (non-NULL; "" the module itself) and
 * reports into status (nothing at all when status is NULL); an error
 * already in the status is kept. */
VQRFPLAT_API void rfplat_selfTest(void* handle, const char* component, vq8217hal_Status* status);

/* The serial number text of component into buffer (bufferSize bytes,
 * counting the NUL; non-NULL). reserved must be 0 (else -52005); a
 * bufferSize of 0 or less is -52005, too small -52019. */
VQRFPLAT_API int32_t rfplat_getSerialNumber2(void* handle, uintptr_t reserved, char* buffer, int32_t bufferSize,
                                             const char* component);
/* As rfplat_getSerialNumber2 for the module itself. */
VQRFPLAT_API int32_t rfplat_getSerialNumber(void* handle, uintptr_t reserved, char* buffer, int32_t bufferSize);

/* The devices connected to the module into devices (caller's array of
 * *count records). With a NULL array *count receives the number of
 * devices; otherwise *count must equal it (else -52005). Reports into
 * status (nothing at all when status is NULL). */
VQRFPLAT_API void rfplat_getConnectedDevices(void* handle, rfplat_ConnectedDeviceInfo* devices, uint32_t* count,
                                             vq8217hal_Status* status);

/* *power: the module's power consumption, the driver's value / 1000 (the
 * unit is the driver's). */
VQRFPLAT_API int32_t rfplat_getModulePowerConsumption(void* handle, double* power);
/* *temperature: the reading of the named sensor, the driver's numerator /
 * denominator (0.0 for a denominator of 0); argument goes to the driver
 * unchanged. The unit is the driver's: degrees Celsius on the model 8217
 * (the simulated driver answers 25.0 unless vqsim_rfplatSetTemperature
 * says otherwise). Sensor names are exact, in this letter case: the
 * transceiver answers "fpga", "rfIn" and "rfOut" among others; "rxLo",
 * "txLo", "dds0" and "dds1" go to the LO module. An unknown name is
 * -52005. */
VQRFPLAT_API int32_t rfplat_getTemperature(void* handle, const char* sensor, int32_t argument, double* temperature);
/* Has the driver fill buffer (bufferSize bytes, non-NULL) with the
 * partition table of flashDevice; flag goes to the driver unchanged. The
 * table's layout is the driver's. */
VQRFPLAT_API int32_t rfplat_readPartitionTable2(void* handle, void* buffer, uint32_t bufferSize, bool flag,
                                                const char* flashDevice);
/* As rfplat_readPartitionTable2 for the module's own flash. */
VQRFPLAT_API int32_t rfplat_readPartitionTable(void* handle, void* buffer, uint32_t bufferSize, bool flag);
/* *version: the kernel driver's interface version word. */
VQRFPLAT_API int32_t rfplat_getDriverInterfaceVersion(void* handle, uint32_t* version);
/* *variant: the component's silo variant (the driver's number). */
VQRFPLAT_API int32_t rfplat_getSiloVariant(void* handle, const char* component, uint32_t* variant);
/* The module part's revision text into buffer (size in/out rule above). */
VQRFPLAT_API int32_t rfplat_getModuleRev(void* handle, const char* modulePart, char* buffer, uint32_t* bufferSize);
/* *partNumber: word 0 or 1 (selector; else -52005) of the module part's
 * part number, as the driver reports it. */
VQRFPLAT_API int32_t rfplat_getModulePartNumber(void* handle, const char* modulePart, int32_t selector,
                                                uint32_t* partNumber);
/* The module part's assembly number text into buffer (size in/out rule
 * above). */
VQRFPLAT_API int32_t rfplat_getModuleAssemblyNumber(void* handle, const char* modulePart, char* buffer,
                                                    uint32_t* bufferSize);
/* The partition IDs of flashDevice into ids (caller's array; may be NULL
 * to ask for the number). *count: the array's capacity in, the number of
 * partitions out. */
VQRFPLAT_API int32_t rfplat_getPartitionList(void* handle, uint32_t* ids, uint32_t* count, const char* flashDevice);
/* The revision text of firmware on component into buffer (size rule
 * above). */
VQRFPLAT_API int32_t rfplat_getFirmwareRev2(void* handle, const char* firmware, const char* component, char* buffer,
                                            uint32_t* bufferSize);
/* As rfplat_getFirmwareRev2 with the firmware name "". */
VQRFPLAT_API int32_t rfplat_getFirmwareRev(void* handle, const char* component, char* buffer, uint32_t* bufferSize);
/* The oldest compatible revision text of firmware on component into
 * buffer (size rule above). */
VQRFPLAT_API int32_t rfplat_getOldestCompatibleFirmwareRev(void* handle, const char* firmware, const char* component,
                                                           char* buffer, uint32_t* bufferSize);
/* The text of driver attribute 0 or 1 (else -52005) of the module part
 * into buffer (size rule above). */
VQRFPLAT_API int32_t rfplat_getDriverAttribute(void* handle, const char* modulePart, int32_t attribute, char* buffer,
                                               uint32_t* bufferSize);
/* The three words the driver reports about flashDevice (their meaning is
 * the driver's); every pointer must be non-NULL. */
VQRFPLAT_API int32_t rfplat_getFlashDeviceInfo2(void* handle, uint32_t* word1, uint32_t* word2, uint32_t* word3,
                                                const char* flashDevice);
/* As rfplat_getFlashDeviceInfo2 for the module's own flash. */
VQRFPLAT_API int32_t rfplat_getFlashDeviceInfo(void* handle, uint32_t* word1, uint32_t* word2, uint32_t* word3);

/* Partitions. A read with a NULL buffer and size 0 gives the size and the
 * sequence number; a write presents the sequence number of its read and
 * receives the next one. */
/* Reads the whole partition of flashDevice into buffer; size: the
 * buffer's size in, the partition's size out; sequence: out. */
VQRFPLAT_API int32_t rfplat_readPartition2(void* handle, uint32_t partition, void* buffer, int32_t* size,
                                           const char* flashDevice, int32_t* sequence);
/* Reads the whole partition into buffer (size bytes; a NULL buffer goes
 * to the driver as a size-only read); offset must be 0 and flag true (else
 * -52005); whenever nothing was read (the size is 0
 * after the read, also after a failed read) the result is 0xBFFA9020
 * (invalid storage). */
VQRFPLAT_API int32_t rfplat_readPartition(void* handle, uint32_t partition, uint32_t offset, void* buffer,
                                          uint32_t size, bool flag);
/* *size: the partition's size in bytes (0 first, then as a size-only
 * rfplat_readPartition2). */
VQRFPLAT_API int32_t rfplat_getPartitionSize(void* handle, uint32_t partition, int32_t* size);
/* Replaces the whole partition of flashDevice with size bytes of data;
 * sequence: the number of the last read in (a stale one is refused), the
 * next one out. hardCopy goes to the driver. */
VQRFPLAT_API int32_t rfplat_writePartition2(void* handle, uint32_t partition, const void* data, uint32_t size,
                                            bool hardCopy, const char* flashDevice, int32_t* sequence);
/* Writes over the current sequence number; offset must be 0. */
VQRFPLAT_API int32_t rfplat_writePartition(void* handle, uint32_t partition, uint32_t offset, const void* data,
                                           uint32_t size, bool hardCopy);
/* Deletes the partition; *sequence: the number of the last read in, the
 * next one out. */
VQRFPLAT_API int32_t rfplat_deletePartition2(void* handle, uint32_t partition, const char* flashDevice,
                                             int32_t* sequence);
/* Deletes the partition over the current sequence number; flag must be
 * true (else -52005). */
VQRFPLAT_API int32_t rfplat_deletePartition(void* handle, uint32_t partition, bool flag);

/* Name lists: with a NULL array *count receives the number of names;
 * otherwise *count must equal it and names[i] points to a buffer of
 * nameSize bytes. */
VQRFPLAT_API int32_t rfplat_getAvailablePorts(void* handle, char** names, uint32_t* count, uint32_t nameSize);
/* The flash devices of the module and of its LO module (the LO's ending in
 * "<associated_LO>"), as a name list. */
VQRFPLAT_API int32_t rfplat_getFlashDevices(void* handle, char** names, uint32_t* count, uint32_t nameSize);

/* Kept for compatibility: does nothing and returns 0. */
VQRFPLAT_API int32_t rfplat_createPartition(void* handle, uint32_t partition, uint32_t size);
/* Kept for compatibility: does nothing and returns 0. */
VQRFPLAT_API int32_t rfplat_resizePartition(void* handle, uint32_t partition, uint32_t size);

#ifdef __cplusplus
}
#endif

#endif
