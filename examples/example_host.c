/* The smallest host of the library: it links against the installed package
 * and checks that the dynamic loader brought the library in. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <link.h>
#include <stdio.h>

#include "vq8217hal_status.h"

int main(void) {
  void* library = dlopen("libvq8217hal.so.1", RTLD_LAZY | RTLD_NOLOAD);
  if (library == NULL) {
    fprintf(stderr, "libvq8217hal.so.1 is not loaded: %s\n", dlerror());
    return 1;
  }
  struct link_map* map = NULL;
  if (dlinfo(library, RTLD_DI_LINKMAP, &map) == 0 && map != NULL) {
    printf("loaded %s\n", map->l_name);
  }
  printf("status codes: success %d, invalid parameter %d\n", VQ8217HAL_SUCCESS, VQ8217HAL_ERROR_INVALID_PARAMETER);
  dlclose(library);
  return 0;
}
