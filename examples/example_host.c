/* The example host: it opens a device session on the simulated device,
 * prints the device's identity and temperatures, reads a stored partition and
 * closes everything again.
 *
 * The simulated platform (libvq8217sim.so) is linked before the library, so
 * the library runs against it; vqsim_defaultDevice names its device. On real
 * hardware the resource name and the device file come from the driver. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vq8217hal_da.h"
#include "vq8217hal_device.h"
#include "vq8217hal_rfplat.h"
#include "vqsim.h"

/* The status record's buffer, grown on request; the byte 'J' ends it. */
static bool grow(vq8217hal_Status* status, uint32_t capacity) {
  if (capacity == 0) {
    free(status->json);
    status->json = NULL;
    status->capacity = 0;
    return true;
  }
  char* json = realloc(status->json, capacity);
  if (json == NULL) return false;
  if (status->json == NULL) strcpy(json, "{}");
  json[capacity - 1] = 'J';
  status->json = json;
  status->capacity = capacity;
  return true;
}

/* Text as a JSON string (device file names hold backslashes). */
static void jsonString(char* out, const char* text) {
  *out++ = '"';
  for (; *text != '\0'; ++text) {
    if (*text == '\\' || *text == '"') *out++ = '\\';
    *out++ = *text;
  }
  strcpy(out, "\"");
}

static int fail(const char* what, int32_t code) {
  fprintf(stderr, "%s failed: %d\n", what, code);
  return 1;
}

int main(void) {
  char resource[64], devicePath[512], name[128], path[1100], options[2048];
  vqsim_defaultDevice(resource, sizeof resource, devicePath, sizeof devicePath);
  jsonString(name, resource);
  jsonString(path, devicePath);
  snprintf(options, sizeof options,
           "{\"resourceName\": %s, \"deviceInterfacePath\": %s, \"sessionUID\": \"example\", "
           "\"bitfilePath\": \"%s\", \"pid\": \"27542\"}",
           name, path, EXAMPLE_BITFILE);

  /* The acquisition side of the device, with its FPGA bitfile. */
  void* device = NULL;
  int32_t code = device_open(options, "ai/0", &device);
  if (code != 0) return fail("device_open", code);

  /* The device's platform: identity and temperatures. */
  void* platform = NULL;
  code = rfplat_open(options, NULL, &platform);
  if (code != 0) return fail("rfplat_open", code);
  char serial[32];
  rfplat_getSerialNumber(platform, 0, serial, sizeof serial);
  printf("device %s, serial number %s\n", resource, serial);
  const char* sensors[] = {"fpga", "rfIn", "rfOut"};
  for (int i = 0; i < 3; ++i) {
    double celsius = 0;
    if (rfplat_getTemperature(platform, sensors[i], 0, &celsius) == 0) {
      printf("  %-6s %6.1f C\n", sensors[i], celsius);
    }
  }
  rfplat_close(platform);

  /* A stored partition in the device's flash (accessor 2). */
  void* session = NULL;
  void* da = NULL;
  vq8217hal_Status status = {0, 0, grow, NULL};
  device_getContext(device, DEVICE_CONTEXT_DATA_ACCESS, 0, &session);
  da_open(NULL, session, &da, &status);
  const uint32_t partition = 0x60005;
  uint64_t size = 0;
  uint32_t sequence = 0;
  da_readPartition(da, 2, partition, NULL, &size, &sequence, &status);
  char* bytes = malloc(size + 1);
  da_readPartition(da, 2, partition, bytes, &size, &sequence, &status);
  if (status.code == 0) {
    printf("partition 0x%x: %llu bytes, sequence number %u\n", partition, (unsigned long long)size, sequence);
  } else {
    printf("partition 0x%x: %d %s\n", partition, status.code, status.json != NULL ? status.json : "");
  }
  free(bytes);
  grow(&status, 0);
  da_close(da);

  device_close(device);
  return status.code == 0 ? 0 : 1;
}
