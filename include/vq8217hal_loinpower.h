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
 * The serial number names the table's folder below the calibration-file
 * folder: shorter than 8 characters it is padded with leading '0' (an empty
 * text names "00000000"), and the text is appended as it is, so a '/' in it
 * names a folder further down (a leading '/' does not leave the
 * calibration-file folder). A write replaces the table's partition file
 * whole. A read of a table that was never written sets exists to 0 and count
 * to 0 and succeeds; a capacity of 0 asks for the count only. Every function
 * returns 0 on success and a negative status code on failure
 * (vq8217hal_status.h): -52005 for a NULL serial number or array with a
 * non-zero count, or a serial number whose padded text has a ".." component
 * (between '/'s or at either end);
 * -1074098093 (0xBFFA9053, a NULL pointer) for a NULL out pointer of a
 * read or delete; -1074097936 (0xBFFA90F0) for a read buffer too small;
 * -1074097804 (0xBFFA9174) for a table file without the table; the file
 * and record codes of an unreadable partition file; -52000 memory full;
 * -52003 any other failure.
 *
 * The library keeps no state for these functions: they may be called from
 * any thread. Each file operation is locked, but a read and a write of the
 * same table at once are not coordinated beyond that.
 *
 * productId: the device's product id (it selects the calibration-file
 * folder). selector: non-zero the first table, 0 the second. The value,
 * integer and arrays are stored as given; their physical meaning and units
 * are those of the instrument driver that writes them, not the library's. */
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

/* Writes the table: value, integer (stored as the whole part of a 128-bit
 * fixed-point value), and count values of array1 and array2 (caller's,
 * read during the call). */
VQLOINPOWER_API int32_t vq8217_WriteLOInPowerDeviceData(int32_t productId, const char* serialNumber, int32_t selector, double value,
                                        int64_t integer, const double* array1, const double* array2, uint64_t count);

/* Reads the table: *exists 1 when its file exists, else 0 (and *count 0;
 * nothing else written). Then *value, *integer and *count (the arrays'
 * length); with capacity not 0, the arrays into array1 and array2 (caller's,
 * capacity entries each; a capacity below *count is -1074097936 after
 * *count was written). */
VQLOINPOWER_API int32_t vq8217_ReadLOInPowerDeviceData(int32_t productId, const char* serialNumber, int32_t selector, int32_t* exists,
                                       double* value, int64_t* integer, double* array1, double* array2,
                                       uint64_t capacity, uint64_t* count);

/* Removes the table's file: *deleted 1 when it was removed, 0 when there
 * was none (success). A file that cannot be removed is -1074098160
 * (0xBFFA9010, write-protected). */
VQLOINPOWER_API int32_t vq8217_DeleteLOInPowerDeviceData(int32_t productId, const char* serialNumber, int32_t selector,
                                         int32_t* deleted);

#ifdef __cplusplus
}
#endif

#endif
