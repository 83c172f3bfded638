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
 * The library registers one translator, "mxlator_vq8217HAL". Its
 * registration information is this JSON text (the Lua translator named
 * "mxlator", for the driver "vq8217HAL"; the two folders name where
 * status-explanation files are looked for):
 *
 *   {"vqxlatorlua_xlator":"mxlator","vqxlatorlua_settings":{"driverName":"vq8217HAL",
 *    "vqSharedErrorsDir":"$_vqShared32Dir/errors","MIErrorsDir":"$_vqShared32Dir/mierrors"}}
 *
 * Static descriptions come from those status-explanation files, which the
 * library does not ship: without them every code reads "Error description
 * not found" (the README gives the files' form and folders). A static
 * description is plain text: the lines of the code's entry, without the
 * last line break.
 *
 * Dynamic descriptions are built from the elaboration itself. The one
 * format, "json1", is a JSON object with two members:
 *
 *   {"debug":  [{"value": "vq8217hal", "type": "usage", "key": "Component"},
 *               {"value": "...", "type": "usage", "key": "File"},
 *               {"value": "58", "type": "usage", "key": "Line"},
 *               {"value": "<the elaboration's other members as JSON text>",
 *                "type": "usage", "key": "rest_of_input_json"}],
 *    "dynamic": [{"value": "missing", "type": "usage", "key": "Waveform Name"}]}
 *
 * "dynamic" holds one item per entry of the elaboration's
 * translator_info.ordered_data, its "key" the value's name in the requested
 * language; it is an array, or the empty object {} when the elaboration
 * names no value. Any other format name gives NULL and -52029 (unsupported
 * format) in the status.
 *
 * Every description is written into one buffer that the host's allocator
 * gives; the host owns it and frees it as its allocator requires. Failures
 * are reported in the host's status record (built as vq8217hal_status.h
 * says); a call given a status that already holds an error does nothing
 * and returns NULL. One translator serves one thread at a time; different
 * translators share nothing and may be used on different threads. */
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

/* The host's allocator. The translator calls it as (NULL, n, context,
 * status), context being the host's value given with the request: it
 * returns a buffer of at least n bytes that the host then owns, or sets an
 * error in the status and returns NULL. */
typedef void* (*vqxlator_TextAllocator)(void* previous, size_t n, void* context, vq8217hal_Status* status);

typedef struct vqxlator_Translator vqxlator_Translator;

/* The translator record. A translator keeps its own state after these four
 * fields and is addressed by the record's address. */
struct vqxlator_Translator {
  /* 32: the size in bytes of these four fields. */
  uint64_t size;
  /* Releases the translator and everything it holds; called once when the
   * host is done with it. The record is invalid afterwards. */
  void (*destroy)(vqxlator_Translator* translator);
  /* The description of a status code in the language of languageWord
   * (VQXLATOR_LANGUAGE_ and the bits above): NUL-terminated text in a
   * buffer from allocator (owned by the host), or NULL with the failure in
   * status. The built-in translator reads it from status-explanation files
   * below the shared folder, the first found winning: mierrors/<driver>/
   * <language folder>, mierrors/<driver>/English, then errors/<language
   * folder>, errors, errors/English and errors again (<driver> is
   * "vq8217HAL"; the README says which files are read). A language without
   * a file therefore gives the English text, and no file at all "Error
   * description not found". The allocator is called once the text is
   * ready: a NULL allocator is then VQ8217HAL_ERROR_INVALID_PARAMETER
   * (-52005), one that returns NULL without an error in status
   * VQ8217HAL_ERROR_MEMORY_FULL (-52000). */
  char* (*getStaticDesc)(vqxlator_Translator* translator, int32_t code, uint32_t languageWord,
                         vqxlator_TextAllocator allocator, void* context, vq8217hal_Status* status);
  /* The description of a status elaboration (its NUL-terminated JSON text,
   * read during the call) in the named format ("json1"), as a JSON text in
   * a buffer from allocator; NULL in a translator that gives none. Buffer
   * and failures as for getStaticDesc. */
  char* (*getDynamicDesc)(vqxlator_Translator* translator, const char* elaboration, uint32_t languageWord,
                          const char* format, vqxlator_TextAllocator allocator, void* context,
                          vq8217hal_Status* status);
};

/* Creates the translator registered under name (compared whole and
 * case-sensitively) and returns it; the host owns it and releases it with
 * its destroy. registrationInfo (the JSON text above, read during the call)
 * is handed to it unchanged: NULL, "" or JSON without the members above is
 * VQ8217HAL_ERROR_SOFTWARE_FAULT (-52003). Returns NULL on failure: when
 * status is NULL (nothing reported), when the status already holds an
 * error, with -52005 for a name that is not registered, -52000 when memory
 * runs out. May be called from any thread. */
VQXLATOR_API vqxlator_Translator* vqxlator_exported_create(const char* name, const char* registrationInfo,
                                                           vq8217hal_Status* status);

#ifdef __cplusplus
}
#endif

#endif
