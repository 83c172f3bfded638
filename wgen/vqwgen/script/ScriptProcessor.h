// The engine's script compiler: compiles script text into one description
// per named script, and builds a description's sequence instructions against
// the waveform table: waveform names resolved, played ranges checked against
// the waveforms, marker events checked and the ranges cut so that each
// segment carries at most one marker event.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "wgen/vqWfmScriptCompiler/InstructionValidator.h"
#include "wgen/vqWfmScriptCompiler/Parser.h"
#include "wgen/vqWfmScriptCompiler/Translation.h"
#include "wgen/vqwgen/hwControl/HWRecords.h"
#include "wgen/vqwgen/script/ScriptTable.h"
#include "wgen/vqwgen/script/SequenceInstructions.h"
#include "wgen/vqwgen/waveform/WaveformTable.h"

namespace vqwgen {

class ScriptProcessor {
 public:
  // `configuration` and `writer` must outlive the processor.
  ScriptProcessor(const HWControlConfiguration& configuration, const SequenceInstructionsGeneratorInterface& writer,
                  uint32_t minimumSubsetLength);
  ScriptProcessor(const ScriptProcessor&) = delete;
  ScriptProcessor& operator=(const ScriptProcessor&) = delete;
  ~ScriptProcessor();

  // Replaces `out` with one description per named script; on failure `out` stays as it was.
  void compile(const std::string& text, std::vector<SequenceDescription>& out);
  // As compile, with markers injected into the generates of the named waveforms.
  void compileAndAddMarkers(const std::string& text, const std::vector<std::string>& waveformNames,
                            const std::vector<std::string>& markerNames,
                            const std::vector<std::vector<int32_t>>& markerPositions,
                            std::vector<SequenceDescription>& out);
  // Fills the entry's instructions and lengths; resolves the description's waveforms.
  void buildInstructions(SequenceDescription& description, const WaveformFinderInterface& finder,
                         ScriptEntry& entry) const;

 private:
  struct Range {
    uint64_t address;
    uint32_t samples;
  };

  void finishCompile(std::unique_ptr<vqwfmscriptcompiler::ProcedureCollection> tree,
                     std::vector<SequenceDescription>& out);
  void appendBlock(SequenceBlock& block, const WaveformFinderInterface& finder, ScriptEntry& entry) const;
  uint32_t translateFetch(const SequenceFetch& fetch, ScriptEntry& entry) const;
  static void resolveWaveform(SequenceFetch& fetch, const WaveformFinderInterface& finder);
  Range resolveRange(const SequenceFetch& fetch) const;
  void checkMarkers(const SequenceFetch& fetch, uint32_t samples) const;
  std::vector<SequenceFetch> splitAtMarkers(const SequenceFetch& fetch, uint32_t samples) const;
  static LoopDescriptor makeLoopDescriptor(const SequenceBlock& block);
  static SegmentDescriptor makeSegmentDescriptor(const SequenceFetch& fetch, uint32_t samples, uint64_t address);
  static uint32_t toLoopMode(uint32_t mode);
  static uint32_t toTriggerCode(uint32_t code);

  [[maybe_unused]] const HWControlConfiguration& configuration_;
  vqwfmscriptcompiler::InstructionContainerNestingPolicies nestingPolicies_;
  std::unique_ptr<vqwfmscriptcompiler::ParserInterface> parser_;
  vqwfmscriptcompiler::InstructionValidator validator_;
  vqwfmscriptcompiler::FetchInstructionTranslator fetchTranslator_;
  vqwfmscriptcompiler::InstructionTranslator instructionTranslator_;
  vqwfmscriptcompiler::InstructionContainerTranslator containerTranslator_;
  vqwfmscriptcompiler::SequenceGenerator sequenceGenerator_;
  const SequenceInstructionsGeneratorInterface* writer_;
  uint32_t minimumSubsetLength_;
};

}  // namespace vqwgen
