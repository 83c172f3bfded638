#include "rfconfig/DeviceHALImpl/LOConfigDispatchSession.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "rfconfig/common/ConfigRecords.h"
#include "status/atut/Poller.h"
#include "status/errors/Exception.h"

namespace LOConfigV1 {

namespace {

// Result and context buffers are checked in 64 bits: a count whose size
// wraps 32 bits is still too much for any buffer, and only such a size is
// reported as a 64-bit item.
void checkBufferSize(uint32_t actual, uint64_t desired) {
  if (actual >= desired) {
    return;
  }
  VQERR_THROW_ITEMS(vqapalerr_bufferTooSmall, [&](vqerr::ElaborationWriter writer) {
    const vqerr::ElaborationWriter next = writer.addUsageUInt32("actual", actual);
    if (desired <= UINT32_MAX) {
      next.addUsageUInt32("desired", static_cast<uint32_t>(desired));
    } else {
      next.addUsageUInt64("desired", desired);
    }
  });
}

}  // namespace

LOConfigDispatchSession::LOConfigDispatchSession(Side own, Side companionLO, Side companionRF)
    : own_(std::move(own)), companionLO_(std::move(companionLO)), companionRF_(std::move(companionRF)) {
  const auto release = [this] {
    companionRF_.reset();
    companionLO_.reset();
    own_.reset();
  };
  if (own_ == nullptr) {
    release();
    vqconfig::refuseParameter();
  }
  if (companionLO_ == nullptr && companionRF_ == nullptr) {
    release();
    VQERR_THROW(vqapalerr_invalidParameter);
  }
  if (companionLO_ != nullptr && companionRF_ != nullptr) {
    release();
    VQERR_THROW(vqapalerr_featureUnsupported);
  }
}

LOConfigDispatchSession::~LOConfigDispatchSession() {
  companionRF_.reset();
  companionLO_.reset();
  own_.reset();
}

bool LOConfigDispatchSession::isCompanionRFItem(const LOConfigItem& item) noexcept {
  return (item.componentType == 1 || item.componentType == 128) && item.componentIndex >= 200;
}

LOConfigHALInterface& LOConfigDispatchSession::companionLO() {
  if (companionLO_ == nullptr) {
    vqconfig::refuseParameter();
  }
  return *companionLO_;
}

void LOConfigDispatchSession::setSynthConfiguration(uint32_t synthSelector, const LOSynthConfiguration* configuration,
                                                    const LOConfigPair* pairs, uint32_t pairCount) {
  LOConfigHALInterface& side = synthSelector == static_cast<uint32_t>(kCompanionLO) ? companionLO() : *own_;
  side.setSynthConfiguration(synthSelector, configuration, pairs, pairCount);
}

void LOConfigDispatchSession::setSynthOutputEnable(uint32_t synthSelector, bool enable) {
  LOConfigHALInterface& side = synthSelector == static_cast<uint32_t>(kCompanionLO) ? companionLO() : *own_;
  side.setSynthOutputEnable(synthSelector, enable);
}

// The companion's words go first; a failure there leaves the own part unsent.
void LOConfigDispatchSession::sendMessage(const int32_t* words, uint32_t count, uint32_t messageType) {
  if (words == nullptr) {
    own_->sendMessage(nullptr, count, messageType);
    (companionLO_ != nullptr ? *companionLO_ : *companionRF_).sendMessage(nullptr, count, messageType);
    return;
  }
  ownWords_.clear();
  companionLOWords_.clear();
  companionRFWords_.clear();
  for (uint32_t index = 0; index < count; ++index) {
    const int32_t word = words[index];
    if (word == kCompanionLO && companionLO_ != nullptr) {
      companionLOWords_.push_back(word);
    } else if (word == kCompanionRF && companionRF_ != nullptr) {
      companionRFWords_.push_back(word);
    } else {
      ownWords_.push_back(word);
    }
  }
  const auto send = [messageType](LOConfigHALInterface& side, const std::vector<int32_t>& list) {
    side.sendMessage(list.data(), static_cast<uint32_t>(list.size()), messageType);
  };
  if (!companionLOWords_.empty()) {
    send(*companionLO_, companionLOWords_);
  } else if (!companionRFWords_.empty()) {
    send(*companionRF_, companionRFWords_);
  }
  if (!ownWords_.empty()) {
    send(*own_, ownWords_);
  }
}

void LOConfigDispatchSession::setSwitches(const LOConfigItem* items, uint32_t count) {
  own_->setSwitches(items, count);
}

// Companion RF items are moved to the front of a copy; the own group is
// sent first.
void LOConfigDispatchSession::setReservableSwitches(const LOConfigItem* items, uint32_t count,
                                                    uint32_t reservation) {
  if (companionRF_ == nullptr) {
    own_->setReservableSwitches(items, count, reservation);
    return;
  }
  if (count == 0) {
    return;
  }
  if (items == nullptr) {
    vqconfig::refuseParameter();
  }
  std::vector<LOConfigItem> scratch(items, items + count);
  const auto companionCount = static_cast<uint32_t>(vqconfig::partitionCompanionFirst(scratch, &isCompanionRFItem));
  if (companionCount != count) {
    own_->setReservableSwitches(scratch.data() + companionCount, count - companionCount, reservation);
  }
  if (companionCount != 0) {
    companionRF_->setReservableSwitches(scratch.data(), companionCount, reservation);
  }
}

void LOConfigDispatchSession::setFilters(const LOConfigItem* items, uint32_t count) { own_->setFilters(items, count); }

void LOConfigDispatchSession::setReservableFilters(const LOConfigItem* items, uint32_t count, uint32_t reservation) {
  own_->setReservableFilters(items, count, reservation);
}

void LOConfigDispatchSession::setGains(const LOConfigItem* items, uint32_t count) { own_->setGains(items, count); }

void LOConfigDispatchSession::setSettlingAfterIO(const void* items, uint32_t count) {
  own_->setSettlingAfterIO(items, count);
}

void LOConfigDispatchSession::setSettlingAfterLock(const void* items, uint32_t count) {
  own_->setSettlingAfterLock(items, count);
}

void LOConfigDispatchSession::setSettling(uint32_t mode, double value) { companionLO().setSettling(mode, value); }

void LOConfigDispatchSession::isSettled(uint8_t selector, bool* settled) { own_->isSettled(selector, settled); }

// The companion LO waits for what is left of the limit after the own side,
// measured on the platform's monotonic clock (the one every hardware wait
// polls), so that a step of the wall clock neither ends its wait early nor
// stretches it.
void LOConfigDispatchSession::waitUntilSettled(uint8_t selector, uint32_t timeLimitMs) {
  const uint64_t start = atut::Poller::nowNs();
  own_->waitUntilSettled(selector, timeLimitMs);
  const uint64_t elapsedMs = (atut::Poller::nowNs() - start) / 1000000;
  const uint32_t remaining = elapsedMs <= timeLimitMs ? timeLimitMs - static_cast<uint32_t>(elapsedMs) : 0;
  if (companionLO_ != nullptr) {
    companionLO_->waitUntilSettled(selector, remaining);
  }
}

void LOConfigDispatchSession::readSynthSelfCalResult(uint32_t synthSelector, LOSelfCalResult* result) {
  own_->readSynthSelfCalResult(synthSelector, result);
}

void LOConfigDispatchSession::setEnable(LOEnableSelector selector, bool enable) { own_->setEnable(selector, enable); }

void LOConfigDispatchSession::readPowerMeterValue(uint32_t meter, void* value) {
  own_->readPowerMeterValue(meter, value);
}

template <class Send>
void LOConfigDispatchSession::forEachRun(const int32_t* ids, uint32_t idCount, Send&& send) {
  uint32_t start = 0;
  while (start < idCount) {
    const bool companion = ids[start] == kCompanionLO;
    uint32_t end = start + 1;
    while (end < idCount && (ids[end] == kCompanionLO) == companion) {
      ++end;
    }
    send(companion ? companionLO() : *own_, ids + start, end - start, start);
    start = end;
  }
}

void LOConfigDispatchSession::checkStatus(const int32_t* ids, uint32_t idCount, uint32_t resultBufferSize,
                                          int32_t* resultBuffer) {
  checkBufferSize(resultBufferSize, uint64_t{idCount} * sizeof(int32_t));
  if (idCount != 0 && ids == nullptr) {
    vqconfig::refuseParameter();
  }
  // A null result buffer reaches the first run as it is; each side refuses
  // it before sending or writing anything, so no later run is reached.
  forEachRun(ids, idCount, [&](LOConfigHALInterface& side, const int32_t* run, uint32_t length, uint32_t offset) {
    side.checkStatus(run, length, length * 4, resultBuffer + offset);
  });
}

void LOConfigDispatchSession::checkStatusWithContext(const int32_t* ids, uint32_t idCount, uint32_t resultBufferSize,
                                                     int32_t* resultBuffer, uint32_t contextBufferSize,
                                                     LOStatusContext* context) {
  checkBufferSize(resultBufferSize, uint64_t{idCount} * sizeof(int32_t));
  checkBufferSize(contextBufferSize, uint64_t{idCount} * vqconfig::kContextEntrySize);
  if (idCount != 0 && ids == nullptr) {
    vqconfig::refuseParameter();
  }
  // A null context reaches every run as null (each side decides about it),
  // never as an address computed from null. A null result buffer is refused
  // by the first run's side, as in checkStatus.
  forEachRun(ids, idCount, [&](LOConfigHALInterface& side, const int32_t* run, uint32_t length, uint32_t offset) {
    side.checkStatusWithContext(run, length, length * 4, resultBuffer + offset,
                                length * vqconfig::kContextEntrySize, context != nullptr ? context + offset : nullptr);
  });
}

bool LOConfigDispatchSession::reserveSwitch(uint32_t switchId, bool flag) {
  return own_->reserveSwitch(switchId, flag);
}

bool LOConfigDispatchSession::releaseSwitch(uint32_t switchId, bool flag) {
  return own_->releaseSwitch(switchId, flag);
}

uint32_t LOConfigDispatchSession::getLOControlViSession() {
  return companionLO_ != nullptr ? companionLO_->getLOControlViSession() : 0;
}

}  // namespace LOConfigV1
