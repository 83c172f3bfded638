// The translator interface record that a host receives, the host allocator
// that descriptions are written into, and the default translator.
#pragma once
#include <cstddef>
#include <cstdint>

#include "status/errors/Status.h"
#include "status/vqhtl/string.h"
#include "vq8217hal_xlator.h"

namespace vqxlator {

// Returns a buffer of at least n bytes, or sets an error in the status and
// returns null. The first argument is always null. The host's function: it
// is called through the type the host declared it with.
using TextAllocator = vqxlator_TextAllocator;

// The record a host receives (size, destroy, getStaticDesc, getDynamicDesc,
// the last null in a translator that has none), with the C record's own
// type, so that the host calls each entry through the entry's own type; a
// concrete translator keeps its own state after these four fields. The
// entries take the status as the C record (vqerr::Status has its layout).
using Translator = vqxlator_Translator;
static_assert(sizeof(Translator) == 32);

// The status a host passed, as the library's status class.
inline vqerr::Status* statusOf(vq8217hal_Status* status) noexcept { return reinterpret_cast<vqerr::Status*>(status); }

// Language word: bits 0 to 7 the language, bits 8 to 11 the development
// environment; other bits are ignored.
constexpr int32_t languageOf(uint32_t languageWord) noexcept { return static_cast<int32_t>(languageWord & 0xFFu); }
constexpr int32_t environmentOf(uint32_t languageWord) noexcept {
  return static_cast<int32_t>((languageWord >> 8) & 0xFu);
}

// The shared errors folder: the maker's shared directory followed by
// "/errors". With a status that holds an error the text is left as the
// shared-directory step left it.
void standardErrorsDir(vqhtl::basic_string<char>& text, vqerr::Status& status) noexcept;

// The stateless translator that gives static descriptions from the shared
// errors folder only. One record serves every creation and is never freed.
class DefaultTranslator {
 public:
  // Factory: the record, or null when the status already holds an error.
  static Translator* create(const char* name, const char* registrationInfo, vqerr::Status* status) noexcept;
  static void destroy(Translator* translator) noexcept;
  static char* getStaticDesc(Translator* translator, int32_t code, uint32_t languageWord, TextAllocator allocator,
                             void* context, vq8217hal_Status* status) noexcept;

  // The search behind getStaticDesc over a given errors folder: the language
  // of the word first (its folder, then the folder itself), then English.
  static char* describeFromErrorsDir(const char* errorsDir, int32_t code, uint32_t languageWord,
                                     TextAllocator allocator, void* context, vqerr::Status& status) noexcept;

  static Translator record;
};

}  // namespace vqxlator
