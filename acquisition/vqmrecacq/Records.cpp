/*
 * Copies between the two settings records over their shared first kSettingsBytes bytes, and copies
 * the input sample and fetch FIFO formats into hardware traits field by field.
 */
#include "acquisition/vqmrecacq/Records.h"

#include <cstring>

namespace vqmrecacq {

Settings settingsOf(const Settings2& settings) noexcept {
  Settings out{};
  // kSettingsBytes stops right before priorityArbiter, so Settings' four trailing padding bytes
  // keep the zero that out{} gave them.
  std::memcpy(&out, &settings, kSettingsBytes);
  return out;
}

void assignSettings(Settings2& target, const Settings& settings) noexcept {
  std::memcpy(&target, &settings, kSettingsBytes);
}

void applyInputSampleFormat(HWTraits& traits, const InputSampleFormat& format) noexcept {
  traits.sampleWidthFactor1 = format.sampleWidthFactor1;
  traits.samplesPerCycle = format.samplesPerCycle;
  traits.sampleWidthFactor2 = format.sampleWidthFactor2;
  // For example, factors 12 and 2 give a width of 24; as unsigned arithmetic, larger products wrap
  // modulo 2^32.
  traits.sampleWidth = format.sampleWidthFactor1 * format.sampleWidthFactor2;  // 32-bit product
}

void applyFetchFifoFormat(HWTraits& traits, const FetchFifoFormat& format) noexcept {
  traits.fetchValueWidth = format.fetchValueWidth;
  traits.fetchFormatExtra = format.fetchFormatExtra;
  traits.fetchValuesPerSample = format.fetchValuesPerSample;
  traits.fetchBytesPerValue = format.fetchBytesPerValue;
}

}  // namespace vqmrecacq
