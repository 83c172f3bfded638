/*
 * Walks the parse tree of a script collection and fills one sequence description per procedure.
 * SequenceGenerator picks the body to translate (a lone forever repeat or the whole procedure).
 * InstructionContainerTranslator groups the instructions into blocks, InstructionTranslator turns
 * each one into a fetch or a block setting, and FetchInstructionTranslator builds and checks each
 * fetch with its merged marker list. The nesting policies and the instruction translator's pending
 * clear mask are shared state. The generator resets both before each procedure, loops are entered
 * and left around each repeat body, and each fetch takes the clear bits left by the clears before
 * it.
 */
#include "wgen/vqWfmScriptCompiler/Translation.h"

#include <algorithm>

#include "wgen/vqWfmScriptCompiler/ScriptCompilerErrors.h"

namespace vqwfmscriptcompiler {

namespace errors = vqwfmscriptcompiler_errors;

namespace {

// Throws the generic software-fault code, with the given unit and number as its location; the
// translation code uses it for states it treats as internal faults rather than script errors, and
// it does not return.
#define VQSC_SOFTWARE_FAULT(unitText, lineNumber) \
  ::vqerr::throwCode(::vqmxl::kErrorSoftwareFault, VQSC_LOCATION(unitText, lineNumber, vqmxl::kErrorSoftwareFault))

constexpr const char* kInstructionTranslatorUnit = "vqWfmScriptCompiler/InstructionTranslator";

// The node as its concrete kind; a node whose type does not match its kind is a fault.
template <class Node>
const Node& as(const Instruction& instruction) {
  // Checked downcast: the caller's kind tag picks the case, and this dynamic_cast confirms the
  // object really is that node type before it is read.
  const auto* node = dynamic_cast<const Node*>(&instruction);
  if (node == nullptr) VQSC_SOFTWARE_FAULT("vqWfmScriptCompiler/InstructionContainerTranslator", 151);
  return *node;
}

}  // namespace

std::unique_ptr<ParserInterface> ParserFactory::create(const vqwgen::HWControlConfiguration& configuration) {
  // The lexer is shared: ParserImpl is built on a reference to it, and Parser keeps its own owning
  // pointer, so the lexer lives at least as long as the grammar reading from it.
  auto lexer = std::make_shared<Lexer>(configuration);
  auto impl = std::make_shared<ParserImpl>(*lexer, configuration);
  return std::make_unique<Parser>(std::move(impl), std::move(lexer));
}

void InstructionContainerNestingPolicies::enterLoop(const iParseTree& node) {
  // Only one loop slot exists, so a repeat inside a repeat fails here, reported at the inner
  // repeat's line and position. The outer forever loop of a script uses its own slot and does not
  // count.
  if (loop_.open) {
    throwAtLine(errors::kErrorRepeatLoopNestingTooDeepInScript,
                VQSC_LOCATION("vqWfmScriptCompiler/InstructionContainerNestingPolicies", 157,
                              vqwfmscriptcompiler_errors::kErrorRepeatLoopNestingTooDeepInScript),
                node.line, node.position, [](vqerr::ElaborationWriter) {});
  }
  loop_ = {node.line, node.position, true};
}

void SequenceGenerator::generate(const iParseTree& tree, std::vector<SequenceDescription>& out) {
  // The root must be a procedure collection; anything else is a software fault, not a script
  // error.
  const auto* collection = dynamic_cast<const ProcedureCollection*>(&tree);
  if (collection == nullptr) VQSC_SOFTWARE_FAULT("vqWfmScriptCompiler/SequenceGenerator", __LINE__);
  // Description i is filled from procedure i, in collection order.
  out.resize(collection->procedures.size());
  for (size_t i = 0; i < collection->procedures.size(); ++i) generateProcedure(*collection->procedures[i], out[i]);
}

void SequenceGenerator::generateProcedure(const NamedProcedure& procedure, SequenceDescription& description) {
  // Both the nesting slots and the pending clears are reset, so nothing from a previous procedure
  // or compile carries over.
  nesting_.reset();
  nesting_.enterProcedure(procedure);
  containerTranslator_.resetPendingClearMask();
  description.name = procedure.name;
  description.repeatsForever = 0;
  const RepeatInstruction* forever = nullptr;
  // Only a single forever repeat makes the script repeat forever. For example 'repeat forever {
  // generate a }' sets repeatsForever to 1 and translates the loop body as top-level blocks; the
  // same loop followed by any other instruction takes the else branch, and the loop becomes an
  // ordinary forever block.
  if (procedure.instructions.size() == 1 && procedure.instructions.front()->kind == kInstructionRepeat) {
    forever = &as<RepeatInstruction>(*procedure.instructions.front());
    if (forever->repeatKind != kRepeatForever) forever = nullptr;
  }
  if (forever != nullptr) {
    description.repeatsForever = 1;
    // The forever body is entered as the outer loop, not through enterLoop, so one repeat may
    // still be nested inside it.
    nesting_.enterOuterLoop(*forever);
    containerTranslator_.translate(*forever, description.blocks);
    // A clear at the end of the forever body has no later fetch to carry it, hence this check on
    // the mask the body leaves.
    validator_.validateLoopDoesNotEndWithClear(*forever, containerTranslator_.pendingClearMask());
    nesting_.leaveOuterLoop();
  } else {
    containerTranslator_.translate(procedure, description.blocks);
  }
  nesting_.leaveProcedure();
}

void InstructionContainerTranslator::translate(const InstructionContainer& container,
                                               std::vector<SequenceBlock>& blocks) {
  // Checked before any block is added for this container.
  validator_.validateGeneratesSamples(container, nesting_);
  // Consecutive generates and waits share one block; a repeat closes it, so the next generate or
  // wait opens a new one. For example 'generate a; generate b; repeat 3 { generate c }; generate
  // d' gives blocks [a b], [c] with loop count 3, and [d].
  bool needBlock = true;
  for (const auto& instruction : container.instructions) {
    switch (instruction->kind) {
      case kInstructionGenerate:
        if (needBlock) blocks.emplace_back();
        instructionTranslator_.translateGenerate(as<GenerateInstruction>(*instruction), blocks.back());
        needBlock = false;
        break;
      case kInstructionRepeat:
        // The repeat appends its own block by calling back into this same translator.
        instructionTranslator_.translateRepeat(as<RepeatInstruction>(*instruction), *this, blocks);
        needBlock = true;
        break;
      case kInstructionWait: {
        if (needBlock) blocks.emplace_back();
        const auto& wait = as<WaitInstruction>(*instruction);
        if (wait.waitKind == kWaitUntilTrigger) {
          instructionTranslator_.translateWaitUntil(wait, blocks.back());
        } else {
          instructionTranslator_.translateWait(wait, blocks.back());
        }
        needBlock = false;
        break;
      }
      case kInstructionClear:
        // A clear adds no fetch and leaves needBlock as it is; its bits ride on the next fetch.
        instructionTranslator_.translateClear(as<ClearInstruction>(*instruction));
        break;
      default:
        VQSC_SOFTWARE_FAULT("vqWfmScriptCompiler/InstructionContainerTranslator", 151);
    }
  }
}

void InstructionTranslator::translateGenerate(const GenerateInstruction& generate, SequenceBlock& block) {
  // Without a subset the fetch starts at 0 with length -1, which stands for the whole waveform and
  // later skips the markers-inside-subset check.
  uint32_t start = 0;
  int32_t length = -1;
  if (generate.subset != nullptr) {
    validator_.validateSubsetLength(generate);
    start = static_cast<uint32_t>(generate.subset->start);
    length = generate.subset->length;
  }
  fetchTranslator_.translate(generate, generate.waveformName, 0, start, length, 0, pendingClearMask_, block);
  // Clears apply once: the mask goes on this fetch only and is then dropped.
  pendingClearMask_ = 0;
}

void InstructionTranslator::translateWait(const WaitInstruction& wait, SequenceBlock& block) {
  validator_.validateMinimumWait(wait);
  validator_.validateWaitAlignment(wait);
  // A plain wait is an idle fetch (isIdle 1) with no waveform name, lasting the requested samples
  // and waiting on no trigger (code 0).
  fetchTranslator_.translate(wait, std::string(), 1, 0, wait.samples, 0, pendingClearMask_, block);
  pendingClearMask_ = 0;
}

void InstructionTranslator::translateWaitUntil(const WaitInstruction& wait, SequenceBlock& block) {
  validator_.validateNoMarkersInWait(wait);
  const uint8_t code = triggerCode(static_cast<uint32_t>(wait.trigger));
  // The idle fetch lasts the configuration's minimum subset length, and the trigger code holds it
  // until the trigger.
  fetchTranslator_.translate(wait, std::string(), 1, 0, static_cast<int32_t>(configuration_.minimumSubsetLength), code,
                             pendingClearMask_, block);
  pendingClearMask_ = 0;
}

void InstructionTranslator::translateClear(const ClearInstruction& clear) {
  // Each trigger is range checked and then ORed in, so repeated triggers, or several clears before
  // one fetch, merge. For example triggers 0 and 7 give 2 | 1 = 3.
  for (const int32_t trigger : clear.triggers) {
    if (static_cast<uint32_t>(trigger) >= kScriptTriggerCount) VQSC_SOFTWARE_FAULT(kInstructionTranslatorUnit, 241);
    pendingClearMask_ = static_cast<uint8_t>(pendingClearMask_ | clearBitOf(static_cast<uint32_t>(trigger)));
  }
}

uint8_t InstructionTranslator::triggerCode(uint32_t triggerIndex) const {
  if (triggerIndex >= kScriptTriggerCount) VQSC_SOFTWARE_FAULT(kInstructionTranslatorUnit, 266);
  return triggerCodeOf(triggerIndex);
}

void InstructionTranslator::translateRepeat(const RepeatInstruction& repeat,
                                            InstructionContainerTranslatorInterface& container,
                                            std::vector<SequenceBlock>& blocks) {
  validator_.validateLoopIterations(repeat);
  nesting_.enterLoop(repeat);
  // A clear pending before the repeat is moved to the block's clearMask, and the body starts with
  // none, so the body's first fetch does not take it.
  const uint8_t saved = pendingClearMask_;
  pendingClearMask_ = 0;
  const size_t before = blocks.size();
  container.translate(repeat, blocks);
  nesting_.leaveLoop();
  // The mask checked here is the one left by clears at the end of the body.
  validator_.validateLoopDoesNotEndWithClear(repeat, pendingClearMask_);
  // A body without a nested repeat adds exactly one block.
  if (blocks.size() != before + 1) VQSC_SOFTWARE_FAULT(kInstructionTranslatorUnit, __LINE__);
  SequenceBlock& block = blocks.back();
  block.clearMask = saved;
  switch (repeat.repeatKind) {
    case kRepeatCount:
      block.loopMode = kLoopModeCount;
      block.loopCount = repeat.count;
      break;
    case kRepeatForever:
      block.loopMode = kLoopModeForever;
      break;
    case kRepeatUntilTrigger:
      block.loopMode = kLoopModeUntil;
      // Uses the same range-checked conversion as a wait until trigger.
      block.untilTrigger = triggerCode(static_cast<uint32_t>(repeat.trigger));
      break;
    default:
      VQSC_SOFTWARE_FAULT(kInstructionTranslatorUnit, 207);
  }
}

void FetchInstructionTranslator::translate(const FetchInstruction& node, const std::string& waveformName,
                                           uint8_t isIdle, uint32_t startOffset, int32_t length, uint8_t triggerCode,
                                           uint8_t clearMask, SequenceBlock& block) const {
  SequenceFetch fetch;
  fetch.waveformName = waveformName;
  fetch.waitTrigger = triggerCode;
  fetch.startOffset = startOffset;
  fetch.length = length;
  fetch.isIdle = isIdle;
  fetch.clearMask = clearMask;
  // Markers are merged first, so every validator below sees the final sorted placements.
  buildMarkerList(node.markers, fetch.markers);
  // A length of -1 (whole waveform) has no subset end to check against.
  if (length != -1) validator_.validateMarkersInsideSubset(node, length, fetch.markers);
  validator_.validateMarkerAlignment(node, fetch.markers);
  validator_.validateSubsetLengthAlignment(node, length);
  validator_.validateStartOffsetAlignment(node, startOffset);
  // Any failed check throws before this push, so a rejected fetch never reaches the block.
  block.fetches.push_back(std::move(fetch));
}

void FetchInstructionTranslator::buildMarkerList(const std::vector<std::unique_ptr<MarkerModifier>>& modifiers,
                                                 std::vector<MarkerPlacement>& markers) const {
  // Every placement joins the list, which is then ordered by position with
  // the masks of one position merged: the same list as inserting one
  // placement at a time, without the quadratic cost of long position lists.
  for (const auto& modifier : modifiers) {
    // Each modifier's marker number selects one bit, which is placed at every position the
    // modifier lists.
    const auto mask = static_cast<uint8_t>(1u << (static_cast<uint32_t>(modifier->markerNumber) & 31u));
    for (const int32_t written : modifier->positions) markers.push_back({static_cast<uint32_t>(written), mask});
  }
  std::stable_sort(markers.begin(), markers.end(),
                   [](const MarkerPlacement& a, const MarkerPlacement& b) { return a.position < b.position; });
  // In-place compaction: kept never passes i, so each write lands on a slot already read. For
  // example marker 0 at 10 and 5 plus marker 1 at 10 sort to (5,1) (10,1) (10,2) and compact to
  // (5,1) (10,3).
  size_t kept = 0;
  for (size_t i = 0; i < markers.size(); ++i) {
    if (kept != 0 && markers[kept - 1].position == markers[i].position) {
      markers[kept - 1].markerMask = static_cast<uint8_t>(markers[kept - 1].markerMask | markers[i].markerMask);
    } else {
      markers[kept++] = markers[i];
    }
  }
  markers.resize(kept);
}

}  // namespace vqwfmscriptcompiler
