// Which proxy class offers which sub-interface, and one object seen through
// several of them.
#include <gtest/gtest.h>

#include <type_traits>

#include "proxies/tInterfaceProxy_ifw.h"
#include "proxies/tInterfaceProxy_p2p.h"
#include "proxies/tInterfaceProxy_rfplat.h"
#include "proxies/tInterfaceProxy_routing.h"
#include "proxies/tInterfaceProxy_usergen.h"
#include "proxies/tInterfaceProxy_visapxipluginapalcodegen.h"
#include "proxies/tInterfaceProxy_vq8217k.h"
#include "proxies/tInterfaceProxy_vq8277k.h"
#include "proxies/tInterfaceProxy_vq8345k.h"
#include "tests/sim/SimFixture.h"

namespace {

using namespace sdihal;
using nVQAPAL000::iInterfaceProxy;
using nVQAPAL000::tDeviceInterfaceProxy;

// Folds the pack with &&, so it is true only if every listed interface is a base of Proxy;
// std::is_base_of_v ignores access and virtuality, and an empty pack gives true.
template <class Proxy, class... Interfaces>
constexpr bool offersAll = (std::is_base_of_v<Interfaces, Proxy> && ...);
// The negated fold: true only if none of the listed interfaces is a base, so one stray inheritance
// fails the build.
template <class Proxy, class... Interfaces>
constexpr bool offersNone = (!std::is_base_of_v<Interfaces, Proxy> && ...);

// One transport per object: the root interface is reached without ambiguity,
// which only a virtual base allows once several sub-interfaces derive from it.
template <class Proxy>
constexpr bool sharesOneTransport =
    std::is_convertible_v<Proxy*, iInterfaceProxy*> && std::is_base_of_v<tDeviceInterfaceProxy, Proxy>;

// The transceiver: 28 sub-interfaces.
static_assert(offersAll<tInterfaceProxy_vq8217k, iInterfaceProxy_vq8217k, iInterfaceProxy_routing,
                        iInterfaceProxy_BasecardConfigV1, iInterfaceProxy_LOConfigV1, iInterfaceProxy_RFConfigV1,
                        iInterfaceProxy_trig, iInterfaceProxy_equalizer, iInterfaceProxy_resampler,
                        iInterfaceProxy_freqshift, iInterfaceProxy_digitalgain, iInterfaceProxy_impairments,
                        iInterfaceProxy_digitaloffset, iInterfaceProxy_calindsp, iInterfaceProxy_caloutdsp,
                        iInterfaceProxy_rfplat, iInterfaceProxy_mra, iInterfaceProxy_wgen, iInterfaceProxy_datapath,
                        iInterfaceProxy_krelsync, iInterfaceProxy_iqDataTrigger, iInterfaceProxy_p2p,
                        iInterfaceProxy_usergen, iInterfaceProxy_iqmanip, iInterfaceProxy_arm,
                        iInterfaceProxy_listmode, iInterfaceProxy_timer, iInterfaceProxy_visapxipluginapalcodegen,
                        iInterfaceProxy_reservation, iInterfaceProxy_ifw>);
// The other side of the boundary: ferantLo and settingsHal, which the 8345k class offers, must
// stay off the transceiver.
static_assert(offersNone<tInterfaceProxy_vq8217k, iInterfaceProxy_ferantLo, iInterfaceProxy_settingsHal>);
// The pointer conversion to iInterfaceProxy compiles only with one accessible, unambiguous base,
// although the transceiver derives it through many sub-interfaces.
static_assert(sharesOneTransport<tInterfaceProxy_vq8217k>);

// The companion RF module: 11, without waveform generation or triggers.
static_assert(offersAll<tInterfaceProxy_vq8345k, iInterfaceProxy_vq8345k, iInterfaceProxy_rfplat,
                        iInterfaceProxy_RFConfigV1, iInterfaceProxy_arm, iInterfaceProxy_BasecardConfigV1,
                        iInterfaceProxy_LOConfigV1, iInterfaceProxy_routing, iInterfaceProxy_listmode,
                        iInterfaceProxy_visapxipluginapalcodegen, iInterfaceProxy_reservation,
                        iInterfaceProxy_ferantLo, iInterfaceProxy_settingsHal>);
// Waveform generation, triggers and the other transceiver-only interfaces must not reach the RF
// module.
static_assert(offersNone<tInterfaceProxy_vq8345k, iInterfaceProxy_wgen, iInterfaceProxy_trig, iInterfaceProxy_mra,
                         iInterfaceProxy_p2p, iInterfaceProxy_ifw, iInterfaceProxy_timer>);
// The RF module likewise reaches iInterfaceProxy through one shared base and derives from
// tDeviceInterfaceProxy.
static_assert(sharesOneTransport<tInterfaceProxy_vq8345k>);

// The sibling LO module: 7, without RF configuration.
static_assert(offersAll<tInterfaceProxy_vq8277k, iInterfaceProxy_vq8277k, iInterfaceProxy_arm,
                        iInterfaceProxy_listmode, iInterfaceProxy_reservation, iInterfaceProxy_rfplat,
                        iInterfaceProxy_routing, iInterfaceProxy_settingsHal,
                        iInterfaceProxy_visapxipluginapalcodegen>);
// The LO module lacks RF, basecard and LO configuration, ferantLo and wgen, although it shares
// arm, listmode, rfplat and routing with the RF module.
static_assert(offersNone<tInterfaceProxy_vq8277k, iInterfaceProxy_RFConfigV1, iInterfaceProxy_BasecardConfigV1,
                         iInterfaceProxy_LOConfigV1, iInterfaceProxy_ferantLo, iInterfaceProxy_wgen>);
// Same single-transport check for the LO module.
static_assert(sharesOneTransport<tInterfaceProxy_vq8277k>);

// Stand-alone proxies: the transport and one sub-interface.
static_assert(offersAll<tInterfaceProxy_rfplat, iInterfaceProxy_rfplat>);
// The stand-alone rfplat proxy must not pick up routing or RF configuration, which the module
// classes add beside rfplat.
static_assert(offersNone<tInterfaceProxy_rfplat, iInterfaceProxy_routing, iInterfaceProxy_RFConfigV1>);
static_assert(offersAll<tInterfaceProxy_ifw, iInterfaceProxy_ifw>);
static_assert(offersAll<tInterfaceProxy_p2p, iInterfaceProxy_p2p>);
static_assert(offersAll<tInterfaceProxy_routing, iInterfaceProxy_routing>);
static_assert(offersAll<tInterfaceProxy_usergen, iInterfaceProxy_usergen>);
static_assert(offersAll<tInterfaceProxy_visapxipluginapalcodegen, iInterfaceProxy_visapxipluginapalcodegen>);
// Each stand-alone class also reaches iInterfaceProxy unambiguously and derives from the
// transport.
static_assert(sharesOneTransport<tInterfaceProxy_rfplat> && sharesOneTransport<tInterfaceProxy_ifw> &&
              sharesOneTransport<tInterfaceProxy_p2p> && sharesOneTransport<tInterfaceProxy_routing> &&
              sharesOneTransport<tInterfaceProxy_usergen> &&
              sharesOneTransport<tInterfaceProxy_visapxipluginapalcodegen>);

// A stand-alone proxy's sub-interface is an ordinary base: only then may a
// pointer to it be cast down to the proxy with static_cast.
template <class Proxy, class Interface>
constexpr bool isOrdinaryBase = requires(Interface* view) { static_cast<Proxy*>(view); };
// The requires-expression is true when static_cast from Interface* to Proxy* is well-formed; C++
// refuses that downcast from a virtual base, so each stand-alone interface must be a non-virtual,
// unambiguous base.
static_assert(isOrdinaryBase<tInterfaceProxy_rfplat, iInterfaceProxy_rfplat> &&
              isOrdinaryBase<tInterfaceProxy_ifw, iInterfaceProxy_ifw> &&
              isOrdinaryBase<tInterfaceProxy_p2p, iInterfaceProxy_p2p> &&
              isOrdinaryBase<tInterfaceProxy_routing, iInterfaceProxy_routing> &&
              isOrdinaryBase<tInterfaceProxy_usergen, iInterfaceProxy_usergen> &&
              isOrdinaryBase<tInterfaceProxy_visapxipluginapalcodegen, iInterfaceProxy_visapxipluginapalcodegen>);
// In a module class the sub-interfaces are virtual bases.
static_assert(!isOrdinaryBase<tInterfaceProxy_vq8217k, iInterfaceProxy_rfplat>);

// Sub-interfaces are abstract and hold no transport of their own.
static_assert(std::is_abstract_v<iInterfaceProxy_rfplat> && std::is_abstract_v<iInterfaceProxy_vq8217k>);
// The module interface derives from neither the transport nor tDeviceInterfaceProxy; only the
// proxy class combines the two.
static_assert(!std::is_base_of_v<tDeviceInterfaceProxy, iInterfaceProxy_vq8217k>);

// Empty fixture; the tests use SimFixture's devicePath member.
class ProxyClasses : public vqtest::SimFixture {};

TEST_F(ProxyClasses, ViewsOfOneProxyShareItsDescriptor) {
  tInterfaceProxy_vq8217k proxy;
  nVQAPALS100::tStatus status;
  // The requests below need the status code to be 0 after opening.
  proxy.openInterface(devicePath.c_str(), status);
  ASSERT_EQ(status.code, 0);
  // Three references bound to the same object, each through a different base; binding them is a
  // derived-to-base conversion, not a copy.
  iInterfaceProxy_rfplat& platform = proxy;
  iInterfaceProxy_routing& routing = proxy;
  iInterfaceProxy_vq8217k& module = proxy;

  platform.resetDevice(status);
  int32_t power = 0;
  // This static_cast compiles only if one of the two interfaces is a base of the other; the call
  // goes to the same proxy object.
  static_cast<iInterfaceProxy_rfplat&>(module).getModulePowerConsumption(&power, status);
  EXPECT_EQ(status.code, 0);
  // Two logged requests but one open file: all three views used one descriptor and none opened its
  // own.
  EXPECT_EQ(vqsim_requestLogSize(), 2u);
  EXPECT_EQ(vqsim_openFileCount(), 1u);

  // Closing through one view closes the device for all of them.
  routing.close();
  EXPECT_FALSE(proxy.isOpen());
  EXPECT_EQ(vqsim_openFileCount(), 0u);
  // Issued through another view after the close: it fails with -52006, and the log stays at 2
  // because nothing reached the driver.
  platform.resetDevice(status);
  EXPECT_EQ(status.code, -52006);
  EXPECT_EQ(vqsim_requestLogSize(), 2u);
}

// Proxies that were never opened must close nothing when they are destroyed, and a shared device
// stays open until its last owner goes.
TEST_F(ProxyClasses, DestroyingClosesOnlyWhatWasOpened) {
  {
    tInterfaceProxy_vq8345k neverOpened;
    tInterfaceProxy_vq8277k alsoNeverOpened;
  }
  EXPECT_EQ(vqsim_openFileCount(), 0u);
  {
    // make_shared records the deleter of the full tInterfaceProxy_rfplat, so the whole object is
    // destroyed even when the last owner holds only a base pointer.
    auto shared = std::make_shared<tInterfaceProxy_rfplat>();
    nVQAPALS100::tStatus status;
    shared->open(devicePath.c_str(), status);
    std::shared_ptr<iInterfaceProxy_rfplat> session = shared;
    // After the reset, session is the only owner; the object and its open file must survive.
    shared.reset();
    EXPECT_EQ(vqsim_openFileCount(), 1u);  // the session still holds it
    session->resetDevice(status);
    EXPECT_EQ(status.code, 0);
  }
  // The inner scope destroys session, the last owner, which destroys the proxy and closes its
  // file.
  EXPECT_EQ(vqsim_openFileCount(), 0u);  // the last owner closed it
}

}  // namespace
