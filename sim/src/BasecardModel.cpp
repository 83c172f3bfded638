/*
 * Keeps, for each simulated device by resource name, the bytes of every base-card configuration
 * request and a scripted lock for status polls. The request handlers and the vqsim_bc C entries
 * share one process-wide map under a single mutex. A card is created the first time a handler or
 * vqsim_bcSetLock touches it. Configuration handlers store the raw pointee of the request under
 * the request's name, replacing any earlier copy, and vqsim_bcRecord reads that copy back. Polls
 * echo the asked settle time only once the scripted number of polls has passed.
 */
#include "sim/src/BasecardModel.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "sim/src/CEntry.h"
#include "sim/src/RequestFields.h"
#include "vqsim_basecard.h"

namespace vqsim {

namespace {


// One device's card. If pollsBeforeLock stays at 0, the very first poll already counts as locked;
// VQSIM_BC_NEVER keeps every poll unlocked.
struct tBasecard {
  std::map<std::string, std::vector<uint8_t>> records;  // by request name
  uint32_t pollsBeforeLock = 0;
  uint32_t polls = 0;       // since the lock was last scripted
  uint32_t pollCount = 0;   // all polls
};

struct tBasecardModel {
  std::mutex mutex;
  std::map<std::string, tBasecard> cards;

  // Allocated once and never destroyed, so entries called late in process shutdown still find it.
  static tBasecardModel& instance() {
    static tBasecardModel* const model = new tBasecardModel();
    return *model;
  }
};

// Runs body on the node's card under the model's mutex; indexing the map creates an empty card the
// first time a device is seen.
template <class Body>
int32_t onCard(const tNode& node, Body&& body) {
  tBasecardModel& model = tBasecardModel::instance();
  std::lock_guard lock(model.mutex);
  return body(model.cards[node.device->resourceName]);
}

// A request that configures: the bytes behind its address field are kept
// under the request's name; elementSize x the count field (or 1).
template <size_t ElementSize>
int32_t keepPointee(tNode& node, const tRequestInfo& info, const uint8_t* in, const char* field,
                    const char* countField) {
  const uint8_t* bytes = pointerField(info, in, field);
  if (bytes == nullptr) {
    return kInvalidParameter;
  }
  // The stored length is ElementSize times the count: setGains with gainCount 3 keeps 24 bytes.
  // Without a count field, exactly one element is kept.
  const size_t count = countField != nullptr ? inField<uint32_t>(info, in, countField) : 1;
  return onCard(node, [&](tBasecard& card) {
    card.records[info.name].assign(bytes, bytes + ElementSize * count);
    return 0;
  });
}

int32_t onReferenceClock(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t*) {
  return keepPointee<12>(node, info, in, "referenceClock", nullptr);
}

int32_t onOutputEnable(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t*) {
  const uint8_t enable = inField<uint8_t>(info, in, "enable");
  return onCard(node, [&](tBasecard& card) {
    // The enable byte is stored as a one-byte record, so vqsim_bcRecord reports size 1 for it.
    card.records[info.name].assign(1, enable);
    return 0;
  });
}

int32_t onGains(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t*) {
  return keepPointee<8>(node, info, in, "gains", "gainCount");
}

int32_t onFullScale(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t*) {
  return keepPointee<8>(node, info, in, "fullScale", nullptr);
}

int32_t onCurrents(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t*) {
  return keepPointee<8>(node, info, in, "currents", nullptr);
}

int32_t onSettlingAfterIO(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t*) {
  return keepPointee<12>(node, info, in, "items", "itemCount");
}

int32_t onPoll(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t* out) {
  const uint32_t asked = inField<uint32_t>(info, in, "settleTime");
  return onCard(node, [&](tBasecard& card) {
    ++card.pollCount;
    // Traced with vqsim_bcSetLock(name, 3): polls 1 to 3 see polls at 0, 1 and 2, which are below
    // 3, and answer 0. Poll 4 sees 3 and echoes the asked settle time. The counter stops at
    // UINT32_MAX, so a long run cannot wrap back to unlocked.
    const bool locked = card.pollsBeforeLock != VQSIM_BC_NEVER && card.polls >= card.pollsBeforeLock;
    if (card.polls != UINT32_MAX) ++card.polls;
    outField<uint32_t>(info, out, "settleTime", locked ? asked : 0);
    return 0;
  });
}

const tNamedHandler kBasecardHandlers[] = {
    {"BasecardConfigV1", "setReferenceClockSource", &onReferenceClock},
    {"BasecardConfigV1", "setReferenceClockOutputEnable", &onOutputEnable},
    {"BasecardConfigV1", "setGains", &onGains},
    {"BasecardConfigV1", "setAdcFullScale", &onFullScale},
    {"BasecardConfigV1", "setAdcInputBufferCurrents", &onCurrents},
    {"BasecardConfigV1", "setSettlingAfterIO", &onSettlingAfterIO},
    {"BasecardConfigV1", "pollStatusWord", &onPoll},
};

}  // namespace

std::span<const tNamedHandler> basecardHandlers() noexcept { return kBasecardHandlers; }

void resetBasecards() noexcept {
  tBasecardModel& model = tBasecardModel::instance();
  std::lock_guard lock(model.mutex);
  // Drops every card, including scripted locks and poll counts; the next request or entry starts
  // from a fresh card.
  model.cards.clear();
}

}  // namespace vqsim

using vqsim::tBasecardModel;

int32_t vqsim_bcSetLock(const char* resourceName, uint32_t pollsBeforeLock) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (resourceName == nullptr) {
      return -EINVAL;
    }
    tBasecardModel& model = tBasecardModel::instance();
    std::lock_guard lock(model.mutex);
    // Scripting the lock creates the card if needed and restarts polls from zero, but leaves the
    // lifetime pollCount as it is.
    auto& card = model.cards[resourceName];
    card.pollsBeforeLock = pollsBeforeLock;
    card.polls = 0;
    return 0;
  });
}

int32_t vqsim_bcPollCount(const char* resourceName, uint32_t* count) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (resourceName == nullptr || count == nullptr) {
      return -EINVAL;
    }
    tBasecardModel& model = tBasecardModel::instance();
    std::lock_guard lock(model.mutex);
    // Uses find rather than indexing, so asking about an unknown device creates nothing and
    // reports 0.
    const auto found = model.cards.find(resourceName);
    *count = found == model.cards.end() ? 0 : found->second.pollCount;
    return 0;
  });
}

int32_t vqsim_bcRecord(const char* resourceName, const char* request, void* bytes, size_t capacity, size_t* size) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (resourceName == nullptr || request == nullptr || (bytes == nullptr && capacity != 0)) {
      return -EINVAL;
    }
    tBasecardModel& model = tBasecardModel::instance();
    std::lock_guard lock(model.mutex);
    const auto card = model.cards.find(resourceName);
    if (card == model.cards.end()) {
      // -ENOENT covers both a device never seen and a request never received for it.
      return -ENOENT;
    }
    const auto found = card->second.records.find(request);
    if (found == card->second.records.end()) {
      return -ENOENT;
    }
    return vqsim::copyKept(found->second, bytes, capacity, size, -ENOBUFS);
  });
}
