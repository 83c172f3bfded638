// Error codes of the acquisition engine and the way its checks raise them:
// a status exception with the code, its location (component
// "internal_sdi_hal24u") and the message as one elaboration member.
#pragma once
#include <cstdint>

#include "status/errors/Exception.h"
#include "status/errors/codes.h"

namespace vqmrecacq_errors {

inline constexpr int32_t kErrorAcquisitionUnconfigured = -1074102015;           // 0xBFFA8101
inline constexpr int32_t kErrorInvalidOffsetRelativeToFirstSample = -1074102007;  // 0xBFFA8109
inline constexpr int32_t kErrorInvalidOffsetRelativeToMostRecentSample = -1074102006;
inline constexpr int32_t kErrorInitiateNotCalled = -1074102005;  // 0xBFFA810B
inline constexpr int32_t kErrorRelativeToIncorrect = -1074102004;
inline constexpr int32_t kErrorInvalidTimeout = -1074102003;  // 0xBFFA810D
inline constexpr int32_t kErrorInvalidRequest = -1074102002;
inline constexpr int32_t kErrorInvalidOffset = -1074102001;
inline constexpr int32_t kErrorUnknownStatus = -1074102000;  // 0xBFFA8110
inline constexpr int32_t kErrorTimeout = -1074101998;        // 0xBFFA8112
inline constexpr int32_t kErrorDataOverwritten = -1074101997;  // 0xBFFA8113
inline constexpr int32_t kErrorDataOverflow = -1074101996;     // 0xBFFA8114
inline constexpr int32_t kErrorFailedToReceiveFpgaRequestStatus = -1074101995;  // 0xBFFA8115
inline constexpr int32_t kErrorRequestNotFound = -1074101994;
inline constexpr int32_t kErrorTimeoutError = -1074101993;  // 0xBFFA8117
inline constexpr int32_t kErrorInvalidRecordNumber = -1074101992;
inline constexpr int32_t kErrorFetchSizeTooLarge = -1074101989;
inline constexpr int32_t kErrorInvalidRecordsInFiniteAcquisition = -1074101979;
inline constexpr int32_t kErrorInvalidReferenceTriggerAdjustment = -1074101978;  // 0xBFFA8126
inline constexpr int32_t kErrorArraySizeGreaterThanZero = -1074101971;           // 0xBFFA812D
inline constexpr int32_t kErrorElementsStillAcquired = -1074101969;              // 0xBFFA812F

}  // namespace vqmrecacq_errors

namespace vqmrecacq {

inline constexpr const char* kEngineComponent = "internal_sdi_hal24u";
inline constexpr const char* kDebugMember = "vqmrecacq_debug";

// Raises code at location; a non-null message goes into the member.
[[noreturn]] void raise(int32_t code, const vqerr::ErrorLocation* location, const char* message,
                        const char* member = kDebugMember);

// Sends nothing itself: raises the status of a command or FIFO call when it
// holds an error, unless an exception is already unwinding.
inline void raiseIfFailed(const nVQAPALS100::tStatus& status) { vqerr::throwIfFailed(status); }

}  // namespace vqmrecacq

// VQMRECACQ_RAISE("vqmrecacq/StateManager", code, constantText, message)
#define VQMRECACQ_RAISE(fileText, codeValue, constantText, ...)                                   \
  ::vqmrecacq::raise((codeValue), ([]() noexcept -> const ::vqerr::ErrorLocation* {               \
                       static constexpr ::vqerr::ErrorLocation location_{                         \
                           fileText, __LINE__, ::vqmrecacq::kEngineComponent, constantText};       \
                       return &location_;                                                         \
                     }()),                                                                        \
                     __VA_ARGS__)
