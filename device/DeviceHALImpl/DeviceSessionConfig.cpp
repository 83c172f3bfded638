// The RF, LO and base-card configuration contexts of a device session: its
// RF configuration (8, split with the auxiliary switch module when there is
// one), the LO configurations of its own side (1) and of the other side
// (29), and the base card (7), each built on first request and kept until
// the session is destroyed. With companion modules the LO and base-card
// configurations are dispatch sessions over the transceiver's object and
// the companion's: the auxiliary switch module's LO configuration, or the
// 8257 LO module's adaptors on the generator-driver session that the device
// session registered (found under the companion-LO session mutex).
#include <memory>
#include <utility>

#include "device/DeviceHALImpl/DeviceSession.h"
#include "fpga/vqisl/IRQContext.h"
#include "proxies/tInterfaceProxy_vq8217k.h"
#include "proxies/tInterfaceProxy_vq8345k.h"
#include "device/DeviceHALImpl/LOSessionMap.h"
#include "rfconfig/BasecardConfigHALImpl/BasecardConfigSession.h"
#include "rfconfig/DeviceHALImpl/BasecardConfigDispatchSession.h"
#include "rfconfig/DeviceHALImpl/LOConfigDispatchSession.h"
#include "rfconfig/DeviceHALImpl/LOConfigV1ProxyWrapper.h"
#include "rfconfig/DeviceHALImpl/RFConfigDispatchSession.h"
#include "rfconfig/RFConfigHALImpl/RFConfigV1ProxyWrapper.h"
#include "rfconfig/vq8257HALAdaptors/Config8257Adaptors.h"
#include "rfconfig/vqGENRSession/vqGENRSession.h"
#include "status/errors/Exception.h"
#include "status/errors/jsontext.h"

namespace vq8217hal {

namespace {

// The direction word: 0 for an acquisition session, 1 otherwise.
uint32_t directionOf(SubsystemInstance subsystem) { return kindOf(subsystem) == kAcquisition ? 0 : 1; }

// The settle interrupt context of the transceiver's wrappers, on the
// session's FPGA session; none without one.
std::unique_ptr<vqisl::IRQContext> makeIrqContext(AutoFpgaSession* fpga) {
  if (fpga == nullptr) {
    return nullptr;
  }
  nVQAPALS100::tStatus status;
  auto context = std::make_unique<vqisl::IRQContextFpgaHw>(fpga->getSession(), status);
  vqerr::throwIfFailed(status);
  return context;
}

}  // namespace

vqGENRi::vqGENRInterface* generatorDriverOf(const DeviceSession& session) {
  const auto entry = loSessionFind(loSessionKey(session.lo().resourceName,
                                                session.sessionUID() != nullptr ? session.sessionUID() : ""));
  if (entry == nullptr || entry->session == nullptr) {
    VQERR_THROW(vqapalerr_invalidParameter);
  }
  return entry->driver();
}

void* DeviceSession::getRFConfig(ContextSlot& slot) {
  const uint32_t direction = directionOf(subsystemInstance());
  std::shared_ptr<sdihal::iInterfaceProxy_RFConfigV1> kernel(deviceProxy(), deviceProxy().get());
  std::unique_ptr<RFConfigV1::RFConfigHALInterface> wrapper = std::make_unique<RFConfigV1::RFConfigV1ProxyWrapper>(
      direction, std::move(kernel), makeIrqContext(fpgaSession()));
  if (auxSwitch().present()) {
    std::shared_ptr<sdihal::iInterfaceProxy_RFConfigV1> switchKernel(switchProxy_, switchProxy_.get());
    auto switchWrapper = std::make_unique<RFConfigV1::RFConfigBaseProxyWrapper>(direction, std::move(switchKernel),
                                                                                nullptr);
    wrapper = std::make_unique<vq8217HAL::RFConfigDispatchSession>(std::move(wrapper), std::move(switchWrapper));
  }
  return slot.keep<RFConfigV1::RFConfigHALInterface>(std::move(wrapper));
}

void* DeviceSession::getBasecardConfig(ContextSlot& slot) {
  using BasecardConfigV1::BasecardConfigHALInterface;
  const auto makeDevice = [this]() -> std::unique_ptr<BasecardConfigHALInterface> {
    std::shared_ptr<sdihal::iInterfaceProxy_BasecardConfigV1> kernel(deviceProxy(), deviceProxy().get());
    return std::make_unique<BasecardConfigV1::BasecardConfigSession>(
        static_cast<int32_t>(directionOf(subsystemInstance())), std::move(kernel));
  };
  std::unique_ptr<BasecardConfigHALInterface> result;
  switch (lo().pid) {
    case 0:
      result = makeDevice();
      break;
    case kPidLO8257: {
      std::lock_guard lock(loSessionMutex);
      auto device = makeDevice();
      auto adaptor = std::make_unique<BasecardConfigV1::BasecardConfig8257Adaptor>(generatorDriverOf(*this));
      result = std::make_unique<BasecardConfigV1::BasecardConfigDispatchSession>(std::move(device),
                                                                                 std::move(adaptor));
      break;
    }
    case kPidLO8277:
      result = std::make_unique<BasecardConfigV1::BasecardConfigDispatchSession>(
          makeDevice(), std::make_unique<BasecardConfigV1::BasecardConfigHALNull>());
      break;
    default:
      VQERR_THROW(vqapalerr_invalidParameter);
  }
  return slot.keep<BasecardConfigHALInterface>(std::move(result));
}

void* DeviceSession::getOwnLOConfig(ContextSlot& slot) {
  return makeLOConfig(slot, directionOf(subsystemInstance()));
}

void* DeviceSession::getOtherLOConfig(ContextSlot& slot) {
  return makeLOConfig(slot, 1 - directionOf(subsystemInstance()));
}

std::unique_ptr<LOConfigV1::LOConfigHALInterface> DeviceSession::makeLOWrapper(
    uint32_t loIndex, std::unique_ptr<vqisl::IRQContext> irqContext) {
  std::shared_ptr<sdihal::iInterfaceProxy_LOConfigV1> kernel(deviceProxy(), deviceProxy().get());
  return std::make_unique<LOConfigV1::LOConfigV1ProxyWrapper>(loIndex, std::move(kernel), std::move(irqContext));
}

void* DeviceSession::makeLOConfig(ContextSlot& slot, uint32_t loIndex) {
  using LOConfigV1::LOConfigHALInterface;
  auto irqContext = makeIrqContext(fpgaSession());
  std::unique_ptr<LOConfigHALInterface> result;
  if (auxSwitch().present()) {
    auto own = makeLOWrapper(loIndex, std::move(irqContext));
    std::shared_ptr<sdihal::iInterfaceProxy_LOConfigV1> switchKernel(switchProxy_, switchProxy_.get());
    auto companion = std::make_unique<LOConfigV1::LOConfigBaseProxyWrapper>(loIndex, std::move(switchKernel),
                                                                            nullptr);
    result = std::make_unique<LOConfigV1::LOConfigDispatchSession>(std::move(own), nullptr, std::move(companion));
    return slot.keep<LOConfigHALInterface>(std::move(result));
  }
  switch (lo().pid) {
    case 0:
    case kPidLO8277:
      result = makeLOWrapper(loIndex, std::move(irqContext));
      break;
    case kPidLO8257: {
      std::lock_guard lock(loSessionMutex);
      auto own = makeLOWrapper(loIndex, std::move(irqContext));
      auto adaptor = std::make_unique<LOConfigV1::LOConfig8257Adaptor>(generatorDriverOf(*this));
      result = std::make_unique<LOConfigV1::LOConfigDispatchSession>(std::move(own), std::move(adaptor), nullptr);
      break;
    }
    default:
      VQERR_THROW(vqapalerr_invalidParameter);
  }
  return slot.keep<LOConfigHALInterface>(std::move(result));
}

}  // namespace vq8217hal
