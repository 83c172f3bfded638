// The builders of the data-path DSP contexts. Each but IQ manipulation and
// the default digital offset first tells the kernel which block it opens, by
// its interface path, through the block's own sub-interface; the answer
// carries the block's instance where the block has one.
#include <array>
#include <initializer_list>
#include <memory>
#include <type_traits>

#include "device/DeviceHALImpl/DeviceSession.h"
#include "dsp/DSPHALImpl/CalInDSPSession.h"
#include "dsp/DSPHALImpl/CalOutDSPSession.h"
#include "dsp/DSPHALImpl/DspSessions.h"
#include "dsp/IQManipulationHALImpl/IQManipulationHALSession.h"
#include "fpga/vqisl/Fifo.h"
#include "fpga/vqisl/VqFpgaApi.h"
#include "proxies/tInterfaceProxy_vq8217k.h"
#include "status/errors/Exception.h"

namespace vq8217hal {

namespace {

// The path element that names the data-path DSP.
constexpr uint16_t kDspBlocks = 1620;

struct DspPathElement {
  uint16_t id;
  uint8_t index;
  uint8_t reserved;
};
static_assert(sizeof(DspPathElement) == 4);

struct Path {
  std::array<DspPathElement, 3> elements{};
  uint32_t count = 0;

  Path(std::initializer_list<DspPathElement> items) noexcept {
    for (const DspPathElement& item : items) {
      elements[count++] = item;
    }
  }
};

// The path of a block of the data path: the session's interface, the DSP, the block.
Path blockPath(const DeviceSession& session, uint16_t block, uint8_t index = 0) {
  return Path{{static_cast<uint16_t>(session.getInterfaceId()), 0, 0}, {kDspBlocks, 0, 0}, {block, index, 0}};
}

template <class SubApi>
std::shared_ptr<SubApi> subApiOf(const DeviceSession& session) {
  return vqcall::subApi<SubApi>(session.deviceProxy());
}

// Sends the path request into status; returns the instance the answer
// carries (0 for blocks whose answer has none).
template <class SubApi>
int32_t requestPath(SubApi& api, Path path, nVQAPALS100::tStatus& status) {
  if constexpr (std::is_same_v<decltype(api.requestInstance(nullptr, 0u, status)), int32_t>) {
    return api.requestInstance(path.elements.data(), path.count, status);
  } else {
    api.requestInstance(path.elements.data(), path.count, status);
    return 0;
  }
}

// As requestPath, with a negative status thrown.
template <class SubApi>
int32_t openBlock(SubApi& api, Path path) {
  nVQAPALS100::tStatus status;
  const int32_t instance = requestPath(api, path, status);
  vqerr::throwIfFailed(status);
  return instance;
}

// Keeps the object in the slot and hands out its interface.
template <class Interface, class Object>
void* keepAs(ContextSlot& slot, std::unique_ptr<Object> object, Interface* handedOut) {
  slot.keep(std::move(object), static_cast<void*>(handedOut));
  return handedOut;
}
template <class Holder>
void* keepHolder(ContextSlot& slot, std::unique_ptr<Holder> holder) {
  auto* control = holder->getHWControl();
  return keepAs(slot, std::move(holder), control);
}

// A holder of a block with an instance, or without one.
template <class Holder, class SubApi>
void* buildHolder(const DeviceSession& session, ContextSlot& slot, Path path) {
  auto api = subApiOf<SubApi>(session);
  const int32_t instance = openBlock(*api, path);
  if constexpr (std::is_constructible_v<Holder, std::shared_ptr<SubApi>, int32_t>) {
    return keepHolder(slot, std::make_unique<Holder>(std::move(api), instance));
  } else {
    return keepHolder(slot, std::make_unique<Holder>(std::move(api)));
  }
}

}  // namespace

void* DeviceSession::getResamplerSession(ContextSlot& slot) {
  const Path path{{static_cast<uint16_t>(getInterfaceId()), 0, 0},
                  {kDspBlocks, 0, 0},
                  {static_cast<uint16_t>(getSecondInterfaceId()), 0, 0}};
  return buildHolder<dsphal::ResamplerSession, sdihal::iInterfaceProxy_resampler>(*this, slot, path);
}

void* DeviceSession::getFreqShiftSession(ContextSlot& slot) {
  return buildHolder<dsphal::FreqShiftSession, sdihal::iInterfaceProxy_freqshift>(*this, slot,
                                                                                   blockPath(*this, 1616));
}

void* DeviceSession::getImpairmentsSession(ContextSlot& slot) {
  return buildHolder<dsphal::ImpairmentsSession, sdihal::iInterfaceProxy_impairments>(*this, slot,
                                                                                       blockPath(*this, 1618));
}

void* DeviceSession::getIQDataTriggerSession(ContextSlot& slot) {
  return buildHolder<dsphal::IQDataTriggerSession, sdihal::iInterfaceProxy_iqDataTrigger>(*this, slot,
                                                                                          blockPath(*this, 1619));
}

void* DeviceSession::makeDigitalGainSession(ContextSlot& slot, uint8_t index) {
  return buildHolder<dsphal::DigitalGainSession, sdihal::iInterfaceProxy_digitalgain>(*this, slot,
                                                                                      blockPath(*this, 1613, index));
}

// A block the kernel reports absent gets the offset without hardware, kept
// for the life of the session like a real one.
void* DeviceSession::getDigitalOffsetSession(ContextSlot& slot) {
  auto api = subApiOf<sdihal::iInterfaceProxy_digitaloffset>(*this);
  nVQAPALS100::tStatus status;
  const int32_t instance = requestPath(*api, blockPath(*this, 1614), status);
  std::unique_ptr<dsphal::DigitalOffsetSession> session;
  if (status.code == kKernelBlockAbsent) {
    session = std::make_unique<dsphal::DigitalOffsetSession>();
  } else {
    vqerr::throwIfFailed(status);
    session = std::make_unique<dsphal::DigitalOffsetSession>(std::move(api), instance);
  }
  auto* handedOut = static_cast<digitaloffsethal::HWControlInterface*>(session.get());
  return keepAs(slot, std::move(session), handedOut);
}

void* DeviceSession::getDefaultDigitalOffsetSession(ContextSlot& slot) {
  auto session = std::make_unique<dsphal::DigitalOffsetSession>();
  auto* handedOut = static_cast<digitaloffsethal::HWControlInterface*>(session.get());
  return keepAs(slot, std::move(session), handedOut);
}

void* DeviceSession::getEqualizerSession(ContextSlot& slot) {
  auto api = subApiOf<sdihal::iInterfaceProxy_equalizer>(*this);
  const int32_t instance = openBlock(*api, blockPath(*this, 1615));
  auto session = std::make_unique<dsphal::EqualizerSession>(std::move(api), instance);
  auto* handedOut = static_cast<equalizerhal::EqualizerHALInterface*>(session.get());
  return keepAs(slot, std::move(session), handedOut);
}

void* DeviceSession::getIQManipulationSession(ContextSlot& slot) {
  const int32_t instance = kindOf(subsystemInstance()) == kAcquisition ? 0 : 1;
  auto session =
      std::make_unique<iqmaniphal::IQManipulationHALSession>(subApiOf<sdihal::iInterfaceProxy_iqmanip>(*this), instance);
  auto* handedOut = static_cast<iqmaniphal::IQManipulationHALInterface*>(session.get());
  return keepAs(slot, std::move(session), handedOut);
}

void* AcqDeviceSession::getDigitalGainSession(ContextSlot& slot) { return makeDigitalGainSession(slot, 0); }

// The generation path has two gain blocks; the index names the block in the
// path's last element and chooses its slot.
void* GenDeviceSession::getDigitalGainSession(uint8_t index) {
  if (index > 1) {
    refuseFlag();
  }
  ContextSlot& slot = digitalGain_[index];
  if (void* kept = slot.get()) {
    return kept;
  }
  return makeDigitalGainSession(slot, index);
}

// The calibration-output DSP of a generation session.
void* GenDeviceSession::getCalOutDSPSession(ContextSlot& slot) {
  auto api = subApiOf<sdihal::iInterfaceProxy_caloutdsp>(*this);
  openBlock(*api, Path{{2406, 0, 0}, {1681, 0, 0}});
  auto session = std::make_unique<dsphal::CalOutDSPSession>(std::move(api));
  auto* handedOut = static_cast<caldsphal::CalOutDSPHALInterface*>(session.get());
  return keepAs(slot, std::move(session), handedOut);
}

// The calibration-input DSP of an acquisition session, over the FPGA's
// measurement FIFO.
void* AcqDeviceSession::getCalInDSPSession(ContextSlot& slot) {
  if (fpgaSession() == nullptr) {
    VQERR_THROW(vqapalerr_featureUnsupported);
  }
  uint32_t fifoNumber = 0;
  const int32_t found = VqFpgaDll_FindFifoPrivate(fpgaSession()->getSession(), "cal.measurement fifo 0",
                                                  vqisl::kResourceTypeAny, &fifoNumber);
  if (found < 0) {
    static constexpr vqerr::ErrorLocation kLookUp{
        "DeviceHALImpl/DeviceHALSession", __LINE__, VQ_COMPONENT_NAME,
        "VqFpgaDll_FindFifoPrivate( *_kessaFpgaSession, \"cal.measurement fifo 0\", vqisl::kResourceTypeAny, "
        "&measurementFifoResource)"};
    vqerr::throwCode(found, &kLookUp);
  }
  auto fifo = std::make_unique<vqisl::FifoFpgaHw<long>>(fpgaSession()->getSession(), fifoNumber);
  auto api = subApiOf<sdihal::iInterfaceProxy_calindsp>(*this);
  openBlock(*api, Path{{2406, 0, 0}, {1681, 0, 0}});
  auto session = std::make_unique<dsphal::CalInDSPSession>(std::move(api), std::move(fifo));
  auto* handedOut = static_cast<caldsphal::CalInDSPHALInterface*>(session.get());
  return keepAs(slot, std::move(session), handedOut);
}

}  // namespace vq8217hal
