/* The error translator of the vq8217hal library.
 *
 * A host creates a translator by its registered name and asks it for
 * descriptions of status codes and of status elaborations:
 *
 *   vqxlator_Translator* t = vqxlator_exported_create("mxlator_vq8217HAL", registrationJson, &status);
 *   char* text = t->getStaticDesc(t, code, VQXLATOR_LANGUAGE_ENGLISH, hostAllocate, hostContext, &status);
 *   ...
 *   t->destroy(t);
 *
 * Every description is written into one buffer that the host's allocator
 * gives; the host owns it and frees it as its allocator requires. Failures
 * are reported in the host's status. One translator serves one thread at a
 * time; different translators share nothing. */
#ifndef VQ8217HAL_XLATOR_H
#define VQ8217HAL_XLATOR_H

#include <stddef.h>
#include <stdint.h>

#include "vq8217hal_status.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VQXLATOR_API __attribute__((visibility("default")))
#else
#define VQXLATOR_API
#endif

/* Language word of a description request: bits 0 to 7 the language, bits 8
 * to 11 the development-environment number; other bits are ignored. A
 * language outside this list is treated as English. */
enum {
  VQXLATOR_LANGUAGE_ENGLISH = 0,
  VQXLATOR_LANGUAGE_FRENCH = 1,
  VQXLATOR_LANGUAGE_GERMAN = 2,
  VQXLATOR_LANGUAGE_JAPANESE = 3,
  VQXLATOR_LANGUAGE_KOREAN = 4,
  VQXLATOR_LANGUAGE_CHINESE_SIMPLIFIED = 5
};

/* Called as (NULL, n, context, status): returns a buffer of at least n
 * bytes, or sets an error in the status and returns NULL. */
typedef void* (*vqxlator_TextAllocator)(void* previous, size_t n, void* context, vq8217hal_Status* status);

typedef struct vqxlator_Translator vqxlator_Translator;

/* The translator record. A translator keeps its own state after these four
 * fields and is addressed by the record's address. */
struct vqxlator_Translator {
  /* 32: the size in bytes of these four fields. */
  uint64_t size;
  /* Releases the translator; called once when the host is done with it. */
  void (*destroy)(vqxlator_Translator* translator);
  /* The description of a status code. */
  char* (*getStaticDesc)(vqxlator_Translator* translator, int32_t code, uint32_t languageWord,
                         vqxlator_TextAllocator allocator, void* context, vq8217hal_Status* status);
  /* The description of a status elaboration (its JSON text) in the named
   * format ("json1"); NULL in a translator that gives none. */
  char* (*getDynamicDesc)(vqxlator_Translator* translator, const char* elaboration, uint32_t languageWord,
                          const char* format, vqxlator_TextAllocator allocator, void* context,
                          vq8217hal_Status* status);
};

/* Creates the translator registered under the name (compared whole and
 * case-sensitively); the registration information is handed to it
 * unchanged. Returns NULL when the status already holds an error, and sets
 * -52005 for a name that is not registered. */
VQXLATOR_API vqxlator_Translator* vqxlator_exported_create(const char* name, const char* registrationInfo,
                                                           vq8217hal_Status* status);

#ifdef __cplusplus
}
#endif

#endif
