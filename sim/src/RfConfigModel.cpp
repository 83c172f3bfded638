/*
 * Simulates the RF and LO configuration groups of each device: request handlers store what a
 * client sets and answer settle, status, power-meter, sample and switch-reservation queries, while
 * the vqsim_cfg* entries let a test seed those answers and read the stored state back. All state
 * lives in one process-wide tRfConfigModel, keyed by resource name and then by (group, path
 * index), and guarded by its mutex. Settling ties the pieces together: vqsim_cfgSetSettle sets a
 * deadline, waitUntilSettled blocks on the condition variable until it passes, and an enabled
 * settle notification is raised through the FPGA model either at once or later by a detached
 * settler thread. resetRfConfigs drops every device, but the settler thread keeps running.
 */
#include "sim/src/CEntry.h"
#include "sim/src/RfConfigModel.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "sim/src/RequestFields.h"
#include "sim/src/SimTime.h"
#include "vqsim_cfg.h"
#include "vqsim_fpga.h"

namespace vqsim {

namespace {

using Clock = std::chrono::steady_clock;


// One path's simulated state, default-constructed the first time path() names it.
struct tPath {
  // Counts open requests on this path and is read back by vqsim_cfgAttachCount; nothing in this
  // file decreases it.
  uint32_t attaches = 0;
  // An absolute steady-clock time computed by vqsim_cfgSetSettle as call time plus the delay; it
  // is ignored while never is set.
  Clock::time_point settleAt{};
  // Set when vqsim_cfgSetSettle gets VQSIM_CFG_NEVER; fireSettled then skips the path, and
  // handleWait sleeps only until its own deadline.
  bool never = false;
  uint32_t irqMask = 0;  // the enabled settle notification
  bool fired = false;    // its lines asserted since it was enabled or the settle changed
  // Returned unchanged by getSettleWaitMode; only vqsim_cfgSetWaitInDriver writes it.
  uint8_t waitInDriver = 0;
  // Results by id for checkStatus; an id with no entry reads as 0.
  std::map<int32_t, int32_t> statusResults;
  // Readings by meter number for readPowerMeterValue; a meter with no entry reads as 0.0.
  std::map<uint32_t, double> meters;
  // A set of switch ids, so reserving an id that is already held changes nothing and is reported
  // as 0.
  std::set<uint32_t> reservedSwitches;

  // Whether the settle is over, as delayOver decides from the never flag and from whether now has
  // reached settleAt.
  bool settled(Clock::time_point now) const { return delayOver(never, now >= settleAt); }
};

using tRecordKey = std::tuple<uint32_t, std::string, uint64_t>;  // group, request, key

// All state of one resource name; records maps (group, request name, key) to the bytes last stored
// under that key.
struct tDeviceConfig {
  std::map<std::pair<uint32_t, uint32_t>, tPath> paths;  // (group, path)
  std::map<tRecordKey, std::vector<uint8_t>> records;
};

// One per process, never destroyed (like the simulator). Lock order: the
// simulator's mutex (held around request handlers), then this one, then the
// FPGA model's.
struct tRfConfigModel {
  std::mutex mutex;
  // Notified after every change made through onPath, withPath and resetRfConfigs; handleWait and
  // the settler thread both wait on it and re-check their state after each wake.
  std::condition_variable changed;
  std::map<std::string, tDeviceConfig> devices;
  // Read and set only by wakeSettler, whose callers hold mutex; it is never cleared, so at most
  // one settler thread is ever started.
  bool settlerRunning = false;

  static tRfConfigModel& instance() {
    // Allocated and never deleted: the detached settler thread keeps using this object for as long
    // as the process runs.
    static tRfConfigModel* const model = new tRfConfigModel();
    return *model;
  }

  // Uses operator[] on both maps, so naming an unknown device or path creates it with default
  // state, even in read-only queries; the caller must hold mutex.
  tPath& path(const std::string& resourceName, uint32_t group, uint32_t index) {
    return devices[resourceName].paths[{group, index}];
  }

  // Asserts the lines of every enabled notification whose path has settled;
  // returns the earliest pending settle time of the others.
  Clock::time_point fireSettled(Clock::time_point now) {
    // max() means nothing is pending; the settler then waits with no deadline.
    Clock::time_point next = Clock::time_point::max();
    for (auto& [name, device] : devices) {
      for (auto& [key, path] : device.paths) {
        // Skips paths with no enabled notification, paths already raised and paths that never
        // settle, so each enabling raises its lines at most once until fired is cleared again.
        if (path.irqMask == 0 || path.fired || path.never) {
          continue;
        }
        if (path.settled(now)) {
          // Callers hold this model's mutex here, which matches the lock order of taking the FPGA
          // model's lock after this one.
          vqsim_fpgaAssertIrqs(name.c_str(), path.irqMask);
          path.fired = true;
        } else if (path.settleAt > now && path.settleAt < next) {
          next = path.settleAt;
        }
      }
    }
    return next;
  }

  // The thread that raises settle interrupts when their time comes; started
  // on first need, it lives as long as the process.
  void wakeSettler() {
    // Notifies even when the thread already runs, so it rescans and picks up a new or earlier
    // settle time.
    changed.notify_all();
    if (settlerRunning) {
      return;
    }
    settlerRunning = true;
    // The loop holds mutex except while waiting; each pass raises what is due and then sleeps
    // until the next settle time or a notification, and a spurious wake just repeats the scan.
    std::thread([this] {
      std::unique_lock lock(mutex);
      for (;;) {
        const Clock::time_point next = fireSettled(Clock::now());
        if (next == Clock::time_point::max()) {
          changed.wait(lock);
        } else {
          changed.wait_until(lock, next);
        }
      }
    }).detach();
  }
};

// The group is bits 8 to 15 of the request code; e.g. code 0x1234 gives group 0x12.
uint32_t groupOf(const tRequestInfo& info) { return (info.code >> 8) & 0xFFu; }

// RF requests name the path by pathIndex, all others by loIndex.
uint32_t pathOf(const tRequestInfo& info, const uint8_t* in) {
  return groupOf(info) == VQSIM_CFG_RF ? inField<uint32_t>(info, in, "pathIndex")
                                       : inField<uint32_t>(info, in, "loIndex");
}

// Runs body on the request's path under the model's mutex; waiters are woken after.
template <class Body>
int32_t onPath(const tNode& node, const tRequestInfo& info, const uint8_t* in, Body&& body) {
  tRfConfigModel& model = tRfConfigModel::instance();
  std::lock_guard lock(model.mutex);
  // The body's return value becomes the request status; the notify comes after the change so that
  // woken waiters see it.
  const int32_t status = body(model.path(node.device->resourceName, groupOf(info), pathOf(info, in)), model);
  model.changed.notify_all();
  return status;
}

// ---- records read through a request's addresses

// How a request's records are kept: the elements at the address field, as
// many and as large as the request table says, each under its component
// (componentOffset >= 0) or all together under keyField; the pairs at
// pairsField (sized by the table too) follow each kept record.
struct tRecorded {
  uint32_t group;
  const char* request;
  const char* address;
  // Byte offset inside each element of its component descriptor (two-byte type, then one byte; see
  // componentKey); a negative value stores the whole array as one record under keyField.
  int32_t componentOffset;
  const char* keyField;
  // Optional; when set, all pairs are appended after every record this request keeps.
  const char* pairsField;
};

constexpr uint32_t kRF = VQSIM_CFG_RF;
constexpr uint32_t kLO = VQSIM_CFG_LO;

// handleRecorded dereferences recordedOf's result unchecked, so each request routed to it needs an
// entry here with the same group and name.
constexpr tRecorded kRecorded[] = {
    {kRF, "setSwitches", "switches", 4, nullptr, nullptr},
    {kRF, "setReservableSwitches", "switches", 4, nullptr, nullptr},
    {kRF, "setFilters", "filters", 8, nullptr, nullptr},
    {kRF, "setGains", "gains", 4, nullptr, nullptr},
    {kRF, "setMixerConfiguration", "mixer", 4, nullptr, "pairs"},
    {kRF, "setCommonModeDACs", "item", 4, nullptr, nullptr},
    {kRF, "setCommonModeAuxSetting", "pairs", -1, "componentWord", nullptr},
    {kRF, "setCalSynthConfiguration", "configuration", 0, nullptr, "pairs"},
    {kRF, "setSettlingAfterIO", "items", 8, nullptr, nullptr},
    {kLO, "setSwitches", "switches", 4, nullptr, nullptr},
    {kLO, "setReservableSwitches", "switches", 4, nullptr, nullptr},
    {kLO, "setFilters", "filters", 8, nullptr, nullptr},
    {kLO, "setReservableFilters", "filters", 8, nullptr, nullptr},
    {kLO, "setGains", "gains", 4, nullptr, nullptr},
    {kLO, "setEnable", "enableRecord", 0, nullptr, nullptr},
    {kLO, "setSynthConfiguration", "configuration", -1, "selector", "pairs"},
};

// Linear search on group and request name; returns null when nothing matches.
const tRecorded* recordedOf(const tRequestInfo& info) {
  for (const tRecorded& recorded : kRecorded) {
    if (recorded.group == groupOf(info) && std::strcmp(recorded.request, info.name) == 0) {
      return &recorded;
    }
  }
  return nullptr;
}

// memcpy reads the two-byte type in host byte order without needing alignment; the byte after it
// is the second part of the component key.
uint64_t componentKey(const uint8_t* element) {
  uint16_t type = 0;
  std::memcpy(&type, element, sizeof type);
  return VQSIM_CFG_COMPONENT(type, element[2]);
}

// Copies the request's element array into records; the element size and count come from the
// request table through pointeeUnit.
int32_t handleRecorded(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t*) {
  const tRecorded& recorded = *recordedOf(info);
  const tPointeeUnit unit = pointeeUnit(info, recorded.address);
  const uint8_t* elements = pointerField(info, in, recorded.address);
  // With no count field the address points at exactly one element.
  const uint32_t count = unit.countField != nullptr ? inField<uint32_t>(info, in, unit.countField) : 1;
  const tPointeeUnit pairUnit =
      recorded.pairsField != nullptr ? pointeeUnit(info, recorded.pairsField) : tPointeeUnit{};
  const uint8_t* pairs = recorded.pairsField != nullptr ? pointerField(info, in, recorded.pairsField) : nullptr;
  const uint32_t pairCount = pairUnit.countField != nullptr ? inField<uint32_t>(info, in, pairUnit.countField) : 0;
  // A null array is rejected only when it would be read; null with a zero count is accepted.
  if ((elements == nullptr && count != 0) || (pairs == nullptr && pairCount != 0)) {
    return kInvalidParameter;
  }
  // Each call locks on its own and overwrites any earlier record under the same key, so two
  // elements with the same component leave only the later one.
  auto keep = [&](uint64_t key, const uint8_t* begin, size_t size) {
    std::vector<uint8_t> bytes(begin, begin + size);
    if (pairs != nullptr) {
      bytes.insert(bytes.end(), pairs, pairs + size_t{pairCount} * pairUnit.bytes);
    }
    tRfConfigModel& model = tRfConfigModel::instance();
    std::lock_guard lock(model.mutex);
    model.devices[node.device->resourceName].records[{groupOf(info), info.name, key}] = std::move(bytes);
  };
  if (recorded.componentOffset < 0) {
    // Only LO folds the path index into the key; RF keyed records use path 0, so all RF paths
    // share one record per key value.
    const uint64_t path = groupOf(info) == kLO ? pathOf(info, in) : 0;
    keep(VQSIM_CFG_KEYED(inField<uint32_t>(info, in, recorded.keyField), path), elements,
         size_t{count} * unit.bytes);
  } else {
    // Example: count 3, unit.bytes 12, componentOffset 4 gives elements at bytes 0, 12 and 24,
    // each kept under the component read from its own bytes 4 to 6.
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* element = elements + size_t{i} * unit.bytes;
      keep(componentKey(element + recorded.componentOffset), element, unit.bytes);
    }
  }
  return 0;
}

// ---- paths

int32_t handleAttach(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t*) {
  return onPath(node, info, in, [](tPath& path, tRfConfigModel&) {
    ++path.attaches;
    return 0;
  });
}

int32_t handleIsSettled(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t*) {
  // An output pointer carried in the input; it receives 1 or 0.
  uint8_t* settled = pointerField(info, in, "settled");
  if (settled == nullptr) {
    return kInvalidParameter;
  }
  return onPath(node, info, in, [&](tPath& path, tRfConfigModel&) {
    *settled = path.settled(Clock::now()) ? 1 : 0;
    return 0;
  });
}

// Disabling or a zero mask sets irqMask to 0, so fireSettled ignores the path; fired is cleared
// either way so a later enable can fire again.
int32_t handleSettledInterrupt(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t*) {
  const bool enable = inField<uint8_t>(info, in, "enable") != 0;
  const uint32_t mask = inField<uint32_t>(info, in, "irqMask");
  return onPath(node, info, in, [&](tPath& path, tRfConfigModel& model) {
    path.irqMask = enable ? mask : 0;
    path.fired = false;
    if (path.irqMask != 0) {
      // An already settled path has its lines raised before this request returns; wakeSettler
      // covers settles still to come.
      model.fireSettled(Clock::now());
      model.wakeSettler();
    }
    return 0;
  });
}

// A path not configured yet reports the default 0.
int32_t handleWaitMode(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t* out) {
  return onPath(node, info, in, [&](tPath& path, tRfConfigModel&) {
    outField(info, out, "waitInDriver", path.waitInDriver);
    return 0;
  });
}

// The wait in the driver: until the path settles or the time limit (ms)
// passes, with the simulator's other requests going on meanwhile.
int32_t handleWait(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t*) {
  // RF names the time limit timeout, LO names it timeLimit.
  const uint32_t limitMs = groupOf(info) == kRF ? inField<uint32_t>(info, in, "timeout")
                                                : inField<uint32_t>(info, in, "timeLimit");
  const int32_t timeoutCode = inField<int32_t>(info, in, "timeoutCode");
  // Copied before the lambda runs outside the simulator's lock, so the loop only needs these
  // values.
  const std::string name = node.device->resourceName;
  const uint32_t group = groupOf(info);
  const uint32_t index = pathOf(info, in);
  return runOutsideSimulatorLock([&] {
    tRfConfigModel& model = tRfConfigModel::instance();
    std::unique_lock lock(model.mutex);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitLimitMs(limitMs));
    for (;;) {
      // Looked up again on each pass instead of kept across waits, because resetRfConfigs may
      // clear the maps during a wait; path() then recreates the path in its default state.
      const tPath& path = model.path(name, group, index);
      const Clock::time_point now = Clock::now();
      // Settling is checked before the deadline, so a path that settles exactly at the deadline
      // returns 0.
      if (path.settled(now)) {
        return 0;
      }
      if (now >= deadline) {
        return timeoutCode;
      }
      // Example: with the deadline at t+100ms and settleAt at t+30ms the wait ends at t+30ms and
      // the next pass sees the path settled; any notify also causes a re-check.
      model.changed.wait_until(lock, path.never ? deadline : std::min(deadline, path.settleAt));
    }
  });
}

int32_t handleCheckStatus(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t*) {
  const auto* ids = reinterpret_cast<const int32_t*>(pointerField(info, in, "ids"));
  auto* results = reinterpret_cast<int32_t*>(pointerField(info, in, "resultBuffer"));
  const uint32_t count = inField<uint32_t>(info, in, "idCount");
  const uint32_t size = inField<uint32_t>(info, in, "resultBufferSize");
  auto* context = pointerField(info, in, "contextBuffer");
  const uint32_t contextSize = inField<uint32_t>(info, in, "contextBufferSize");
  const bool withContext = std::strcmp(info.name, "checkStatusWithContext") == 0;
  if ((count != 0 && (ids == nullptr || results == nullptr)) || (withContext && context == nullptr)) {
    return kInvalidParameter;
  }
  // The result buffer size is in bytes, 4 per id; e.g. 5 ids need 20.
  if (size_t{size} < size_t{count} * 4) {
    return kBufferTooSmall;
  }
  return onPath(node, info, in, [&](tPath& path, tRfConfigModel&) {
    for (uint32_t i = 0; i < count; ++i) {
      const auto found = path.statusResults.find(ids[i]);
      const int32_t result = found != path.statusResults.end() ? found->second : 0;
      std::memcpy(results + i, &result, sizeof result);
      // Context entries are 24 bytes each (flag at 0, id at 8, result at 16); entries past
      // contextSize / 24 are skipped rather than failing, e.g. contextSize 50 holds 2.
      if (withContext && i < contextSize / 24) {
        const uint8_t flag = 1;
        // The cast through uint32_t zero-extends, so id -1 is stored as 0x00000000FFFFFFFF.
        const uint64_t first = static_cast<uint32_t>(ids[i]);
        const uint64_t second = static_cast<uint32_t>(result);
        std::memcpy(context + size_t{i} * 24, &flag, 1);
        std::memcpy(context + size_t{i} * 24 + 8, &first, 8);
        std::memcpy(context + size_t{i} * 24 + 16, &second, 8);
      }
    }
    return 0;
  });
}

int32_t handlePowerMeter(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t*) {
  uint8_t* value = pointerField(info, in, "value");
  if (value == nullptr) {
    return kInvalidParameter;
  }
  return onPath(node, info, in, [&](tPath& path, tRfConfigModel&) {
    const auto found = path.meters.find(inField<uint32_t>(info, in, "meter"));
    const double reading = found != path.meters.end() ? found->second : 0.0;
    // The double's bytes are copied as they are into the caller's buffer.
    std::memcpy(value, &reading, sizeof reading);
    return 0;
  });
}

// Uses no device or path state, so it takes no lock.
int32_t handleSamples(tNode&, const tRequestInfo& info, const uint8_t* in, uint8_t*) {
  uint8_t* buffer = pointerField(info, in, "buffer");
  const uint32_t count = inField<uint32_t>(info, in, "count");
  if (buffer == nullptr && count != 0) {
    return kInvalidParameter;
  }
  const uint32_t source = inField<uint32_t>(info, in, "source");
  for (uint32_t k = 0; k < count; ++k) {
    // The source fills the top byte and the index the lower bits; e.g. source 2 and k 5 give
    // 0x02000005.
    const uint32_t word = (source << 24) | k;
    std::memcpy(buffer + size_t{k} * 4, &word, 4);
  }
  return 0;
}

// Writes three 32-bit words: selector, path index, and 1 if a setSynthConfiguration record exists
// under the same keyed form handleRecorded uses, otherwise 0.
int32_t handleSelfCalResult(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t*) {
  uint8_t* result = pointerField(info, in, "selfCalResult");
  if (result == nullptr) {
    return kInvalidParameter;
  }
  const uint32_t selector = inField<uint32_t>(info, in, "selector");
  const uint32_t index = pathOf(info, in);
  tRfConfigModel& model = tRfConfigModel::instance();
  // Locks directly instead of through onPath because it reads records, not path state.
  std::lock_guard lock(model.mutex);
  const auto& records = model.devices[node.device->resourceName].records;
  const uint32_t configured =
      records.count({kLO, "setSynthConfiguration", VQSIM_CFG_KEYED(selector, index)}) != 0 ? 1 : 0;
  const uint32_t words[3] = {selector, index, configured};
  std::memcpy(result, words, sizeof words);
  return 0;
}

// Reserve inserts and release erases; the result is 1 only when the set changed, and the status
// stays 0 either way.
int32_t handleSwitchReservation(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t* out) {
  const bool reserve = std::strcmp(info.name, "reserveSwitch") == 0;
  const uint32_t switchId = inField<uint32_t>(info, in, "switchId");
  return onPath(node, info, in, [&](tPath& path, tRfConfigModel&) {
    const bool changed = reserve ? path.reservedSwitches.insert(switchId).second
                                 : path.reservedSwitches.erase(switchId) != 0;
    outField(info, out, "result", static_cast<uint8_t>(changed ? 1 : 0));
    return 0;
  });
}

// Maps each interface and request name to its handler; rfConfigHandlers hands this table out.
constexpr tNamedHandler kRfConfigHandlers[] = {
    {"RFConfigV1", "setSwitches", &handleRecorded},
    {"RFConfigV1", "setReservableSwitches", &handleRecorded},
    {"RFConfigV1", "setFilters", &handleRecorded},
    {"RFConfigV1", "setGains", &handleRecorded},
    {"RFConfigV1", "setMixerConfiguration", &handleRecorded},
    {"RFConfigV1", "setCommonModeDACs", &handleRecorded},
    {"RFConfigV1", "setCommonModeAuxSetting", &handleRecorded},
    {"RFConfigV1", "setCalSynthConfiguration", &handleRecorded},
    {"RFConfigV1", "setSettlingAfterIO", &handleRecorded},
    {"RFConfigV1", "open", &handleAttach},
    {"RFConfigV1", "isSettled", &handleIsSettled},
    {"RFConfigV1", "setSettledInterrupt", &handleSettledInterrupt},
    {"RFConfigV1", "getSettleWaitMode", &handleWaitMode},
    {"RFConfigV1", "waitUntilSettled", &handleWait},
    {"RFConfigV1", "checkStatus", &handleCheckStatus},
    {"RFConfigV1", "checkStatusWithContext", &handleCheckStatus},
    {"RFConfigV1", "readPowerMeterValue", &handlePowerMeter},
    {"RFConfigV1", "getSamples", &handleSamples},
    {"LOConfigV1", "setSwitches", &handleRecorded},
    {"LOConfigV1", "setReservableSwitches", &handleRecorded},
    {"LOConfigV1", "setFilters", &handleRecorded},
    {"LOConfigV1", "setReservableFilters", &handleRecorded},
    {"LOConfigV1", "setGains", &handleRecorded},
    {"LOConfigV1", "setEnable", &handleRecorded},
    {"LOConfigV1", "setSynthConfiguration", &handleRecorded},
    {"LOConfigV1", "open", &handleAttach},
    {"LOConfigV1", "isSettled", &handleIsSettled},
    {"LOConfigV1", "setSettledInterrupt", &handleSettledInterrupt},
    {"LOConfigV1", "getSettleWaitMode", &handleWaitMode},
    {"LOConfigV1", "waitUntilSettled", &handleWait},
    {"LOConfigV1", "checkStatus", &handleCheckStatus},
    {"LOConfigV1", "checkStatusWithContext", &handleCheckStatus},
    {"LOConfigV1", "readPowerMeterValue", &handlePowerMeter},
    {"LOConfigV1", "readSynthSelfCalResult", &handleSelfCalResult},
    {"LOConfigV1", "reserveSwitch", &handleSwitchReservation},
    {"LOConfigV1", "releaseSwitch", &handleSwitchReservation},
};

// Runs body on a path named by the control API under the model's mutex.
template <class Body>
int32_t withPath(const char* resourceName, uint32_t group, uint32_t index, Body&& body) {
  // Unlike onPath, only the RF and LO groups are accepted, and a null name fails before any lock
  // is taken.
  if (resourceName == nullptr || (group != kRF && group != kLO)) {
    return -EINVAL;
  }
  tRfConfigModel& model = tRfConfigModel::instance();
  std::lock_guard lock(model.mutex);
  const int32_t result = body(model.path(resourceName, group, index), model);
  model.changed.notify_all();
  return result;
}

}  // namespace

std::span<const tNamedHandler> rfConfigHandlers() noexcept { return kRfConfigHandlers; }

// Waiters are woken and find their paths recreated in the default state; the settler thread keeps
// running and finds nothing armed.
void resetRfConfigs() noexcept {
  tRfConfigModel& model = tRfConfigModel::instance();
  std::lock_guard lock(model.mutex);
  model.devices.clear();
  model.changed.notify_all();
}

}  // namespace vqsim

using vqsim::tRfConfigModel;
using vqsim::tPath;

// The delay counts from this call; e.g. delayUs 1500 gives settleAt now + 1.5ms, and clearing
// fired lets an enabled notification fire again for the new settle.
int32_t vqsim_cfgSetSettle(const char* resourceName, uint32_t group, uint32_t path, uint64_t delayUs) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    return vqsim::withPath(resourceName, group, path, [&](tPath& p, tRfConfigModel& model) {
      p.never = delayUs == VQSIM_CFG_NEVER;
      p.settleAt = vqsim::Clock::now() + std::chrono::microseconds(p.never ? 0 : delayUs);
      p.fired = false;
      if (p.irqMask != 0) {
        model.fireSettled(vqsim::Clock::now());
        model.wakeSettler();
      }
      return 0;
    });
  });
}

// Sets what getSettleWaitMode will report for this path.
int32_t vqsim_cfgSetWaitInDriver(const char* resourceName, uint32_t group, uint32_t path, uint8_t inDriver) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    return vqsim::withPath(resourceName, group, path, [&](tPath& p, tRfConfigModel&) {
      p.waitInDriver = inDriver;
      return 0;
    });
  });
}

// Replaces any earlier result for the same id.
int32_t vqsim_cfgSetStatusResult(const char* resourceName, uint32_t group, uint32_t path, int32_t id,
                                 int32_t result) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    return vqsim::withPath(resourceName, group, path, [&](tPath& p, tRfConfigModel&) {
      p.statusResults[id] = result;
      return 0;
    });
  });
}

// Replaces any earlier reading for the same meter.
int32_t vqsim_cfgSetPowerMeterValue(const char* resourceName, uint32_t group, uint32_t path, uint32_t meter,
                                    double value) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    return vqsim::withPath(resourceName, group, path, [&](tPath& p, tRfConfigModel&) {
      p.meters[meter] = value;
      return 0;
    });
  });
}

// The pointer is checked before withPath; asking about an unknown path creates it and reports 0.
int32_t vqsim_cfgAttachCount(const char* resourceName, uint32_t group, uint32_t path, uint32_t* count) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (count == nullptr) {
      return -EINVAL;
    }
    return vqsim::withPath(resourceName, group, path, [&](tPath& p, tRfConfigModel&) {
      *count = p.attaches;
      return 0;
    });
  });
}

// Reports the enabled mask, or 0 when the notification is disabled.
int32_t vqsim_cfgSettleNotification(const char* resourceName, uint32_t group, uint32_t path, uint32_t* irqMask) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (irqMask == nullptr) {
      return -EINVAL;
    }
    return vqsim::withPath(resourceName, group, path, [&](tPath& p, tRfConfigModel&) {
      *irqMask = p.irqMask;
      return 0;
    });
  });
}

// key must be built the way handleRecorded builds it (a component key, or VQSIM_CFG_KEYED of key
// field and path); an unknown resource name gets an empty entry and -ENOENT.
int32_t vqsim_cfgRecord(const char* resourceName, uint32_t group, const char* request, uint64_t key, void* bytes,
                        size_t capacity, size_t* size) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (resourceName == nullptr || request == nullptr || (bytes == nullptr && capacity != 0)) {
      return -EINVAL;
    }
    tRfConfigModel& model = tRfConfigModel::instance();
    std::lock_guard lock(model.mutex);
    const auto& records = model.devices[resourceName].records;
    const auto found = records.find({group, request, key});
    if (found == records.end()) {
      return -ENOENT;
    }
    // copyKept handles copying into capacity and reporting size, and gets -ENOBUFS as its error
    // code.
    return vqsim::copyKept(found->second, bytes, capacity, size, -ENOBUFS);
  });
}
