/*
 * Tells whether a policy descriptor names one of the companion module's own resources by comparing
 * it against a fixed table of names.
 */
#include "reservation/ReservationHALImpl/CompositeReservationSession8415.h"

#include <algorithm>
#include <cstring>

namespace vq8217hal {

namespace {

constexpr const char* kModuleResources[] = {
    "IF0 Switch",    "IF1 Switch",    "RXCross Switch", "TXCross Switch", "Aux0 Switch 1", "Aux0 Switch 2",
    "Aux0 Switch 3", "Aux0 DSA 1",    "Aux0 DSA 2",     "Aux0 DSA 3",     "Aux1 Switch 1", "Aux1 Switch 2",
};

}  // namespace

bool CompositeReservationSession8415::namesModuleResource(const char* descriptor, uint64_t length) noexcept {
  return std::any_of(std::begin(kModuleResources), std::end(kModuleResources), [&](const char* name) {
    // For example, length 6 compares only the first six bytes of each name, and length 20 must
    // match the whole name plus its zero byte. Length 0 compares nothing, so it matches.
    const size_t compared = static_cast<size_t>(std::min<uint64_t>(length, std::strlen(name) + 1));
    return std::memcmp(descriptor, name, compared) == 0;
  });
}

}  // namespace vq8217hal
