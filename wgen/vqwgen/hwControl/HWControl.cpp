/*
 * Carries out a session's engine operations over the command control. It reads the traits once at
 * construction and hands them to the state manager's receivers. It checks waveform requests
 * against those traits before allocating in storage shared per device, and splits waveform writes
 * into download chunks that wrap at the end of a streaming waveform while generating. It compiles
 * scripts into instruction tables and downloads a script's instructions only when that script is
 * selected. Writes, script writes, selections, abort and the DMA buffer settings take the device
 * lock of the shared storage first.
 */
#include "wgen/vqwgen/hwControl/HWControl.h"

#include <algorithm>
#include <cstdint>
#include <exception>

#include "status/atut/Poller.h"
#include "status/errors/Exception.h"
#include "status/vqcheckname/checkname.h"
#include "status/vqcheckname/utf8compare.h"
#include "wgen/vqwgen/script/ScriptErrors.h"
#include "wgen/vqwgen/vqwgen_errors.h"

namespace vqwgen {

namespace {

constexpr uint32_t kWaveformNameMaxLength = 511;
// Instruction downloads on selection get a fixed 5 s, whatever time-out the caller gave for
// waveforms.
constexpr int32_t kInstructionTimeoutMs = 5000;
// Converts between the caller's millisecond time-outs and the nanoseconds of atut::Poller::nowNs.
constexpr uint64_t kWriteNsPerMs = 1000000ull;
// Parameter names reported with invalid-parameter errors; the write position name is also the item
// label of a boundary error.
constexpr const char* kWritePosition = "Write Position";
constexpr const char* kNumberOfSamples = "Number of Samples";

// Compares two names as UTF-8, ignoring case. It decides which waveform is the streaming one and
// whether the selected script is already current.
bool sameName(const std::string& a, const std::string& b) noexcept {
  return vqcheckname::compareUtf8CaseInsensitive(a.data(), a.data() + a.size(), b.data(), b.data() + b.size()) == 0;
}

#define VQWG_ENGINE_LOCATION(constant) VQERR_LOCATION_OF(vqwgen_errors::constant, kEngineComponent)

// Throws code at location; items is called with a writer to add elaboration items, and noItems
// adds none.
template <class Items>
[[noreturn]] void fail(int32_t code, const vqerr::ErrorLocation* location, Items&& items) {
  vqerr::throwWithItems(code, location, std::forward<Items>(items));
}

void noItems(vqerr::ElaborationWriter) {}

}  // namespace

// Members are built in declaration order, so commands_ and downloadFifo_ exist before download_
// takes references to them; the state manager, storage and script processor follow in the body.
HWControl::HWControl(CommandControlInterface& commands, vqisl::Fifo<unsigned char>& downloadFifo,
                     const HWControlConfiguration& configuration, WaveformTableInterface& waveforms,
                     ScriptTableInterface& scripts, const std::string& deviceName)
    : commands_(commands),
      downloadFifo_(downloadFifo),
      download_(commands_, downloadFifo_),
      configuration_(configuration),
      waveforms_(waveforms),
      scripts_(scripts) {
  // Going by the element types of its lists, the state manager gets download_ and the command
  // control as transitionable parts, download_ as a setting receiver, and download_ and generator_
  // as trait receivers.
  state_ = std::make_unique<StateManager>(std::vector<TransitionableInterface*>{&download_, &commands_}, this,
                                          std::vector<SettingReceiverInterface*>{&download_}, this,
                                          std::vector<HWTraitReceiverInterface*>{&download_, &generator_});
  nVQAPALS100::tStatus status;
  // The traits are read before anything that depends on them: the receivers, the storage, the
  // configuration's quantum and minimum subset length, and the script processor all take values
  // from them.
  commands_.getTraits(&traits_, status, true);
  vqerr::throwIfFailed(status);
  state_->distributeTraits(traits_);
  storage_ = DeviceSharedStorage::getForDevice(traits_, deviceName);
  configuration_.allocationQuantum = traits_.allocationQuantum;
  configuration_.minimumSubsetLength = traits_.minimumSubsetLength;
  // Built only after the two trait values are copied into configuration_, so the processor sees
  // the device's values.
  processor_ = std::make_unique<ScriptProcessor>(configuration_, generator_, traits_.minimumSubsetLength);
  // A reset leaves the generation unconfigured: a selection must come before
  // the next initiate, and with no script known to be loaded it sends the
  // instructions again, so the current script stays as the reset leaves it.
  download_.onDroppedInstructions(
      [](void* engine, bool byReset) noexcept {
        // Runs with this engine as context. After a reset only the storage owner is cleared; after
        // a failure the current script name is cleared too.
        auto* self = static_cast<HWControl*>(engine);
        if (byReset) {
          self->storage_->setOwner(nullptr);
        } else {
          self->forgetLoadedScript();
        }
      },
      this);
}

// Frees every waveform and clears the scripts, swallowing any failure because a destructor must
// not throw. The storage owner is cleared whatever happened.
HWControl::~HWControl() {
  try {
    clearAllWaveforms();
  } catch (...) {
  }
  storage_->setOwner(nullptr);
}

// With refresh false the cached traits are returned and no command is sent.
void HWControl::getTraits(HWTraits& out, bool refresh) {
  if (refresh) {
    // The command control writes straight into the cached traits, also when
    // its status then fails.
    nVQAPALS100::tStatus status;
    commands_.getTraits(&traits_, status, true);
    vqerr::throwIfFailed(status);
  }
  out = traits_;
}

// The device is sent the caller's whole form. The cached copy changes only once the command
// succeeds, and it keeps its previous userFlag.
void HWControl::applyLegacySettings(const HWSettings& settings) {
  nVQAPALS100::tStatus status;
  commands_.deployLegacySettings(settings.form, status);
  throwIfCommandFailed(status);
  const uint8_t flag = settings_.form.userFlag;
  settings_.streamingWaveformName.assign(settings.streamingWaveformName);
  settings_.form = settings.form;
  settings_.form.userFlag = flag;
}

void HWControl::applySettings(const HWSettings& settings) {
  nVQAPALS100::tStatus status;
  commands_.deploySettings(settings.form, status);
  throwIfCommandFailed(status);
  settings_.streamingWaveformName.assign(settings.streamingWaveformName);
  settings_.form = settings.form;
}

// Mirrors applyLegacySettings: the caller's userFlag comes back unchanged, and everything else
// comes from the cached settings.
void HWControl::getLegacySettings(HWSettings& out) {
  const uint8_t flag = out.form.userFlag;
  getSettings(out);
  out.form.userFlag = flag;
}

void HWControl::getSettings(HWSettings& out) {
  out.streamingWaveformName.assign(settings_.streamingWaveformName);
  out.form = settings_.form;
}

// chunkLimit_ changes before the lock is taken and applies to later download requests; the buffer
// settings are only staged in the FIFO until a commit.
void HWControl::deployHostDMABufferSettings(const HostDMABufferSettings& settings) {
  chunkLimit_ = settings.chunkLimit;
  const auto lock = storage_->lockDevice();
  download_.deployHostDMABufferSettings(settings);
}

void HWControl::commitHostDMABufferSettings() {
  const auto lock = storage_->lockDevice();
  download_.commitHostDMABufferSettings();
}

// A current script is required before the state manager commits and then initiates.
void HWControl::initiate() {
  if (scripts_.getCurrentScriptName().empty()) {
    fail(vqwgen_errors::kErrorActiveSequenceNotSpecified, VQWG_ENGINE_LOCATION(kErrorActiveSequenceNotSpecified),
         noItems);
  }
  state_->commit();
  state_->initiate();
}

void HWControl::abort() {
  const auto lock = storage_->lockDevice();
  // Read before the abort, which changes the state.
  const int32_t before = state_->getState();
  state_->abort();
  // Only a streaming waveform that was generating has its pending download cut, its write position
  // reset and the device's streaming reset.
  const bool streamingWasGenerating = settings_.form.streamingEnabled != 0 && before == kStateGenerating;
  if (!download_.isDownloadIdle() && streamingWasGenerating) {
    // The download is ended on the device also when the FIFO cannot be
    // restarted; the restart's failure then ends the abort.
    try {
      download_.restartForAbort();
    } catch (...) {
      nVQAPALS100::tStatus ignored;
      commands_.endDownload(ignored);
      throw;
    }
    nVQAPALS100::tStatus ignored;
    commands_.endDownload(ignored);
  }
  if (streamingWasGenerating) {
    // The streaming waveform's next write starts again at byte 0.
    waveforms_.getMetaData(std::string(settings_.streamingWaveformName.c_str()))->writePosition = 0;
    nVQAPALS100::tStatus status;
    commands_.resetStreaming(status);
    throwIfCommandFailed(status);
  }
}

void HWControl::isGenerationDone(bool& done) {
  nVQAPALS100::tStatus status;
  commands_.isGenerationDone(&done, status);
  throwIfCommandFailed(status);
}

void HWControl::checkForUnderflow(bool& underflow) {
  nVQAPALS100::tStatus status;
  commands_.checkForUnderflow(&underflow, status);
  throwIfCommandFailed(status);
}

// Underflow is checked first and thrown as an error, so done is asked only of a device that has
// not underflowed.
bool HWControl::checkGenerationStatus() {
  bool underflow = false;
  checkForUnderflow(underflow);
  if (underflow) {
    fail(vqwgen_errors::kErrorDeviceDataUnderflow, VQWG_ENGINE_LOCATION(kErrorDeviceDataUnderflow), noItems);
  }
  bool done = false;
  isGenerationDone(done);
  return done;
}

// ---- waveforms

void HWControl::allocateWaveform(const std::string& name, uint32_t samples) {
  // The checks run in this order: empty name, name syntax, duplicate, zero samples, minimum
  // length, quantum. The first that fails is thrown. For example, with a minimum length of 100 and
  // a quantum of 4, 102 samples passes the length check and fails the quantum check (102 % 4 = 2).
  if (name.empty()) {
    fail(vqwgen_errors::kErrorWaveformNameIsEmpty, VQWG_ENGINE_LOCATION(kErrorWaveformNameIsEmpty), noItems);
  }
  {
    // checkName fills the exception's own status, so the error is thrown with whatever code and
    // items it set.
    vqerr::Exception failure;
    vqcheckname::checkName(name.c_str(), false, kWaveformNameMaxLength, failure.status);
    if (failure.status.isError()) {
      throw failure;
    }
  }
  if (waveforms_.contains(name)) {
    fail(vqwgen_errors::kErrorWaveformNameAlreadyExists, VQWG_ENGINE_LOCATION(kErrorWaveformNameAlreadyExists),
         [&](vqerr::ElaborationWriter w) { w.addUsageString("kUsageTypeWaveformName", name.c_str()); });
  }
  if (samples == 0) {
    fail(vqwgen_errors::kErrorNumSamplesInWaveformMustBeGreaterThanZero,
         VQWG_ENGINE_LOCATION(kErrorNumSamplesInWaveformMustBeGreaterThanZero), noItems);
  }
  if (samples < traits_.minimumWaveformLength) {
    fail(vqwgen_errors::kErrorRequestedWaveformLengthIsTooSmall,
         VQWG_ENGINE_LOCATION(kErrorRequestedWaveformLengthIsTooSmall), [&](vqerr::ElaborationWriter w) {
           w.addUsageUInt32("kUsageTypeWaveformLength", samples)
               .addUsageUInt32("kUsageTypeMinWaveformLength", traits_.minimumWaveformLength);
         });
  }
  if (samples % divisorTrait(traits_.allocationQuantum, "allocationQuantum") != 0) {
    fail(vqwgen_errors::kErrorNumSamplesToAllocateIsNotMultipleOfAlignmentQuantum,
         VQWG_ENGINE_LOCATION(kErrorNumSamplesToAllocateIsNotMultipleOfAlignmentQuantum),
         [&](vqerr::ElaborationWriter w) {
           w.addUsageUInt32("kUsageTypeWaveformLength", samples)
               .addUsageUInt32("kUsageTypeAlignmentQuantum", traits_.allocationQuantum);
         });
  }
  storage_->allocateWaveformMemory(waveforms_, name, samples);
}

void HWControl::setWritePosition(const std::string& name, int32_t relativeTo, int32_t offset) {
  // offset is in samples and must be a multiple of the quantum; a negative multiple passes, since
  // -8 % 4 is 0.
  const auto quantum = static_cast<int64_t>(divisorTrait(traits_.allocationQuantum, "allocationQuantum"));
  if (offset % quantum != 0) {
    fail(vqwgen_errors::kErrorWritePositionIsNotMultipleOfAlignmentQuantum,
         VQWG_ENGINE_LOCATION(kErrorWritePositionIsNotMultipleOfAlignmentQuantum), [&](vqerr::ElaborationWriter w) {
           w.addUsageUInt32("kUsageTypeAlignmentQuantum", traits_.allocationQuantum);
         });
  }
  WaveformMetaData& waveform = *waveforms_.getMetaData(name);
  const int64_t perSample = bytesPerSample(traits_);
  // The value is widened to 64 bits before multiplying, so offset times bytes per sample cannot
  // overflow. For example, with 4 bytes per sample, relativeTo 1, a current position of 400 and an
  // offset of 8, the result is 32 + 400 = 432 bytes.
  int64_t position = int64_t{offset} * perSample;
  if (relativeTo == 1) {
    position += static_cast<int64_t>(waveform.writePosition);
  } else if (relativeTo != 0) {
    vqerr::throwWithItems(static_cast<int32_t>(nVQAPALS100_tStatus_kInvalidParameter),
                          VQERR_LOCATION_OF(nVQAPALS100_tStatus_kInvalidParameter, kEngineComponent),
                          [&](vqerr::ElaborationWriter w) { w.addUsageString("kUsageTypeParameterName", kWritePosition); });
  }
  const int64_t size = int64_t{waveform.lengthInSamples} * perSample;
  // The end itself (position == size) is accepted; a later non-wrapping write of any samples from
  // there then fails the bound check.
  if (position < 0 || position > size) {
    // The reported position is converted back to samples by sampleBytesDivisor.
    const auto sampleBytes = static_cast<int64_t>(sampleBytesDivisor(traits_));
    fail(vqwgen_errors::kErrorWritePositionIsOutsideWaveformBoundary,
         VQWG_ENGINE_LOCATION(kErrorWritePositionIsOutsideWaveformBoundary), [&](vqerr::ElaborationWriter w) {
           w.addUsageUInt32("kUsageTypeAllocWaveformLength", waveform.lengthInSamples)
               .addUsageInt64(kWritePosition, position / sampleBytes);
         });
  }
  waveform.writePosition = static_cast<uint64_t>(position);
}

void HWControl::writeWaveform(const std::string& name, const DataWrapperInterface& data, int32_t timeoutMs,
                              bool allocateIfMissing) {
  // The lock is held for the whole write, and the DMA settings committed here apply to every
  // chunk.
  const auto lock = storage_->lockDevice();
  download_.commitHostDMABufferSettings();
  const uint64_t samples = data.getNumberOfSamples();
  if (samples == 0) {
    fail(vqwgen_errors::kErrorNumSamplesInWaveformMustBeGreaterThanZero,
         VQWG_ENGINE_LOCATION(kErrorNumSamplesInWaveformMustBeGreaterThanZero),
         [](vqerr::ElaborationWriter w) { w.addUsageUInt64("kUsageTypeWaveformLength", 0); });
  }
  std::unique_ptr<ScopeExitCleanupOperation> cleanup;
  // With allocateIfMissing, a new waveform is allocated to exactly the number of samples being
  // written.
  if (allocateIfMissing && !waveforms_.contains(name)) {
    allocateWaveform(name, static_cast<uint32_t>(samples));
    const uint64_t address = waveforms_.getMetaData(name)->memoryAddress;
    // Armed once the waveform is there: a clean-up that cannot be made (it
    // runs out of memory) leaves the new waveform allocated, with nothing
    // written into it. It names the waveform by the caller's name, which
    // outlives it.
    cleanup = std::make_unique<ScopeExitCleanupOperation>([this, address, &name] {
      waveforms_.remove(name);
      storage_->freeWaveformMemory(address);
    });
  }
  WaveformMetaData& waveform = *waveforms_.getMetaData(name);
  const uint64_t perSample = bytesPerSample(traits_);
  const uint64_t allocated = uint64_t{waveform.lengthInSamples} * perSample;
  const uint64_t bytes = samples * perSample;
  // wrap: a streaming waveform that is being generated is written as a ring, with the position
  // taken modulo its size. A non-streaming waveform written while generating is never overlapped.
  const bool generating = state_->getState() == kStateGenerating;
  const bool streaming = isStreamingWaveform(name);
  const bool wrap = generating && streaming;
  const bool overlapped = overlapped_ && !(generating && !streaming);
  // For example, with 1000 samples allocated at 4 bytes (4000 bytes), a write position of 3600 and
  // 200 samples (800 bytes), 4400 > 4000 is refused unless wrapping.
  if (!wrap && waveform.writePosition + bytes > allocated) {
    const uint64_t sampleBytes = sampleBytesDivisor(traits_);
    fail(vqwgen_errors::kErrorCannotWriteDataOutsideWaveformBoundaries,
         VQWG_ENGINE_LOCATION(kErrorCannotWriteDataOutsideWaveformBoundaries), [&](vqerr::ElaborationWriter w) {
           w.addUsageUInt32("kUsageTypeAllocWaveformLength", waveform.lengthInSamples)
               .addUsageUInt64(kWritePosition, waveform.writePosition / sampleBytes)
               .addUsageUInt64("kUsageTypeNumSampsToWrite", samples);
         });
  }
  // A byte count beyond any array (a negative count widened by the caller)
  // passes the bound check only once the end position has wrapped, and the
  // streaming wrap has no bound check at all: the transfer would read past the
  // caller's samples and, at the end of the waveform, repeat empty chunks for
  // ever. Such a count is refused here, after every check that answers it.
  if (perSample != 0 && samples > static_cast<uint64_t>(INT64_MAX) / perSample) {
    vqerr::throwWithItems(static_cast<int32_t>(nVQAPALS100_tStatus_kInvalidParameter),
                          VQERR_LOCATION_OF(nVQAPALS100_tStatus_kInvalidParameter, kEngineComponent),
                          [](vqerr::ElaborationWriter w) { w.addUsageString("kUsageTypeParameterName", kNumberOfSamples); });
  }
  // A negative time-out counts as zero. All chunks share one deadline, and each download gets what
  // is left of it, clamped to int32.
  const uint64_t deadlineNs = atut::Poller::nowNs() + static_cast<uint64_t>(std::max(timeoutMs, 0)) * kWriteNsPerMs;
  uint64_t done = 0;
  uint64_t position = waveform.writePosition;
  // Each chunk ends at the waveform's end or at the data's end. For example, with 4000 bytes
  // allocated, a position of 3600 and 800 bytes while wrapping: 400 bytes go at 3600, then the
  // position becomes 4000 % 4000 = 0, 400 bytes go at 0, and the position is left at 400.
  while (done < bytes) {
    if (wrap) {
      position %= allocated;
    }
    const uint64_t chunk = std::min(allocated - position, bytes - done);
    DownloadRequest request{};
    request.dataBytes = chunk;
    // This is the byte offset into the caller's data, so each chunk reads on from where the last
    // one stopped.
    request.dataOffset = done;
    request.chunkLimit = chunkLimit_;
    request.overlapped = overlapped ? 1 : 0;
    uint64_t total = 0;
    download_.prepareWaveformDownload(chunk, waveform.memoryAddress, position, total, request);
    const uint64_t now = atut::Poller::nowNs();
    // A chunk started after the deadline gets 0 ms.
    const uint64_t leftMs = now >= deadlineNs ? 0 : (deadlineNs - now) / kWriteNsPerMs;
    download_.download(request, data, static_cast<int32_t>(std::min<uint64_t>(leftMs, INT32_MAX)));
    done += chunk;
    position += chunk;
  }
  // The position is stored only after every chunk has gone out; a throw part way leaves it where
  // it was.
  waveform.writePosition = position;
  // The clean-up is dismissed only on success, so any throw above frees a waveform that this call
  // allocated.
  if (cleanup) {
    cleanup->dismiss();
  }
}

// The address is read before the entry is removed, since the table is where it comes from.
void HWControl::clearWaveform(const std::string& name) {
  const uint64_t address = waveforms_.getMetaData(name)->memoryAddress;
  waveforms_.remove(name);
  storage_->freeWaveformMemory(address);
}

// The scripts go as well. The memory is freed before the table is cleared, because the addresses
// are read from the table.
void HWControl::clearAllWaveforms() {
  scripts_.clear();
  storage_->freeWaveformMemories(waveforms_.getMemoryAddresses());
  waveforms_.clear();
}

bool HWControl::isStreamingWaveform(const std::string& name) const {
  return sameName(settings_.streamingWaveformName.c_str(), name);
}

// Not generating: the answer is the samples after the write position. Generating: the device's
// free words, less one when the waveform's bytes are not a whole number of words, times the word
// size, divided by sampleBytesDivisor. For example, with 16-byte words, 1001 samples of 4 bytes
// (4004 bytes) and 10 free words, the result is 9 × 16 = 144 bytes.
uint64_t HWControl::readStreamingWaveformSpaceAvailableInSamples() {
  if (settings_.streamingWaveformName.empty()) {
    fail(vqwgen_errors::kErrorSpecifiedWaveformNotFound, VQWG_ENGINE_LOCATION(kErrorSpecifiedWaveformNotFound),
         noItems);
  }
  const WaveformMetaData& waveform = *waveforms_.getMetaData(settings_.streamingWaveformName.c_str());
  if (state_->getState() != kStateGenerating) {
    return waveform.lengthInSamples - waveform.writePosition / sampleBytesDivisor(traits_);
  }
  nVQAPALS100::tStatus status;
  uint64_t words = commands_.readStreamingSpaceAvailable(status);
  throwIfCommandFailed(status);
  const uint64_t perSample = bytesPerSample(traits_);
  if (words != 0) {
    const uint64_t wordBytes = memoryWordBytesDivisor(traits_);
    if (perSample * waveform.lengthInSamples % wordBytes != 0) {
      words -= 1;
    }
    words *= wordBytes;
  }
  return words / sampleBytesDivisor(traits_);
}

// ---- scripts

void HWControl::storeScripts(std::vector<SequenceDescription>& descriptions) {
  for (SequenceDescription& description : descriptions) {
    auto entry = std::make_shared<ScriptEntry>();
    processor_->buildInstructions(description, waveforms_, *entry);
    entry->name = description.name;
    entry->repeatsForever = description.repeatsForever;
    entry->waveformGroups = description.blocks;
    if (entry->instructions.size() > traits_.maximumSequenceInstructions) {
      fail(vqwgen_errors::kErrorSequenceSizeTooLarge, VQWG_ENGINE_LOCATION(kErrorSequenceSizeTooLarge), noItems);
    }
    scripts_.insert(description.name, std::move(entry));
  }
}

// The compiled scripts are only stored here; their instructions reach the device when a script is
// selected.
void HWControl::writeScript(const std::string& text) {
  const auto lock = storage_->lockDevice();
  download_.commitHostDMABufferSettings();
  std::vector<SequenceDescription> descriptions;
  processor_->compile(text, descriptions);
  storeScripts(descriptions);
}

void HWControl::writeScriptAndAddMarkers(const std::string& text, const std::vector<std::string>& waveformNames,
                                         const std::vector<std::string>& markerNames,
                                         const std::vector<std::vector<int32_t>>& markerPositions) {
  // All three lists must have one entry per waveform; this is checked before the lock is taken.
  if (waveformNames.size() != markerNames.size() || markerNames.size() != markerPositions.size()) {
    fail(vqwgen_errors::kErrorUnequalSizeForWaveformsAndMarkers,
         VQWG_ENGINE_LOCATION(kErrorUnequalSizeForWaveformsAndMarkers), noItems);
  }
  const auto lock = storage_->lockDevice();
  download_.commitHostDMABufferSettings();
  std::vector<SequenceDescription> descriptions;
  processor_->compileAndAddMarkers(text, waveformNames, markerNames, markerPositions, descriptions);
  storeScripts(descriptions);
}

void HWControl::selectActiveScript(const std::string& name, uint32_t& scriptLengthLimit) {
  const auto lock = storage_->lockDevice();
  // An empty name clears the current script and the limit without sending anything to the device.
  if (name.empty()) {
    scripts_.setCurrentScriptName(std::string());
    scriptLengthLimit = 0;
    return;
  }
  const std::shared_ptr<ScriptEntry> entry = scripts_.lookup(name);
  // Claims the shared storage for this engine; a change of owner means the device may hold another
  // engine's script.
  const bool ownerChanged = storage_->setOwner(this);
  const bool current = sameName(name, scripts_.getCurrentScriptName());
  bool loaded = false;
  // Downloads when the entry was never downloaded, is not current, or the owner changed. For
  // example, selecting the current, downloaded script again under the same owner sends nothing.
  if (entry->downloaded == 0 || !current || ownerChanged) {
    DownloadRequest request{};
    download_.prepareInstructionDownload(entry->instructions.size(), request);
    request.chunkLimit = chunkLimit_;
    request.overlapped = overlapped_ ? 1 : 0;
    const DataWrapperNoCopy<nSequenceInstruction::SequenceInstructionWords> source(entry->instructions.data(),
                                                                                   entry->instructions.size());
    // Once the device took the download, its instruction memory may hold
    // some or all of this script, and no longer the current one: a download
    // that then fails has the download manager forget the loaded script. So
    // does one still pending (overlapped) when it is given up later.
    download_.download(request, source, kInstructionTimeoutMs);
    // Marked only after download returned without throwing.
    entry->downloaded = 1;
    loaded = true;
  }
  scriptLengthLimit = entry->scriptLength;
  try {
    scripts_.setCurrentScriptName(name);
  } catch (...) {
    // The device holds this script now, not the one current before.
    if (loaded && !current) forgetLoadedScript();
    throw;
  }
}

// The device's instruction memory holds something other than the current
// script: an instruction download failed after the device took it, or one
// left pending (overlapped) was given up before it was seen complete. No
// engine's script is known to be loaded, so the next selection, of any
// script, loads it again; and no script stays current, so an initiate cannot
// start the sequencer on what the device holds until a selection has loaded
// one whole (a session holding one script selects it again itself).
void HWControl::forgetLoadedScript() noexcept {
  storage_->setOwner(nullptr);
  try {
    scripts_.setCurrentScriptName(std::string());
  } catch (...) {
    // An empty name is stored without an allocation.
  }
}

}  // namespace vqwgen
