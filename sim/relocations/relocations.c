/* Stand-in for the relocation library, libvqrelocations.so.0: it moves the
 * named installation directories as the environment variable VQRELOCATIONS
 * says (see README.md in this folder). */
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#define VQRELOCATIONS_API __attribute__((visibility("default")))

/* The entry of name in the list: where its rule starts (just after the
 * name), or null. */
static const char* findRule(const char* list, const char* name) {
  const size_t length = strlen(name);
  const char* entry = list;
  while (*entry != '\0') {
    const char* end = strchr(entry, ';');
    if (end == NULL) end = entry + strlen(entry);
    if ((size_t)(end - entry) > length && strncmp(entry, name, length) == 0 &&
        (entry[length] == '=' || entry[length] == '!')) {
      return entry + length;
    }
    entry = *end == ';' ? end + 1 : end;
  }
  return NULL;
}

VQRELOCATIONS_API int get_relocated_dir(const char* name, char* buffer, size_t size) {
  const char* list = getenv("VQRELOCATIONS");
  if (list == NULL || name == NULL || buffer == NULL) return 0;
  const char* rule = findRule(list, name);
  if (rule == NULL) return 0;
  if (*rule == '!') return -1;
  const char* path = rule + 1;
  const char* end = strchr(path, ';');
  const size_t length = end != NULL ? (size_t)(end - path) : strlen(path);
  /* Like strncpy: a path of size characters or more fills the buffer
   * without a terminator. */
  const size_t copied = length < size ? length : size;
  memcpy(buffer, path, copied);
  if (copied < size) buffer[copied] = '\0';
  return 1;
}
