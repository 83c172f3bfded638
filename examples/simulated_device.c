/* Opens a session on the simulated device and prints its serial number. */
#include <stdio.h>
#include "vq8217hal_device.h"
#include "vq8217hal_rfplat.h"
#include "vqsim.h"

int main(void) {
  char name[64] = "", path[512] = "", escaped[1024], options[1200], serial[32];
  void *device = NULL, *platform = NULL;
  size_t n = 0;
  int32_t code = vqsim_defaultDevice(name, sizeof name, path, sizeof path);
  for (const char* c = path; *c != '\0'; escaped[n++] = *c++)  /* a JSON string: escape \ and " */
    if (*c == '\\' || *c == '"') escaped[n++] = '\\';
  escaped[n] = '\0';
  snprintf(options, sizeof options, "{\"resourceName\": \"%s\", \"deviceInterfacePath\": \"%s\"}", name, escaped);
  if (code == 0) code = device_open(options, "ai/0", &device);
  if (code == 0) code = rfplat_open(options, NULL, &platform);
  if (code == 0) code = rfplat_getSerialNumber(platform, 0, serial, sizeof serial);
  if (code == 0) printf("%s: serial number %s\n", name, serial);
  else fprintf(stderr, "failed: %d\n", (int)code);
  rfplat_close(platform);
  device_close(device);
  return code == 0 ? 0 : 1;
}
