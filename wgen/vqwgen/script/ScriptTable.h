// The compiled scripts of one generation session by name (names compare
// without regard to case), and the name of the selected script. The table
// takes no lock; its owner serialises access.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "wgen/vqWfmScriptCompiler/SequenceDescription.h"
#include "wgen/vqwgen/hwControl/HWRecords.h"
#include "wgen/vqwgen/script/SequenceInstructions.h"
#include "wgen/vqwgen/waveform/WaveformTable.h"

namespace vqwgen {

using MarkerPlacement = vqwfmscriptcompiler::MarkerPlacement;

// A generate or wait of a compiled script, with the waveform it resolved to.
struct SequenceFetch : vqwfmscriptcompiler::SequenceFetch {
  WaveformMetaData* waveform = nullptr;
  std::weak_ptr<WaveformMetaData> waveformRef;
};

using SequenceBlock = vqwfmscriptcompiler::BasicSequenceBlock<SequenceFetch>;
using SequenceDescription = vqwfmscriptcompiler::BasicSequenceDescription<SequenceFetch>;

struct ScriptEntry {
  uint64_t lengthInQuanta = 0;
  uint8_t hasUnboundedRepeat = 0;
  uint8_t closesWithOpcode4 = 0;
  uint32_t scriptLength = 0;  // for priming: lengthInQuanta capped, or 0xFFFFFFFF when unbounded
  std::vector<nSequenceInstruction::SequenceInstructionWords> instructions;
  std::string name;
  uint8_t repeatsForever = 0;
  std::vector<SequenceBlock> waveformGroups;
  uint8_t downloaded = 0;
};

class ScriptTableInterface {
 public:
  virtual ~ScriptTableInterface() = default;
  // Some fetch of a stored script names exactly this waveform (letter case counts).
  virtual bool isWaveformReferenced(const std::string& waveformName) const = 0;
  // False when a waveform fetch of the script has no live waveform; those names go to `unresolved`.
  virtual bool checkWaveformsResolved(const std::string& scriptName, std::vector<std::string>* unresolved) const = 0;
  virtual uint32_t getCount() const noexcept = 0;
  virtual std::vector<std::string> getScriptNames() const = 0;
  virtual void setCurrentScriptName(const std::string& name) = 0;
  virtual const std::string& getCurrentScriptName() const noexcept = 0;
  virtual bool contains(const std::string& name) const = 0;
  // Replaces a stored script of that name (keeping the stored spelling) or adds one; not downloaded.
  virtual void insert(const std::string& name, std::shared_ptr<ScriptEntry> entry) = 0;
  virtual void erase(const std::string& name) = 0;
  virtual std::shared_ptr<ScriptEntry> lookup(const std::string& name) const = 0;
  virtual void clear() noexcept = 0;
  // The script's waveform names joined by "," (and another "," between
  // blocks); the required size counts the terminating zero. The buffer is
  // written only when the text fits.
  virtual void getWaveformNamesWithScriptName(const std::string& scriptName, char* buffer, int32_t bufferSize,
                                              int32_t* requiredSize) const = 0;
  // The same for the first script in name order, and that script's name.
  virtual void getWaveformNamesAndActiveScriptName(char* buffer, int32_t bufferSize, int32_t* requiredSize,
                                                   char* nameBuffer, uint32_t nameBufferSize,
                                                   int32_t* requiredNameSize) const = 0;
};

class ScriptTable final : public ScriptTableInterface {
 public:
  bool isWaveformReferenced(const std::string& waveformName) const override;
  bool checkWaveformsResolved(const std::string& scriptName, std::vector<std::string>* unresolved) const override;
  uint32_t getCount() const noexcept override { return static_cast<uint32_t>(scripts_.size()); }
  std::vector<std::string> getScriptNames() const override;
  void setCurrentScriptName(const std::string& name) override { currentScriptName_ = name; }
  const std::string& getCurrentScriptName() const noexcept override { return currentScriptName_; }
  bool contains(const std::string& name) const override { return scripts_.count(name) != 0; }
  void insert(const std::string& name, std::shared_ptr<ScriptEntry> entry) override;
  void erase(const std::string& name) override;
  std::shared_ptr<ScriptEntry> lookup(const std::string& name) const override;
  void clear() noexcept override;
  void getWaveformNamesWithScriptName(const std::string& scriptName, char* buffer, int32_t bufferSize,
                                      int32_t* requiredSize) const override;
  void getWaveformNamesAndActiveScriptName(char* buffer, int32_t bufferSize, int32_t* requiredSize, char* nameBuffer,
                                           uint32_t nameBufferSize, int32_t* requiredNameSize) const override;

 private:
  std::map<std::string, std::shared_ptr<ScriptEntry>, Utf8CaseInsensitiveLess> scripts_;
  std::string currentScriptName_;
};

}  // namespace vqwgen
