/*
 * Builds and drives one generation session: the constructor finds the download FIFO on the FPGA by
 * name, wraps the kernel proxy as the engine's command control, builds the engine over both with
 * the session's waveform and script tables, reads traits once to make the settings calculator and
 * turns on overlapped download. Later calls go to the engine. Selecting a script recomputes
 * hwSettings_ from userSettings_ and applies them, and initiate selects the only script when none
 * is current. Waveform writes wrap the caller's arrays in a data wrapper plus a guard that refuses
 * a null array at its first read.
 */
#include "wgen/WGenHALImpl/WGenHALSession.h"

#include <cstring>

#include "fpga/vqisl/TbFifoFpgaHw.h"
#include "fpga/vqisl/VqFpgaApi.h"
#include "status/errors/Exception.h"
#include "wgen/WGenHALImpl/DataWrappers.h"
#include "wgen/vqWfmScriptCompiler/NameTables.h"

namespace wgenhal {

namespace {

constexpr const char* kSessionUnit = "WGenHALImpl/WGenHALSession";
// Longest streaming waveform name accepted, in characters; 512 or more throws name-too-long.
constexpr size_t kStreamingNameLimit = 511;

const vqerr::ErrorLocation kFindFifoLocation{
    kSessionUnit, 64, "vq8217hal",
    "VqFpgaDll_FindFifoPrivate( fpgaSession, downloadFifoResourceName.c_str(), vqisl::kResourceTypeAny, "
    "&downloadFifoResource)"};
const vqerr::ErrorLocation kNameTooLongLocation{kSessionUnit, 142, "vq8217hal", "vqmxl::kErrorNameTooLong"};
const vqerr::ErrorLocation kInvalidParameterLocation{"HALUtilities/ErrorHandling", 134, "vq8217hal",
                                                     "vqapalerr_invalidParameter"};

[[noreturn]] void invalidParameter() {
  vqerr::throwCode(vqerr::vqapalerr_invalidParameter, &kInvalidParameterLocation);
}

// The caller's samples as the download reads them. A missing array is
// refused (-52005) where the first sample would be read: every check of the
// engine before that answers as usual, and the refused read ends the
// download like any failure.
class CallerSamples final : public vqwgen::DataWrapperInterface {
 public:
  CallerSamples(const vqwgen::DataWrapperInterface& wrapper, bool readable) noexcept
      : wrapper_(wrapper), readable_(readable) {}
  // Sample count and copy flag pass through even for a null array, so the engine sizes the write
  // as usual before any read.
  uint64_t getNumberOfSamples() const override { return wrapper_.getNumberOfSamples(); }
  bool needDataCopy() const override { return wrapper_.needDataCopy(); }
  const void* getBufferPtr(uint64_t byteOffset) const override {
    if (!readable_) invalidParameter();
    return wrapper_.getBufferPtr(byteOffset);
  }
  // A copy of no bytes reads nothing and is passed on.
  void copyData(uint64_t byteCount, uint64_t byteOffset, void* destination) const override {
    if (!readable_ && byteCount != 0) invalidParameter();
    wrapper_.copyData(byteCount, byteOffset, destination);
  }

 private:
  const vqwgen::DataWrapperInterface& wrapper_;
  bool readable_;
};

vqwgen::HWControlConfiguration sessionConfiguration() {
  vqwgen::HWControlConfiguration configuration;
  configuration.options[3] = 1;
  vqwfmscriptcompiler::addLibraryNameTables(configuration);
  return configuration;
}

std::unique_ptr<vqisl::Fifo<unsigned char>> makeDownloadFifo(uint32_t fpgaSession, uint32_t fifo) {
  // Inside a graphical environment the TbFifoFpgaHw variant is made instead of FifoFpgaHw, over
  // the same session and FIFO.
  if (vqisl::isInsideGraphicalEnvironment()) {
    return std::make_unique<vqisl::TbFifoFpgaHw<unsigned char>>(fpgaSession, fifo);
  }
  return std::make_unique<vqisl::FifoFpgaHw<unsigned char>>(fpgaSession, fifo);
}

}  // namespace

// Splits at commas and drops empty pieces, with no trimming: "a,,b," gives {"a", "b"} and " a"
// keeps its space; null gives none.
std::vector<std::string> splitCommaList(const char* text) {
  std::vector<std::string> pieces;
  if (text == nullptr) {
    return pieces;
  }
  const char* start = text;
  for (const char* at = text;; ++at) {
    if (*at == ',' || *at == '\0') {
      // at == start means an empty piece, from a leading comma, two commas in a row or a trailing
      // comma.
      if (at != start) {
        pieces.emplace_back(start, at);
      }
      if (*at == '\0') break;
      start = at + 1;
    }
  }
  return pieces;
}

WGenHALSession::WGenHALSession(uint32_t fpgaSession, uint8_t fifoNumber,
                               std::shared_ptr<sdihal::iInterfaceProxy_wgen>&& kernel, const std::string& deviceName) {
  // For example, fifoNumber 2 gives "wfm gen.download fifo 2"; the byte is printed as digits, not
  // as a character.
  const std::string fifoName = "wfm gen.download fifo " + std::to_string(fifoNumber);
  const vqwgen::HWControlConfiguration configuration = sessionConfiguration();
  uint32_t fifo = 0;
  const int32_t found = VqFpgaDll_FindFifoPrivate(fpgaSession, fifoName.c_str(), vqisl::kResourceTypeAny, &fifo);
  // Only negative codes from the lookup are thrown, with the location quoting the call; zero and
  // positive values proceed.
  if (found < 0) {
    vqerr::throwCode(found, &kFindFifoLocation);
  }
  // The FIFO and command control are made first because the engine is built over references to
  // both.
  downloadFifo_ = makeDownloadFifo(fpgaSession, fifo);
  commands_ = std::make_unique<WGenCommandControlProxy>(std::move(kernel));
  engine_ = std::make_unique<vqwgen::HWControl>(*commands_, *downloadFifo_, configuration, waveforms_, scripts_,
                                                deviceName);
  vqwgen::HWTraits traits{};
  // true forces a fresh read; the calculator is made from these traits once and not rebuilt later.
  engine_->getTraits(traits, true);
  calculator_ = std::make_unique<vqwgen::SettingsCalculator>(traits);
  engine_->setOverlappedDownload(true);
  userSettings_ = vqwgen::UserSettings{1, 2000, 10, 2000, 0, {}};
}

WGenHALSession::~WGenHALSession() = default;

int32_t WGenHALSession::getMaximumNumberOfWaveforms() {
  vqwgen::HWTraits traits{};
  engine_->getTraits(traits, false);
  // Keeps the division below from dividing by zero: a minimum length of 0 gives 0 waveforms.
  if (traits.minimumWaveformLength == 0) {
    return 0;
  }
  // For example, a maximum size of 1000000 and a minimum length of 100 give 10000 waveforms.
  return static_cast<int32_t>(engine_->getMaximumWaveformSize() / traits.minimumWaveformLength);
}

// The name is kept in the user settings first, also a name that is too long:
// the next script selection then fails in the settings calculator.
void WGenHALSession::deployStreamingWaveformName(const std::string& name) {
  userSettings_.streamingWaveformName = name;
  if (name.size() > kStreamingNameLimit) {
    vqerr::throwWithItems(vqmxl::kErrorNameTooLong, &kNameTooLongLocation, [](vqerr::ElaborationWriter w) {
      w.addUsageUInt32("kUsageTypeMaxLength", kStreamingNameLimit);
    });
  }
  // The name enters hwSettings_ only past the limit check and is applied at once; the other fields
  // stay as last calculated.
  hwSettings_.streamingWaveformName.assign(name.c_str());
  engine_->applySettings(hwSettings_);
}

void WGenHALSession::selectActiveScript(const std::string& name) {
  uint32_t limit = 0;
  // The engine reports the script's length limit through limit, which feeds the calculation below.
  engine_->selectActiveScript(name, limit);
  userSettings_.scriptLengthLimit = limit;
  vqwgen::CalculatedUserSettings scratch;
  // Only hwSettings_ is kept; the calculated user settings written to scratch are dropped.
  calculator_->calculateSettingsWithFlag(waveforms_, userSettings_, scratch, hwSettings_);
  engine_->applySettings(hwSettings_);
  // Applied settings are followed by configure(false), so the hardware takes them before the next
  // initiate.
  engine_->configure(false);
}

void WGenHALSession::initiate() {
  vqwgen::ScriptTableInterface& table = *engine_->getScriptTable();
  // A script is chosen automatically only when none is current and the table holds exactly one;
  // with more, initiate goes on unchanged.
  if (table.getCurrentScriptName().empty() && table.getCount() == 1) {
    selectActiveScript(table.getScriptNames().front());
  }
  engine_->initiate();
}

bool WGenHALSession::isGenerationDone() {
  bool done = false;
  engine_->isGenerationDone(done);
  return done;
}

void WGenHALSession::writeScriptAndAddMarkers(const std::string& text, const char* waveformNames,
                                              const char* markerNames, const uint32_t* counts,
                                              const uint32_t* positions) {
  const std::vector<std::string> waveforms = splitCommaList(waveformNames);
  const std::vector<std::string> markers = splitCommaList(markerNames);
  std::vector<std::vector<int32_t>> groups;
  size_t next = 0;
  // The arrays are read only as far as the walk goes; one that would be read
  // must be given.
  for (size_t i = 0; i < markers.size(); ++i) {
    // Checked inside the loop, so with no marker names a null counts array is accepted.
    if (counts == nullptr) invalidParameter();
    // A group is made from its values: positions that would be read must be
    // given before it is made.
    if (positions == nullptr && counts[i] != 0) invalidParameter();
    // One group per marker name, made even when its count is 0.
    std::vector<int32_t>& group = groups.emplace_back();
    // positions is one flat array walked across all markers: counts {2, 1} read positions[0] and
    // [1] for the first marker and positions[2] for the second.
    for (uint32_t k = 0; k < counts[i]; ++k) {
      group.push_back(static_cast<int32_t>(positions[next++]));
    }
  }
  engine_->writeScriptAndAddMarkers(text, waveforms, markers, groups);
}

template <class Wrapper, class Sample, class... Arguments>
void WGenHALSession::writeThrough(const std::string& name, int32_t timeoutMs, const Sample* data,
                                  Arguments... arguments) {
  // Both wrapper and guard are locals that outlive writeWaveform; the guard holds a reference to
  // the wrapper.
  const Wrapper wrapper(features_, data, arguments...);
  // A null data pointer only marks the source unreadable; the wrapper is still built around it.
  const CallerSamples source(wrapper, data != nullptr);
  engine_->writeWaveform(name, source, timeoutMs, true);
}

void WGenHALSession::writeArbWaveformDouble(const std::string& name, int32_t samples, const double* in,
                                            const double* quadrature, int32_t timeoutMs, double scale) {
  // Only in is guarded; quadrature goes to the wrapper as given, and the int32 count is cast to
  // uint64_t.
  writeThrough<ScaledDataWrapperCopyNonInterleaved_DBL>(name, timeoutMs, in, quadrature,
                                                        static_cast<uint64_t>(samples), scale);
}

void WGenHALSession::writeArbWaveformFloat(const std::string& name, int32_t samples, const float* in,
                                           const float* quadrature, int32_t timeoutMs, double scale) {
  writeThrough<ScaledDataWrapperCopyNonInterleaved_Float>(name, timeoutMs, in, quadrature,
                                                          static_cast<uint64_t>(samples), scale);
}

void WGenHALSession::writeArbWaveformComplexF64(const std::string& name, int32_t samples, const double* data,
                                                int32_t timeoutMs, double scale) {
  writeThrough<ScaledDataWrapperCopyInterleaved_DBL>(name, timeoutMs, data, static_cast<uint64_t>(samples),
                                                     scale);
}

void WGenHALSession::writeArbWaveformComplexF32(const std::string& name, int32_t samples, const float* data,
                                                int32_t timeoutMs, double scale) {
  writeThrough<ScaledDataWrapperCopyInterleaved_Float>(name, timeoutMs, data,
                                                       static_cast<uint64_t>(samples), scale);
}

void WGenHALSession::writeArbWaveformComplexI16(const std::string& name, int32_t samples, const int16_t* data,
                                                int32_t timeoutMs) {
  // The int16 form takes no scale; its wrapper gets only the data and the count.
  writeThrough<UnscaledDataWrapperCopyInterleaved>(name, timeoutMs, data, static_cast<uint64_t>(samples));
}

}  // namespace wgenhal
