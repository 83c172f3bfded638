/*
 * Serves status descriptions from the errors folder under the shared data folder through one
 * static translator record. getStaticDesc builds that folder path and hands off to
 * describeFromErrorsDir, which looks the code up in the requested language, falls back to English,
 * and copies the text into a buffer from the host's allocator. Each step returns null once the
 * status holds an error.
 */
#include <cstring>

#include "status/errors/codes.h"
#include "translator/vqxlator/ErrorsParser.h"
#include "translator/vqxlator/Translator.h"
#include "translator/vqxlator/elaboration.h"
#include "status/vqsysq/vqsysq.h"

namespace vqxlator {

namespace {

constexpr vqerr::ErrorLocation kNotFound{"vqxlator/vqxlator", 95, kComponent, "vqapalerr_resourceNotFound"};

constexpr int32_t kEnglish = 0;

}  // namespace

Translator DefaultTranslator::record = {sizeof(Translator), &DefaultTranslator::destroy,
                                        &DefaultTranslator::getStaticDesc, nullptr};

void standardErrorsDir(vqhtl::basic_string<char>& text, vqerr::Status& status) noexcept {
  static constexpr char kErrors[] = "/errors";
  vqsysq::readSharedDir(text, status);
  text.append(kErrors, kErrors + std::strlen(kErrors), status);
}

// Both strings are ignored and status must not be null; every call gets the same static record,
// which is why destroy has nothing to free.
Translator* DefaultTranslator::create(const char*, const char*, vqerr::Status* status) noexcept {
  return !status->isError() ? &record : nullptr;
}

void DefaultTranslator::destroy(Translator*) noexcept {}

char* DefaultTranslator::getStaticDesc(Translator*, int32_t code, uint32_t languageWord, TextAllocator allocator,
                                       void* context, vq8217hal_Status* record) noexcept {
  vqerr::Status& status = *statusOf(record);
  if (status.isError()) {
    return nullptr;
  }
  vqhtl::basic_string<char> folder;
  standardErrorsDir(folder, status);
  if (status.isError()) {
    return nullptr;
  }
  return describeFromErrorsDir(folder.c_str(), code, languageWord, allocator, context, status);
}

char* DefaultTranslator::describeFromErrorsDir(const char* errorsDir, int32_t code, uint32_t languageWord,
                                               TextAllocator allocator, void* context, vqerr::Status& status) noexcept {
  if (status.isError()) {
    return nullptr;
  }
  int32_t language = languageOf(languageWord);
  vqerr::Status local;
  vqhtl::basic_string<char> text;
  // There are at most two passes. A lookup error or empty text in another language clears local
  // and retries in English; an error in English is merged into the host's status.
  for (;;) {
    findDescriptionInErrorsDir(errorsDir, code, language, text, local);
    if (local.isError()) {
      if (language == kEnglish) {
        status.merge(local);
        return nullptr;
      }
      local.code = 0;
      local.setJson("{}");
      language = kEnglish;
      continue;
    }
    if (text.empty() && language != kEnglish) {
      language = kEnglish;
      continue;
    }
    break;
  }
  // The loop leaves text empty only when language is English, so the lang reported here is always
  // 0.
  if (text.empty()) {
    if (status.setCodeToElaborate(vqerr::vqapalerr_resourceNotFound, &kNotFound)) {
      ObjectWriter(status, "vqxlator_debug")
          .add("vqxlator_defaultTranslator", "couldn't find description for code")
          .add("code", code)
          .add("lang", language)
          .add("ade", environmentOf(languageWord));
    }
    return nullptr;
  }
  // The host's allocator is asked even when the copy ran out of memory: it
  // then sees the failed status (and a length of the copy as it stands).
  vqhtl::basic_string<char> copy;
  copy.assign(text.c_str(), text.size(), status);
  // The buffer is one byte longer than the text to hold its NUL, which the memcpy below copies;
  // the caller gets the buffer from the host's allocator.
  auto* buffer = static_cast<char*>(allocator(nullptr, copy.size() + 1, context, status.record()));
  if (status.isError()) {
    return nullptr;
  }
  std::memcpy(buffer, copy.c_str(), copy.size() + 1);
  return buffer;
}

}  // namespace vqxlator
