// Compatibility of two parties that each state their version and the oldest
// version of the other side they still work with.
#pragma once
#include <cstdint>

namespace sdihal::nVQAPAL000 {

struct tVersionCompatibility {
  bool peerTooOld;
  bool selfTooOld;
  int32_t code;  // 0 when compatible
};

// Rules in order, each non-zero code overriding the one before:
// peer older than our oldest compatible (peerTooOldCode), we older than the
// peer's oldest compatible (selfTooOldCode), the peer's pair inconsistent
// (peerPairInvalidCode), our own pair inconsistent (ownPairInvalidCode).
void checkVersionCompatibility(tVersionCompatibility* result, uint64_t ownVersion, uint64_t ownOldestCompatible,
                               uint64_t peerVersion, uint64_t peerOldestCompatible, int32_t peerTooOldCode,
                               int32_t selfTooOldCode, int32_t ownPairInvalidCode,
                               int32_t peerPairInvalidCode) noexcept;

int32_t versionCompatibilityCode(const tVersionCompatibility& result) noexcept;

}  // namespace sdihal::nVQAPAL000
