// The acquisition and generation device sessions: the kernel interface
// version checks of a session with a bitfile, the synchronization-support
// flag, the peer-to-peer endpoint text, and the contexts only one side has.
#include <array>
#include <initializer_list>

#include "device/DeviceHALImpl/DeviceSession.h"
#include "fpga/vqisl/VqFpgaApi.h"
#include "proxies/tInterfaceProxy_vq8217k.h"
#include "status/errors/Exception.h"
#include "status/errors/jsontext.h"
#include "status/vqapal/tStatus.h"
#include "status/vqapal/version.h"

namespace vq8217hal {

namespace {

// These are error codes passed to checkVersionCompatibility, which picks among them and the two
// generic codes given with them.
constexpr int32_t kKernelTooOld = -1074101882;
constexpr int32_t kLibraryTooOld = -1074101881;
// This is the resource type for the FIFO look-up that accepts any type.
constexpr uint32_t kAnyResource = 0xFFFFFFFFu;
constexpr int32_t kFifoNotFound = vqerr::vqapalerr_resourceNotFound;

// One element of a kernel interface path.
struct PathElement {
  uint16_t id;
  uint8_t instance;
  uint8_t reserved;
};
// The request reads the path as packed 4-byte elements, so the struct must not grow padding.
static_assert(sizeof(PathElement) == 4);

struct InterfaceVersion {
  uint16_t version = 0;
  uint16_t oldest = 0;
};

// The interface-version request for a path of instance-0 elements.
InterfaceVersion queryInterfaceVersion(sdihal::tInterfaceProxy_vq8217k& proxy, std::initializer_list<uint16_t> ids,
                                       nVQAPALS100::tStatus& status) {
  // Each id becomes one instance-0 element, in order, and count is how many were filled and is
  // sent as the path length, so {x, 1620} sends two elements.
  std::array<PathElement, 2> path{};
  uint32_t count = 0;
  for (uint16_t id : ids) {
    path[count++] = PathElement{id, 0, 0};
  }
  InterfaceVersion answer;
  // The status is only filled in here; whether a failure throws is up to the caller.
  static_cast<sdihal::iInterfaceProxy_rfplat&>(proxy).wordPairRequest0A(path.data(), count, &answer.version,
                                                                        &answer.oldest, status);
  return answer;
}

void checkQuery(sdihal::tInterfaceProxy_vq8217k& proxy, std::initializer_list<uint16_t> ids, uint16_t version,
                uint16_t oldest) {
  nVQAPALS100::tStatus status;
  // A failed request throws before any comparison, so a reply that was never filled is never
  // compared.
  const InterfaceVersion kernel = queryInterfaceVersion(proxy, ids, status);
  vqerr::throwIfFailed(status);
  checkKernelInterfaceVersion(version, oldest, kernel.version, kernel.oldest);
}

}  // namespace

void checkKernelInterfaceVersion(uint16_t libraryVersion, uint16_t libraryOldest, uint16_t kernelVersion,
                                 uint16_t kernelOldest) {
  sdihal::nVQAPAL000::tVersionCompatibility result{};
  sdihal::nVQAPAL000::checkVersionCompatibility(&result, libraryVersion, libraryOldest, kernelVersion, kernelOldest,
                                                kKernelTooOld, kLibraryTooOld,
                                                vqerr::vqapalerr_invalidParameter,
                                                vqerr::vqapalerr_softwareFaultAPALInternalUseOnly);
  // The comparison's outcome is reduced to one code: 0 means compatible, and any other code is
  // thrown.
  const int32_t code = sdihal::nVQAPAL000::versionCompatibilityCode(result);
  if (code != 0) {
    VQERR_THROW_CODE(code, "versionCheck.errorCode()");
  }
}

// The three required interfaces are checked in this order, and the first mismatch or failed
// request throws out of the session's constructor. The synchronization path only has its request
// status looked at: an error clears the flag instead of throwing, and the returned versions are
// ignored.
void DeviceSession::checkKernelInterfaces(uint16_t x) {
  sdihal::tInterfaceProxy_vq8217k& proxy = *deviceProxy();
  checkQuery(proxy, {x}, 3, 2);
  checkQuery(proxy, {x, 1620}, 1, 1);
  checkQuery(proxy, {2406}, 1, 1);
  // Synchronization: only whether the kernel offers it.
  nVQAPALS100::tStatus status;
  (void)queryInterfaceVersion(proxy, {x, 700}, status);
  synchronizationSupported_ = !status.isError();
}

// Appends one endpoint object; for example, name f, direction writer, resource 5 and valid give
// {"name": "f", "direction":"writer", "fifoResourceID":"5", "valid":"1"}.
void formatEndpoint(const char* fifoName, const char* direction, uint32_t fifoResourceId, bool valid,
                    std::string& text) {
  std::string item = "{\"name\": \"";
  item += fifoName;
  item += "\", \"direction\":\"";
  item += direction;
  item += "\", \"fifoResourceID\":\"" + std::to_string(fifoResourceId) + "\", \"valid\":\"";
  item += valid ? "1\"}" : "0\"}";
  text += item;
}

void DeviceSession::addP2PEndpoint(const char* fifoName, const char* direction, std::string& text) {
  if (fpgaSession() == nullptr) {
    formatEndpoint(fifoName, direction, 0, false, text);
    return;
  }
  uint32_t fifo = 0;
  // A non-negative result counts as found, so a warning still yields a valid endpoint; only
  // resource-not-found reads as an absent FIFO, and any other error is thrown.
  const int32_t result = VqFpgaDll_FindFifoPrivate(fpgaSession()->getSession(), fifoName, kAnyResource, &fifo);
  if (result >= 0) {
    formatEndpoint(fifoName, direction, fifo, true, text);
  } else if (result == kFifoNotFound) {
    formatEndpoint(fifoName, direction, 0, false, text);
  } else {
    vqerr::throwCode(result, VQERR_LOCATION_OF(VqFpgaDll_FindFifoPrivate, VQ_COMPONENT_NAME),
                     [](vqerr::Status& status) {
                       status.addStringGrowing(jsontext::rootCursor(status.json), "addP2PEndpoint",
                                               "FindFifoPrivate error when looking up p2p resource.");
                     });
  }
}

void DeviceSession::buildEndpointText(const char* fifoName, const char* direction) {
  // Without an FPGA session the handle text is 0 and the single endpoint is marked invalid.
  const uint32_t handle = fpgaSession() != nullptr ? fpgaSession()->getSession() : 0;
  std::string text = "{\"fpgaSessionHandle\":\"" + std::to_string(handle) + "\", \"endpoints\": [";
  addP2PEndpoint(fifoName, direction, text);
  text += "]}";
  // The member is replaced only once the text is complete, so a thrown look-up leaves it
  // unchanged.
  endpointText_ = std::move(text);
}

// ---- acquisition

AcqDeviceSession::AcqDeviceSession(SubsystemInstance subsystem, const char* options)
    : DeviceSession(subsystem, options) {
  // Interface checks run only when the session has a bitfile, and before the endpoint text, so a
  // version mismatch fails construction with no text built.
  if (fpgaSession() != nullptr) {
    checkKernelInterfaces(static_cast<uint16_t>(getInterfaceId()));
  }
  buildEndpointText("p2p.acq.fifo.I16.width 16.depth 16k", "writer");
}

AcqDeviceSession::~AcqDeviceSession() = default;

void* AcqDeviceSession::getContext(ContextType id, uint8_t flag) {
  // Any nonzero flag is refused here for every id, so the base class always sees 0.
  if (flag != 0) {
    refuseFlag();
  }
  switch (id) {
    case 9:
      return buildOnce(digitalGain_, static_cast<Builder>(&AcqDeviceSession::getDigitalGainSession));
    case 12:
      return buildOnce(calInDSPSession_, static_cast<Builder>(&AcqDeviceSession::getCalInDSPSession));
    case 13:
      return buildOnce(mraSession_, static_cast<Builder>(&AcqDeviceSession::getMRASession));
    default:
      return DeviceSession::getContext(id, 0);
  }
}

// ---- generation

GenDeviceSession::GenDeviceSession(SubsystemInstance subsystem, const char* options)
    : DeviceSession(subsystem, options) {
  if (fpgaSession() != nullptr) {
    checkKernelInterfaces(static_cast<uint16_t>(getInterfaceId()));
  }
  buildEndpointText("p2p.gen.fifo.I16.width 16.depth 32k", "reader");
}

GenDeviceSession::~GenDeviceSession() = default;

void* GenDeviceSession::getContext(ContextType id, uint8_t flag) {
  // Unlike acquisition, the flag is passed through: id 9 takes it as the block index and other ids
  // pass it to the base class, while 21 is answered as context 11 with flag 0.
  switch (id) {
    case 9:
      return getDigitalGainSession(flag);  // the flag is the block index
    case 14:
      return buildOnce(calOutDSPSession_, static_cast<Builder>(&GenDeviceSession::getCalOutDSPSession));
    case 15:
      return buildOnce(wgenSession_, static_cast<Builder>(&GenDeviceSession::getWGenSession));
    case 21:
      return DeviceSession::getContext(11, 0);  // the same empty text
    default:
      return DeviceSession::getContext(id, flag);
  }
}

}  // namespace vq8217hal
