// Program-wide status codes. The names are the error constants that
// elaborations carry in "error_constant".
#pragma once
#include <cstdint>

namespace vqerr {

// Being inline constexpr, each code has a single definition shared by every file that includes
// this header. The codes in this namespace run from -52000 to -52031, and no two share a value.
inline constexpr int32_t vqapalerr_memoryFull = -52000;
inline constexpr int32_t vqapalerr_featureUnsupported = -52002;
inline constexpr int32_t vqapalerr_softwareFaultAPALInternalUseOnly = -52003;
// Unlike its neighbours this name lacks the vqapalerr_ prefix, yet its value sits in the same
// series, between -52003 and -52005.
inline constexpr int32_t jsonErrorsTypeMismatch = -52004;
inline constexpr int32_t vqapalerr_invalidParameter = -52005;
inline constexpr int32_t vqapalerr_resourceNotFound = -52006;
inline constexpr int32_t vqapalerr_operationTimedOut = -52007;
inline constexpr int32_t vqapalerr_osFault = -52008;
inline constexpr int32_t vqapalerr_resourceNotInitialized = -52010;
inline constexpr int32_t vqapalerr_endOfData = -52012;
inline constexpr int32_t vqapalerr_objectNameCollision = -52013;
inline constexpr int32_t vqapalerr_bufferTooSmall = -52019;
inline constexpr int32_t vqapalerr_resourceBusy = -52031;
// This is the only code here outside the -520xx series, and it is spelled vqpalerr_ rather than
// vqapalerr_.
inline constexpr int32_t vqpalerr_badSelector = -50003;

}  // namespace vqerr

namespace vqmxl {

// Errors in this namespace are negative numbers near -1074098000, and no two constants here share
// a value.
inline constexpr int32_t kErrorSoftwareFault = -1074097800;
inline constexpr int32_t kErrorEEPROMDataInvalid = -1074097903;
inline constexpr int32_t kErrorNULLPtrForC_Api = -1074097937;
inline constexpr int32_t kErrorNULLPtr = -1074098093;
inline constexpr int32_t kErrorPLLLock = -1074097950;
inline constexpr int32_t kErrorReadBufferTooSmall = -1074097936;
inline constexpr int32_t kErrorCorruptNonvolatileMemory = -1074097804;
inline constexpr int32_t kErrorBufferTooSmallForString = -1074097935;
inline constexpr int32_t kErrorOutOfRange = -1074097810;
inline constexpr int32_t kErrorInvalidStorage = -1074098144;
inline constexpr int32_t kErrorStorageAlteredPriorToSave = -1074098143;
inline constexpr int32_t kErrorResourceAlreadyReserved = -1074097852;
inline constexpr int32_t kErrorCannotGetPropertyWhenTaskNotReservedCommittedOrRunning = -1074098122;
// Warnings are positive, so a sign test tells them apart from the negative errors above and below.
inline constexpr int32_t kWarningSelfCalCorrupted = 1073385490;
inline constexpr int32_t kWarningSelfCalRangeCorrupted = 1073385491;

// Name check.
inline constexpr int32_t kErrorEmptyString = -1074098043;
// These four codes run consecutively from -1074098079 to -1074098082, one per character rule; the
// empty-string and too-long codes lie outside that run.
inline constexpr int32_t kErrorInvalidCharInString = -1074098079;
inline constexpr int32_t kErrorLeadingSpaceInString = -1074098080;
inline constexpr int32_t kErrorTrailingSpaceInString = -1074098081;
inline constexpr int32_t kErrorLeadingUnderscoreInString = -1074098082;
inline constexpr int32_t kErrorNameTooLong = -1074097806;

}  // namespace vqmxl
