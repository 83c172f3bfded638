// Trigger-clock synchronization of each simulated device and the handler of
// its requests (see include/vqsim_krelsync.h).
#include "sim/src/CEntry.h"
#include "sim/src/KrelSyncModel.h"

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

#include "sim/src/PluginModels.h"
#include "sim/src/RequestFields.h"
#include "vqsim_krelsync.h"

namespace vqsim {

namespace {

// The groups whose requests all go to handleKrelSync, through groupHandlers.
constexpr uint8_t kKrelGroups[] = {0x4C};
// Size of the parameter record; vqsim_krelsyncSetParameters takes only a record of exactly this
// size.
constexpr size_t kRecordSize = 48;
constexpr size_t kRecordHeader = 8;  // size and version stay the caller's
constexpr size_t kFixedSize = 16;
// Number of calibration readings; settings 1 through 7 select them.
constexpr size_t kSettings = 7;

// Every field holds whatever the vqsim_krelsync* setters last stored, and zeros or the default
// calibration until then; handleKrelSync only reads it.
struct KrelDevice {
  uint32_t kind = 0;
  std::array<uint8_t, kRecordSize> parameters{};
  std::array<uint8_t, kFixedSize> start{};
  std::array<uint8_t, kFixedSize> stop{};
  uint64_t coarseCount = 0;
  std::vector<int32_t> samples;
  uint32_t first = 0;
  uint32_t second = 0;
  uint64_t a = 0;
  uint64_t b = 0;
  uint64_t c = 0;
  std::array<uint64_t, kSettings> calibration{8, 15, 23, 31, 38, 46, 54};
};

// One per process, never destroyed. Lock order: the simulator's mutex (held
// around request handlers) before this one.
struct KrelState {
  std::mutex mutex;
  std::map<std::string, KrelDevice> devices;

  static KrelState& instance() {
    static KrelState* const model = new KrelState();
    return *model;
  }
};

template <class Change>
int32_t change(const char* resourceName, Change&& apply) {
  // The device is created on first use; after the null check the result is always 0.
  if (resourceName == nullptr) return -EINVAL;
  KrelState& model = KrelState::instance();
  std::lock_guard lock(model.mutex);
  apply(model.devices[resourceName]);
  return 0;
}

bool named(const tRequestInfo& info, const char* name) { return std::strcmp(info.name, name) == 0; }

int32_t handleKrelSync(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t* out) {
  // Checked before the lock and touching no state: it succeeds only with a non-null ids pointer
  // and an idCount of exactly 1.
  if (named(info, "openSubSession")) {
    return pointerField(info, in, "ids") == nullptr || inField<uint32_t>(info, in, "idCount") != 1
               ? kDriverInvalidParameter
               : 0;
  }
  KrelState& model = KrelState::instance();
  std::lock_guard lock(model.mutex);
  KrelDevice& device = model.devices[node.device->resourceName];
  // Requests are told apart by name; a name matching none of these returns 0 and leaves out
  // untouched.
  if (named(info, "getMeasurementKind")) {
    outField<uint32_t>(info, out, "result", device.kind);
  } else if (named(info, "getPulseInjectionSampleCount")) {
    outField<uint32_t>(info, out, "result", static_cast<uint32_t>(device.samples.size()));
  } else if (named(info, "getFTDCParameters")) {
    uint8_t* record = pointerField(info, in, "parameters");
    if (record == nullptr) return kDriverInvalidParameter;
    std::memcpy(record + kRecordHeader, device.parameters.data() + kRecordHeader, kRecordSize - kRecordHeader);
  } else if (named(info, "readFineTDCMeasurement")) {
    // start and stop are copied raw into the first 32 bytes of out, ahead of the coarseCount
    // field, so out's layout must place them there.
    std::memcpy(out, device.start.data(), kFixedSize);
    std::memcpy(out + kFixedSize, device.stop.data(), kFixedSize);
    outField<uint64_t>(info, out, "coarseCount", device.coarseCount);
  } else if (named(info, "readPulseInjectionSamples")) {
    auto* samples = reinterpret_cast<int32_t*>(pointerField(info, in, "samples"));
    // The count is clamped to the stored samples: asking for 10 with 4 stored copies 4, and the
    // rest of the caller's buffer is left as it was.
    const size_t count = std::min<size_t>(inField<uint32_t>(info, in, "count"), device.samples.size());
    if (samples == nullptr && count != 0) return kDriverInvalidParameter;
    std::copy_n(device.samples.begin(), count, samples);
    outField<uint32_t>(info, out, "first", device.first);
    outField<uint32_t>(info, out, "second", device.second);
  } else if (named(info, "readPulseStretcherMeasurement")) {
    outField<uint64_t>(info, out, "a", device.a);
    outField<uint64_t>(info, out, "b", device.b);
    outField<uint64_t>(info, out, "c", device.c);
  } else if (named(info, "readTDCCalibrationData")) {
    const uint8_t* settings = pointerField(info, in, "settings");
    auto* readings = reinterpret_cast<uint64_t*>(pointerField(info, in, "readings"));
    const uint32_t count = inField<uint32_t>(info, in, "count");
    if ((settings == nullptr || readings == nullptr) && count != 0) return kDriverInvalidParameter;
    for (uint32_t i = 0; i < count; ++i) {
      // Settings outside 1 through 7 read 0: settings {3, 0, 9} give calibration[2], 0, 0.
      readings[i] = settings[i] >= 1 && settings[i] <= kSettings ? device.calibration[settings[i] - 1] : 0;
    }
  }
  return 0;
}

}  // namespace

std::span<const tNamedHandler> krelSyncHandlers() noexcept {
  // Never destroyed: the simulated driver lives to the process's end, as a
  // kernel does, and a host's exit handlers may still call it.
  static const std::vector<tNamedHandler>& handlers =
      *new std::vector<tNamedHandler>(groupHandlers(kKrelGroups, &handleKrelSync));
  // groupHandlers builds the list once, on the first call.
  return handlers;
}

void resetKrelSync() noexcept {
  KrelState& model = KrelState::instance();
  std::lock_guard lock(model.mutex);
  model.devices.clear();
}

void publishAnalysisLibrary(const std::string& root) noexcept {
  Dl_info self{};
  // dladdr on this function's own address finds the file the simulator was loaded from; without it
  // nothing is published.
  if (dladdr(reinterpret_cast<void*>(&publishAnalysisLibrary), &self) == 0 || self.dli_fname == nullptr) return;
  std::error_code error;
  const std::filesystem::path library = std::filesystem::path(self.dli_fname).parent_path() / "VQ_AAL.so";
  if (!std::filesystem::exists(library, error)) return;
  const std::filesystem::path folder = std::filesystem::path(root + "/usr/lib/x86_64-linux-gnu");
  std::filesystem::create_directories(folder, error);
  // Errors go to error_code and are ignored, so an existing link or an unwritable root leaves
  // nothing published and throws nothing.
  std::filesystem::create_symlink(std::filesystem::absolute(library, error), folder / "VQ_AAL.so", error);
}

}  // namespace vqsim

extern "C" {

int32_t vqsim_krelsyncSetKind(const char* resourceName, uint32_t kind) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    return vqsim::change(resourceName, [&](vqsim::KrelDevice& device) { device.kind = kind; });
  });
}

int32_t vqsim_krelsyncSetParameters(const char* resourceName, const void* record, size_t size) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    // The whole record, header included, is stored; the header bytes are never handed back by
    // getFTDCParameters.
    if (record == nullptr || size != vqsim::kRecordSize) return -EINVAL;
    return vqsim::change(resourceName,
                         [&](vqsim::KrelDevice& device) { std::memcpy(device.parameters.data(), record, size); });
  });
}

int32_t vqsim_krelsyncSetFineReading(const char* resourceName, const void* start, const void* stop,
                                     uint64_t coarseCount) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (start == nullptr || stop == nullptr) return -EINVAL;
    return vqsim::change(resourceName, [&](vqsim::KrelDevice& device) {
      std::memcpy(device.start.data(), start, vqsim::kFixedSize);
      std::memcpy(device.stop.data(), stop, vqsim::kFixedSize);
      device.coarseCount = coarseCount;
    });
  });
}

int32_t vqsim_krelsyncSetInjection(const char* resourceName, const int32_t* samples, size_t count, uint32_t first,
                                   uint32_t second) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (samples == nullptr && count != 0) return -EINVAL;
    return vqsim::change(resourceName, [&](vqsim::KrelDevice& device) {
      device.samples.assign(samples, samples + count);
      device.first = first;
      device.second = second;
    });
  });
}

int32_t vqsim_krelsyncSetStretcher(const char* resourceName, uint64_t a, uint64_t b, uint64_t c) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    return vqsim::change(resourceName, [&](vqsim::KrelDevice& device) {
      device.a = a;
      device.b = b;
      device.c = c;
    });
  });
}

int32_t vqsim_krelsyncSetCalibration(const char* resourceName, const uint64_t* readings) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (readings == nullptr) return -EINVAL;
    return vqsim::change(resourceName, [&](vqsim::KrelDevice& device) {
      // Copies exactly kSettings readings, so the caller's array must hold seven.
      std::copy_n(readings, vqsim::kSettings, device.calibration.begin());
    });
  });
}

}  // extern "C"
