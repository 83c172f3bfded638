#include "wgen/vqwgen/hwControl/HWRecords.h"

#include <cstring>

#include "status/errors/Exception.h"
#include "status/vqcheckname/utf8compare.h"
#include "wgen/vqwgen/vqwgen_errors.h"

namespace vqwgen {

namespace {

struct DivisorTrait {
  const char* name;
  uint64_t (*value)(const HWTraits&);
};

// Traits the engine and its parts divide or align by.
constexpr DivisorTrait kDivisorTraits[] = {
    {"memoryWordBits", [](const HWTraits& t) -> uint64_t { return bytesPerMemoryWord(t); }},
    {"bitsPerSample", [](const HWTraits& t) -> uint64_t { return bytesPerSample(t); }},
    {"downloadElementBits", [](const HWTraits& t) -> uint64_t { return t.downloadElementBits / 8u; }},
    {"sampleQuantum", [](const HWTraits& t) -> uint64_t { return t.sampleQuantum; }},
    {"allocationQuantum", [](const HWTraits& t) -> uint64_t { return t.allocationQuantum; }},
};

}  // namespace

void checkTraits(const HWTraits& traits) {
  for (const DivisorTrait& trait : kDivisorTraits) {
    if (trait.value(traits) == 0) {
      vqerr::throwCode(vqmxl::kErrorSoftwareFault, VQERR_LOCATION_OF(vqmxl::kErrorSoftwareFault, kEngineComponent),
                       [&](vqerr::Status& status) {
                         char text[128];
                         vqerr::formatWith(text, sizeof text, "the device reported a zero generation trait: %s",
                                           trait.name);
                         vqerr::translatorWriter(status).addComment(text);
                       });
    }
  }
}

void FixedCapacityString::assign(const char* chars, uint32_t length) noexcept {
  if (length != 0 && chars != chars_) {
    std::memmove(chars_, chars, length);
  }
  chars_[length] = '\0';
  length_ = length;
}

void FixedCapacityString::assign(const char* text) noexcept {
  assign(text, text == nullptr ? 0u : static_cast<uint32_t>(std::strlen(text)));
}

bool FixedCapacityString::equals(const char* name) const noexcept {
  const char* end = name == nullptr ? nullptr : name + std::strlen(name);
  return vqcheckname::compareUtf8CaseInsensitive(chars_, chars_ + length_, name, end) == 0;
}

bool Utf8CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const noexcept {
  return vqcheckname::compareUtf8CaseInsensitive(a.data(), a.data() + a.size(), b.data(), b.data() + b.size()) < 0;
}

}  // namespace vqwgen
