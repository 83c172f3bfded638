// The calibration-input DSP of each simulated device and its capture
// generator (see include/vqsim_calin.h).
#include "sim/src/CEntry.h"
#include "sim/src/CalInModel.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "sim/src/AcquisitionModel.h"
#include "sim/src/PluginModels.h"
#include "sim/src/RequestFields.h"
#include "vqsim_calin.h"

namespace vqsim {

namespace {

// The fixed upper 32 bits of each packed raw sample word when the traits' format is not 0.
constexpr uint64_t kSampleUpperBits = 0xA5A5A5A5ull << 32;

// Per-device state: the traits answered by getTraits, the last committed settings record, the
// scripted captures and raw I/Q samples, and the counters reported by vqsim_calinState.
struct CalInDevice {
  uint8_t traits[VQSIM_CALIN_TRAITS_SIZE];
  uint8_t settings[VQSIM_CALIN_SETTINGS_SIZE] = {};
  // Never empty: the constructor pushes one default capture and vqsim_calinSetCaptures rejects a
  // count of 0. The modulo in capture() relies on this.
  std::vector<vqsim_CalInCapture> captures;
  std::vector<int16_t> raw;  // {I, Q} pairs; empty: the ramp
  uint32_t captureCount = 0;
  uint32_t commits = 0;
  uint8_t rawEnabled = 0;
  uint8_t reUse = 0;
  uint8_t errorFlag = 0;

  // Fills the default traits record at fixed byte offsets; vqsim_calinSetTraits can later
  // overwrite the whole record.
  CalInDevice() {
    const uint32_t format = 1;
    const uint32_t maxLength = 1u << 20;
    std::memset(traits, 0, sizeof traits);
    std::memcpy(traits, &format, 4);
    traits[5] = 4;                                        // samplesPerCycle
    const uint8_t toneType[4] = {1, 32, 1, 0};            // {signed, 32, 1}
    const uint8_t dataType[4] = {1, 48, 16, 0};           // {signed, 48, 16}
    std::memcpy(traits + 6, toneType, 4);
    std::memcpy(traits + 10, dataType, 4);
    std::memcpy(traits + 16, &maxLength, 4);
    traits[20] = 8;  // maxNumberOfTones
    traits[22] = 1;  // raw I/Q supported
    vqsim_CalInCapture capture{};
    // The default capture gives each of the eight tones a distinct first word, (t + 1) shifted
    // into the upper 32 bits, and the same negative fourth word.
    for (int64_t t = 0; t < 8; ++t) {
      capture.tones[t][0] = (t + 1) << 32;
      capture.tones[t][3] = -(int64_t{1} << 31);
    }
    captures.push_back(capture);
  }

  // Without scripted samples, sample k is a ramp: i is k truncated to 16 bits and q is its
  // negation, so k 3 gives i 3 and q -3.
  void sample(uint64_t k, int16_t* i, int16_t* q) const {
    if (raw.empty()) {
      *i = static_cast<int16_t>(k);
      *q = static_cast<int16_t>(-static_cast<int64_t>(k));
      return;
    }
    // Scripted samples repeat by pair index: with 3 pairs, k 4 picks pair 1, the values at raw[2]
    // and raw[3].
    const size_t at = (k % (raw.size() / 2)) * 2;
    *i = raw[at];
    *q = raw[at + 1];
  }

  // The words of one capture from the committed record and the traits.
  std::vector<int64_t> capture() const {
    uint32_t format;
    uint16_t cycles;
    uint32_t length;
    std::memcpy(&format, traits, 4);
    // The settings record holds the cycle count at byte 66, the raw sample length at byte 68 and
    // the number of averages at byte 72.
    std::memcpy(&cycles, settings + 66, 2);
    std::memcpy(&length, settings + 68, 4);
    const uint32_t lanes = traits[5];
    const uint32_t slots = traits[20];
    // With raw capture on and format 0, no averaged records are produced, only the raw blocks
    // below.
    const uint32_t averages = rawEnabled != 0 && format == 0 ? 0 : settings[72];
    std::vector<int64_t> words;
    for (uint32_t a = 0; a < averages; ++a) {
      // Averages cycle through the scripted captures, so two captures and three averages use
      // captures 0, 1, 0.
      const vqsim_CalInCapture& c = captures[a % captures.size()];
      if (format == 0) {
        for (uint32_t k = 0; k < lanes; ++k) {
          // Format 0 repeats s0, s1 and the four words of tone 0 once per lane.
          words.insert(words.end(), {c.s0, c.s1, c.tones[0][0], c.tones[0][1], c.tones[0][2], c.tones[0][3]});
        }
      } else {
        words.insert(words.end(), {c.s0, c.s1});
        // Other formats write four words per tone slot from the traits, with zeros beyond the
        // eight tones a capture holds. For example, 8 slots and 2 averages give 2 x (2 + 32 + 1) =
        // 70 words.
        for (uint32_t t = 0; t < slots; ++t) {
          for (int w = 0; w < 4; ++w) words.push_back(t < 8 ? c.tones[t][w] : 0);
        }
      }
      words.push_back(static_cast<int64_t>(c.status));
    }
    if (rawEnabled == 0) {
      return words;
    }
    int16_t i;
    int16_t q;
    if (format == 0) {
      // k keeps counting across blocks, so each block continues the sample sequence; every block
      // closes with the first capture's status word.
      for (uint64_t block = 0, k = 0; block < cycles; ++block) {
        for (uint32_t lane = 0; lane < lanes; ++lane, ++k) {
          sample(k, &i, &q);
          words.insert(words.end(), {int64_t{i}, int64_t{q}});
        }
        words.push_back(static_cast<int64_t>(captures[0].status));
      }
    } else {
      for (uint64_t k = 0; k < length; ++k) {
        sample(k, &i, &q);
        // i takes the low 16 bits and q the next 16, both as unsigned bit patterns.
        const uint64_t word = kSampleUpperBits | uint64_t{static_cast<uint16_t>(q)} << 16 | static_cast<uint16_t>(i);
        words.push_back(static_cast<int64_t>(word));
      }
    }
    return words;
  }
};

struct CalInState {
  std::mutex mutex;
  std::map<std::string, CalInDevice> devices;

  static CalInState& instance() {
    static CalInState* const model = new CalInState();  // never destroyed: late callers find it
    return *model;
  }
};

// Runs body on the device's state under the model's lock.
template <class Body>
int32_t onCalInDevice(const std::string& resourceName, Body&& body) {
  CalInState& model = CalInState::instance();
  std::lock_guard lock(model.mutex);
  // Indexing the map creates a device with default traits on first touch, so the C entries can
  // script a device before any request reaches it.
  return body(model.devices[resourceName]);
}

int32_t handleRequestInstance(tNode&, const tRequestInfo& info, const uint8_t* in, uint8_t*) {
  const uint8_t* path = pointerField(info, in, "ids");
  // Requires exactly two ids; the 16-bit values at byte 0 and byte 4 of the id array must match
  // the single pair accepted.
  if (path == nullptr || inField<uint32_t>(info, in, "idCount") != 2) return kDriverInvalidParameter;
  uint16_t first;
  uint16_t second;
  std::memcpy(&first, path, 2);
  std::memcpy(&second, path + 4, 2);
  return first == 2406 && second == 1681 ? 0 : kDriverInvalidParameter;
}

int32_t handleCalInGetTraits(tNode& node, const tRequestInfo&, const uint8_t*, uint8_t* out) {
  return onCalInDevice(node.device->resourceName, [&](CalInDevice& device) {
    std::memcpy(out, device.traits, sizeof device.traits);
    return 0;
  });
}

int32_t handleCalInCommit(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t*) {
  return onCalInDevice(node.device->resourceName, [&](CalInDevice& device) {
    // A missing settings record leaves the previous settings and the commit count unchanged.
    const uint8_t* record = inputAt(info, in, "settings", VQSIM_CALIN_SETTINGS_SIZE);
    if (record == nullptr) return kDriverInvalidParameter;
    std::memcpy(device.settings, record, sizeof device.settings);
    ++device.commits;
    return 0;
  });
}

int32_t handleRawFlag(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t*) {
  return onCalInDevice(node.device->resourceName, [&](CalInDevice& device) {
    device.rawEnabled = inField<uint8_t>(info, in, "flag");
    return 0;
  });
}

int32_t handleReUse(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t*) {
  return onCalInDevice(node.device->resourceName, [&](CalInDevice& device) {
    device.reUse = inField<uint8_t>(info, in, "flag");
    return 0;
  });
}

int32_t handleClearErrors(tNode& node, const tRequestInfo&, const uint8_t*, uint8_t*) {
  return onCalInDevice(node.device->resourceName, [&](CalInDevice& device) {
    device.errorFlag = 0;
    return 0;
  });
}

int32_t handleErrorFlag(tNode& node, const tRequestInfo& info, const uint8_t*, uint8_t* out) {
  return onCalInDevice(node.device->resourceName, [&](CalInDevice& device) {
    outField<uint8_t>(info, out, "result", device.errorFlag);
    return 0;
  });
}

// The capture goes into the FIFO after the model's lock is released.
int32_t handleStartCapture(tNode& node, const tRequestInfo&, const uint8_t*, uint8_t*) {
  std::vector<int64_t> words;
  onCalInDevice(node.device->resourceName, [&](CalInDevice& device) {
    words = device.capture();
    ++device.captureCount;
    return 0;
  });
  // The capture was counted even if nothing is written here: without a registered writer, or with
  // no words, the data is dropped and the request still answers 0.
  const vqsim_AcqFifoWriter writer = acquisitionFifoWriter();
  if (writer != nullptr && !words.empty()) {
    writer(node.device->resourceName.c_str(), VQSIM_CALIN_FIFO, words.data(), words.size() * sizeof(int64_t));
  }
  return 0;
}

constexpr tNamedHandler kCalInHandlers[] = {
    {"calindsp", "requestInstance", &handleRequestInstance},
    {"calindsp", "getTraits", &handleCalInGetTraits},
    {"calindsp", "commitMeasurementSettings", &handleCalInCommit},
    {"calindsp", "enableRawIQCapture", &handleRawFlag},
    {"calindsp", "reUseCapturedData", &handleReUse},
    {"calindsp", "clearErrors", &handleClearErrors},
    {"calindsp", "readErrorFlag", &handleErrorFlag},
    {"calindsp", "startCapture", &handleStartCapture},
};

}  // namespace

std::span<const tNamedHandler> calInHandlers() noexcept { return kCalInHandlers; }

void resetCalIn() noexcept {
  CalInState& model = CalInState::instance();
  std::lock_guard lock(model.mutex);
  // The next access rebuilds each device with the default traits and capture.
  model.devices.clear();
}

}  // namespace vqsim

extern "C" {

int32_t vqsim_calinSetTraits(const char* resourceName, const void* traits, size_t size) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    // The traits record must be exactly VQSIM_CALIN_TRAITS_SIZE bytes and replaces the defaults
    // whole.
    if (resourceName == nullptr || traits == nullptr || size != VQSIM_CALIN_TRAITS_SIZE) return -EINVAL;
    return vqsim::onCalInDevice(resourceName, [&](vqsim::CalInDevice& device) {
      std::memcpy(device.traits, traits, size);
      return 0;
    });
  });
}

int32_t vqsim_calinSetCaptures(const char* resourceName, const vqsim_CalInCapture* captures, size_t count) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (resourceName == nullptr || captures == nullptr || count == 0) return -EINVAL;
    return vqsim::onCalInDevice(resourceName, [&](vqsim::CalInDevice& device) {
      device.captures.assign(captures, captures + count);
      return 0;
    });
  });
}

int32_t vqsim_calinSetRawSamples(const char* resourceName, const int16_t* iq, size_t count) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    // count is in I/Q pairs, so 2 x count values are copied; a count of 0 empties the samples and
    // brings back the ramp.
    if (resourceName == nullptr || (iq == nullptr && count != 0)) return -EINVAL;
    return vqsim::onCalInDevice(resourceName, [&](vqsim::CalInDevice& device) {
      device.raw.assign(iq, iq + count * 2);
      return 0;
    });
  });
}

int32_t vqsim_calinSetErrorFlag(const char* resourceName, uint8_t flag) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (resourceName == nullptr) return -EINVAL;
    return vqsim::onCalInDevice(resourceName, [&](vqsim::CalInDevice& device) {
      device.errorFlag = flag;
      return 0;
    });
  });
}

int32_t vqsim_calinState(const char* resourceName, vqsim_CalInState* state) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (resourceName == nullptr || state == nullptr) return -EINVAL;
    return vqsim::onCalInDevice(resourceName, [&](vqsim::CalInDevice& device) {
      *state = vqsim_CalInState{};
      // The record was zeroed just above, so any field not set here reads as 0.
      state->captures = device.captureCount;
      state->commits = device.commits;
      state->rawEnabled = device.rawEnabled;
      state->reUse = device.reUse;
      state->errorFlag = device.errorFlag;
      std::memcpy(state->settings, device.settings, sizeof device.settings);
      return 0;
    });
  });
}

}  // extern "C"
