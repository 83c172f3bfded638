// The back end of the script compiler: walks a parse tree and makes one
// sequence description per named script. Instructions outside any repeat
// form blocks that loop once, each repeat becomes a block, a script that is
// only a forever repeat is marked as repeating forever. Clears become clear
// masks on the next block or fetch; a wait until a trigger becomes an idle
// fetch of the minimum subset length that waits for the trigger.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "wgen/vqWfmScriptCompiler/InstructionValidator.h"
#include "wgen/vqWfmScriptCompiler/ParseTree.h"
#include "wgen/vqWfmScriptCompiler/Parser.h"
#include "wgen/vqWfmScriptCompiler/SequenceDescription.h"
#include "wgen/vqwgen/hwControl/HWRecords.h"

namespace vqwfmscriptcompiler {

// Script trigger index t is hardware trigger h = (t + 1) mod 8: trigger code h + 1, clear bit 1 << h.
inline constexpr uint32_t kScriptTriggerCount = 8;
// For example script index 0 gives h = 1, trigger code 2 and clear bit 2, while index 7 wraps to h
// = 0, code 1 and clear bit 1.
constexpr uint8_t triggerCodeOf(uint32_t index) noexcept { return static_cast<uint8_t>((index + 1) % 8 + 1); }
// Different indices give different bits, so clear masks can be ORed together.
constexpr uint8_t clearBitOf(uint32_t index) noexcept { return static_cast<uint8_t>(1u << ((index + 1) % 8)); }

// Has no state; create is its only member besides the destructor.
class ParserFactory {
 public:
  virtual ~ParserFactory() = default;
  // A lexer, the grammar over it and the parser front that keeps both alive.
  static std::unique_ptr<ParserInterface> create(const vqwgen::HWControlConfiguration& configuration);
};

// Source locations of the procedure, the outer loop (the body of a script that
// is only a forever repeat) and the one loop allowed inside.
class NestingPoliciesInterface {
 public:
  virtual ~NestingPoliciesInterface() = default;
  // Closes all three slots.
  virtual void reset() noexcept = 0;
  virtual void enterProcedure(const iParseTree& node) noexcept = 0;
  virtual void leaveProcedure() noexcept = 0;
  virtual void enterOuterLoop(const iParseTree& node) noexcept = 0;
  virtual void leaveOuterLoop() noexcept = 0;
  // Fails when a loop is open already.
  virtual void enterLoop(const iParseTree& node) = 0;
  virtual void leaveLoop() noexcept = 0;
  // Both location getters report the innermost open construct.
  virtual uint32_t currentLine() const noexcept = 0;
  virtual uint32_t currentPositionInLine() const noexcept = 0;
};

// One slot each for the procedure, the outer loop and a loop; the single loop slot is what limits
// nesting to one level.
class InstructionContainerNestingPolicies final : public NestingPoliciesInterface {
 public:
  // Assigning a fresh object closes every slot and zeroes its location.
  void reset() noexcept override { *this = InstructionContainerNestingPolicies(); }
  void enterProcedure(const iParseTree& node) noexcept override { procedure_ = {node.line, node.position, true}; }
  void leaveProcedure() noexcept override { procedure_ = {}; }
  void enterOuterLoop(const iParseTree& node) noexcept override { outerLoop_ = {node.line, node.position, true}; }
  void leaveOuterLoop() noexcept override { outerLoop_ = {}; }
  void enterLoop(const iParseTree& node) override;
  void leaveLoop() noexcept override { loop_ = {}; }
  // With nothing open these fall back to the procedure slot, which reads 0 and 0 after
  // leaveProcedure or reset.
  uint32_t currentLine() const noexcept override { return innermost().line; }
  uint32_t currentPositionInLine() const noexcept override { return innermost().position; }

 private:
  struct Location {
    uint32_t line = 0;
    uint32_t position = 0;
    bool open = false;
  };
  // A loop beats the outer loop, and the outer loop beats the procedure.
  const Location& innermost() const noexcept { return loop_.open ? loop_ : outerLoop_.open ? outerLoop_ : procedure_; }

  Location procedure_;
  Location outerLoop_;
  Location loop_;
};

class FetchInstructionTranslatorInterface {
 public:
  virtual ~FetchInstructionTranslatorInterface() = default;
  virtual void translate(const FetchInstruction& node, const std::string& waveformName, uint8_t isIdle,
                         uint32_t startOffset, int32_t length, uint8_t triggerCode, uint8_t clearMask,
                         SequenceBlock& block) const = 0;
  // Both members are const: translating one fetch leaves nothing behind for the next.
  virtual void buildMarkerList(const std::vector<std::unique_ptr<MarkerModifier>>& modifiers,
                               std::vector<MarkerPlacement>& markers) const = 0;
};

class FetchInstructionTranslator final : public FetchInstructionTranslatorInterface {
 public:
  // The validator is held by reference and must outlive this translator.
  explicit FetchInstructionTranslator(const InstructionValidatorInterface& validator) noexcept
      : validator_(validator) {}
  FetchInstructionTranslator(const FetchInstructionTranslator&) = delete;
  FetchInstructionTranslator& operator=(const FetchInstructionTranslator&) = delete;

  void translate(const FetchInstruction& node, const std::string& waveformName, uint8_t isIdle, uint32_t startOffset,
                 int32_t length, uint8_t triggerCode, uint8_t clearMask, SequenceBlock& block) const override;
  void buildMarkerList(const std::vector<std::unique_ptr<MarkerModifier>>& modifiers,
                       std::vector<MarkerPlacement>& markers) const override;

 private:
  const InstructionValidatorInterface& validator_;
};

// Declared early because the two translator interfaces refer to each other: translateRepeat
// recurses into the container translator, which calls back into the instruction translator.
class InstructionContainerTranslatorInterface;

class InstructionTranslatorInterface {
 public:
  virtual ~InstructionTranslatorInterface() = default;
  // The translate methods append to the given block or block list; translateClear only adds to the
  // pending mask.
  virtual void translateGenerate(const GenerateInstruction& generate, SequenceBlock& block) = 0;
  virtual void translateRepeat(const RepeatInstruction& repeat, InstructionContainerTranslatorInterface& container,
                               std::vector<SequenceBlock>& blocks) = 0;
  virtual void translateWaitUntil(const WaitInstruction& wait, SequenceBlock& block) = 0;
  virtual void translateWait(const WaitInstruction& wait, SequenceBlock& block) = 0;
  virtual void translateClear(const ClearInstruction& clear) = 0;
  // Indices of 8 or more are a software fault.
  virtual uint8_t triggerCode(uint32_t triggerIndex) const = 0;
  // Lets the container translator drop a mask left by an earlier procedure.
  virtual void setPendingClearMask(uint8_t mask) noexcept = 0;
  virtual uint8_t pendingClearMask() const noexcept = 0;
};

// Holds the one pending clear mask that every instruction kind reads or writes; the configuration,
// nesting policies, fetch translator and validator are borrowed and must outlive it.
class InstructionTranslator final : public InstructionTranslatorInterface {
 public:
  InstructionTranslator(const vqwgen::HWControlConfiguration& configuration, NestingPoliciesInterface& nesting,
                        const FetchInstructionTranslatorInterface& fetchTranslator,
                        const InstructionValidatorInterface& validator) noexcept
      : configuration_(configuration), nesting_(nesting), fetchTranslator_(fetchTranslator), validator_(validator) {}
  InstructionTranslator(const InstructionTranslator&) = delete;
  InstructionTranslator& operator=(const InstructionTranslator&) = delete;

  void translateGenerate(const GenerateInstruction& generate, SequenceBlock& block) override;
  void translateRepeat(const RepeatInstruction& repeat, InstructionContainerTranslatorInterface& container,
                       std::vector<SequenceBlock>& blocks) override;
  void translateWaitUntil(const WaitInstruction& wait, SequenceBlock& block) override;
  void translateWait(const WaitInstruction& wait, SequenceBlock& block) override;
  void translateClear(const ClearInstruction& clear) override;
  uint8_t triggerCode(uint32_t triggerIndex) const override;
  void setPendingClearMask(uint8_t mask) noexcept override { pendingClearMask_ = mask; }
  uint8_t pendingClearMask() const noexcept override { return pendingClearMask_; }

 private:
  // Bits added by clears since the last fetch. Each fetch takes the bits and zeroes the mask, and
  // a repeat moves them onto its block.
  uint8_t pendingClearMask_ = 0;
  const vqwgen::HWControlConfiguration& configuration_;
  // enterLoop and leaveLoop are called on this object around each repeat body, so it must be the
  // same instance the generator enters procedures and outer loops on for the innermost location to
  // include all three.
  NestingPoliciesInterface& nesting_;
  const FetchInstructionTranslatorInterface& fetchTranslator_;
  const InstructionValidatorInterface& validator_;
};

class InstructionContainerTranslatorInterface {
 public:
  virtual ~InstructionContainerTranslatorInterface() = default;
  virtual void translate(const InstructionContainer& container, std::vector<SequenceBlock>& blocks) = 0;
  virtual uint8_t pendingClearMask() const noexcept = 0;
  // Drops a clear left pending by an earlier procedure or compile.
  virtual void resetPendingClearMask() noexcept = 0;
};

// Keeps no clear mask of its own: both mask members forward to the instruction translator, so the
// generator sees the mask the instructions left.
class InstructionContainerTranslator final : public InstructionContainerTranslatorInterface {
 public:
  InstructionContainerTranslator(const vqwgen::HWControlConfiguration& configuration, NestingPoliciesInterface& nesting,
                                 InstructionTranslatorInterface& instructionTranslator,
                                 const InstructionValidatorInterface& validator) noexcept
      : configuration_(configuration),
        nesting_(nesting),
        instructionTranslator_(instructionTranslator),
        validator_(validator) {}
  InstructionContainerTranslator(const InstructionContainerTranslator&) = delete;
  InstructionContainerTranslator& operator=(const InstructionContainerTranslator&) = delete;

  void translate(const InstructionContainer& container, std::vector<SequenceBlock>& blocks) override;
  uint8_t pendingClearMask() const noexcept override { return instructionTranslator_.pendingClearMask(); }
  void resetPendingClearMask() noexcept override { instructionTranslator_.setPendingClearMask(0); }

 private:
  [[maybe_unused]] const vqwgen::HWControlConfiguration& configuration_;
  // Handed to validateGeneratesSamples for each container it translates.
  NestingPoliciesInterface& nesting_;
  InstructionTranslatorInterface& instructionTranslator_;
  const InstructionValidatorInterface& validator_;
};

// Top of the chain: for each procedure it resets the nesting and the pending mask, then drives the
// container translator.
class SequenceGenerator {
 public:
  SequenceGenerator(const vqwgen::HWControlConfiguration& configuration, NestingPoliciesInterface& nesting,
                    InstructionContainerTranslatorInterface& containerTranslator,
                    const InstructionValidatorInterface& validator) noexcept
      : configuration_(configuration),
        nesting_(nesting),
        containerTranslator_(containerTranslator),
        validator_(validator) {}
  SequenceGenerator(const SequenceGenerator&) = delete;
  SequenceGenerator& operator=(const SequenceGenerator&) = delete;
  // The virtual destructor and methods allow generate and generateProcedure to be overridden.
  virtual ~SequenceGenerator() = default;

  // One description per procedure of the collection at `tree`.
  virtual void generate(const iParseTree& tree, std::vector<SequenceDescription>& out);
  // Overwrites name and repeatsForever; blocks are appended to description.blocks.
  virtual void generateProcedure(const NamedProcedure& procedure, SequenceDescription& description);

 private:
  [[maybe_unused]] const vqwgen::HWControlConfiguration& configuration_;
  NestingPoliciesInterface& nesting_;
  // Used to reset and read the pending clear mask as well as to translate.
  InstructionContainerTranslatorInterface& containerTranslator_;
  // Here it only checks that a forever body does not end with a clear.
  const InstructionValidatorInterface& validator_;
};

}  // namespace vqwfmscriptcompiler
