/*
 * Builds the engine's settings record from the user settings and the hardware traits. It checks
 * the priming depth against the traits' maximum, rounds it up to whole sample quanta and caps the
 * quanta by the script length limit. It then checks the streaming name's length and, for a
 * non-empty name, places that waveform in memory words. All work goes into a local record, and
 * `settings` receives only its name and form at the end, so a throw leaves `settings` unchanged.
 */
#include "wgen/vqwgen/settings/SettingsCalculator.h"

#include <algorithm>

#include "status/errors/Exception.h"
#include "wgen/vqwgen/script/ScriptErrors.h"
#include "wgen/vqwgen/vqwgen_errors.h"

namespace vqwgen {

namespace {

// Names longer than this throw the name-too-long error, which reports this value as the maximum.
constexpr uint32_t kStreamingNameMaxLength = 511;
// Written to the form only while streaming is enabled; it is zero otherwise.
constexpr uint32_t kStreamingConstant = 20;

// Ceiling division, for example (800, 64) gives 13.
uint64_t divideRoundingUp(uint64_t value, uint64_t divisor) { return (value + divisor - 1) / divisor; }

// The last word of `bytes` bytes from word `start`; start itself for none.
uint32_t lastWord(uint64_t start, uint64_t bytes, uint64_t wordBytes) {
  // For example, start 100, 130 bytes and 64-byte words give 3 words, so the last word is 102.
  // Zero bytes gives 100.
  const uint64_t words = divideRoundingUp(bytes, wordBytes);
  return static_cast<uint32_t>(words == 0 ? start : start + words - 1);
}

}  // namespace

SettingsCalculator::SettingsCalculator(const HWTraits& traits) : traits_(traits) {}

void SettingsCalculator::calculateSettings(const WaveformFinderInterface& finder, const UserSettings& in,
                                           CalculatedUserSettings& out, HWSettings& settings) const {
  // Starts from the caller's name and form, so fields this method never sets, such as the form's
  // userFlag, keep their values.
  HWSettings working;
  working.streamingWaveformName.assign(settings.streamingWaveformName);
  working.form = settings.form;
  // Copies only the UserSettings part; coercedPrimingDepth is set below.
  static_cast<UserSettings&>(out) = in;

  // Priming, in whole sample quanta.
  const uint32_t quantum = traits_.sampleQuantum;
  const uint32_t maximum = quantum * traits_.maximumPrimingQuanta;
  // The maximum check runs before the divisor check. With a zero quantum the maximum is 0, so any
  // non-zero depth fails here first.
  if (in.primingDepth > maximum) {
    vqerr::throwWithItems(vqwgen_errors::kErrorPrimingDepthTooLarge,
                          VQERR_LOCATION_OF(vqwgen_errors::kErrorPrimingDepthTooLarge, kEngineComponent),
                          [&](vqerr::ElaborationWriter w) { w.addUsageUInt32("kUsageTypeMaxValue", maximum); });
  }
  // For example, quantum 64 and depth 800 give 13 quanta and a coerced depth of 832.
  uint32_t quanta = static_cast<uint32_t>(divideRoundingUp(in.primingDepth, divisorTrait(quantum, "sampleQuantum")));
  out.coercedPrimingDepth = static_cast<int32_t>(quanta * quantum);
  // The limit caps only the quanta sent to hardware; coercedPrimingDepth keeps the uncapped
  // rounding.
  if (in.scriptLengthLimit != 0) {
    quanta = std::min(quanta, in.scriptLengthLimit);
  }

  if (in.streamingWaveformName.size() > kStreamingNameMaxLength) {
    vqerr::throwWithItems(vqmxl::kErrorNameTooLong, VQERR_LOCATION_OF(vqmxl::kErrorNameTooLong, kEngineComponent),
                          [&](vqerr::ElaborationWriter w) {
                            w.addUsageUInt32("kUsageTypeMaxLength", kStreamingNameMaxLength);
                          });
  }
  working.streamingWaveformName.assign(in.streamingWaveformName.c_str());

  // Streaming placement.
  HWSettingsForm& form = working.form;
  // An empty name turns streaming off.
  form.streamingEnabled = in.streamingWaveformName.empty() ? 0 : 1;
  // Clears every placement field first, so disabled streaming leaves zeros rather than earlier
  // values.
  form.streamingStartWord = form.streamingDataEndWord = form.streamingParameterSumA = 0;
  form.streamingParameterSumB = form.streamingConstant = form.streamingWrittenEndWord = 0;
  if (form.streamingEnabled != 0) {
    const WaveformMetaData& waveform = *finder.getMetaData(in.streamingWaveformName);
    const uint32_t length = waveform.lengthInSamples;
    // The sum is widened to 32 bits, so two 65535 parameters cannot wrap.
    const uint32_t sum = uint32_t{in.streamingParameter1} + in.streamingParameter2;
    // The length must exceed twice the sum. The defaults 60 and 30 need at least 181 samples,
    // which is the minimum the error reports.
    if (uint64_t{2} * sum >= length) {
      vqerr::throwWithItems(vqwgen_errors::kErrorRequestedWaveformLengthIsTooSmall,
                            VQERR_LOCATION_OF(vqwgen_errors::kErrorRequestedWaveformLengthIsTooSmall,
                                              kEngineComponent),
                            [&](vqerr::ElaborationWriter w) {
                              w.addUsageUInt32("kUsageTypeWaveformLength", length)
                                  .addUsageUInt32("kUsageTypeMinWaveformLength", 2 * sum + 1);
                            });
    }
    const uint64_t wordBytes = memoryWordBytesDivisor(traits_);
    // Addresses are bytes; the start word truncates toward zero.
    const uint64_t start = waveform.memoryAddress / wordBytes;
    form.streamingStartWord = static_cast<uint32_t>(start);
    form.streamingDataEndWord = lastWord(start, uint64_t{length} * bytesPerSample(traits_), wordBytes);
    form.streamingParameterSumA = form.streamingParameterSumB = sum;
    form.streamingConstant = kStreamingConstant;
    // writePosition is taken as a byte count. Zero gives the start word.
    form.streamingWrittenEndWord = lastWord(start, waveform.writePosition, wordBytes);
  }
  form.streamingParameter1 = in.streamingParameter1;
  form.streamingParameter2 = in.streamingParameter2;
  form.primingQuanta = quanta;

  // Reached only after every check has passed.
  settings.streamingWaveformName.assign(working.streamingWaveformName);
  settings.form = working.form;
}

void SettingsCalculator::calculateSettingsWithFlag(const WaveformFinderInterface& finder, const UserSettings& in,
                                                   CalculatedUserSettings& out, HWSettings& settings) const {
  // Clears the flag for the inner call, so `out` first receives 0. The flag from `in` is then
  // written to `out` and the form.
  UserSettings withoutFlag = in;
  withoutFlag.userFlag = 0;
  calculateSettings(finder, withoutFlag, out, settings);
  out.userFlag = in.userFlag;
  settings.form.userFlag = in.userFlag;
}

}  // namespace vqwgen
