// Status codes of the script processor and the script table.
#pragma once
#include <cstdint>

namespace vqwgen_errors {

inline constexpr int32_t kErrorInvalidWaveformLengthToIgnore = -1074101619;                     // 0xBFFA828D
inline constexpr int32_t kErrorRequestedWaveformLengthExceedsAllocatedLength = -1074101608;     // 0xBFFA8298
inline constexpr int32_t kErrorRequestedWaveformLengthIsTooSmall = -1074101607;                 // 0xBFFA8299
inline constexpr int32_t kErrorInvalidStartPositionAndWaveformLengthCombination = -1074101606;  // 0xBFFA829A
inline constexpr int32_t kErrorStartPositionExceedsWaveformLength = -1074101605;                // 0xBFFA829B
inline constexpr int32_t kErrorMarkerPositionExceedsLastElementInWaveform = -1074101604;        // 0xBFFA829C
inline constexpr int32_t kErrorInternalSWError = -1074101592;                                   // 0xBFFA82A8
inline constexpr int32_t kErrorInvalidDistanceBetweenTwoMarkerPositions = -1074101589;          // 0xBFFA82AB
inline constexpr int32_t kErrorInvalidNumberOfMarkersOnAWaveform = -1074101588;                 // 0xBFFA82AC

}  // namespace vqwgen_errors

namespace vqwgen {

// A script name the table does not hold (shared naming code).
inline constexpr int32_t kErrorScriptNotInMem = -1074097987;  // 0xBFFA90BD

}  // namespace vqwgen
