// The builders of the data-path, trigger, timer and synchronization contexts, which first
// tell the kernel which block they open by its interface path, and of the
// 8277 LO module's settings context, which sends nothing.
#include <array>
#include <cstdint>
#include <memory>

#include "device/DeviceHALImpl/DeviceSession.h"
#include "status/errors/KernelCalls.h"
#include "proxies/tInterfaceProxy_vq8217k.h"
#include "proxies/tInterfaceProxy_vq8277k.h"
#include "timing/DataPathHALImpl/DataPathSession.h"
#include "timing/KrelSyncHALImpl/KrelSyncSession.h"
#include "timing/SettingsHALImpl/SettingsHALSession.h"
#include "timing/TimerHALImpl/TimerHALSession.h"
#include "timing/TrigHALImpl/TrigHALSession.h"

namespace vq8217hal {

namespace {

// One element of an interface path: {identifier, index, 0}.
struct TimingPathElement {
  uint16_t id;
  uint8_t index;
  uint8_t reserved;
};
static_assert(sizeof(TimingPathElement) == 4);

// The device's interface identifier: 2401 for acquisition, else 2400 ("none" too).
uint16_t deviceInterfaceOf(const DeviceSession& session) {
  return kindOf(session.subsystemInstance()) == kAcquisition ? 2401 : 2400;
}

// Sends the sub-interface's sub-session request with the path; a negative
// status is thrown. Returns the sub-interface, sharing the proxy.
template <class SubApi, size_t N>
std::shared_ptr<SubApi> openSubSession(const DeviceSession& session, std::array<TimingPathElement, N> path) {
  auto api = vqcall::subApi<SubApi>(session.deviceProxy());
  vqcall::checked([&](nVQAPALS100::tStatus& s) { api->openSubSession(path.data(), N, s); });
  return api;
}

template <class Interface, class Session>
void* keepSession(ContextSlot& slot, std::unique_ptr<Session> session) {
  auto* handedOut = static_cast<Interface*>(session.get());
  slot.keep(std::move(session), static_cast<void*>(handedOut));
  return handedOut;
}

}  // namespace

void* DeviceSession::getDataPathSession(ContextSlot& slot) {
  const auto instance = static_cast<uint8_t>(instanceOf(subsystemInstance()));
  auto api = openSubSession<sdihal::iInterfaceProxy_datapath, 1>(*this, {{{deviceInterfaceOf(*this), instance, 0}}});
  return keepSession<datapathhal::DataPathHALInterface>(
      slot, std::make_unique<datapathhal::DataPathSession>(std::move(api), subsystemInstance()));
}

void* DeviceSession::getTrigSession(ContextSlot& slot) {
  const uint16_t triggers = kindOf(subsystemInstance()) == kAcquisition ? 2403 : 2402;
  auto api = openSubSession<sdihal::iInterfaceProxy_trig, 2>(*this, {{{deviceInterfaceOf(*this), 0, 0}, {triggers, 0, 0}}});
  return keepSession<trighal::TrigHALInterface>(slot, std::make_unique<trighal::TrigHALSession>(std::move(api)));
}

void* DeviceSession::getTimerSession(ContextSlot& slot) {
  auto api = openSubSession<sdihal::iInterfaceProxy_timer, 2>(*this, {{{deviceInterfaceOf(*this), 0, 0}, {2405, 0, 0}}});
  return keepSession<timerhal::TimerHALInterface>(slot, std::make_unique<timerhal::TimerHALSession>(std::move(api)));
}

// Only when the kernel offers synchronization; otherwise null, and nothing is kept.
void* DeviceSession::getKrelSyncSession(ContextSlot& slot) {
  if (!synchronizationSupported()) {
    return nullptr;
  }
  auto api = openSubSession<sdihal::iInterfaceProxy_krelsync, 1>(*this, {{{deviceInterfaceOf(*this), 0, 0}}});
  auto control = std::make_unique<krelsynchal::KrelSyncControlProxy>(std::move(api));
  return keepSession<krelsynchal::KrelSyncSession>(slot, std::make_unique<krelsynchal::KrelSyncSession>(std::move(control)));
}

// Only with the 8277 LO module; otherwise null, and nothing is kept.
void* DeviceSession::getSettingsSession(ContextSlot& slot) {
  if (lo_.pid != kPidLO8277 || loProxy_ == nullptr) {
    return nullptr;
  }
  auto api = vqcall::subApi<sdihal::iInterfaceProxy_settingsHal>(loProxy_);
  return keepSession<settingshal::SettingsHALInterface>(
      slot, std::make_unique<settingshal::SettingsHALSession>(std::move(api)));
}

}  // namespace vq8217hal
