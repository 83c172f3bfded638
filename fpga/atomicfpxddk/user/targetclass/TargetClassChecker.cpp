/*
 * Decides whether a bitfile fits the device. It reads the device's list of accepted classes
 * through the attribute handler and compares its pieces with those of the bitfile's target class.
 */
#include "fpga/atomicfpxddk/user/targetclass/TargetClassChecker.h"

#include <algorithm>
#include <cstring>
#include <locale>
#include <string>
#include <vector>

#include "fpga/atomicfpxddk/bitfile/KitError.h"
#include "status/errors/codes.h"

namespace vqfpx {

namespace {

constexpr uint32_t kTargetClassAttribute = 6;

std::string_view trimmed(std::string_view piece, const std::locale& locale) {
  while (!piece.empty() && std::isspace(piece.front(), locale)) piece.remove_prefix(1);
  while (!piece.empty() && std::isspace(piece.back(), locale)) piece.remove_suffix(1);
  return piece;
}

// The trimmed pieces between the separators; runs of separators give none.
std::vector<std::string_view> pieces(std::string_view text, const std::locale& locale) {
  std::vector<std::string_view> result;
  size_t start = 0;
  while (start < text.size()) {
    // find returns npos when no ';' remains, and min turns that into the text's end. For example,
    // "A; B;;C" gives "A", "B" and "C", and a piece made only of spaces stays as an empty view.
    const size_t end = std::min(text.find(';', start), text.size());
    if (end > start) result.push_back(trimmed(text.substr(start, end - start), locale));
    start = end + 1;
  }
  return result;
}

}  // namespace

bool matchTargetClass(std::string_view targetClass, std::string_view deviceList) {
  if (targetClass.empty()) return true;
  const std::locale locale;
  const std::vector<std::string_view> classes = pieces(targetClass, locale);
  const std::vector<std::string_view> accepted = pieces(deviceList, locale);
  for (std::string_view wanted : classes) {
    for (std::string_view offered : accepted) {
      if (wanted == offered) return true;
    }
  }
  return false;
}

bool TargetClassCheckerDefault::check(const Bitfile& bitfile) {
  bool handled = false;
  int32_t length = 0;
  // This first call passes no buffer and only asks for the length; the second call fills a buffer
  // one byte longer, so the text has room for its NUL.
  attributes_->getStringAttribute(kTargetClassAttribute, nullptr, 0, &length, &handled);
  if (!handled) throwError(vqerr::vqapalerr_softwareFaultAPALInternalUseOnly);
  // A reported length of -1 wraps to a buffer of 0 bytes, which is the case the empty check below
  // covers.
  std::vector<char> buffer(static_cast<size_t>(length) + 1, '\0');
  // Cleared again so the second call's answer is judged on its own.
  handled = false;
  attributes_->getStringAttribute(kTargetClassAttribute, buffer.data(), static_cast<uint32_t>(buffer.size()),
                                  &length, &handled);
  if (!handled) throwError(vqerr::vqapalerr_softwareFaultAPALInternalUseOnly);
  // The text up to its terminating NUL; a buffer of 0 bytes holds none.
  const std::string deviceList =
      buffer.empty() ? std::string() : std::string(buffer.data(), strnlen(buffer.data(), buffer.size()));
  const std::string targetClass = bitfile.getTargetClass();
  return matchTargetClass(targetClass, deviceList);
}

}  // namespace vqfpx
