/*
 * Forwards each synchronization operation to the kernel sub-interface through one helper, forward.
 * That helper skips the request when the caller's status already holds an error and sets
 * resource-not-found when there is no sub-interface. Every request is given the same status
 * object, so an error reported by the kernel reaches the caller. The two operations that return a
 * value replace it with a fixed fallback whenever the status ends in error, whatever set it.
 */
#include <utility>

#include "proxies/iInterfaceProxy_krelsync.h"
#include "timing/KrelSyncHALImpl/KrelSyncControl.h"

namespace krelsynchal {

namespace {

// The kind reported when the status ends in error; the session accepts only 0, 1 and 2.
constexpr uint32_t kKindUnknown = 4;

// Runs request(api) unless the status holds an error; without a
// sub-interface the status gets -52006.
template <class Request>
auto forward(sdihal::iInterfaceProxy_krelsync* api, tStatus& status, Request&& request)
    -> decltype(request(*api)) {
  using Result = decltype(request(*api));
  // A prior error wins, so a chain of calls stops at the first failure. Value-returning requests
  // give a value-initialized result.
  if (status.isError()) {
    return Result();
  }
  // Checked after the status, so an earlier error is not replaced by resource-not-found.
  if (api == nullptr) {
    VQ_SET_STATUS(status, vqerr::vqapalerr_resourceNotFound);
    return Result();
  }
  return std::forward<Request>(request)(*api);
}

}  // namespace

KrelSyncControlProxy::KrelSyncControlProxy(std::shared_ptr<sdihal::iInterfaceProxy_krelsync> api) noexcept
    : api_(std::move(api)) {}

KrelSyncControlProxy::~KrelSyncControlProxy() = default;

void KrelSyncControlProxy::configureKrel(uint32_t countA, uint32_t countB, tStatus& status) {
  forward(api_.get(), status, [&](auto& k) { k.configureKrel(countA, countB, status); });
}
void KrelSyncControlProxy::configureTriggerSynchronization(uint32_t index, const uint32_t* value, tStatus& status) {
  // value is dereferenced here and must not be null. The kernel request takes the value itself.
  forward(api_.get(), status, [&](auto& k) { k.configureTriggerSynchronization(index, *value, status); });
}
void KrelSyncControlProxy::enableKrelMeasurement(tStatus& status) {
  forward(api_.get(), status, [&](auto& k) { k.enableKrelMeasurement(status); });
}
void KrelSyncControlProxy::disableKrelMeasurement(tStatus& status) {
  forward(api_.get(), status, [&](auto& k) { k.disableKrelMeasurement(status); });
}
void KrelSyncControlProxy::sendSyncPulse(tStatus& status) {
  forward(api_.get(), status, [&](auto& k) { k.sendSyncPulse(status); });
}
void KrelSyncControlProxy::readFineTDCMeasurement(uint32_t selector, FixedPoint::FxpValue* start,
                                                  FixedPoint::FxpValue* stop, uint64_t* coarseCount,
                                                  tStatus& status) {
  forward(api_.get(), status, [&](auto& k) { k.readFineTDCMeasurement(selector, start, stop, coarseCount, status); });
}
void KrelSyncControlProxy::applyCoarseAdjustment(uint32_t value1, uint32_t value2, tStatus& status) {
  forward(api_.get(), status, [&](auto& k) { k.applyCoarseAdjustment(value1, value2, status); });
}
void KrelSyncControlProxy::applyMediumAdjustment(uint32_t value, tStatus& status) {
  forward(api_.get(), status, [&](auto& k) { k.applyMediumAdjustment(value, status); });
}
void KrelSyncControlProxy::getFTDCParameters(vqftdc::FTDCParameters* record, tStatus& status) {
  forward(api_.get(), status, [&](auto& k) { k.getFTDCParameters(record, status); });
}
uint32_t KrelSyncControlProxy::getMeasurementKind(tStatus& status) {
  const uint32_t kind = forward(api_.get(), status, [&](auto& k) { return k.getMeasurementKind(status); });
  // The fallback also covers a request that ran but reported failure, since the kernel may have
  // left kind unset.
  return status.isError() ? kKindUnknown : kind;
}
uint32_t KrelSyncControlProxy::getPulseInjectionSampleCount(tStatus& status) {
  const uint32_t count =
      forward(api_.get(), status, [&](auto& k) { return k.getPulseInjectionSampleCount(status); });
  // A count of 0 means failure; the session treats it as a software fault.
  return status.isError() ? 0 : count;
}
void KrelSyncControlProxy::readPulseInjectionSamples(int32_t* samples, uint32_t count, uint32_t* first,
                                                     uint32_t* second, tStatus& status) {
  forward(api_.get(), status, [&](auto& k) { k.readPulseInjectionSamples(samples, count, reinterpret_cast<int32_t*>(first), reinterpret_cast<int32_t*>(second), status); });
}
void KrelSyncControlProxy::readPulseStretcherMeasurement(uint64_t* a, uint64_t* b, uint64_t* c, tStatus& status) {
  forward(api_.get(), status, [&](auto& k) { k.readPulseStretcherMeasurement(a, b, c, status); });
}
void KrelSyncControlProxy::readTDCCalibrationData(const uint8_t* settings, uint64_t* readings, uint32_t count,
                                                  tStatus& status) {
  forward(api_.get(), status, [&](auto& k) {
    k.readTDCCalibrationData(const_cast<uint8_t*>(settings), readings, count, status);
  });
}

}  // namespace krelsynchal
