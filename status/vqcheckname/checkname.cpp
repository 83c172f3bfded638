/*
 * Validates one name against a fixed order of rules and stops at the first rule broken, whose code
 * goes into the status. fail attaches details only when setCodeToElaborate accepts the code, and
 * each rule passes its details as a lambda over the translator writer; a null or empty name
 * carries no details. Character classes come from a 256-entry table built at compile time.
 */
#include "status/vqcheckname/checkname.h"

#include <array>
#include <cstring>

#include "status/errors/Exception.h"
#include "status/errors/codes.h"

namespace vqcheckname {

namespace {

// Each report names the constant of its code as the site, together with the component name.
#define VQ_CHECKNAME_LOCATION(constantName) VQERR_LOCATION_OF(constantName, "internal_sdi_hal24u")

constexpr const char* kUsageInvalidString = "kUsageTypeInvalidString";
constexpr const char* kUsagePosition = "kUsageTypePositionOfInvalidCharacter";
constexpr const char* kUsageMaxLength = "kUsageTypeMaxLength";

// Control bytes and the ASCII punctuation except space, '-' and '_'.
constexpr std::array<bool, 256> makeInvalidCharacters() {
  std::array<bool, 256> invalid{};
  const auto mark = [&invalid](int first, int last) {
    for (int c = first; c <= last; ++c) invalid[static_cast<size_t>(c)] = true;
  };
  mark(0x01, 0x1F);
  mark(0x7F, 0x7F);
  mark(0x21, 0x2C);
  mark(0x2E, 0x2F);
  mark(0x3A, 0x40);
  mark(0x5B, 0x5E);
  mark(0x60, 0x60);
  mark(0x7B, 0x7E);
  return invalid;
}
constexpr std::array<bool, 256> kInvalidCharacters = makeInvalidCharacters();

// Sets the code and, when the status took it, writes the translator section
// with whatever items `items` adds.
template <class Items>
void fail(vqerr::Status& status, int32_t code, const vqerr::ErrorLocation* location, Items&& items) noexcept {
  if (status.setCodeToElaborate(code, location)) {
    items(vqerr::translatorWriter(status));
  }
}

void noItems(const vqerr::ElaborationWriter&) noexcept {}

}  // namespace

void checkName(const char* name, bool spacesAllowed, uint64_t maxLength, vqerr::Status& status) noexcept {
  if (name == nullptr) {
    fail(status, vqmxl::kErrorNULLPtr, VQ_CHECKNAME_LOCATION(vqmxl::kErrorNULLPtr), noItems);
    return;
  }
  if (name[0] == '\0') {
    fail(status, vqmxl::kErrorEmptyString, VQ_CHECKNAME_LOCATION(vqmxl::kErrorEmptyString), noItems);
    return;
  }
  const size_t length = std::strlen(name);
  for (size_t i = 0; i < length; ++i) {
    // Bytes 0x80 and above index the upper half of the table, which is all false; for "ab.c" the
    // report gives position 2.
    if (kInvalidCharacters[static_cast<unsigned char>(name[i])]) {
      fail(status, vqmxl::kErrorInvalidCharInString, VQ_CHECKNAME_LOCATION(vqmxl::kErrorInvalidCharInString),
           [&](const vqerr::ElaborationWriter& writer) {
             writer.addUsageUInt64(kUsagePosition, i).addUsageString(kUsageInvalidString, name);
           });
      return;
    }
  }
  if (spacesAllowed) {
    if (name[0] == ' ') {
      fail(status, vqmxl::kErrorLeadingSpaceInString, VQ_CHECKNAME_LOCATION(vqmxl::kErrorLeadingSpaceInString),
           [&](const vqerr::ElaborationWriter& writer) { writer.addUsageString(kUsageInvalidString, name); });
      return;
    }
    // The name is non-empty here, so length - 1 is a valid index.
    if (name[length - 1] == ' ') {
      fail(status, vqmxl::kErrorTrailingSpaceInString, VQ_CHECKNAME_LOCATION(vqmxl::kErrorTrailingSpaceInString),
           [&](const vqerr::ElaborationWriter& writer) { writer.addUsageString(kUsageInvalidString, name); });
      return;
    }
  } else if (const char* space = std::strchr(name, ' '); space != nullptr) {
    fail(status, vqmxl::kErrorInvalidCharInString, VQ_CHECKNAME_LOCATION(vqmxl::kErrorInvalidCharInString),
         [&](const vqerr::ElaborationWriter& writer) {
           writer.addUsageUInt64(kUsagePosition, static_cast<uint64_t>(space - name))
               .addUsageString(kUsageInvalidString, name)
               .addComment("whitespace is not allowed.");
         });
    return;
  }
  if (name[0] == '_') {
    fail(status, vqmxl::kErrorLeadingUnderscoreInString,
         VQ_CHECKNAME_LOCATION(vqmxl::kErrorLeadingUnderscoreInString),
         [&](const vqerr::ElaborationWriter& writer) { writer.addUsageString(kUsageInvalidString, name); });
    return;
  }
  // Length counts bytes, so a two-byte UTF-8 character uses two of maxLength; a maxLength of 0
  // rejects every name that got this far.
  if (length > maxLength) {
    fail(status, vqmxl::kErrorNameTooLong, VQ_CHECKNAME_LOCATION(vqmxl::kErrorNameTooLong),
         [&](const vqerr::ElaborationWriter& writer) { writer.addUsageUInt64(kUsageMaxLength, maxLength); });
  }
}

}  // namespace vqcheckname
