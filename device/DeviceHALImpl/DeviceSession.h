// One opened subsystem of the transceiver (its acquisition side, its
// generation side, or the device without a subsystem): the object behind a
// device handle of device_open and the root of every sub-HAL object the
// exported families work on.
//
// Construction turns the session options (a JSON text) into open hardware:
// the FPGA bitfile, the transceiver's kernel proxy, the companion LO module
// and auxiliary switch module that the options name, the RF platform and
// the data-access session. Every other context object is built on its first
// request and kept until the session is destroyed.
//
// A device session serves one thread at a time.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "fpga/HALUtilities/AutoFpgaSession.h"
#include "status/errors/Handles.h"

struct cJSON;

namespace sdihal {
class tInterfaceProxy_vq8217k;
class tInterfaceProxy_vq8277k;
class tInterfaceProxy_vq8345k;
}  // namespace sdihal
namespace rfplat {
class RFPlatInterface;
}
namespace dataaccesshal {
class DataAccessHALSession;
}
namespace vqGENRi {
class vqGENRInterface;
}
namespace vqisl {
class IRQContext;
}
namespace LOConfigV1 {
class LOConfigHALInterface;
}
namespace selfcalhal {
class SelfCalHALSession;
}

namespace vq8217hal {

struct LOSessionEntry;

// The kind in the low 32 bits (1 acquisition "ai/", 2 generation "ao/",
// 3 none), the instance number in the high 32 bits.
using SubsystemInstance = uint64_t;
using ContextType = uint32_t;

enum SubsystemKind : uint32_t { kAcquisition = 1, kGeneration = 2, kNoSubsystem = 3 };

constexpr SubsystemInstance makeSubsystemInstance(uint32_t kind, uint32_t instance) noexcept {
  return (static_cast<uint64_t>(instance) << 32) | kind;
}
constexpr uint32_t kindOf(SubsystemInstance subsystem) noexcept { return static_cast<uint32_t>(subsystem); }
constexpr uint32_t instanceOf(SubsystemInstance subsystem) noexcept {
  return static_cast<uint32_t>(subsystem >> 32);
}

// The kernel's answer to an interface-path request for a block that the
// FPGA image does not have.
inline constexpr int64_t kKernelBlockAbsent = -1074101883;

// Product identifiers of the options ("pid" members, in decimal text).
inline constexpr int32_t kPidLO8257 = 0x6B41;
inline constexpr int32_t kPidLO8277 = 0x6B52;
inline constexpr int32_t kPidSwitchA = 0x6B63;
inline constexpr int32_t kPidSwitchB = 0x6B74;
inline constexpr int32_t kPidSwitchC = 0x6B85;

// The highest context identifier with a meaning.
inline constexpr ContextType kLastContext = 34;

struct LODescriptor {
  std::string deviceInterfacePath;
  std::string resourceName;
  int32_t pid = 0;
  std::string bitfilePath;
};

struct AuxSwitchDescriptor {
  std::string deviceInterfacePath;
  std::string resourceName;
  int32_t pid = 0;

  // From the options text, parsed on its own. An "auxSwitch" object whose
  // three members are not all strings is refused (-52005). A parse that runs
  // out of memory gives no switch, or std::bad_alloc where the options tree
  // names one (`named`: its pid is not 0).
  static AuxSwitchDescriptor fromOptions(const char* options, bool named);
  bool present() const noexcept { return pid != 0; }
};

// The named string member of the top-level "lo" object, or null.
const char* lookupLoOption(const cJSON* options, const char* name);
// -52005 for a null pointer.
void checkNotNull(const void* pointer);
// "ai/<n>" or "ao/<n>"; any other kind is the run-time error
// "invalid SubsystemInstance type!".
std::string formatSubsystemName(SubsystemInstance subsystem);

// One owning slot of a built context object. What the slot hands out is the
// object itself, or the interface an owning holder gives (kept with it).
class ContextSlot {
 public:
  void* get() const noexcept { return handedOut_; }
  template <class T>
  T* keep(std::unique_ptr<T> object) {
    T* kept = object.get();
    keep(std::move(object), kept);
    return kept;
  }
  template <class T>
  void keep(std::unique_ptr<T> object, void* handedOut) {
    object_ = Owned(object.release(), [](void* kept) { delete static_cast<T*>(kept); });
    handedOut_ = handedOut;
  }
  void reset() noexcept {
    handedOut_ = nullptr;
    object_.reset();
  }

 private:
  using Owned = std::unique_ptr<void, void (*)(void*)>;
  Owned object_{nullptr, [](void*) {}};
  void* handedOut_ = nullptr;
};

class DeviceSession {
 public:
  DeviceSession(const DeviceSession&) = delete;
  DeviceSession& operator=(const DeviceSession&) = delete;
  virtual ~DeviceSession();

  // The object of a context identifier, or null for one without an object.
  // The flag must be 0 here (-52005); the generation session reads it as a
  // block index for identifier 9.
  virtual void* getContext(ContextType id, uint8_t flag);
  // The interface identifier of the session class (2401 acquisition and
  // none, 2400 generation) and the second one (1610, 1617).
  virtual int getInterfaceId() const = 0;
  virtual int getSecondInterfaceId() const = 0;

  SubsystemInstance subsystemInstance() const noexcept { return subsystem_; }
  uint16_t deviceInterfaceId() const noexcept { return deviceInterfaceId_; }
  const std::string& resourceName() const noexcept { return resourceName_; }
  const std::string& sessionClientName() const noexcept { return sessionClientName_; }
  // Null when the options give none.
  const char* sessionUID() const noexcept { return sessionUID_; }
  const LODescriptor& lo() const noexcept { return lo_; }
  const AuxSwitchDescriptor& auxSwitch() const noexcept { return auxSwitch_; }
  AutoFpgaSession* fpgaSession() const noexcept { return fpgaSession_.get(); }
  AutoFpgaSession* loFpgaSession() const noexcept { return loFpgaSession_.get(); }
  const std::shared_ptr<sdihal::tInterfaceProxy_vq8217k>& deviceProxy() const noexcept { return deviceProxy_; }
  bool synchronizationSupported() const noexcept { return synchronizationSupported_; }
  const std::string& endpointText() const noexcept { return endpointText_; }
  rfplat::RFPlatInterface& platform() const noexcept { return *platform_; }
  dataaccesshal::DataAccessHALSession& dataAccess() const noexcept { return *dataAccess_; }

 protected:
  // Called by the acquisition and generation sessions only; failures are
  // thrown, with everything built so far released again.
  DeviceSession(SubsystemInstance subsystem, const char* options);

  // The kernel interface version checks of a session with a bitfile, for
  // the subsystem identifier x; sets the synchronization-support flag.
  void checkKernelInterfaces(uint16_t x);
  // The peer-to-peer endpoint text with the session's one endpoint.
  void buildEndpointText(const char* fifoName, const char* direction);
  void addP2PEndpoint(const char* fifoName, const char* direction, std::string& text);

  // A builder: makes the context object into the slot and returns it, or
  // returns null for an object that is absent (nothing kept).
  using Builder = void* (DeviceSession::*)(ContextSlot& slot);
  void* buildOnce(ContextSlot& slot, Builder build);
  static Builder builderOf(ContextType id) noexcept;
  // The builder of a context whose subsystem is not in the library: -52002.
  void* unavailable(ContextSlot& slot);
  // The data-path DSP blocks (DeviceSessionDsp.cpp).
  void* getResamplerSession(ContextSlot& slot);
  void* getFreqShiftSession(ContextSlot& slot);
  void* getImpairmentsSession(ContextSlot& slot);
  void* getDigitalOffsetSession(ContextSlot& slot);
  void* getEqualizerSession(ContextSlot& slot);
  void* getIQDataTriggerSession(ContextSlot& slot);
  void* getIQManipulationSession(ContextSlot& slot);
  void* getDefaultDigitalOffsetSession(ContextSlot& slot);
  // Digital gain block `index` (the last element of its interface path).
  void* makeDigitalGainSession(ContextSlot& slot, uint8_t index);
  // RF configuration (8), the base card (7) and the LO configurations of the session's own side
  // (1) and of the other side (29), on the transceiver.
  void* getRFConfig(ContextSlot& slot);
  void* getBasecardConfig(ContextSlot& slot);
  void* getOwnLOConfig(ContextSlot& slot);
  void* getOtherLOConfig(ContextSlot& slot);
  void* makeLOConfig(ContextSlot& slot, uint32_t loIndex);
  // The transceiver's own LO wrapper for one direction, taking the settle
  // interrupt context over (none without an FPGA session).
  std::unique_ptr<LOConfigV1::LOConfigHALInterface> makeLOWrapper(uint32_t loIndex,
                                                                  std::unique_ptr<vqisl::IRQContext> irqContext);
  // Routing (25): the transceiver's routing session, or with the 8277 LO
  // module a composite over the transceiver's and the LO module's
  // (DeviceSessionRouting.cpp).
  void* getRoutingSession(ContextSlot& slot);
  // Reservation (28): the transceiver's reservation session, or a composite
  // over it and the switch module's (or else the 8277 LO module's) session
  // (DeviceSessionReservation.cpp).
  void* getReservationSession(ContextSlot& slot);
  // Data path (0), triggers (10), synchronization (19), timer (23) and the
  // 8277 LO module's settings (34) (DeviceSessionTiming.cpp).
  void* getDataPathSession(ContextSlot& slot);
  void* getTrigSession(ContextSlot& slot);
  void* getTimerSession(ContextSlot& slot);
  void* getKrelSyncSession(ContextSlot& slot);
  void* getSettingsSession(ContextSlot& slot);
  // List mode (22): the transceiver's list-mode session, the null object with
  // the 8257 LO module, or with the 8277 LO module a composite over both
  // modules' sessions (DeviceSessionListMode.cpp).
  void* _getListMode(ContextSlot& slot);
  // Self-calibration (24): the transceiver's session over the calibration
  // library that the options' "pid" selects (DeviceSessionSelfCal.cpp).
  void* getSelfCalSession(ContextSlot& slot);
  // The transceiver's self-calibration session over the calibration library
  // (an empty LO resource name without an LO module).
  static std::unique_ptr<selfcalhal::SelfCalHALSession> makeSelfCalSession(std::string deviceResourceName,
                                                                           std::string bitfileName,
                                                                           std::string loResourceName,
                                                                           std::string libraryPath);
  [[noreturn]] static void refuseFlag();
  const cJSON* options() const noexcept { return options_.get(); }

 private:
  void construct(const char* options);
  void openFpgaSession();
  void openModules();
  void bindGeneratorDriver();
  // Returns the device's serial text (zero-padded to 8), which names its
  // calibration-file folder.
  std::string buildPlatform();
  void buildDataAccess(const std::string& serial);
  // Releases what construction built, in teardown order; safe to repeat.
  void teardown() noexcept;
  // After a failed step: releases what the earlier steps built, last built first.
  void unwindConstruction() noexcept;

  SubsystemInstance subsystem_;
  std::unique_ptr<cJSON, void (*)(cJSON*)> options_;
  std::string resourceName_;
  std::string sessionClientName_;
  std::shared_ptr<sdihal::tInterfaceProxy_vq8217k> deviceProxy_;
  std::shared_ptr<sdihal::tInterfaceProxy_vq8277k> loProxy_;
  std::shared_ptr<sdihal::tInterfaceProxy_vq8345k> switchProxy_;
  std::unique_ptr<AutoFpgaSession> fpgaSession_;
  std::unique_ptr<AutoFpgaSession> loFpgaSession_;
  std::string endpointText_;
  bool synchronizationSupported_ = false;
  uint16_t deviceInterfaceId_ = 2400;
  const char* sessionUID_ = nullptr;
  LODescriptor lo_;
  // The 8257 LO's companion-LO entry, registered by this session: what the
  // builders handed on of it stays until the contexts have gone, also where
  // the library's end closed the entry first.
  std::shared_ptr<LOSessionEntry> loEntry_;
  AuxSwitchDescriptor auxSwitch_;
  std::unique_ptr<rfplat::RFPlatInterface> platform_;
  std::unique_ptr<dataaccesshal::DataAccessHALSession> dataAccess_;
  // One slot per context identifier that a builder serves.
  std::array<ContextSlot, kLastContext + 1> slots_;
  // The parts of a routing composite, which only points at them.
  ContextSlot transceiverRouting_;
  ContextSlot loRouting_;
  // The parts of a list-mode composite.
  ContextSlot transceiverListMode_;
  ContextSlot loListMode_;
  // The parts of a reservation composite: the transceiver's and the
  // companion module's sessions.
  ContextSlot transceiverReservation_;
  ContextSlot companionReservation_;
};

// The acquisition subsystem ("ai/0") and the device without one ("none").
class AcqDeviceSession : public DeviceSession {
 public:
  AcqDeviceSession(SubsystemInstance subsystem, const char* options);
  ~AcqDeviceSession() override;

  void* getContext(ContextType id, uint8_t flag) override;
  int getInterfaceId() const override { return 2401; }
  int getSecondInterfaceId() const override { return 1610; }

 private:
  void* getDigitalGainSession(ContextSlot& slot);
  void* getCalInDSPSession(ContextSlot& slot);
  // Multi-record acquisition (13): null when the kernel or the FPGA image
  // has no acquisition engine (DeviceSessionMRA.cpp).
  void* getMRASession(ContextSlot& slot);
  // Sends the acquisition engine's availability request: true when its
  // value is not 0; a failed request reads as unavailable.
  bool isAcquisitionAvailable() const;

  // Declared in the reverse of their destruction order.
  ContextSlot mraSession_;        // 13
  ContextSlot digitalGain_;       // 9
  ContextSlot calInDSPSession_;   // 12
};

// The generation subsystem ("ao/0").
class GenDeviceSession : public DeviceSession {
 public:
  GenDeviceSession(SubsystemInstance subsystem, const char* options);
  ~GenDeviceSession() override;

  void* getContext(ContextType id, uint8_t flag) override;
  int getInterfaceId() const override { return 2400; }
  int getSecondInterfaceId() const override { return 1617; }

 private:
  // Digital gain block `index` (0 or 1; above 1: -52005), built once into
  // that block's own slot.
  void* getDigitalGainSession(uint8_t index);
  void* getCalOutDSPSession(ContextSlot& slot);
  // Waveform generation (15): null when the kernel or the FPGA image has no
  // generation engine (DeviceSessionWGen.cpp).
  void* getWGenSession(ContextSlot& slot);
  // Sends the generation engine's availability request: true when its
  // value is not 0; a failed request reads as unavailable.
  bool isGenerationAvailable() const;

  ContextSlot wgenSession_;                 // 15
  std::array<ContextSlot, 2> digitalGain_;  // 9, by block index (block 1 destroyed first)
  ContextSlot calOutDSPSession_;            // 14
};

// The kernel interface version rule: returns when compatible, else throws
// -1074101882 (kernel too old), -1074101881 (library too old), -52003 (the
// kernel's pair out of order) or -52005 (the library's pair out of order),
// a later rule overriding an earlier one.
void checkKernelInterfaceVersion(uint16_t libraryVersion, uint16_t libraryOldest, uint16_t kernelVersion,
                                 uint16_t kernelOldest);

// Appends one endpoint item to the endpoint text.
void formatEndpoint(const char* fifoName, const char* direction, uint32_t fifoResourceId, bool valid,
                    std::string& text);

// The session's description for reservation holders: "Resource Name",
// "Device Context", "Session ID", "Session Client Name", formatted JSON.
std::string describeSession(const DeviceSession& session, const char* resourceName);

// Device handles (status/errors/Handles.h): a handle owns its session and
// names it alone for its whole life; a closed handle is refused for good.
void* handleFromSessionPtr(std::unique_ptr<DeviceSession> session);
// -52005 for a null handle or one that is not an open device session. Inside
// a boundary call the session stays alive until the call returns.
DeviceSession* sessionPtrFromHandle(void* handle);
// Closes the handle; the session goes now or, with calls in flight, when the
// last of them returns. False for a null or unknown handle.
bool releaseSessionHandle(void* handle) noexcept;

// The family whose open takes the object of a context identifier (the kind
// its handles carry); null for identifiers whose object no family opens
// (texts, reserved identifiers).
vqerr::boundary::HandleKind contextFamily(ContextType id) noexcept;

// The generator-driver session registered for the session's 8257 LO module,
// as its entry hands it on (refused once the entry is closed); the caller
// holds loSessionMutex. No entry: -52005.
vqGENRi::vqGENRInterface* generatorDriverOf(const DeviceSession& session);

}  // namespace vq8217hal
