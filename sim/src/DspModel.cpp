// The data-path DSP blocks of each simulated device and the handler of their
// requests (see include/vqsim_dsp.h).
#include "sim/src/CEntry.h"
#include "sim/src/DspModel.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include "sim/src/PluginModels.h"
#include "sim/src/RequestFields.h"
#include "vqsim_dsp.h"

namespace vqsim {

namespace {

using Bytes = std::vector<uint8_t>;

// Request groups whose every request is routed to handleDsp by dspHandlers through groupHandlers.
constexpr uint8_t kDspGroups[] = {0x44, 0x45, 0x47, 0x48, 0x4A, 0x4B, 0x4D, 0x4F, 0x58};
constexpr uint32_t kEqualizerDeploy = 0x00205802;
constexpr uint32_t kSupportedRatios = 0x00204404;
constexpr uint32_t kMaxCoefficients = 65536;
constexpr size_t kCoefficientSize = 16;
constexpr size_t kRatioSize = 8;
// Compared against the first 16-bit value of the id path in answerInstance; a match raises the
// reported instance by 2.
constexpr uint16_t kGenerationInterface = 2400;

// Fixed-point types {signed, word length, integer word length}, 4 bytes each.
Bytes types(std::initializer_list<std::tuple<uint8_t, uint8_t, int8_t>> list) {
  // Each tuple becomes four bytes in order: signedness, word length, integer word length, then one
  // zero byte. For example, {1, 18, 3} gives 01 12 03 00.
  Bytes bytes;
  for (const auto& [isSigned, wordLength, integerWordLength] : list) {
    appendBytes(bytes, isSigned);
    appendBytes(bytes, wordLength);
    appendBytes(bytes, integerWordLength);
    appendBytes(bytes, uint8_t{0});
  }
  return bytes;
}

// Appends each value with appendBytes, so a list of N values of type T yields N * sizeof(T) bytes.
template <class T>
Bytes words(std::initializer_list<T> list) {
  Bytes bytes;
  for (T value : list) appendBytes(bytes, value);
  return bytes;
}

// A built-in answer that answerQuery uses for a request whose interface and request names match,
// until a test sets an answer of its own.
struct DspDefaultAnswer {
  const char* interfaceName;
  const char* name;
  Bytes bytes;
};

// Looked up by answerQuery only when no answer was set for the block's key with
// vqsim_dspSetAnswer.
const std::vector<DspDefaultAnswer>& defaultDspAnswers() {
  // Never destroyed: the simulated driver lives to the process's end, as a
  // kernel does, and a host's exit handlers may still call it.
  static const std::vector<DspDefaultAnswer>& answers = *new std::vector<DspDefaultAnswer>{
      {"digitalgain", "getFxpConfigs", types({{1, 18, 3}, {1, 18, 3}})},
      {"digitaloffset", "getFxpConfigs", types({{1, 18, 1}, {1, 18, 1}})},
      {"freqshift", "getFrequencyShiftFxpConfig", types({{1, 32, 0}})},
      {"freqshift", "getPhaseFxpConfig", types({{1, 24, 1}})},
      {"impairments", "getFxpConfigs",
       types({{1, 18, 2}, {1, 18, 2}, {1, 18, 2}, {1, 18, 2}, {1, 18, 2}, {1, 18, 2}, {1, 18, 2}, {1, 18, 2}})},
      {"iqDataTrigger", "getPowerEdgeFxpConfigs", types({{0, 32, 1}})},
      {"equalizer", "getFxpConfigs", types({{1, 18, 2}, {1, 18, 3}})},
      {"equalizer", "getTraits", words<uint32_t>({32, 0, 0, 0})},
      {"caloutdsp", "getTraits", Bytes{0, 1, 0, 0}},
      {"resampler", "getType", words<int32_t>({1})},
      {"resampler", "getResamplerDirection", words<int32_t>({1})},
      {"resampler", "getFractionalResampleRateFxpConfig", types({{0, 32, 2}})},
      {"resampler", "getFractionalInputSampleDelayFxpConfig", types({{0, 16, 0}})},
      {"resampler", "getIntegerFactorSupportedRange", words<uint64_t>({1, 4096, 1})},
      {"resampler", "getIntegerPowerSupportedRange", words<uint16_t>({0, 12, 1, 0})},
  };
  return answers;
}

// Four 32-bit values, which is 16 bytes, or two kRatioSize records. A device reports these until
// vqsim_dspSetSupportedRatios replaces them or resetDsp forgets them.
Bytes defaultRatios() { return words<uint32_t>({1, 2, 2, 3}); }

// What a block keeps for one request code and instance.
struct Entry {
  // Set by vqsim_dspSetAnswer. When true, answer takes the place of every built-in default for
  // this key.
  bool answered = false;
  Bytes answer;
  // The last input bytes kept per field name by keepSettings; each new request overwrites a name's
  // earlier value. vqsim_dspField reads them.
  std::map<std::string, Bytes> fields;
  // The equalizer deploy's records, kCoefficientSize bytes each, read back by
  // vqsim_dspCoefficients.
  Bytes coefficients;
};

using Key = std::tuple<std::string, uint32_t, int32_t>;

// One per process, never destroyed. Lock order: the simulator's mutex (held
// around request handlers) before this one.
struct DspState {
  std::mutex mutex;
  // Keyed by {resourceName, request code, instance}, so each block instance of each device keeps
  // its own answer and settings.
  std::map<Key, Entry> entries;
  // Supported ratios per device only: they are not split by instance or request code.
  std::map<std::string, Bytes> ratios;

  static DspState& instance() {
    static DspState* const model = new DspState();
    return *model;
  }

  // Creates the device's default ratios on first use. This is why a device reports them again
  // after resetDsp clears the map.
  Bytes& ratiosOf(const std::string& resourceName) {
    auto found = ratios.find(resourceName);
    if (found == ratios.end()) {
      found = ratios.emplace(resourceName, defaultRatios()).first;
    }
    return found->second;
  }
};

bool isStatus(const tField& field) { return field.role == tFieldRole::kStatus; }

// The ids buffer holds 2 or 3 entries of 4 bytes each. The result is the byte at offset 2 of the
// last entry, plus 2 when the first two bytes equal kGenerationInterface. For example, with count
// 3 the byte read is path[10]. This is answered without the state or its mutex.
int32_t answerInstance(const tRequestInfo& info, const uint8_t* in, uint8_t* out) {
  const auto* path = pointerField(info, in, "ids");
  const uint32_t count = inField<uint32_t>(info, in, "idCount");
  if (path == nullptr || count < 2 || count > 3) {
    return kDriverInvalidParameter;
  }
  uint16_t first;
  std::memcpy(&first, path, sizeof first);
  const uint8_t lastIndex = path[(count - 1) * 4 + 2];
  outField<int32_t>(info, out, "result", lastIndex + (first == kGenerationInterface ? 2 : 0));
  return 0;
}

// The output block before the status, from the block's answer.
int32_t answerQuery(DspState& model, const Key& key, const tRequestInfo& info, uint8_t* out) {
  // operator[] inserts an empty entry for a key never seen, so a query alone makes the key visible
  // to vqsim_dspField and vqsim_dspCoefficients.
  const Entry& entry = model.entries[key];
  const Bytes* answer = entry.answered ? &entry.answer : nullptr;
  if (answer == nullptr) {
    // The loop does not stop at a match; when more than one default matched, the last one found
    // would win.
    for (const DspDefaultAnswer& candidate : defaultDspAnswers()) {
      if (std::strcmp(candidate.interfaceName, info.interfaceName) == 0 && std::strcmp(candidate.name, info.name) == 0) {
        answer = &candidate.bytes;
      }
    }
  }
  // Copies no more than the output bytes before the status. A shorter answer leaves the remaining
  // output bytes as they were. With no answer, the call still succeeds and writes nothing.
  if (answer != nullptr) {
    std::memcpy(out, answer->data(), std::min<size_t>(answer->size(), info.statusOffset));
  }
  return 0;
}

int32_t answerRatios(DspState& model, const tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t* out) {
  auto* array = pointerField(info, in, "ratios");
  const uint32_t capacity = inField<uint32_t>(info, in, "capacity");
  // A null array is allowed only with zero capacity. Callers can then learn the count before they
  // allocate.
  if (array == nullptr && capacity != 0) {
    return kDriverInvalidParameter;
  }
  const Bytes& ratios = model.ratiosOf(node.device->resourceName);
  const size_t available = ratios.size() / kRatioSize;
  if (array != nullptr) {
    // Copies at most capacity records, but count always reports every available record. With the
    // defaults and capacity 1, one 8-byte record is copied and count is 2.
    std::memcpy(array, ratios.data(), std::min<size_t>(capacity, available) * kRatioSize);
  }
  outField<uint32_t>(info, out, "count", static_cast<uint32_t>(available));
  return 0;
}

// Keeps the input fields of a deploy or message.
int32_t keepSettings(Entry& entry, const tRequestInfo& info, const uint8_t* in) {
  // Only the equalizer deploy carries coefficient records. The kMaxCoefficients limit keeps count
  // * 16 within 1 MiB, and a null pointer with count 0 stores an empty list.
  if (info.code == kEqualizerDeploy) {
    const auto* records = pointerField(info, in, "coefficients");
    const uint32_t count = inField<uint32_t>(info, in, "count");
    if (count > kMaxCoefficients || (records == nullptr && count != 0)) {
      return kDriverInvalidParameter;
    }
    entry.coefficients.assign(records, records + (records != nullptr ? count * kCoefficientSize : 0));
  }
  // Status fields and the instance field, which is already part of the key, are left out. Every
  // other input field, pointer fields included, is kept as raw bytes.
  for (size_t i = 0; i < info.inCount; ++i) {
    const tField& field = info.in[i];
    if (!isStatus(field) && std::strcmp(field.name, "instance") != 0) {
      entry.fields[field.name] = Bytes(in + field.offset, in + field.offset + field.size);
    }
  }
  return 0;
}

int32_t handleDsp(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t* out) {
  if (std::strcmp(info.name, "requestInstance") == 0) {
    return answerInstance(info, in, out);
  }
  DspState& model = DspState::instance();
  // Taken after the simulator's mutex, which the caller holds, following the lock order given at
  // DspState.
  std::lock_guard lock(model.mutex);
  // Checked before the key is built, so a ratios request never creates or touches an instance
  // entry.
  if (info.code == kSupportedRatios) {
    return answerRatios(model, node, info, in, out);
  }
  const Key key{node.device->resourceName, info.code, inField<int32_t>(info, in, "instance")};
  // A nonzero statusOffset means the request has outputs before the status, and it is answered
  // from kept or default bytes. A request with no such outputs is treated as settings to keep.
  if (info.statusOffset != 0) {
    return answerQuery(model, key, info, out);
  }
  return keepSettings(model.entries[key], info, in);
}

}  // namespace

// Built once, on first call.
const std::vector<tNamedHandler>& dspHandlers() {
  // Never destroyed: the simulated driver lives to the process's end, as a
  // kernel does, and a host's exit handlers may still call it.
  static const std::vector<tNamedHandler>& handlers =
      *new std::vector<tNamedHandler>(groupHandlers(kDspGroups, &handleDsp));
  return handlers;
}

void resetDsp() noexcept {
  DspState& model = DspState::instance();
  std::lock_guard lock(model.mutex);
  // Drops set answers, kept fields and coefficients, and every device's ratios. Defaults apply
  // again from the next request on.
  model.entries.clear();
  model.ratios.clear();
}

}  // namespace vqsim

extern "C" {

int32_t vqsim_dspSetAnswer(const char* resourceName, uint32_t code, int32_t instance, const void* bytes,
                           size_t size) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    // isAnswerSize decides which sizes are accepted for the code, so an answer of the wrong length
    // is refused before anything is stored.
    if (resourceName == nullptr || bytes == nullptr || !vqsim::isAnswerSize(code, size)) {
      return -EINVAL;
    }
    vqsim::DspState& model = vqsim::DspState::instance();
    std::lock_guard lock(model.mutex);
    // Creates the entry when absent. Fields and coefficients kept before are left in place; only
    // the answer is replaced.
    vqsim::Entry& entry = model.entries[{resourceName, code, instance}];
    entry.answered = true;
    entry.answer.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + size);
    return 0;
  });
}

int32_t vqsim_dspField(const char* resourceName, uint32_t code, int32_t instance, const char* field, void* bytes,
                       size_t capacity, size_t* size) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (resourceName == nullptr || field == nullptr || bytes == nullptr || size == nullptr) {
      return -EINVAL;
    }
    vqsim::DspState& model = vqsim::DspState::instance();
    std::lock_guard lock(model.mutex);
    const auto entry = model.entries.find({resourceName, code, instance});
    // -ENOENT covers both a key the driver never saw and a field name no request carried.
    if (entry == model.entries.end()) {
      return -ENOENT;
    }
    const auto found = entry->second.fields.find(field);
    if (found == entry->second.fields.end()) {
      return -ENOENT;
    }
    return vqsim::copyKept(found->second, bytes, capacity, size, -ENOSPC);
  });
}

int32_t vqsim_dspCoefficients(const char* resourceName, int32_t instance, void* records, size_t capacity,
                              size_t* count) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (resourceName == nullptr || records == nullptr || count == nullptr) {
      return -EINVAL;
    }
    vqsim::DspState& model = vqsim::DspState::instance();
    std::lock_guard lock(model.mutex);
    const auto entry = model.entries.find({resourceName, vqsim::kEqualizerDeploy, instance});
    if (entry == model.entries.end()) {
      return -ENOENT;
    }
    size_t size = 0;
    const int32_t result =
        vqsim::copyKept(entry->second.coefficients, records, capacity * vqsim::kCoefficientSize, &size, -ENOSPC);
    *count = size / vqsim::kCoefficientSize;
    return result;
  });
}

int32_t vqsim_dspSetSupportedRatios(const char* resourceName, const void* ratios, size_t count) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (resourceName == nullptr || (ratios == nullptr && count != 0)) {
      return -EINVAL;
    }
    vqsim::DspState& model = vqsim::DspState::instance();
    std::lock_guard lock(model.mutex);
    const auto* begin = static_cast<const uint8_t*>(ratios);
    // Replaces the device's list outright. Count 0 stores an empty list, not the defaults, so a
    // ratios request then reports 0.
    model.ratios[resourceName] = vqsim::Bytes(begin, begin + count * vqsim::kRatioSize);
    return 0;
  });
}

}  // extern "C"
