/* LO input power device data of the vq8217hal library: a target power table
 * kept per device (product id and serial number) in the calibration-file
 * folder, without an open device. The selector picks one of two tables,
 * each in a partition file of its own.
 *
 *   double first[2] = {1.0, 2.0}, second[2] = {3.0, 4.0};
 *   vq8217_WriteLOInPowerDeviceData(0x7A1B, "1A2B", 1, 2.5, 1000, first, second, 2);
 *   int32_t exists = 0; double value; int64_t integer; uint64_t count = 0;
 *   vq8217_ReadLOInPowerDeviceData(0x7A1B, "1A2B", 1, &exists, &value, &integer,
 *                                  first, second, 2, &count);
 *   int32_t deleted = 0;
 *   vq8217_DeleteLOInPowerDeviceData(0x7A1B, "1A2B", 1, &deleted);
 *
 * The serial number names a folder: it must be a non-empty text of at most
 * 255 bytes without '/', control characters, and not "." or ".."; shorter
 * than 8 characters it is padded with leading '0'. A write replaces the table's partition file
 * whole. A read of a table that was never written sets exists to 0 and count
 * to 0 and succeeds; a capacity of 0 asks for the count only. Every function
 * returns 0 on success and a negative status code on failure
 * (vq8217hal_status.h). */
#ifndef VQ8217HAL_LOINPOWER_H
#define VQ8217HAL_LOINPOWER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VQLOINPOWER_API __attribute__((visibility("default")))
#else
#define VQLOINPOWER_API
#endif

VQLOINPOWER_API int32_t vq8217_WriteLOInPowerDeviceData(int32_t productId, const char* serialNumber, int32_t selector, double value,
                                        int64_t integer, const double* array1, const double* array2, uint64_t count);

VQLOINPOWER_API int32_t vq8217_ReadLOInPowerDeviceData(int32_t productId, const char* serialNumber, int32_t selector, int32_t* exists,
                                       double* value, int64_t* integer, double* array1, double* array2,
                                       uint64_t capacity, uint64_t* count);

VQLOINPOWER_API int32_t vq8217_DeleteLOInPowerDeviceData(int32_t productId, const char* serialNumber, int32_t selector,
                                         int32_t* deleted);

#ifdef __cplusplus
}
#endif

#endif
