// Records that the acquisition engine, its command control and the kernel
// driver pass around: the hardware traits, the settings parts, the host
// buffer and status FIFO settings and the two formats. Their layouts travel
// to the driver unchanged, so every offset below is binding.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vqmrecacq {

struct HWTraits {
  uint32_t fetchValueWidth;
  uint32_t fetchFormatExtra;
  uint32_t fetchValuesPerSample;
  uint32_t fetchBytesPerValue;
  uint32_t sampleWidthFactor1;
  uint32_t samplesPerCycle;
  uint32_t sampleWidthFactor2;
  uint8_t traitFlag1;
  uint8_t traitFlag2;
  uint32_t fetchTransferWidth;
  uint32_t memoryWordWidth;  // bits
  uint64_t memorySize;       // bytes
  uint32_t traitValue;
  uint32_t sampleWidth;  // bits
  uint8_t traitFlag3;
  uint8_t traitFlag4;
  uint8_t traitFlag5;
  uint8_t traitFlag6;
  uint8_t traitFlag7;
};
inline constexpr size_t kHWTraitsBytes = 61;

struct AcquisitionSettings {
  uint64_t recordsInMemory;
  uint64_t memoryWordsPerRecord;
  uint64_t numberOfRecords;
  uint8_t finiteSamples;
  uint8_t finiteRecords;
  uint8_t acquisitionFlag3;
  uint32_t timestampsPerRecord;
};

struct RecordSettings {
  uint64_t recordSetting1;
  uint64_t recordSetting2;
  uint32_t recordSetting3;
};
inline constexpr size_t kRecordSettingsBytes = 20;

struct ImmediateTriggerSettings {
  uint8_t immediateTriggerSetting1;
  uint8_t immediateTriggerSetting2;
  uint8_t immediateTriggerSetting3;
};

struct PriorityArbiterSettings {
  uint8_t priorityArbiterSetting;
};

// The parts that one deploySettings request carries.
struct Settings {
  AcquisitionSettings acquisition;
  RecordSettings record;
  ImmediateTriggerSettings immediateTrigger;
  uint32_t memoryReadGrantTime;
  uint32_t memoryWriteGrantTime;
};
inline constexpr size_t kSettingsBytes = 68;

// Settings followed, in the place of their final padding, by the priority
// arbiter part.
struct Settings2 {
  AcquisitionSettings acquisition;
  RecordSettings record;
  ImmediateTriggerSettings immediateTrigger;
  uint32_t memoryReadGrantTime;
  uint32_t memoryWriteGrantTime;
  PriorityArbiterSettings priorityArbiter;
};

struct HostDMABufferSettings {
  uint64_t depth;           // elements of the fetch FIFO's host buffer
  uint64_t bufferProperty;  // value of the fetch FIFO's property 4
};

struct StatusFifoSettings {
  uint64_t recordCapacity;
};

struct InputSampleFormat {
  uint32_t sampleWidthFactor1;
  uint32_t samplesPerCycle;
  uint32_t sampleWidthFactor2;
};

struct FetchFifoFormat {
  uint32_t fetchValueWidth;
  uint32_t fetchFormatExtra;
  uint32_t fetchValuesPerSample;
  uint32_t fetchBytesPerValue;
};

static_assert(offsetof(HWTraits, traitFlag1) == 28 && offsetof(HWTraits, fetchTransferWidth) == 32 &&
              offsetof(HWTraits, memorySize) == 40 && offsetof(HWTraits, sampleWidth) == 52 &&
              offsetof(HWTraits, traitFlag7) == kHWTraitsBytes - 1 && sizeof(HWTraits) == 64);
static_assert(offsetof(AcquisitionSettings, finiteSamples) == 24 &&
              offsetof(AcquisitionSettings, timestampsPerRecord) == 28 && sizeof(AcquisitionSettings) == 32);
static_assert(offsetof(RecordSettings, recordSetting3) == 16 && sizeof(RecordSettings) == 24);
static_assert(sizeof(ImmediateTriggerSettings) == 3 && sizeof(PriorityArbiterSettings) == 1);
static_assert(offsetof(Settings, record) == 32 && offsetof(Settings, immediateTrigger) == 56 &&
              offsetof(Settings, memoryReadGrantTime) == 60 && offsetof(Settings, memoryWriteGrantTime) == 64 &&
              sizeof(Settings) == 72);
static_assert(offsetof(Settings2, priorityArbiter) == kSettingsBytes && sizeof(Settings2) == 72);
static_assert(sizeof(HostDMABufferSettings) == 16 && sizeof(StatusFifoSettings) == 8 &&
              sizeof(InputSampleFormat) == 12 && sizeof(FetchFifoFormat) == 16);

// The settings parts of a Settings2 as a Settings (its first 68 bytes).
Settings settingsOf(const Settings2& settings) noexcept;
// Replaces the first 68 bytes of a Settings2; the priority arbiter part stays.
void assignSettings(Settings2& target, const Settings& settings) noexcept;
// Input sample format into traits: the sample width is the product of the two factors.
void applyInputSampleFormat(HWTraits& traits, const InputSampleFormat& format) noexcept;
void applyFetchFifoFormat(HWTraits& traits, const FetchFifoFormat& format) noexcept;

// How the engine's parts hand settings and traits to each other.
class SettingProviderInterface {
 public:
  virtual void getSettings(Settings* out) = 0;
  virtual void getSettings2(Settings2* out) = 0;
  virtual ~SettingProviderInterface() = default;
};

class SettingReceiverInterface {
 public:
  virtual void receiveSettings(const Settings& settings) = 0;
  virtual void receiveSettings2(const Settings2& settings) = 0;
  virtual ~SettingReceiverInterface() = default;
};

class HWTraitProviderInterface {
 public:
  virtual void getHWTraits(HWTraits* out, uint8_t flag) = 0;
  virtual ~HWTraitProviderInterface() = default;
};

class HWTraitReceiverInterface {
 public:
  virtual void receiveHWTraits(const HWTraits& traits) = 0;
  virtual ~HWTraitReceiverInterface() = default;
};

// The fetch FIFO names its trait receiver base this way.
using TraitsReceiverInterface = HWTraitReceiverInterface;

}  // namespace vqmrecacq
