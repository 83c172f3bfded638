// Status codes of the waveform-script compiler, and the way its parts raise
// them: every failure names a source unit and line of the compiler, the
// engine's component text and the error constant.
#pragma once
#include <cstdint>

#include "status/errors/Exception.h"

namespace vqwfmscriptcompiler_errors {

inline constexpr int32_t kErrorKeywordExpectedInScript = -1074101568;                            // 0xBFFA82C0
inline constexpr int32_t kErrorScriptHasInvalidIdentifier = -1074101567;                         // 0xBFFA82C1
inline constexpr int32_t kErrorIntegerExpectedInScript = -1074101566;                            // 0xBFFA82C2
inline constexpr int32_t kErrorInvalidSubsetLengthInScript = -1074101564;                        // 0xBFFA82C4
inline constexpr int32_t kErrorInvalidLoopIterationsInScript = -1074101563;                      // 0xBFFA82C5
inline constexpr int32_t kErrorScriptHasInvalidCharacter = -1074101561;                          // 0xBFFA82C7
inline constexpr int32_t kErrorRepeatLoopNestingTooDeepInScript = -1074101560;                   // 0xBFFA82C8
inline constexpr int32_t kErrorMarkerPositionOutsideSubsetInScript = -1074101559;                // 0xBFFA82C9
inline constexpr int32_t kErrorLoopOrProcedureWithNoSamplesGenerated = -1074101557;              // 0xBFFA82CB
inline constexpr int32_t kErrorClearIsLastInstructionOfLoopInScript = -1074101555;               // 0xBFFA82CD
inline constexpr int32_t kErrorMarkerNotSupportedInWait = -1074101554;                           // 0xBFFA82CE
inline constexpr int32_t kErrorMarkerPositionNotMultipleOfQuantum = -1074101553;                 // 0xBFFA82CF
inline constexpr int32_t kErrorSubsetLengthNotMultipleOfQuantum = -1074101552;                   // 0xBFFA82D0
inline constexpr int32_t kErrorStartOffsetNotMultipleOfQuantum = -1074101551;                    // 0xBFFA82D1
inline constexpr int32_t kErrorNumSamplesToWaitNotMultipleOfQuantum = -1074101550;               // 0xBFFA82D2
inline constexpr int32_t kErrorNumSampsToWaitNotGreaterThanMinWaitLengthInScript = -1074101549;  // 0xBFFA82D3
inline constexpr int32_t kErrorMarkerIdentifierNotSupported = -1074101548;                       // 0xBFFA82D4

}  // namespace vqwfmscriptcompiler_errors

namespace vqwfmscriptcompiler {

// Component text of the compiler's failures (the engine's).
inline constexpr const char* kCompilerComponent = "internal_sdi_hal24u";

// Usage names that every script error starts with.
inline constexpr const char* kUsageLine = "kUsageTypeLineNumber";
inline constexpr const char* kUsagePosition = "kUsageTypePositionInLine";
inline constexpr const char* kUsageBadValue = "kUsageTypeBadValue";
inline constexpr const char* kUsagePossibleKeywords = "kUsageTypePossibleKeywords";

// Raises `code` with the line and position items first, then the items `more` writes.
template <class More>
[[noreturn]] void throwAtLine(int32_t code, const vqerr::ErrorLocation* location, uint32_t line, uint32_t position,
                              More&& more) {
  vqerr::throwWithItems(code, location, [&](vqerr::ElaborationWriter w) {
    more(w.addUsageUInt32(kUsageLine, line).addUsageUInt32(kUsagePosition, position));
  });
}

}  // namespace vqwfmscriptcompiler

// Address of a static error location in compiler unit `unitText` (for example
// "vqWfmScriptCompiler/Lexer") at `lineNumber`, naming `constantName`.
#define VQSC_LOCATION(unitText, lineNumber, constantName)                                                              \
  ([]() noexcept -> const ::vqerr::ErrorLocation* {                                                                    \
    static constexpr ::vqerr::ErrorLocation location_{unitText, lineNumber, ::vqwfmscriptcompiler::kCompilerComponent, \
                                                      #constantName};                                                  \
    return &location_;                                                                                                 \
  }())
