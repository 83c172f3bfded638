// Triggers, data path, timer and companion settings of each simulated device
// and the handler of their requests (see include/vqsim_timing.h).
#include "sim/src/CEntry.h"
#include "sim/src/TimingModel.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "sim/src/PluginModels.h"
#include "sim/src/RequestFields.h"
#include "vqsim_timing.h"

namespace vqsim {

namespace {

using Bytes = std::vector<uint8_t>;

// Answers the requests of the groups in kTimingGroups for each simulated device. timingHandlers
// registers handleTiming for every group, and handleTiming keeps per-device state, keyed by
// resource name, in the process-wide TimingState under its mutex. Each request's non-status inputs
// are recorded for vqsim_timingField. Its output is copied from an answer that is either scripted
// through vqsim_timingSetAnswer or built from the defaults table on first use and then kept. The
// is-done request counts down the busy polls set by vqsim_timingSetBusyPolls, the clear-status
// request zeroes bytes of the kept check-status answer, and resetTiming drops every device.
constexpr uint8_t kTimingGroups[] = {0x46, 0x54, 0x59, 0x5B};
constexpr uint32_t kIsDone = 0x00204611;
constexpr uint32_t kClearStatus = 0x00204605;
constexpr uint32_t kCheckStatus = 0x00204604;
// Length of the check-status answer's flag area; the clear-status loop stops at the smaller of 5
// and this, so it touches at most the first five bytes.
constexpr size_t kStatusFlags = 6;

// Builds a fixed-point type descriptor from signedness, word length and integer word length, in
// that order, followed by a zero byte; the integer word length is signed.
Bytes type(uint8_t isSigned, uint8_t wordLength, int8_t integerWordLength) {
  Bytes bytes;
  appendBytes(bytes, isSigned);
  appendBytes(bytes, wordLength);
  appendBytes(bytes, integerWordLength);
  appendBytes(bytes, uint8_t{0});
  return bytes;
}

// A fixed-point value: the 64-bit raw bits, then the type descriptor, with resize making the
// result exactly 16 bytes by zero-padding or cutting the tail.
Bytes fixed(uint64_t bits, const Bytes& fxpType) {
  Bytes bytes;
  appendBytes(bytes, bits);
  bytes.insert(bytes.end(), fxpType.begin(), fxpType.end());
  bytes.resize(16);
  return bytes;
}

Bytes uint32s(std::initializer_list<uint32_t> values) {
  Bytes bytes;
  for (uint32_t value : values) appendBytes(bytes, value);
  return bytes;
}

// a is taken by value, so the caller's vector stays unchanged and the result is built in the copy.
Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A built-in answer, matched by interface and request name rather than by request code.
struct TimingDefaultAnswer {
  const char* interfaceName;
  const char* name;
  Bytes bytes;
};

const std::vector<TimingDefaultAnswer>& defaultTimingAnswers() {
  // Never destroyed: the simulated driver lives to the process's end, as a
  // kernel does, and a host's exit handlers may still call it.
  static const std::vector<TimingDefaultAnswer>& answers = *new std::vector<TimingDefaultAnswer>([] {
    // One descriptor shared by the four delay-type queries; delay is a value of another
    // descriptor, shared by three delay reads.
    const Bytes delayType = type(1, 32, 8);
    const Bytes delay = fixed(0x1800, type(1, 32, 16));
    return std::vector<TimingDefaultAnswer>{
        {"trig", "getRFBlankingMarkerOffsetFxpType", type(1, 24, 16)},
        {"trig", "getRFUnblankingMarkerOffsetFxpType", type(1, 24, 16)},
        {"trig", "getExportPulseWidthFxpType", type(0, 16, 16)},
        {"trig", "getHoldoffCountingMode", uint32s({2})},
        {"datapath", "getAnalogFrontEndDelayFxpType", delayType},
        {"datapath", "getMarkerDelayFxpType", delayType},
        {"datapath", "getPreRouteTriggerDelayFxpType", delayType},
        {"datapath", "getPostRouteEventDelayFxpType", delayType},
        {"datapath", "getTriggerTimestampsFxpType", type(1, 48, 24)},
        {"datapath", "getTimestampingVersion", concat(uint32s({2}), type(0, 32, 0))},
        {"datapath", "readDSPGroupDelay", delay},
        {"datapath", "getPFI0FpgaDelay", delay},
        {"datapath", "getRoutingDelay", delay},
        {"datapath", "readDSPPipelineDelay", uint32s({24})},
        {"datapath", "readDataDelayRange", uint32s({0, 1023})},
        {"datapath", "getAuroraDelay", uint32s({40})},
        {"timer", "getTraits", Bytes{1, 0, 0, 0}},
    };
  }());
  return answers;
}

// Everything kept for one device; operator[] creates it on its first request or setter call, and
// only resetTiming removes it.
struct TimingDevice {
  std::map<uint32_t, Bytes> answers;  // scripted or materialized answers
  // Per request code, the last bytes received for each non-status input field, by field name; a
  // later call replaces them.
  std::map<uint32_t, std::map<std::string, Bytes>> fields;
  // Is-done polls still to report not done. Example with 2: the first poll reports 0 and leaves 1,
  // the second reports 0 and leaves 0, the third reports 1. With -1 the count is never decremented
  // and never zero, so every poll reports not done.
  int64_t busyPolls = 0;
};

// One per process, never destroyed. Lock order: the simulator's mutex (held
// around request handlers) before this one.
struct TimingState {
  std::mutex mutex;
  // Keyed by resource name; std::map nodes do not move, so references returned by answerOf stay
  // valid while the mutex is held.
  std::map<std::string, TimingDevice> devices;

  static TimingState& instance() {
    static TimingState* const model = new TimingState();
    return *model;
  }
};

// The device's answer of a request: scripted, else the default (kept from
// now on, so that state such as the status flags can change it).
Bytes& answerOf(TimingDevice& device, const tRequestInfo& info) {
  // Looked up by code, so an answer scripted before the first request wins over the default and is
  // returned whatever its length.
  auto found = device.answers.find(info.code);
  if (found == device.answers.end()) {
    // Zero-filled to statusOffset bytes, the new answer takes the start of the matching default: a
    // longer default is cut, a shorter one leaves trailing zeros, and with no match it stays all
    // zeros.
    Bytes bytes(info.statusOffset, 0);
    for (const TimingDefaultAnswer& candidate : defaultTimingAnswers()) {
      if (std::strcmp(candidate.interfaceName, info.interfaceName) == 0 && std::strcmp(candidate.name, info.name) == 0) {
        std::memcpy(bytes.data(), candidate.bytes.data(), std::min(bytes.size(), candidate.bytes.size()));
      }
    }
    found = device.answers.emplace(info.code, std::move(bytes)).first;
  }
  return found->second;
}

// openSubSession passes only with a non-null ids pointer and an idCount of 1 or 2; a count of 0 or
// 3 gives kDriverInvalidParameter.
int32_t checkPath(const tRequestInfo& info, const uint8_t* in) {
  const uint32_t count = inField<uint32_t>(info, in, "idCount");
  return pointerField(info, in, "ids") == nullptr || count < 1 || count > 2 ? kDriverInvalidParameter : 0;
}

// Copies field.size bytes at field.offset of the input for every field whose role isn't status,
// replacing the previous values kept for that request code.
void keepFields(TimingDevice& device, const tRequestInfo& info, const uint8_t* in) {
  auto& kept = device.fields[info.code];
  for (size_t i = 0; i < info.inCount; ++i) {
    const tField& field = info.in[i];
    if (field.role != tFieldRole::kStatus) {
      kept[field.name] = Bytes(in + field.offset, in + field.offset + field.size);
    }
  }
}

int32_t handleTiming(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t* out) {
  // Returns before the lock, so openSubSession records no fields and creates no device.
  if (std::strcmp(info.name, "openSubSession") == 0) {
    return checkPath(info, in);
  }
  TimingState& model = TimingState::instance();
  std::lock_guard lock(model.mutex);
  TimingDevice& device = model.devices[node.device->resourceName];
  // Recorded before the special cases, so is-done and clear-status inputs can be read back too.
  keepFields(device, info, in);
  if (info.code == kIsDone) {
    outField<uint8_t>(info, out, "done", device.busyPolls == 0 ? 1 : 0);
    if (device.busyPolls > 0) {
      --device.busyPolls;
    }
    return 0;
  }
  if (info.code == kClearStatus) {
    // Materializes the check-status answer from the defaults if needed, so flags cleared before
    // any check-status request still show in its later answers.
    Bytes& flags = answerOf(device, *findRequest(kCheckStatus));
    const uint8_t* clear = inputAt(info, in, "flags");
    for (size_t i = 0; clear != nullptr && i < 5 && i < kStatusFlags; ++i) {
      if (clear[i] != 0) flags[i] = 0;
    }
    return 0;
  }
  // A request whose statusOffset is zero has no answer bytes to copy.
  if (info.statusOffset != 0) {
    const Bytes& answer = answerOf(device, info);
    // Copies the smaller length; a scripted answer shorter than statusOffset leaves the rest of
    // out as the caller passed it.
    std::memcpy(out, answer.data(), std::min<size_t>(answer.size(), info.statusOffset));
  }
  return 0;
}

}  // namespace

// Built once by groupHandlers over kTimingGroups, every group sharing handleTiming.
std::span<const tNamedHandler> timingHandlers() noexcept {
  // Never destroyed: the simulated driver lives to the process's end, as a
  // kernel does, and a host's exit handlers may still call it.
  static const std::vector<tNamedHandler>& handlers =
      *new std::vector<tNamedHandler>(groupHandlers(kTimingGroups, &handleTiming));
  return handlers;
}

// Drops scripted answers, kept defaults, recorded fields and busy polls of all devices; the next
// request rebuilds its answer from the defaults.
void resetTiming() noexcept {
  TimingState& model = TimingState::instance();
  std::lock_guard lock(model.mutex);
  model.devices.clear();
}

}  // namespace vqsim

extern "C" {

// Stores a copy of the bytes as the answer for code on that device, creating the device if unseen;
// isAnswerSize decides which sizes the code accepts, and guardedEntry keeps exceptions from
// leaving the C entry point.
int32_t vqsim_timingSetAnswer(const char* resourceName, uint32_t code, const void* bytes, size_t size) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (resourceName == nullptr || bytes == nullptr || !vqsim::isAnswerSize(code, size)) {
      return -EINVAL;
    }
    vqsim::TimingState& model = vqsim::TimingState::instance();
    std::lock_guard lock(model.mutex);
    const auto* first = static_cast<const uint8_t*>(bytes);
    model.devices[resourceName].answers[code].assign(first, first + size);
    return 0;
  });
}

// Returns -ENOENT when the device, the request code or the field has never been recorded;
// otherwise copyKept copies the kept bytes, given -ENOSPC as its error code.
int32_t vqsim_timingField(const char* resourceName, uint32_t code, const char* field, void* bytes, size_t capacity,
                          size_t* size) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (resourceName == nullptr || field == nullptr || bytes == nullptr || size == nullptr) {
      return -EINVAL;
    }
    vqsim::TimingState& model = vqsim::TimingState::instance();
    std::lock_guard lock(model.mutex);
    const auto device = model.devices.find(resourceName);
    if (device == model.devices.end()) return -ENOENT;
    const auto request = device->second.fields.find(code);
    if (request == device->second.fields.end()) return -ENOENT;
    const auto kept = request->second.find(field);
    if (kept == request->second.end()) return -ENOENT;
    return vqsim::copyKept(kept->second, bytes, capacity, size, -ENOSPC);
  });
}

// Accepts -1, which keeps is-done reporting not done, and any non-negative count; anything below
// -1 gives -EINVAL.
int32_t vqsim_timingSetBusyPolls(const char* resourceName, int64_t polls) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (resourceName == nullptr || polls < -1) {
      return -EINVAL;
    }
    vqsim::TimingState& model = vqsim::TimingState::instance();
    std::lock_guard lock(model.mutex);
    model.devices[resourceName].busyPolls = polls;
    return 0;
  });
}

}  // extern "C"
