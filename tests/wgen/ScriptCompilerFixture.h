// A script processor over the library's name tables with Q 8, 4 bytes per
// sample, a minimum subset and waveform length of 64 samples, and a waveform
// table of 4096-sample waveforms laid out one after another. Shared by the
// script fuzz target and the script benchmark.
#pragma once
#include <cstdint>
#include <string>

#include "wgen/vqWfmScriptCompiler/NameTables.h"
#include "wgen/vqwgen/script/ScriptProcessor.h"

namespace scripttest {

struct ScriptCompilerFixture {
  static constexpr uint32_t kWaveformSamples = 4096;

  ScriptCompilerFixture() {
    vqwfmscriptcompiler::addLibraryNameTables(configuration);
    configuration.allocationQuantum = 8;
    configuration.minimumSubsetLength = 64;
    vqwgen::HWTraits traits{};
    traits.sampleQuantum = 8;
    traits.bitsPerSample = 32;
    traits.minimumWaveformLength = 64;
    writer.setHWTraits(traits);
  }

  void addWaveform(const std::string& name) {
    waveforms.add(name, kWaveformSamples)->memoryAddress = nextAddress;
    nextAddress += uint64_t{kWaveformSamples} * 4;
  }

  vqwgen::HWControlConfiguration configuration;
  vqwgen::SequenceInstructionsGenerator writer;
  vqwgen::WaveformTable<vqwgen::WaveformEntry> waveforms;
  vqwgen::ScriptProcessor processor{configuration, writer, 64};
  uint64_t nextAddress = 0;
};

}  // namespace scripttest
