// The value rules of the script language that the grammar leaves open:
// loops and scripts play samples, subsets, waits and markers respect the
// allocation quantum and the minimum lengths, waits until a trigger carry no
// markers, loops do not end with a clear. Each rule returns or raises an
// error that names the source line and position.
#pragma once
#include <cstdint>
#include <vector>

#include "wgen/vqWfmScriptCompiler/ParseTree.h"
#include "wgen/vqWfmScriptCompiler/SequenceDescription.h"
#include "wgen/vqwgen/hwControl/HWRecords.h"

namespace vqwfmscriptcompiler {

class NestingPoliciesInterface;

class InstructionValidatorInterface {
 public:
  virtual ~InstructionValidatorInterface() = default;
  virtual void validateGeneratesSamples(const InstructionContainer& container,
                                        const NestingPoliciesInterface& nesting) const = 0;
  virtual void validateSubsetLength(const GenerateInstruction& generate) const = 0;
  virtual void validateNoMarkersInWait(const WaitInstruction& wait) const = 0;
  virtual void validateLoopDoesNotEndWithClear(const RepeatInstruction& repeat, uint8_t pendingClearMask) const = 0;
  virtual void validateLoopIterations(const RepeatInstruction& repeat) const = 0;
  virtual void validateMinimumWait(const WaitInstruction& wait) const = 0;
  virtual void validateMarkersInsideSubset(const iParseTree& node, int32_t length,
                                           const std::vector<MarkerPlacement>& markers) const = 0;
  virtual void validateMarkerAlignment(const iParseTree& node, const std::vector<MarkerPlacement>& markers) const = 0;
  virtual void validateSubsetLengthAlignment(const iParseTree& node, int32_t length) const = 0;
  virtual void validateStartOffsetAlignment(const iParseTree& node, uint32_t startOffset) const = 0;
  virtual void validateWaitAlignment(const WaitInstruction& wait) const = 0;
};

class InstructionValidator final : public InstructionValidatorInterface {
 public:
  // Reads allocationQuantum and minimumSubsetLength of `configuration` at each
  // check. The quantum is kept as the device reports it, zero included: a rule
  // that divides by it fails on a zero quantum before dividing.
  explicit InstructionValidator(const vqwgen::HWControlConfiguration& configuration) noexcept
      : configuration_(configuration) {}
  InstructionValidator(const InstructionValidator&) = delete;
  InstructionValidator& operator=(const InstructionValidator&) = delete;

  void validateGeneratesSamples(const InstructionContainer& container,
                                const NestingPoliciesInterface& nesting) const override;
  void validateSubsetLength(const GenerateInstruction& generate) const override;
  void validateNoMarkersInWait(const WaitInstruction& wait) const override;
  void validateLoopDoesNotEndWithClear(const RepeatInstruction& repeat, uint8_t pendingClearMask) const override;
  void validateLoopIterations(const RepeatInstruction& repeat) const override;
  void validateMinimumWait(const WaitInstruction& wait) const override;
  void validateMarkersInsideSubset(const iParseTree& node, int32_t length,
                                   const std::vector<MarkerPlacement>& markers) const override;
  void validateMarkerAlignment(const iParseTree& node, const std::vector<MarkerPlacement>& markers) const override;
  void validateSubsetLengthAlignment(const iParseTree& node, int32_t length) const override;
  void validateStartOffsetAlignment(const iParseTree& node, uint32_t startOffset) const override;
  void validateWaitAlignment(const WaitInstruction& wait) const override;

 private:
  const vqwgen::HWControlConfiguration& configuration_;
};

}  // namespace vqwfmscriptcompiler
