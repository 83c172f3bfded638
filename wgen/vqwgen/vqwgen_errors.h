// Status codes of the generation engine, and the shared naming codes that the
// engine's waveform bookkeeping raises.
#pragma once
#include <cstdint>

namespace vqwgen_errors {

inline constexpr int32_t kErrorActiveSequenceNotSpecified = -1074101614;            // 0xBFFA8292
inline constexpr int32_t kErrorDeviceDataUnderflow = -1074101613;                   // 0xBFFA8293
inline constexpr int32_t kErrorSequenceSizeTooLarge = -1074101610;                  // 0xBFFA8296
inline constexpr int32_t kErrorSpecifiedWaveformNotFound = -1074101603;             // 0xBFFA829D
inline constexpr int32_t kErrorTotalWaveformSizeExceedAllocatedSizeInFPGA = -1074101596;  // 0xBFFA82A4
inline constexpr int32_t kErrorPrimingDepthTooLarge = -1074101595;                  // 0xBFFA82A5
inline constexpr int32_t kErrorFifoRefused = -1074101584;                           // 0xBFFA82B0
inline constexpr int32_t kErrorUnequalSizeForWaveformsAndMarkers = -1074101583;     // 0xBFFA82B1

}  // namespace vqwgen_errors

namespace vqwgen {

// Component text of the engine's own failures.
inline constexpr const char* kEngineComponent = "internal_sdi_hal24u";

// Waveform bookkeeping codes shared with the other families' naming checks.
inline constexpr int32_t kErrorWaveformPreviouslyAllocated = -1074097977;  // 0xBFFA90C7

}  // namespace vqwgen
