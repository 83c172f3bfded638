// Status codes of the generation engine, and the shared naming codes that the
// engine's waveform bookkeeping raises.
#pragma once
#include <cstdint>

namespace vqwgen_errors {

inline constexpr int32_t kErrorWritePositionIsNotMultipleOfAlignmentQuantum = -1074101632;  // 0xBFFA8280
inline constexpr int32_t kErrorWritePositionIsOutsideWaveformBoundary = -1074101631;        // 0xBFFA8281
inline constexpr int32_t kErrorNumSamplesToAllocateIsNotMultipleOfAlignmentQuantum = -1074101629;  // 0xBFFA8283
inline constexpr int32_t kErrorNumSamplesInWaveformMustBeGreaterThanZero = -1074101624;    // 0xBFFA8288
inline constexpr int32_t kErrorCannotWriteDataOutsideWaveformBoundaries = -1074101617;      // 0xBFFA828F
inline constexpr int32_t kErrorWriteWaveformTimeout = -1074101611;                          // 0xBFFA8295
inline constexpr int32_t kErrorWaveformNameIsEmpty = -1074101598;                           // 0xBFFA82A2
inline constexpr int32_t kErrorWaveformNameAlreadyExists = -1074101597;                     // 0xBFFA82A3
inline constexpr int32_t kErrorGenerationUnconfigured = -1074101586;                        // 0xBFFA82AE
inline constexpr int32_t kErrorInitiateNotCalled = -1074101585;                             // 0xBFFA82AF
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
