/*
 * Splits each base-card call between the transceiver side and the companion side. Selector-0
 * reference clocks and messages reach both sides; every other operation reaches only the device
 * side. Choosing a selector-0 clock maps the requested source to a pair of sources and stores
 * whether the device goes first. That flag then orders every later type-1 message until the next
 * such choice.
 */
#include "rfconfig/DeviceHALImpl/BasecardConfigDispatchSession.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "rfconfig/common/ConfigRecords.h"
#include "status/errors/Exception.h"

namespace BasecardConfigV1 {

namespace {

// Per requested source (0 to 4): the companion's source, the device's
// source, and whether the device then goes first with type-1 messages.
struct SourceMapping {
  uint32_t companion;
  uint32_t device;
  bool deviceFirst;
};
// Indexed by the requested source. For example, source 4 sets the companion to 0 and the device to
// 2, and source 3 sets both to 1 with the device first.
constexpr SourceMapping kSourceMappings[] = {{0, 1, false}, {1, 1, false}, {2, 2, false}, {1, 1, true}, {0, 2, false}};

constexpr uint32_t kOrderedMessageType = 1;

}  // namespace

BasecardConfigDispatchSession::BasecardConfigDispatchSession(Side device, Side companion)
    : device_(std::move(device)), companion_(std::move(companion)) {
  // Either side alone is of no use, so both are released before the refusal is thrown, companion
  // first as in the destructor.
  if (device_ == nullptr || companion_ == nullptr) {
    companion_.reset();
    device_.reset();
    vqconfig::refuseParameter();
  }
}

BasecardConfigDispatchSession::~BasecardConfigDispatchSession() {
  companion_.reset();
  device_.reset();
}

void BasecardConfigDispatchSession::setReferenceClockSource(uint32_t selector, uint32_t qualifier,
                                                            const ReferenceClock* clock) {
  // Only selector 0 involves the companion. Other selectors go to the device untouched and leave
  // deviceFirst_ as it was.
  if (selector != 0) {
    device_->setReferenceClockSource(selector, qualifier, clock);
    return;
  }
  if (clock == nullptr) {
    vqconfig::refuseParameter();
  }
  if (clock->source >= std::size(kSourceMappings)) {
    VQERR_THROW(vqapalerr_invalidParameter);
  }
  const SourceMapping& mapping = kSourceMappings[clock->source];
  ReferenceClock companionClock = *clock;
  ReferenceClock deviceClock = *clock;
  companionClock.source = mapping.companion;
  deviceClock.source = mapping.device;
  // Stored before either call, so a failure in either call still leaves the flag matching the new
  // source.
  deviceFirst_ = mapping.deviceFirst;
  companion_->setReferenceClockSource(0, qualifier, &companionClock);
  device_->setReferenceClockSource(0, qualifier, &deviceClock);
}

// The device list holds every value; the companion list one 0 for each
// value that is 0, so the companion never sees a non-zero value.
void BasecardConfigDispatchSession::sendMessage(const uint32_t* values, uint32_t count, uint32_t type) {
  if (values == nullptr) {
    if (type == kOrderedMessageType) {
      VQERR_THROW(vqapalerr_invalidParameter);
    }
    device_->sendMessage(nullptr, count, type);
    companion_->sendMessage(nullptr, count, type);
    return;
  }
  const std::vector<uint32_t> deviceList(values, values + count);
  // For example, values {3,0,5,0} give the device {3,0,5,0} and the companion {0,0}. With no
  // zeros, the companion gets no call at all, since empty lists are skipped.
  const std::vector<uint32_t> companionList(static_cast<size_t>(std::count(values, values + count, 0u)), 0u);
  const auto send = [type](BasecardConfigHALInterface& side, const std::vector<uint32_t>& list) {
    if (!list.empty()) {
      side.sendMessage(list.data(), static_cast<uint32_t>(list.size()), type);
    }
  };
  // Type-1 messages go to the companion first unless the last selector-0 clock choice was source
  // 3. Every other type goes to the device first.
  if (type == kOrderedMessageType && !deviceFirst_) {
    send(*companion_, companionList);
    send(*device_, deviceList);
  } else {
    send(*device_, deviceList);
    send(*companion_, companionList);
  }
}

// The remaining operations concern only the transceiver and pass to the device side unchanged.
void BasecardConfigDispatchSession::setReferenceClockOutputEnable(uint32_t selector, uint32_t qualifier,
                                                                  bool enable) {
  device_->setReferenceClockOutputEnable(selector, qualifier, enable);
}

void BasecardConfigDispatchSession::setGains(const GainItem* items, uint32_t count) { device_->setGains(items, count); }

void BasecardConfigDispatchSession::checkStatus(const void* items, uint32_t count, uint32_t size, void* results) {
  device_->checkStatus(items, count, size, results);
}

void BasecardConfigDispatchSession::setAdcFullScale(const AdcFullScale* fullScale) {
  device_->setAdcFullScale(fullScale);
}

void BasecardConfigDispatchSession::setAdcInputBufferCurrents(const AdcInputBufferCurrents* currents) {
  device_->setAdcInputBufferCurrents(currents);
}

void BasecardConfigDispatchSession::setSettlingAfterIO(const SettlingItem* items, uint32_t count) {
  device_->setSettlingAfterIO(items, count);
}

void BasecardConfigDispatchSession::setSettlingAfterLock(const SettlingItem* items, uint32_t count) {
  device_->setSettlingAfterLock(items, count);
}

}  // namespace BasecardConfigV1
