/*
 * Reads the compilation results that a bitfile carries in its target-specific data and stores them
 * on the object. The block between kBlockOpen and kBlockClose must hold schema version 0 and a
 * minimum and desired module revision. It may also hold a minimum and desired driver interface
 * version, but only both or neither. Any missing, unreadable or unsupported element throws
 * kErrorIncompatibleBitfile, with the reason added under "parseCompilationResults" at the root of
 * the status JSON. Parsing runs from the constructor once the base Bitfile is built.
 */
#include "fpga/AtomicFPXHALImpl/BitfileTrx.h"

#include <cctype>
#include <climits>

#include "status/errors/Exception.h"
#include "status/errors/jsontext.h"

namespace atomicfpxhal {

namespace {

constexpr std::string_view kBlockOpen = "<VqSdi_60565a69600149069007a119fa3bc8eb>";
constexpr std::string_view kBlockClose = "</VqSdi_60565a69600149069007a119fa3bc8eb>";

constexpr const char* kMissingVersion = "Sdi tag is missing the version number";
constexpr const char* kUnreadableVersion = "Could not read schema version";
constexpr const char* kSchemaTooNew = "Bitfile schema too new";
constexpr const char* kMissingData = "Could not extract expected data from bitfile";

// One raising site per reason, with the line under which it is known.
template <int32_t Line>
const vqerr::ErrorLocation* siteAt() noexcept {
  // Being static inside the template, each distinct Line argument gets one location object with a
  // fixed address, so returning its pointer is valid after the call.
  static constexpr vqerr::ErrorLocation location{"AtomicFPXHALImpl/BitfileTrx", Line, "vq8217hal",
                                                 "SDISharedErrors::kErrorIncompatibleBitfile"};
  return &location;
}

[[noreturn]] void throwIncompatible(const vqerr::ErrorLocation* location, const char* reason) {
  vqerr::throwCode(kErrorIncompatibleBitfile, location, [reason](vqerr::Status& status) {
    status.addStringGrowing(jsontext::rootCursor(status.json), "parseCompilationResults", reason);
  });
}

// An element of the block by its two tags.
struct Element {
  std::string_view opening;
  std::string_view closing;
};
constexpr Element kVersion{"<version>", "</version>"};
constexpr Element kMinModuleRev{"<MinModuleRev>", "</MinModuleRev>"};
constexpr Element kDesiredModuleRev{"<DesiredModuleRev>", "</DesiredModuleRev>"};
constexpr Element kMinDriverInterfaceVersion{"<MinDriverInterfaceVersion>", "</MinDriverInterfaceVersion>"};
constexpr Element kDesiredDriverInterfaceVersion{"<DesiredDriverInterfaceVersion>",
                                                 "</DesiredDriverInterfaceVersion>"};

// The text of one element of the block; none when absent or empty.
std::optional<std::string_view> elementText(std::string_view block, const Element& element) noexcept {
  // Only the first opening tag and the first closing tag after it count. An element that is
  // present but empty is treated as absent.
  const auto text = BitfileTrx::extractBetweenTags(block, element.opening, element.closing);
  if (!text || text->empty()) return std::nullopt;
  return text;
}

}  // namespace

BitfileTrx::BitfileTrx(const char* pathOrContents, bool isPath, bool decodeBitstream)
    : vqfpx::Bitfile(pathOrContents, isPath, decodeBitstream) {
  // An incompatible block therefore makes construction itself throw.
  parseCompilationResults();
}

BitfileTrx::~BitfileTrx() = default;

std::optional<std::string_view> BitfileTrx::extractBetweenTags(std::string_view text, std::string_view openingTag,
                                                               std::string_view closingTag) noexcept {
  const size_t open = text.find(openingTag);
  if (open == std::string_view::npos) return std::nullopt;
  const size_t start = open + openingTag.size();
  // The search for the closing tag starts after the opening tag, so a closing tag placed earlier
  // is ignored. For example, "<a>12</a>" gives open 0, start 3, close 5 and the result "12".
  const size_t close = text.find(closingTag, start);
  if (close == std::string_view::npos) return std::nullopt;
  return text.substr(start, close - start);
}

// strtoul's rules in base 10, read in place: white space (as isspace has
// it), a sign, then the digits; too large a number is ULONG_MAX, a minus
// sign negates the value as an unsigned long does.
std::optional<uint32_t> BitfileTrx::parseUnsigned32(std::string_view text) noexcept {
  // Characters after the digits are ignored, so "7 rev" reads as 7.
  size_t at = 0;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])) != 0) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  const size_t firstDigit = at;
  unsigned long value = 0;
  bool tooLarge = false;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    const auto digit = static_cast<unsigned long>(text[at] - '0');
    // This is the test for value * 10 + digit <= ULONG_MAX. After an overflow, digits are still
    // consumed but the value stays frozen.
    if (value > (ULONG_MAX - digit) / 10) {
      tooLarge = true;
    } else {
      value = value * 10 + digit;
    }
  }
  // With no digits at all (empty text, or only spaces or a sign) the result is none, not 0.
  if (at == firstDigit) return std::nullopt;
  if (tooLarge) {
    value = ULONG_MAX;
  } else if (negative) {
    // For example, "-5" becomes ULONG_MAX - 4, which the 32-bit cast turns into 4294967291. An
    // overflow becomes 0xFFFFFFFF.
    value = 0ul - value;
  }
  // Kept in 32 bits.
  return static_cast<uint32_t>(value);
}

void BitfileTrx::parseCompilationResults() {
  // The block and element views point into this local copy, which lives until the function
  // returns.
  const std::string data = getTargetSpecificData();
  const auto block = extractBetweenTags(data, kBlockOpen, kBlockClose);
  // With no block, or an empty one, the fields and compilationResultsPresent are left untouched.
  if (!block || block->empty()) return;

  const auto versionText = elementText(*block, kVersion);
  if (!versionText) throwIncompatible(siteAt<65>(), kMissingVersion);
  const auto version = parseUnsigned32(*versionText);
  if (!version) throwIncompatible(siteAt<70>(), kUnreadableVersion);
  // Only schema version 0 is accepted, so a wrapped negative number also counts as too new.
  if (*version != 0) throwIncompatible(siteAt<79>(), kSchemaTooNew);

  const auto minModuleText = elementText(*block, kMinModuleRev);
  const auto desiredModuleText = elementText(*block, kDesiredModuleRev);
  if (!minModuleText || !desiredModuleText) throwIncompatible(siteAt<87>(), kMissingData);
  const auto minModule = parseUnsigned32(*minModuleText);
  // The desired revision is parsed only when the minimum one was read.
  const auto desiredModule = minModule ? parseUnsigned32(*desiredModuleText) : std::nullopt;
  if (!minModule || !desiredModule) throwIncompatible(siteAt<91>(), kMissingData);

  const auto minDriverText = elementText(*block, kMinDriverInterfaceVersion);
  const auto desiredDriverText = elementText(*block, kDesiredDriverInterfaceVersion);
  // If both driver interface elements are absent, both values stay 0.
  if (minDriverText.has_value() != desiredDriverText.has_value()) throwIncompatible(siteAt<99>(), kMissingData);
  uint32_t minDriver = 0;
  uint32_t desiredDriver = 0;
  if (minDriverText) {
    const auto minRead = parseUnsigned32(*minDriverText);
    const auto desiredRead = minRead ? parseUnsigned32(*desiredDriverText) : std::nullopt;
    if (!minRead || !desiredRead) throwIncompatible(siteAt<106>(), kMissingData);
    minDriver = *minRead;
    desiredDriver = *desiredRead;
  }

  // The members are assigned only after every check has passed.
  MinModuleRev = *minModule;
  DesiredModuleRev = *desiredModule;
  MinDriverInterfaceVersion = minDriver;
  DesiredDriverInterfaceVersion = desiredDriver;
  compilationResultsPresent = true;
}

}  // namespace atomicfpxhal
