// The multi-record acquisition context of an acquisition session: the
// session is built once the kernel has opened the acquisition block and
// reports the engine available, on the device's FPGA session with FIFO
// instance 0.
#include <array>

#include "acquisition/MRAHALImpl/MRAHALSession.h"
#include "device/DeviceHALImpl/DeviceSession.h"
#include "proxies/tInterfaceProxy_vq8217k.h"

namespace vq8217hal {

namespace {

constexpr uint16_t kAcquisitionInterface = 2401;

}  // namespace

bool AcqDeviceSession::isAcquisitionAvailable() const {
  // The traits record that comes with the value is not kept.
  sdihal::AcquisitionTraits traits{};
  int32_t available = 0;
  // A failed availability request leaves the engine unavailable.
  nVQAPALS100::tStatus availability;
  auto* api = static_cast<sdihal::iInterfaceProxy_mra*>(deviceProxy().get());
  api->getTraits(&traits, &available, availability, 0);
  return !availability.isError() && available != 0;
}

void* AcqDeviceSession::getMRASession(ContextSlot& slot) {
  std::shared_ptr<sdihal::iInterfaceProxy_mra> api(
      deviceProxy(), static_cast<sdihal::iInterfaceProxy_mra*>(deviceProxy().get()));
  // One path element {interface, instance, reserved}.
  std::array<uint8_t, 4> path{static_cast<uint8_t>(kAcquisitionInterface & 0xFF),
                              static_cast<uint8_t>(kAcquisitionInterface >> 8), 0, 0};
  // Each request has a status of its own, neither is thrown. Only an absent
  // block ends the build before the availability request; a path request
  // that failed otherwise still leaves no session.
  nVQAPALS100::tStatus pathStatus;
  api->openSubSession(path.data(), 1, pathStatus);
  if (pathStatus.code == kKernelBlockAbsent) {
    return nullptr;
  }
  const bool available = isAcquisitionAvailable();
  if (pathStatus.isError() || !available || fpgaSession() == nullptr) {
    return nullptr;
  }
  auto session = std::make_unique<mrahal::MRAHALSession>(fpgaSession()->getSession(), 0, std::move(api));
  auto* handedOut = session.get();
  slot.keep(std::move(session), handedOut);
  return handedOut;
}

}  // namespace vq8217hal
