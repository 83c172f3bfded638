#include "fpga/atomicfpxddk/boundary/ExceptionStatus.h"

#include "status/errors/jsontext.h"

namespace vqfpx {

namespace {

constexpr uint64_t kComponentCharacters = nVQAPALS100::tStatus::kComponentSize - 1;
constexpr uint64_t kFileCharacters = nVQAPALS100::tStatus::kFileSize - 1;

// The raw body of a string member and its length; null when it has none.
const char* memberBody(const char* json, const char* name, uint64_t* length) noexcept {
  return jsontext::getString(jsontext::findKey(json, name), nullptr, length, nullptr);
}

}  // namespace

bool copyExceptionStatus(const vqerr::Status& source, nVQAPALS100::tStatus* destination) noexcept {
  if (destination == nullptr || source.code == 0 || destination->isError()) {
    return true;
  }
  char component[kComponentCharacters + 1] = {};
  char file[kFileCharacters + 1] = {};
  int32_t line = 0;
  if (source.json != nullptr) {
    uint64_t length = 0;
    if (const char* body = memberBody(source.json, "component", &length); body != nullptr) {
      jsontext::unescape(body, length < kComponentCharacters ? length : kComponentCharacters, component);
    }
    if (const char* body = memberBody(source.json, "file", &length); body != nullptr) {
      if (length > kFileCharacters) {
        const char* end = body + length;
        body += length - kFileCharacters;
        while (body < end && *body == '\\') ++body;
        length = static_cast<uint64_t>(end - body);
      }
      jsontext::unescape(body, length, file);
    }
    line = jsontext::getInt32(jsontext::findKey(source.json, "line"), 0, nullptr);
  }
  destination->setCode(source.code, component, file, static_cast<uint64_t>(line));
  return true;
}

}  // namespace vqfpx
