// The list-mode context (22): the transceiver's list-mode session over its
// kernel proxy and the list FIFO of its FPGA; with the 8257 LO module the
// null object (list mode is not available there); with the 8277 LO module a
// composite over the transceiver's and the LO module's sessions and their
// routing sessions.
#include <memory>
#include <utility>
#include <vector>

#include "device/DeviceHALImpl/DeviceSession.h"
#include "fpga/vqisl/Fifo.h"
#include "fpga/vqisl/VqFpgaApi.h"
#include "listmode/ListModeHALImpl/CompositeListModeHALSession.h"
#include "listmode/ListModeHALImpl/ListModeHALSession.h"
#include "proxies/tInterfaceProxy_vq8217k.h"
#include "proxies/tInterfaceProxy_vq8277k.h"
#include "routing/RoutingHALImpl/RoutingHALSession.h"
#include "status/errors/Exception.h"
#include "status/errors/jsontext.h"

namespace vq8217hal {

namespace {

// The list-mode block's identifier in the list-mode path request.
constexpr uint16_t kListModeInterfaceId = 2404;

// The list FIFO's number on an FPGA session, or false when the bitfile has
// none; any other look-up failure is thrown.
bool findListFifo(uint32_t fpga, const char* name, uint32_t& fifo) {
  const int32_t found = VqFpgaDll_FindFifoPrivate(fpga, name, vqisl::kResourceTypeAny, &fifo);
  if (found == vqerr::vqapalerr_resourceNotFound) {
    return false;
  }
  if (found < 0) {
    vqerr::throwCode(found, VQERR_LOCATION_OF(fifoFindStatus, VQ_COMPONENT_NAME), [](vqerr::Status& status) {
      status.addStringGrowing(jsontext::rootCursor(status.json), "_getListMode",
                              "FindFifoPrivate error when looking up list mode resource.");
    });
  }
  return true;
}

// Opens the module's list-mode block and makes its session over the list FIFO.
template <class Proxy>
std::unique_ptr<listmodehal::ListModeHALSession> makeListModeSession(const std::shared_ptr<Proxy>& proxy,
                                                                     uint16_t deviceInterfaceId, uint32_t fpga,
                                                                     uint32_t fifo) {
  std::shared_ptr<sdihal::iInterfaceProxy_listmode> kernel(proxy, proxy.get());
  // Path elements {u16 interface identifier, u8 instance 0, u8 reserved}.
  uint8_t path[2][4] = {};
  const uint16_t ids[2] = {deviceInterfaceId, kListModeInterfaceId};
  for (int element = 0; element < 2; ++element) {
    path[element][0] = static_cast<uint8_t>(ids[element] & 0xFF);
    path[element][1] = static_cast<uint8_t>(ids[element] >> 8);
  }
  nVQAPALS100::tStatus status;
  kernel->openSubSession(path, 2, status);
  vqerr::throwIfFailed(status);
  std::unique_ptr<vqisl::Fifo<unsigned long>> listFifo = std::make_unique<vqisl::FifoFpgaHw<unsigned long>>(fpga, fifo);
  return std::make_unique<listmodehal::ListModeHALSession>(kernel, listFifo);
}

listmodehal::ListModeHALInterface* keepListMode(ContextSlot& slot,
                                                std::unique_ptr<listmodehal::ListModeHALInterface> object) {
  return slot.keep(std::move(object));
}

}  // namespace

void* DeviceSession::_getListMode(ContextSlot& slot) {
  if (fpgaSession() == nullptr) {
    VQERR_THROW(vqapalerr_resourceNotFound);
  }
  const char* fifoName = kindOf(subsystemInstance()) == kAcquisition ? "list mode.acq.fifo 0" : "list mode.gen.fifo 0";
  uint32_t fifo = 0;
  std::unique_ptr<listmodehal::ListModeHALInterface> transceiver;
  if (findListFifo(fpgaSession()->getSession(), fifoName, fifo)) {
    transceiver = makeListModeSession(deviceProxy(), deviceInterfaceId(), fpgaSession()->getSession(), fifo);
  } else {
    transceiver = std::make_unique<listmodehal::ListModeHALSession>();
  }
  switch (lo().pid) {
    case 0:
      return keepListMode(slot, std::move(transceiver));
    case kPidLO8257:
      return keepListMode(slot, std::make_unique<ListModeHALForNotSupportedWith8257>());
    case kPidLO8277:
      break;
    default:
      VQERR_THROW(vqapalerr_invalidParameter);
  }
  if (loFpgaSession() == nullptr || loProxy_ == nullptr) {
    VQERR_THROW(vqapalerr_resourceNotFound);
  }
  listmodehal::ListModeHALInterface* first = keepListMode(transceiverListMode_, std::move(transceiver));
  const uint32_t loFpga = loFpgaSession()->getSession();
  if (!findListFifo(loFpga, fifoName, fifo)) {
    return keepListMode(slot, std::make_unique<listmodehal::ListModeHALSession>());
  }
  listmodehal::ListModeHALInterface* second =
      keepListMode(loListMode_, makeListModeSession(loProxy_, deviceInterfaceId(), loFpga, fifo));
  // The routing context itself, not its parts: a part left behind by a
  // failed routing build is replaced when the context is built.
  if (slots_[25].get() == nullptr) {
    buildOnce(slots_[25], &DeviceSession::getRoutingSession);
  }
  std::vector<routinghal::RoutingHALInterface*> routing{
      static_cast<routinghal::RoutingHALInterface*>(transceiverRouting_.get()),
      static_cast<routinghal::RoutingHALInterface*>(loRouting_.get())};
  return keepListMode(slot, std::make_unique<listmodehal::CompositeListModeHALSession>(
                                std::vector<listmodehal::ListModeHALInterface*>{first, second}, std::move(routing)));
}

}  // namespace vq8217hal
