/* Opens a session on the simulated device and prints its serial number. */
#include <stdio.h>
#include "vq8217hal_device.h"
#include "vq8217hal_rfplat.h"

int main(void) {
  /* The device file /dev/vq/vqsim0\vq8217k_vq8217k\0: backslashes doubled in JSON, and again in C. */
  const char* options = "{\"resourceName\": \"vqsim0\", "
                        "\"deviceInterfacePath\": \"/dev/vq/vqsim0\\\\vq8217k_vq8217k\\\\0\"}";
  char serial[32];
  void *device = NULL, *platform = NULL;
  int32_t code = device_open(options, "ai/0", &device);
  if (code == 0) code = rfplat_open(options, NULL, &platform);
  if (code == 0) code = rfplat_getSerialNumber(platform, 0, serial, sizeof serial);
  if (code == 0) printf("vqsim0: serial number %s\n", serial);
  else fprintf(stderr, "failed: %d\n", (int)code);
  rfplat_close(platform);
  device_close(device);
  return code == 0 ? 0 : 1;
}
