// The records the generation session, the engine and its parts share: the
// traits the device reports, the generation settings with their two hardware
// forms, the streaming-waveform name buffer, the engine's configuration, the
// download request, the host DMA buffer settings and the participant
// interfaces of the state manager. The hardware records keep the driver's
// byte layout, which the static checks below pin.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace vqwgen {

struct HWTraits {
  uint8_t traitByte0;
  uint8_t minimumSubsetLength;
  uint16_t memoryWordBits;
  uint8_t padding4[4];
  uint64_t memorySize;
  uint32_t maximumSequenceInstructions;
  uint16_t maximumPrimingQuanta;
  uint8_t bitsPerSample;
  uint8_t padding23;
  uint32_t downloadElementBits;
  uint32_t traitWord28;
  uint32_t sampleQuantum;
  uint32_t minimumWaveformLength;
  uint32_t allocationQuantum;
  uint8_t traitBytes44[3];
  uint8_t supportsOverlappedDownload;
};

static_assert(sizeof(HWTraits) == 48);
static_assert(offsetof(HWTraits, minimumSubsetLength) == 1);
static_assert(offsetof(HWTraits, memoryWordBits) == 2);
static_assert(offsetof(HWTraits, memorySize) == 8);
static_assert(offsetof(HWTraits, maximumSequenceInstructions) == 16);
static_assert(offsetof(HWTraits, maximumPrimingQuanta) == 20);
static_assert(offsetof(HWTraits, bitsPerSample) == 22);
static_assert(offsetof(HWTraits, downloadElementBits) == 24);
static_assert(offsetof(HWTraits, traitWord28) == 28);
static_assert(offsetof(HWTraits, sampleQuantum) == 32);
static_assert(offsetof(HWTraits, minimumWaveformLength) == 36);
static_assert(offsetof(HWTraits, allocationQuantum) == 40);
static_assert(offsetof(HWTraits, traitBytes44) == 44);
static_assert(offsetof(HWTraits, supportsOverlappedDownload) == 47);

// A trait the device reported, about to be divided or aligned by: a zero one
// fails with kErrorSoftwareFault naming the trait, else it is returned as it
// is. Traits are kept as the device reports them; this runs right before the
// division, never when they are read.
uint64_t divisorTrait(uint64_t value, const char* name);

inline uint32_t bytesPerSample(const HWTraits& traits) noexcept { return traits.bitsPerSample / 8u; }
inline uint32_t bytesPerMemoryWord(const HWTraits& traits) noexcept { return traits.memoryWordBits / 8u; }
inline uint32_t bytesPerDownloadElement(const HWTraits& traits) noexcept { return traits.downloadElementBits / 8u; }

// The divisors the engine and its parts take from the traits, each checked
// by divisorTrait right before it is used.
inline uint64_t sampleBytesDivisor(const HWTraits& traits) { return divisorTrait(bytesPerSample(traits), "bitsPerSample"); }
inline uint64_t memoryWordBytesDivisor(const HWTraits& traits) {
  return divisorTrait(bytesPerMemoryWord(traits), "memoryWordBits");
}
inline uint64_t downloadElementBytesDivisor(const HWTraits& traits) {
  return divisorTrait(bytesPerDownloadElement(traits), "downloadElementBits");
}

// A name of at most 511 bytes in a 512-byte buffer, zero-terminated, with its length.
class FixedCapacityString {
 public:
  static constexpr uint32_t kCapacity = 512;

  FixedCapacityString() noexcept { clear(); }

  void clear() noexcept {
    length_ = 0;
    chars_[0] = '\0';
  }
  uint32_t length() const noexcept { return length_; }
  const char* c_str() const noexcept { return chars_; }
  bool empty() const noexcept { return length_ == 0; }

  // The length is not checked: callers make sure a name has at most 511 bytes.
  void assign(const char* chars, uint32_t length) noexcept;
  void assign(const char* text) noexcept;
  void assign(const FixedCapacityString& other) noexcept { assign(other.chars_, other.length_); }
  // Equal by compareUtf8CaseInsensitive.
  bool equals(const char* name) const noexcept;

 private:
  char chars_[kCapacity];
  uint32_t length_;
};

static_assert(sizeof(FixedCapacityString) == 516);

// The hardware forms of the settings: the legacy form is the 36 bytes from
// streamingParameter1 through streamingWrittenEndWord, the current form adds
// userFlag (37 bytes).
struct HWSettingsForm {
  uint16_t streamingParameter1;
  uint16_t streamingParameter2;
  uint32_t primingQuanta;
  uint8_t streamingEnabled;
  uint8_t padding9[3];
  uint32_t streamingStartWord;
  uint32_t streamingDataEndWord;
  uint32_t streamingParameterSumA;
  uint32_t streamingParameterSumB;
  uint32_t streamingConstant;
  uint32_t streamingWrittenEndWord;
  uint8_t userFlag;
};

inline constexpr size_t kLegacySettingsFormSize = 36;
inline constexpr size_t kSettingsFormSize = 37;
static_assert(offsetof(HWSettingsForm, streamingParameter2) == 2);
static_assert(offsetof(HWSettingsForm, primingQuanta) == 4);
static_assert(offsetof(HWSettingsForm, streamingEnabled) == 8);
static_assert(offsetof(HWSettingsForm, streamingStartWord) == 12);
static_assert(offsetof(HWSettingsForm, streamingDataEndWord) == 16);
static_assert(offsetof(HWSettingsForm, streamingParameterSumA) == 20);
static_assert(offsetof(HWSettingsForm, streamingParameterSumB) == 24);
static_assert(offsetof(HWSettingsForm, streamingConstant) == 28);
static_assert(offsetof(HWSettingsForm, streamingWrittenEndWord) == 32);
static_assert(offsetof(HWSettingsForm, userFlag) == kLegacySettingsFormSize);

// The generation settings: the streaming-waveform name, then the fields that
// travel to the hardware.
struct HWSettings {
  FixedCapacityString streamingWaveformName;
  HWSettingsForm form{60, 30, 200, 0, {}, 0, 0, 0, 0, 0, 0, 0};
};

struct Utf8CaseInsensitiveLess {
  bool operator()(const std::string& a, const std::string& b) const noexcept;
};

using NameNumberMap = std::map<std::string, uint32_t, Utf8CaseInsensitiveLess>;

// What the generation session hands to the engine: option bytes, the marker
// and script-trigger names of the script compiler, and two quantities the
// engine takes from the traits.
struct HWControlConfiguration {
  uint8_t options[4] = {};
  NameNumberMap markerNameMap;
  NameNumberMap scriptTriggerNameMap;
  uint32_t allocationQuantum = 0;
  uint32_t minimumSubsetLength = 0;
};

// The first 48 bytes travel to the device as the download command's input
// (44 of them are sent); the host-side fields after them never leave the process.
struct DownloadRequest {
  uint64_t deviceAddress;
  uint32_t transferElements;
  uint8_t kind;
  uint8_t zero13[3];
  uint64_t headPadding;
  uint64_t tailPadding;
  uint64_t totalBytes;
  uint32_t instructionCount;
  uint8_t zero44[4];
  // Host side.
  uint64_t dataBytes;
  uint64_t dataOffset;
  uint64_t zeroHeadFill;
  uint64_t zeroTailFill;
  uint64_t chunkLimit;
  uint8_t overlapped;
};

inline constexpr size_t kDownloadRequestDeviceSize = 48;
inline constexpr size_t kDownloadRequestSentSize = 44;
static_assert(offsetof(DownloadRequest, transferElements) == 8);
static_assert(offsetof(DownloadRequest, kind) == 12);
static_assert(offsetof(DownloadRequest, headPadding) == 16);
static_assert(offsetof(DownloadRequest, tailPadding) == 24);
static_assert(offsetof(DownloadRequest, totalBytes) == 32);
static_assert(offsetof(DownloadRequest, instructionCount) == 40);
static_assert(offsetof(DownloadRequest, dataBytes) == kDownloadRequestDeviceSize);

struct HostDMABufferSettings {
  uint64_t fifoDepthInElements = 40960;
  uint64_t fifoProperty4 = 0;
  uint64_t chunkLimit = 0x8000;
};

static_assert(sizeof(HostDMABufferSettings) == 24);

// Participants of the state manager; each reports failure by throwing.
class TransitionableInterface {
 public:
  virtual void configure(bool flag) = 0;
  virtual void commit() = 0;
  virtual void initiate() = 0;
  virtual void reset() = 0;
  virtual void abort() = 0;
  virtual ~TransitionableInterface() = default;
};

class SettingProviderInterface {
 public:
  virtual void getLegacySettings(HWSettings& out) = 0;
  virtual void getSettings(HWSettings& out) = 0;
  virtual ~SettingProviderInterface() = default;
};

class SettingReceiverInterface {
 public:
  virtual void applyLegacySettings(const HWSettings& settings) = 0;
  virtual void applySettings(const HWSettings& settings) = 0;
  virtual ~SettingReceiverInterface() = default;
};

class HWTraitProviderInterface {
 public:
  virtual void getTraits(HWTraits& out, bool refresh) = 0;
  virtual ~HWTraitProviderInterface() = default;
};

class HWTraitReceiverInterface {
 public:
  virtual void setHWTraits(const HWTraits& traits) = 0;
  virtual ~HWTraitReceiverInterface() = default;
};

}  // namespace vqwgen
