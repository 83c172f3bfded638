/*
 * Checks parsed script instructions against value rules and raises a located compiler error at the
 * first broken rule. Each check either returns or calls fail. fail uses the Rule enumerator to
 * look up the error code and fixed source location in kRuleFailures, then throws at the
 * instruction's line and position, adding usage values where the check supplies them. Alignment
 * checks get the quantum through alignmentQuantum, which throws a software fault on zero before
 * any modulo is taken. The hardware configuration is held by reference and read again at every
 * check.
 */
#include "wgen/vqWfmScriptCompiler/InstructionValidator.h"

#include <utility>

#include "wgen/vqWfmScriptCompiler/ScriptCompilerErrors.h"
#include "wgen/vqWfmScriptCompiler/Translation.h"

namespace vqwfmscriptcompiler {

namespace errors = vqwfmscriptcompiler_errors;

namespace {

// Unit name placed in every rule's location and in the zero-quantum fault.
constexpr const char* kUnit = "vqWfmScriptCompiler/InstructionValidator";
// Usage keys shared by several checks, so the same value is labelled identically in every error
// that reports it.
constexpr const char* kUsageQuantum = "kUsageTypeAlignmentQuantum";
constexpr const char* kUsageWaitSamples = "kUsageTypeNumberOfSamplesToWait";

// One rule's error code paired with the fixed location reported with it.
struct RuleFailure {
  int32_t code;
  vqerr::ErrorLocation location;
};

// Builds a RuleFailure from an error constant's name. # stringizes the name into the location's
// text, and the second argument is stored in the location as written.
#define VQSC_RULE(constantName, lineNumber)                                                                       \
  RuleFailure {                                                                                                   \
    errors::constantName, { kUnit, lineNumber, kCompilerComponent, "vqwfmscriptcompiler_errors::" #constantName } \
  }

// Each enumerator indexes kRuleFailures, so both lists must keep the same order and length. Adding
// a rule to only one of them makes every later rule throw another rule's error.
enum Rule : size_t {
  kGeneratesSamples,
  kSubsetLength,
  kNoMarkersInWait,
  kLoopDoesNotEndWithClear,
  kLoopIterations,
  kMinimumWait,
  kMarkersInsideSubset,
  kMarkerAlignment,
  kSubsetLengthAlignment,
  kStartOffsetAlignment,
  kWaitAlignment,
};

constexpr RuleFailure kRuleFailures[] = {
    VQSC_RULE(kErrorLoopOrProcedureWithNoSamplesGenerated, 60),
    VQSC_RULE(kErrorInvalidSubsetLengthInScript, 76),
    VQSC_RULE(kErrorMarkerNotSupportedInWait, 92),
    VQSC_RULE(kErrorClearIsLastInstructionOfLoopInScript, 180),
    VQSC_RULE(kErrorInvalidLoopIterationsInScript, 111),
    VQSC_RULE(kErrorNumSampsToWaitNotGreaterThanMinWaitLengthInScript, 130),
    VQSC_RULE(kErrorMarkerPositionOutsideSubsetInScript, 156),
    VQSC_RULE(kErrorMarkerPositionNotMultipleOfQuantum, 203),
    VQSC_RULE(kErrorSubsetLengthNotMultipleOfQuantum, 223),
    VQSC_RULE(kErrorStartOffsetNotMultipleOfQuantum, 241),
    VQSC_RULE(kErrorNumSamplesToWaitNotMultipleOfQuantum, 259),
};

// Raises the rule's error at line and position, then the further items.
template <class Items>
[[noreturn]] void fail(Rule rule, uint32_t line, uint32_t position, Items&& items) {
  // Indexed without a bounds check, so rule must be one of the Rule enumerators. The entry lives
  // in a static table, so the location pointer passed below stays valid.
  const RuleFailure& failure = kRuleFailures[rule];
  throwAtLine(failure.code, &failure.location, line, position, std::forward<Items>(items));
}

// For rules with no usage values, located at the node itself.
[[noreturn]] void fail(Rule rule, const iParseTree& node) {
  fail(rule, node.line, node.position, [](vqerr::ElaborationWriter) {});
}

// The alignment quantum, about to be divided by: the device reports it and it
// is kept as reported, so a zero one fails here, before any division.
uint32_t alignmentQuantum(const vqwgen::HWControlConfiguration& configuration) {
  const uint32_t q = configuration.allocationQuantum;
  if (q == 0) {
    ::vqerr::throwCode(::vqmxl::kErrorSoftwareFault, VQSC_LOCATION(kUnit, 0, vqmxl::kErrorSoftwareFault),
                       [](vqerr::Status& status) {
                         vqerr::translatorWriter(status).addComment(
                             "the device reported a zero generation trait: allocationQuantum");
                       });
  }
  return q;
}

}  // namespace

// Passes at the first direct instruction that is a generate, a repeat (whatever its body holds) or
// a wait of kind kWaitSamples. Nested bodies are not searched, and an empty container fails. The
// error is placed at nesting's current line and position, not at any instruction.
void InstructionValidator::validateGeneratesSamples(const InstructionContainer& container,
                                                    const NestingPoliciesInterface& nesting) const {
  for (const auto& instruction : container.instructions) {
    if (instruction->kind == kInstructionGenerate || instruction->kind == kInstructionRepeat) return;
    if (instruction->kind == kInstructionWait) {
      // dynamic_cast confirms that a wait-kind instruction really is a WaitInstruction. If the
      // object is not one, it is skipped instead of being read as one.
      const auto* wait = dynamic_cast<const WaitInstruction*>(instruction.get());
      if (wait != nullptr && wait->waitKind == kWaitSamples) return;
    }
  }
  fail(kGeneratesSamples, nesting.currentLine(), nesting.currentPositionInLine(), [](vqerr::ElaborationWriter) {});
}

void InstructionValidator::validateSubsetLength(const GenerateInstruction& generate) const {
  // A generate with no subset passes. A subset length of zero or below fails.
  if (generate.subset != nullptr && generate.subset->length <= 0) fail(kSubsetLength, generate);
}

void InstructionValidator::validateNoMarkersInWait(const WaitInstruction& wait) const {
  // Any marker on a wait fails, located at the wait.
  if (!wait.markers.empty()) fail(kNoMarkersInWait, wait);
}

void InstructionValidator::validateLoopDoesNotEndWithClear(const RepeatInstruction& repeat,
                                                           uint8_t pendingClearMask) const {
  // Any set bit in the mask fails. The error points at the loop's last instruction, or at the
  // repeat itself when its body is empty.
  if (pendingClearMask == 0) return;
  const iParseTree& clear =
      repeat.instructions.empty() ? static_cast<const iParseTree&>(repeat) : *repeat.instructions.back();
  fail(kLoopDoesNotEndWithClear, clear);
}

void InstructionValidator::validateLoopIterations(const RepeatInstruction& repeat) const {
  // Only count-kind repeats are checked. A count of 0 or below fails, and other repeat kinds
  // always pass.
  if (repeat.repeatKind == kRepeatCount && repeat.count < 1) fail(kLoopIterations, repeat);
}

void InstructionValidator::validateMinimumWait(const WaitInstruction& wait) const {
  const auto samples = static_cast<uint32_t>(wait.samples);
  const uint32_t minimum = configuration_.minimumSubsetLength;
  // Equal to the minimum passes. For example, with a minimum of 64, a wait of 32 fails and reports
  // usage values 32 and 64.
  if (samples >= minimum) return;
  fail(kMinimumWait, wait.line, wait.position, [&](vqerr::ElaborationWriter w) {
    w.addUsageUInt32(kUsageWaitSamples, samples).addUsageUInt32("kUsageTypeValMustBeGreaterThanOrEqualTo", minimum);
  });
}

void InstructionValidator::validateMarkersInsideSubset(const iParseTree& node, int32_t length,
                                                       const std::vector<MarkerPlacement>& markers) const {
  // Only the last marker is compared, so the list must be in ascending position order for this to
  // cover every marker. With length 100, a last marker at 99 passes and one at 100 fails.
  if (!markers.empty() && static_cast<int32_t>(markers.back().position) >= length) fail(kMarkersInsideSubset, node);
}

void InstructionValidator::validateMarkerAlignment(const iParseTree& node,
                                                   const std::vector<MarkerPlacement>& markers) const {
  for (const MarkerPlacement& marker : markers) {
    // Fetched inside the loop, so an empty marker list never reads the quantum and passes even
    // when the quantum is zero.
    const uint32_t q = alignmentQuantum(configuration_);
    // With q 4, a marker at 8 passes, and one at 10 fails because 10 % 4 is 2.
    if (marker.position % q == 0) continue;
    fail(kMarkerAlignment, node.line, node.position, [&](vqerr::ElaborationWriter w) {
      w.addUsageInt32("kUsageTypeMarkerPosition", static_cast<int32_t>(marker.position))
          .addUsageUInt32(kUsageQuantum, q);
    });
  }
}

void InstructionValidator::validateSubsetLengthAlignment(const iParseTree& node, int32_t length) const {
  // Lengths of zero or below are left to validateSubsetLength, so this check neither reports them
  // nor reads the quantum for them.
  if (length <= 0) return;
  const uint32_t q = alignmentQuantum(configuration_);
  // With q 8, a length of 96 passes, and 100 fails with remainder 4.
  if (static_cast<uint32_t>(length) % q == 0) return;
  fail(kSubsetLengthAlignment, node.line, node.position, [&](vqerr::ElaborationWriter w) {
    w.addUsageInt32("kUsageTypeSubsetLength", length).addUsageUInt32(kUsageQuantum, q);
  });
}

void InstructionValidator::validateStartOffsetAlignment(const iParseTree& node, uint32_t startOffset) const {
  const uint32_t q = alignmentQuantum(configuration_);
  // A start offset of 0 always passes once the quantum is known to be non-zero.
  if (startOffset % q == 0) return;
  fail(kStartOffsetAlignment, node.line, node.position, [&](vqerr::ElaborationWriter w) {
    w.addUsageUInt32("kUsageTypeSubsetStartOffset", startOffset).addUsageUInt32(kUsageQuantum, q);
  });
}

void InstructionValidator::validateWaitAlignment(const WaitInstruction& wait) const {
  const auto samples = static_cast<uint32_t>(wait.samples);
  const uint32_t q = alignmentQuantum(configuration_);
  // With q 16, a wait of 48 passes and 50 fails. The reported usage values are 50 and 16.
  if (samples % q == 0) return;
  fail(kWaitAlignment, wait.line, wait.position, [&](vqerr::ElaborationWriter w) {
    w.addUsageUInt32(kUsageWaitSamples, samples).addUsageUInt32(kUsageQuantum, q);
  });
}

}  // namespace vqwfmscriptcompiler
