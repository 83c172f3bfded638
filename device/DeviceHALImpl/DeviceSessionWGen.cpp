// The waveform-generation context of a generation session: the session is
// built once the kernel has opened the generation block and reports the
// engine available, on the device's FPGA session with download FIFO 0.
#include <array>

#include "device/DeviceHALImpl/DeviceSession.h"
#include "proxies/tInterfaceProxy_vq8217k.h"
#include "wgen/WGenHALImpl/WGenHALSession.h"

namespace vq8217hal {

namespace {

constexpr uint16_t kGenerationInterface = 2400;

}  // namespace

bool GenDeviceSession::isGenerationAvailable() const {
  // The traits record that comes with the value is not kept.
  sdihal::GenerationTraits traits{};
  int32_t available = 0;
  // A failed availability request leaves the engine unavailable.
  nVQAPALS100::tStatus availability;
  auto* api = static_cast<sdihal::iInterfaceProxy_wgen*>(deviceProxy().get());
  api->getTraits(&traits, &available, availability, true);
  return !availability.isError() && available != 0;
}

void* GenDeviceSession::getWGenSession(ContextSlot& slot) {
  std::shared_ptr<sdihal::iInterfaceProxy_wgen> api(
      deviceProxy(), static_cast<sdihal::iInterfaceProxy_wgen*>(deviceProxy().get()));
  // One path element {interface, instance, reserved}.
  std::array<uint8_t, 4> path{static_cast<uint8_t>(kGenerationInterface & 0xFF),
                              static_cast<uint8_t>(kGenerationInterface >> 8), 0, 0};
  // Each request has a status of its own, neither is thrown. Only an absent
  // block ends the build before the availability request; a path request
  // that failed otherwise still leaves no session.
  nVQAPALS100::tStatus pathStatus;
  api->openSubSession(path.data(), 1, pathStatus);
  if (pathStatus.code == kKernelBlockAbsent) {
    return nullptr;
  }
  const bool available = isGenerationAvailable();
  if (pathStatus.isError() || !available || fpgaSession() == nullptr) {
    return nullptr;
  }
  auto session = std::make_unique<wgenhal::WGenHALSession>(fpgaSession()->getSession(), 0, std::move(api),
                                                           std::string());
  auto* handedOut = static_cast<wgenhal::WGenHALInterface*>(session.get());
  slot.keep(std::move(session), handedOut);
  return handedOut;
}

}  // namespace vq8217hal
