/*
 * Compares two parties' version pairs with four checks whose failures set their codes into a local
 * result, a later non-zero code replacing an earlier one; the result goes to *result once, at the
 * end. Only the two too-old checks set flags; the two pair checks change only the code.
 */
#include "status/vqapal/version.h"

namespace sdihal::nVQAPAL000 {

void checkVersionCompatibility(tVersionCompatibility* result, uint64_t ownVersion, uint64_t ownOldestCompatible,
                               uint64_t peerVersion, uint64_t peerOldestCompatible, int32_t peerTooOldCode,
                               int32_t selfTooOldCode, int32_t ownPairInvalidCode,
                               int32_t peerPairInvalidCode) noexcept {
  tVersionCompatibility outcome{false, false, 0};
  auto raise = [&outcome](int32_t code) {
    // A zero code never clears a code set earlier.
    if (code != 0) outcome.code = code;
  };
  if (peerVersion < ownOldestCompatible) {
    outcome.peerTooOld = true;
    raise(peerTooOldCode);
  }
  if (ownVersion < peerOldestCompatible) {
    outcome.selfTooOld = true;
    raise(selfTooOldCode);
  }
  if (peerVersion < peerOldestCompatible) raise(peerPairInvalidCode);
  if (ownVersion < ownOldestCompatible) raise(ownPairInvalidCode);
  *result = outcome;
}

int32_t versionCompatibilityCode(const tVersionCompatibility& result) noexcept { return result.code; }

}  // namespace sdihal::nVQAPAL000
