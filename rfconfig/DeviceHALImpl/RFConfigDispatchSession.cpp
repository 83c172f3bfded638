/*
 * Routes each RF operation of the dispatch session. Most calls go to the device side alone,
 * setReservableSwitches goes to the companion alone, and sendMessage goes to the device and then
 * the companion. setGains and setSettlingAfterIO copy their items, partition the copy with
 * isCompanionComponent, and send each non-empty part to its side through split. Both sides are
 * owned and checked non-null at construction, so no method tests them again.
 */
#include "rfconfig/DeviceHALImpl/RFConfigDispatchSession.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "rfconfig/common/ConfigRecords.h"
#include "status/errors/Exception.h"

namespace vq8217HAL {

namespace {

// Two overloads let split's predicate classify configuration items and settling items by the same
// component rule.
bool isCompanionItem(const RFConfigV1::RFConfigItem& item) noexcept {
  return RFConfigDispatchSession::isCompanionComponent(item.componentType, item.componentIndex);
}

bool isCompanionItem(const RFConfigV1::RFSettlingItem& item) noexcept {
  return RFConfigDispatchSession::isCompanionComponent(item.componentType, item.componentIndex);
}

}  // namespace

RFConfigDispatchSession::RFConfigDispatchSession(std::unique_ptr<RFConfigHALInterface> device,
                                                 std::unique_ptr<RFConfigHALInterface> companion)
    : device_(std::move(device)), companion_(std::move(companion)) {
  if (device_ == nullptr || companion_ == nullptr) {
    companion_.reset();
    device_.reset();
    vqconfig::refuseParameter();
  }
}

// Resets the companion before the device, the same order the failed constructor uses.
RFConfigDispatchSession::~RFConfigDispatchSession() {
  companion_.reset();
  device_.reset();
}

// For example, type 128 with index 200 is a companion item, while type 1 with index 199 and type 2
// with index 250 are device items.
bool RFConfigDispatchSession::isCompanionComponent(uint16_t componentType, uint8_t componentIndex) noexcept {
  return (componentType == 1 || componentType == 128) && componentIndex >= 200;
}

// The items are copied and partitioned in place, companion items first;
// the caller's array is never changed.
template <class Item, class Send>
void RFConfigDispatchSession::split(const Item* items, uint32_t count, Send&& send) {
  // An empty list reaches neither side, so setGains or setSettlingAfterIO with no items calls
  // nothing.
  if (count == 0) {
    return;
  }
  std::vector<Item> scratch(items, items + count);
  // The returned count is the number of companion items now at the front; with five items of which
  // two are companion, the device gets scratch + 2 with three items and the companion gets the
  // first two.
  const auto companionCount = static_cast<uint32_t>(
      vqconfig::partitionCompanionFirst(scratch, [](const Item& item) { return isCompanionItem(item); }));
  // Each side is called only when its part is non-empty, the device first, so a throw from the
  // device leaves the companion part unsent.
  if (companionCount != count) {
    send(*device_, scratch.data() + companionCount, count - companionCount);
  }
  if (companionCount != 0) {
    send(*companion_, scratch.data(), companionCount);
  }
}

void RFConfigDispatchSession::sendMessage(const void* message, uint32_t size, uint32_t kind) {
  // The same message is given whole to both sides, device first.
  device_->sendMessage(message, size, kind);
  companion_->sendMessage(message, size, kind);
}

void RFConfigDispatchSession::setSwitches(const RFConfigItem* items, uint32_t count) {
  device_->setSwitches(items, count);
}

void RFConfigDispatchSession::setReservableSwitches(const RFConfigItem* items, uint32_t count,
                                                    uint32_t reservation) {
  // The items go to the companion unfiltered; an empty list calls nothing.
  if (count != 0) {
    companion_->setReservableSwitches(items, count, reservation);
  }
}

void RFConfigDispatchSession::setFilters(const RFConfigItem* items, uint32_t count) {
  device_->setFilters(items, count);
}

void RFConfigDispatchSession::setGains(const RFConfigItem* items, uint32_t count) {
  // A null list is refused only when it claims items; null with a zero count reaches split and
  // does nothing.
  if (items == nullptr && count != 0) {
    vqconfig::refuseNullForCApi();
  }
  split(items, count, [](RFConfigHALInterface& side, const RFConfigItem* part, uint32_t n) {
    side.setGains(part, n);
  });
}

void RFConfigDispatchSession::setMixerConfiguration(const RFConfigItem* mixer, const void* data, uint32_t dataCount,
                                                    const RFConfigPair* pairs, uint32_t pairCount) {
  device_->setMixerConfiguration(mixer, data, dataCount, pairs, pairCount);
}

void RFConfigDispatchSession::setCommonModeDACs(const RFConfigItem* items, uint32_t count) {
  device_->setCommonModeDACs(items, count);
}

void RFConfigDispatchSession::setCommonModeAuxSetting(const RFCommonModeAuxSetting* settings, uint32_t count) {
  device_->setCommonModeAuxSetting(settings, count);
}

void RFConfigDispatchSession::setCalSynthConfiguration(const RFCalSynthConfiguration* configuration,
                                                       const RFConfigPair* pairs, uint32_t pairCount) {
  device_->setCalSynthConfiguration(configuration, pairs, pairCount);
}

void RFConfigDispatchSession::setSettlingAfterIO(const RFSettlingItem* items, uint32_t count) {
  if (items == nullptr && count != 0) {
    // Unlike setGains, a null settling list is refused through refuseKernelParameter.
    vqconfig::refuseKernelParameter();
  }
  split(items, count, [](RFConfigHALInterface& side, const RFSettlingItem* part, uint32_t n) {
    side.setSettlingAfterIO(part, n);
  });
}

void RFConfigDispatchSession::setSettlingAfterLock(const void* items, uint32_t count) {
  // This and every operation below forward their arguments unchanged to the device side alone.
  device_->setSettlingAfterLock(items, count);
}

void RFConfigDispatchSession::isSettled(uint8_t selector, bool* settled) { device_->isSettled(selector, settled); }

void RFConfigDispatchSession::waitUntilSettled(uint8_t selector, uint32_t timeout) {
  device_->waitUntilSettled(selector, timeout);
}

void RFConfigDispatchSession::checkStatus(const void* ids, uint32_t idCount, uint32_t resultBufferSize,
                                          void* resultBuffer) {
  device_->checkStatus(ids, idCount, resultBufferSize, resultBuffer);
}

void RFConfigDispatchSession::checkStatusWithContext(const void* ids, uint32_t idCount, uint32_t resultBufferSize,
                                                     void* resultBuffer, uint32_t contextBufferSize,
                                                     RFStatusContext* context) {
  device_->checkStatusWithContext(ids, idCount, resultBufferSize, resultBuffer, contextBufferSize, context);
}

void RFConfigDispatchSession::setPowerProtectionConfiguration(const RFPowerProtectionConfiguration* configuration) {
  device_->setPowerProtectionConfiguration(configuration);
}

void RFConfigDispatchSession::readPowerMeterValue(uint32_t meter, void* value) {
  device_->readPowerMeterValue(meter, value);
}

void RFConfigDispatchSession::getSamples(uint32_t source, const RFComponentId* component, void* buffer,
                                         uint32_t count) {
  device_->getSamples(source, component, buffer, count);
}

}  // namespace vq8217HAL
