// Family handles of the exported functions (see status/errors/Handles.h).
//
// Context families: the object comes from device_getContext, which records it
// for its family. For every family three converters (shown for wgen):
//   wgenHandleFromSession(unused, object) -> handle   the object's one handle:
//                                                     the same on every open;
//                                                     null for a null object;
//                                                     -52005 for anything not a
//                                                     live context object of
//                                                     the family
//   wgenCloseHandle(handle)                           does nothing: the object
//                                                     and its handle stay with
//                                                     the device session
//   wgenSessionFromHandle(handle) -> object           -52005 for a null or
//                                                     another family's handle,
//                                                     or once the device
//                                                     session is closed
// Families whose open makes their object (the RF platform, peer-to-peer, the
// routing adaptor's terminal iterators) own it: closing the handle lets
// go of the object (it goes when the last call in flight returns) and the
// handle is refused from then on.
#pragma once
#include <memory>
#include <utility>

#include "status/errors/Boundary.h"

// The context families, each as (converter prefix, namespace, interface
// class).
#define VQ8217HAL_FAMILY_HANDLES(X)                                              \
  X(LOConfigV1, LOConfigV1, LOConfigHALInterface)                                \
  X(BasecardConfigV1, BasecardConfigV1, BasecardConfigHALInterface)              \
  X(RFConfigV1, RFConfigV1, RFConfigHALInterface)                                \
  X(listmode, listmodehal, ListModeHALInterface)                                 \
  X(selfcal, selfcalhal, SelfCalHALInterface)                                    \
  X(settingsHal, settingshal, SettingsHALInterface)                              \
  X(wgen, wgenhal, WGenHALInterface)                                             \
  X(da, dataaccesshal, DataAccessHALInterface)                                   \
  X(routinghal, routinghal, RoutingHALInterface)                                 \
  X(reservation, reservationhal, ReservationHALInterface)                        \
  X(calindsp, caldsphal, CalInDSPHALInterface)                                   \
  X(caloutdsp, caldsphal, CalOutDSPHALInterface)                                 \
  X(digitalgain, vqdspcontrol_interfaces::v1::iqGain, HWControlInterface)        \
  X(digitaloffset, digitaloffsethal, HWControlInterface)                         \
  X(equalizer, equalizerhal, EqualizerHALInterface)                              \
  X(freqshift, vqdspcontrol_interfaces::v1::freqShift, HWControlInterface)       \
  X(impairments, vqdspcontrol_interfaces::v1::iqImpairments, HWControlInterface) \
  X(iqDataTrigger, vqdspcontrol_interfaces::v1::iqDataTrigger, HWControlInterface) \
  X(resampler, vqdspcontrol_interfaces::v1::resampler, HWControlInterface)       \
  X(datapath, datapathhal, DataPathHALInterface)                                 \
  X(timer, timerhal, TimerHALInterface)                                          \
  X(trig, trighal, TrigHALInterface)                                             \
  X(iqmanip, iqmaniphal, IQManipulationHALInterface)                             \
  X(mra, mrahal, MRAHALSession)                                                  \
  X(krelsync, krelsynchal, KrelSyncSession)

// Handles that own what they name and are made from a shared owner: the
// routing adaptor's terminal iterators, as (prefix, namespace, class).
// Closing the handle lets go of the object.
#define VQ8217HAL_OWNED_HANDLES(X) X(terminalIterator, vqark, ARKTerminalIterator)

#define VQ8217HAL_DECLARE_FAMILY_CLASS(prefix, ns, type) \
  namespace ns {                                         \
  class type;                                            \
  }
VQ8217HAL_FAMILY_HANDLES(VQ8217HAL_DECLARE_FAMILY_CLASS)
VQ8217HAL_OWNED_HANDLES(VQ8217HAL_DECLARE_FAMILY_CLASS)
#undef VQ8217HAL_DECLARE_FAMILY_CLASS

namespace rfplat {
class RFPlatInterface;
}
namespace p2phal {
class p2pHALSession;
}

namespace vq8217hal {

#define VQ8217HAL_DEFINE_SESSION_LOOKUP(prefix, ns, type)    \
  inline ns::type* prefix##SessionFromHandle(void* handle) { \
    return &vqerr::boundary::sessionFromHandle<ns::type>(handle); \
  }

#define VQ8217HAL_DEFINE_CONVERTERS(prefix, ns, type)                                     \
  inline vqerr::boundary::HandleKind prefix##HandleKind() noexcept {                      \
    return vqerr::boundary::handleKind<ns::type>();                                       \
  }                                                                                       \
  inline void* prefix##HandleFromSession(void* /*unused*/, ns::type* session) {           \
    return vqerr::boundary::contextHandle(vqerr::boundary::handleKind<ns::type>(), session); \
  }                                                                                       \
  inline void prefix##CloseHandle(void* /*handle*/) noexcept {}                           \
  VQ8217HAL_DEFINE_SESSION_LOOKUP(prefix, ns, type)
VQ8217HAL_FAMILY_HANDLES(VQ8217HAL_DEFINE_CONVERTERS)
#undef VQ8217HAL_DEFINE_CONVERTERS

// A new handle that owns the object (its class must be complete where this
// is instantiated).
template <class T>
void* ownedHandleFromSession(std::shared_ptr<T> object) {
  T* raw = object.get();
  return vqerr::boundary::openOwnedHandle(vqerr::boundary::handleKind<T>(), raw, std::move(object));
}
template <class T>
void* ownedHandleFromSession(std::unique_ptr<T> object) {
  T* raw = object.get();
  return vqerr::boundary::openOwnedHandle(vqerr::boundary::handleKind<T>(), raw, std::move(object));
}
template <class T>
void closeOwnedHandle(void* handle) noexcept {
  vqerr::boundary::closeHandle(handle, vqerr::boundary::handleKind<T>());
}

// A handle that owns the platform object; defined with the rfplat_ family.
void* rfplatHandleFromSession(void* unused, std::unique_ptr<rfplat::RFPlatInterface> platform);
void rfplatCloseHandle(void* handle) noexcept;
inline rfplat::RFPlatInterface* rfplatSessionFromHandle(void* handle) {
  return &vqerr::boundary::sessionFromHandle<rfplat::RFPlatInterface>(handle);
}

// A handle that owns a peer-to-peer session (p2p_open makes the session
// itself); defined with the p2p_ family.
void* p2pHandleFromSession(void* unused, std::shared_ptr<p2phal::p2pHALSession> session);
void p2pCloseHandle(void* handle) noexcept;
inline p2phal::p2pHALSession* p2pSessionFromHandle(void* handle) {
  return &vqerr::boundary::sessionFromHandle<p2phal::p2pHALSession>(handle);
}

#define VQ8217HAL_DEFINE_OWNED_CONVERTERS(prefix, ns, type)                                    \
  inline void* prefix##HandleFromSession(void* /*unused*/, std::shared_ptr<ns::type> object) {  \
    return ownedHandleFromSession(std::move(object));                                           \
  }                                                                                             \
  inline void prefix##CloseHandle(void* handle) noexcept { closeOwnedHandle<ns::type>(handle); } \
  VQ8217HAL_DEFINE_SESSION_LOOKUP(prefix, ns, type)
VQ8217HAL_OWNED_HANDLES(VQ8217HAL_DEFINE_OWNED_CONVERTERS)
#undef VQ8217HAL_DEFINE_OWNED_CONVERTERS
#undef VQ8217HAL_DEFINE_SESSION_LOOKUP

// The open export's rule for a context family's handle: the handle address
// must be given and hold a null handle (else -52005 and nothing is stored).
void storeHandle(void** handleOut, void* handle);

}  // namespace vq8217hal
