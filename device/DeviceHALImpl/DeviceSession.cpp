#include "device/DeviceHALImpl/DeviceSession.h"

#include <cjson/cJSON.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "device/DeviceHALImpl/LOSessionMap.h"
#include "fpga/HALUtilities/CalibrationPaths.h"
#include "status/errors/HandleConverters.h"
#include "platform/DataAccessHALImpl/DataAccessHALSession.h"
#include "platform/DataAccessHALImpl/FileDataAccessor.h"
#include "platform/DataAccessHALImpl/FlashDataAccessor.h"
#include "platform/RFPlatImpl/RFPlatDispatchSession.h"
#include "device/DeviceHALImpl/RFPlat8257Adaptor.h"
#include "device/DeviceHALImpl/RFPlatFactory.h"
#include "platform/RFPlatImpl/RFPlatSession.h"
#include "proxies/tInterfaceProxy_rfplat.h"
#include "proxies/tInterfaceProxy_vq8217k.h"
#include "proxies/tInterfaceProxy_vq8277k.h"
#include "proxies/tInterfaceProxy_vq8345k.h"
#include "rfconfig/vqGENRSession/vqGENRSession.h"
#include "status/errors/Exception.h"
#include "status/errors/jsontext.h"
#include "status/vqjsonlh/jsonlh.h"

namespace vq8217hal {

namespace {

// Decimal text as by strtol, kept in 32 bits (a longer number keeps its low
// 32 bits).
int32_t pidFrom(const char* text) {
  if (text == nullptr) {
    return 0;
  }
  return static_cast<int32_t>(std::strtol(text, nullptr, 10));
}

bool nonEmpty(const char* text) { return text != nullptr && *text != '\0'; }

// A failure with one elaboration member {member: text}.
[[noreturn]] void throwWithMember(int32_t code, const vqerr::ErrorLocation* location, const char* member,
                                  const char* text) {
  vqerr::throwCode(code, location, [&](vqerr::Status& status) {
    status.addStringGrowing(jsontext::rootCursor(status.json), member, text);
  });
}
// A failure of the session, named in the elaboration as {"DeviceSession": reason}.
#define VQ_REFUSE(constantName, reason) \
  throwWithMember(::vqerr::constantName, VQERR_LOCATION(constantName), "DeviceSession", (reason))

// A kernel proxy opened on a device file (a null path when the options give
// none); a failure is thrown with the path as the caller gave it and the reason.
template <class Proxy>
std::shared_ptr<Proxy> openProxy(const char* path) {
  auto proxy = std::make_shared<Proxy>();
  nVQAPALS100::tStatus status;
  static_cast<sdihal::nVQAPAL000::tDeviceInterfaceProxy&>(*proxy).open(path, status);
  if (path == nullptr) path = "";
  if (status.code < 0) {
    vqerr::Exception error;
    // The path and the reason only beside the whole location of the failure.
    if (vqerr::Status::setFromApalStatus(status, error.status)) {
      char* cursor =
          error.status.addStringGrowing(jsontext::rootCursor(error.status.json), "deviceInterfacePath", path);
      error.status.addStringGrowing(cursor, "DeviceSession",
                                    status.code == vqerr::vqapalerr_resourceNotFound
                                        ? "no device file at deviceInterfacePath"
                                        : "the device file at deviceInterfacePath could not be opened");
    }
    throw error;
  }
  return proxy;
}

void closeProxy(sdihal::nVQAPAL000::tDeviceInterfaceProxy& proxy) noexcept { proxy.close(); }

// Closes a proxy the session holds, if any, and lets go of it.
template <class Proxy>
void closeAndRelease(std::shared_ptr<Proxy>& proxy) noexcept {
  if (proxy != nullptr) {
    closeProxy(*proxy);
    proxy.reset();
  }
}

// What each context identifier yields on the base session.
enum class Yield : uint8_t { kNull, kBuilder, kEmptyText, kEndpointText, kDataAccess };

constexpr std::array<Yield, kLastContext + 1> kContextTable = [] {
  std::array<Yield, kLastContext + 1> table{};
  for (ContextType id : {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 16, 18, 19, 22, 23, 24, 25, 28, 29, 33, 34}) {
    table[id] = Yield::kBuilder;
  }
  table[11] = Yield::kEmptyText;
  table[17] = Yield::kEndpointText;
  table[32] = Yield::kDataAccess;
  return table;
}();

// The text of identifiers 11 and 21.
constinit char emptyContextText[1] = "";

}  // namespace

// ---- options

const char* lookupLoOption(const cJSON* options, const char* name) {
  if (options == nullptr) {
    return nullptr;
  }
  const cJSON* lo = cJSON_GetObjectItem(options, "lo");
  return cJSON_IsObject(lo) ? vqjsonlh::findString(lo, name) : nullptr;
}

AuxSwitchDescriptor AuxSwitchDescriptor::fromOptions(const char* options, bool named) {
  AuxSwitchDescriptor descriptor;
  vqjsonlh::JsonItemPtr tree;
  try {
    tree.reset(vqjsonlh::parseLenient(options));
  } catch (const std::bad_alloc&) {
    // A parse that gave up for want of memory finds no switch; options that
    // name one do not open without it.
    if (named) throw;
    return descriptor;
  }
  const cJSON* object = cJSON_GetObjectItem(tree.get(), "auxSwitch");
  if (!cJSON_IsObject(object)) {
    return descriptor;
  }
  const char* path = vqjsonlh::findString(object, "deviceInterfacePath");
  const char* name = vqjsonlh::findString(object, "resourceName");
  const char* pid = vqjsonlh::findString(object, "pid");
  if (path == nullptr || name == nullptr || pid == nullptr) {
    VQ_REFUSE(vqapalerr_invalidParameter, "\"auxSwitch\" needs the strings deviceInterfacePath, resourceName and pid");
  }
  descriptor.deviceInterfacePath = path;
  descriptor.resourceName = name;
  descriptor.pid = pidFrom(pid);
  return descriptor;
}

void checkNotNull(const void* pointer) {
  if (pointer == nullptr) {
    VQERR_THROW(vqapalerr_invalidParameter);
  }
}

std::string formatSubsystemName(SubsystemInstance subsystem) {
  switch (kindOf(subsystem)) {
    case kAcquisition:
      return "ai/" + std::to_string(instanceOf(subsystem));
    case kGeneration:
      return "ao/" + std::to_string(instanceOf(subsystem));
    default:
      throw std::runtime_error("invalid SubsystemInstance type!");
  }
}

// ---- construction

DeviceSession::DeviceSession(SubsystemInstance subsystem, const char* options)
    : subsystem_(subsystem), options_(nullptr, &cJSON_Delete) {
  try {
    construct(options);
  } catch (...) {
    unwindConstruction();
    throw;
  }
}

// What the steps built, released in the reverse order of building: data
// access, platform (with the 8277 LO's own platform proxy), the LO FPGA
// session, the switch proxy, the LO module (its map entry or its proxy), the
// device proxy and last the device FPGA session.
void DeviceSession::unwindConstruction() noexcept {
  dataAccess_.reset();
  platform_.reset();
  loFpgaSession_.reset();
  closeAndRelease(switchProxy_);
  {
    std::lock_guard lock(loSessionMutex);
    loSessionEraseByOwner(this);
  }
  loEntry_.reset();
  closeAndRelease(loProxy_);
  closeAndRelease(deviceProxy_);
  fpgaSession_.reset();
}

void DeviceSession::construct(const char* options) {
  // The options are tried as JSON: a text that does not parse, for want of
  // memory as well, leaves no tree.
  options_.reset(options != nullptr ? cJSON_Parse(options) : nullptr);
  const cJSON* tree = options_.get();
  if (tree == nullptr) {
    VQ_REFUSE(vqapalerr_softwareFaultAPALInternalUseOnly,
              options == nullptr ? "no options text" : "the options text is not JSON");
  }
  const char* resourceName = vqjsonlh::findString(tree, "resourceName");
  if (resourceName == nullptr) {
    VQ_REFUSE(vqapalerr_softwareFaultAPALInternalUseOnly, "\"resourceName\" is missing or not a string");
  }
  resourceName_ = resourceName;
  const char* clientName = vqjsonlh::findString(tree, "sessionClientName");
  sessionClientName_ = clientName != nullptr ? clientName : "";
  deviceInterfaceId_ = kindOf(subsystem_) == kAcquisition ? 2401 : 2400;
  sessionUID_ = vqjsonlh::findString(tree, "sessionUID");

  const char* loPath = lookupLoOption(tree, "deviceInterfacePath");
  const char* loName = lookupLoOption(tree, "resourceName");
  const char* loPid = lookupLoOption(tree, "pid");
  const char* loBitfile = lookupLoOption(tree, "bitfilePath");
  lo_.deviceInterfacePath = loPath != nullptr ? loPath : "";
  lo_.resourceName = loName != nullptr ? loName : "";
  lo_.pid = loName != nullptr ? pidFrom(loPid) : 0;
  lo_.bitfilePath = loBitfile != nullptr ? loBitfile : "";
  const cJSON* named = cJSON_GetObjectItem(tree, "auxSwitch");
  const char* namedPid = cJSON_IsObject(named) ? vqjsonlh::findString(named, "pid") : nullptr;
  auxSwitch_ = AuxSwitchDescriptor::fromOptions(options, namedPid != nullptr && pidFrom(namedPid) != 0);

  if (instanceOf(subsystem_) != 0) {
    VQ_REFUSE(vqapalerr_invalidParameter, "only instance 0 exists");
  }
  openFpgaSession();
  deviceProxy_ = openProxy<sdihal::tInterfaceProxy_vq8217k>(vqjsonlh::findString(tree, "deviceInterfacePath"));
  openModules();
  buildDataAccess(buildPlatform());
}

void DeviceSession::openFpgaSession() {
  const cJSON* tree = options_.get();
  const char* library = vqjsonlh::findString(tree, "bitfileDll");
  const char* path = vqjsonlh::findString(tree, "bitfilePath");
  if (!nonEmpty(library) && !nonEmpty(path)) {
    return;
  }
  if (sessionUID_ == nullptr) {
    VQ_REFUSE(vqapalerr_invalidParameter, "a bitfile needs \"sessionUID\"");
  }
  const char* tembric = vqjsonlh::findString(tree, "calledFromTembric");
  const bool environment = tembric != nullptr && std::string_view(tembric) == "true";
  fpgaSession_ = nonEmpty(library) ? AutoFpgaSession::openFromLibrary(resourceName_.c_str(), library, environment)
                                   : AutoFpgaSession::openFromPath(resourceName_.c_str(), path, environment);
}

void DeviceSession::openModules() {
  switch (lo_.pid) {
    case 0:
      break;
    case kPidLO8257:
      bindGeneratorDriver();
      break;
    case kPidLO8277:
      loProxy_ = openProxy<sdihal::tInterfaceProxy_vq8277k>(lo_.deviceInterfacePath.c_str());
      break;
    default:
      VQ_REFUSE(vqapalerr_invalidParameter, "unknown \"lo\" product identifier");
  }
  if (!auxSwitch_.present()) {
    return;
  }
  switch (auxSwitch_.pid) {
    case kPidSwitchA:
    case kPidSwitchB:
    case kPidSwitchC:
      switchProxy_ = openProxy<sdihal::tInterfaceProxy_vq8345k>(auxSwitch_.deviceInterfacePath.c_str());
      break;
    default:
      VQ_REFUSE(vqapalerr_invalidParameter, "unknown \"auxSwitch\" product identifier");
  }
}

// The 8257 LO module's generator-driver session, registered in the
// companion-LO session map under the LO resource name and the session UID.
// The driver session is opened first; a key that is missing or already taken
// then fails the open, and the new session is closed again at once.
void DeviceSession::bindGeneratorDriver() {
  std::lock_guard lock(loSessionMutex);
  // The driver library is loaded (and stays loaded) before the entry and its
  // empty table are made; the entry points are looked up into the table
  // after that, and one missing entry point fails the binding.
  void* library = vqgenrdynlib::loadDriverLibrary();
  auto entry = std::make_shared<LOSessionEntry>();
  entry->entryTable = std::make_shared<vqgenrdynlib::vqGENR_API>();
  vqgenrdynlib::lookUpEntries(library, *entry->entryTable);
  entry->session = std::make_shared<vqGENRi::t57ProxyPolicy>(
      entry->entryTable.get(), lo_.resourceName.c_str(), nullptr, kindOf(subsystem_) == kAcquisition, 0);
  entry->owner = this;
  if (sessionUID_ == nullptr) {
    throw std::invalid_argument("the 8257 LO module needs \"sessionUID\"");
  }
  if (!loSessionInsert(loSessionKey(lo_.resourceName, sessionUID_), entry)) {
    entry.reset();  // closes the new driver session
    static constexpr vqerr::ErrorLocation kDuplicate{__FILE__, __LINE__, VQ_COMPONENT_NAME,
                                                     "nVQAPALS100_tStatus_kSoftwareFault"};
    throwWithMember(vqerr::vqapalerr_softwareFaultAPALInternalUseOnly, &kDuplicate, "DeviceSession",
                    "57 Session duplicate");
  }
  loEntry_ = std::move(entry);
}

std::string DeviceSession::buildPlatform() {
  std::shared_ptr<sdihal::iInterfaceProxy_rfplat> kernel(deviceProxy_, deviceProxy_.get());
  auto device = std::make_unique<rfplat::RFPlatSession>(std::move(kernel), std::string());
  // The device's own serial number, before any companion module is touched.
  std::string serial = zeroPadToWidth8(device->getSerialNumber2(0, "").c_str());
  if (lo_.pid == kPidLO8257) {
    std::unique_ptr<rfplat::RFPlatInterface> adaptor;
    {
      std::lock_guard lock(loSessionMutex);
      auto entry = loSessionFind(loSessionKey(lo_.resourceName, sessionUID_ != nullptr ? sessionUID_ : ""));
      if (entry == nullptr) {
        VQERR_THROW(vqapalerr_invalidParameter);
      }
      // The map's entry owns the driver session: erasing it at teardown
      // closes the session.
      adaptor = std::make_unique<rfplat::RFPlat8257Adaptor>(entry->session.get(), entry);
    }
    platform_ = std::make_unique<rfplat::RFPlatDispatchSession>(std::move(device), std::move(adaptor), nullptr,
                                                                 nullptr);
    return serial;
  }
  if (lo_.pid != kPidLO8277) {
    platform_ = std::move(device);
    return serial;
  }
  const char* tembric = vqjsonlh::findString(options_.get(), "calledFromTembric");
  const bool environment = tembric != nullptr && std::string_view(tembric) == "true";
  loFpgaSession_ = AutoFpgaSession::openFromPath(lo_.resourceName.c_str(), lo_.bitfilePath.c_str(), environment);
  auto loKernel = openProxy<sdihal::tInterfaceProxy_rfplat>(lo_.deviceInterfacePath.c_str());
  std::shared_ptr<sdihal::iInterfaceProxy_rfplat> loInterface(loKernel, loKernel.get());
  auto loPlatform = std::make_unique<rfplat::RFPlatSession>(std::move(loInterface), std::string());
  platform_ = std::make_unique<rfplat::RFPlatDispatchSession>(std::move(device), std::move(loPlatform), nullptr,
                                                               nullptr);
  return serial;
}

void DeviceSession::buildDataAccess(const std::string& serial) {
  const auto productId = static_cast<uint32_t>(pidFrom(vqjsonlh::findString(options_.get(), "pid")));
  dataAccess_ = std::make_unique<dataaccesshal::DataAccessHALSession>();
  dataAccess_->addAccessor(std::make_unique<dataaccesshal::FileDataAccessor>(
      buildCalibrationFilePath(productId, "RevB", serial), std::string()));
  dataAccess_->addAccessor(std::make_unique<dataaccesshal::FileDataAccessor>(
      buildCalibrationFilePath(productId, "RevB", "Common"), "Common"));
  for (const std::string& flashDevice : platform_->getFlashDevices()) {
    dataAccess_->addAccessor(std::make_unique<dataaccesshal::FlashDataAccessor>(platform_.get(), flashDevice));
  }
}

// ---- teardown

DeviceSession::~DeviceSession() { teardown(); }

void DeviceSession::teardown() noexcept {
  {
    // Erasing this session's companion-LO entries closes their generator-
    // driver sessions, also where an rfplat_open handle uses one (a call of
    // its in flight on the session ends first). Closing
    // the proxies ends their descriptors even while built objects still hold
    // them.
    std::lock_guard lock(loSessionMutex);
    loSessionEraseByOwner(this);
    closeAndRelease(loProxy_);
    closeAndRelease(switchProxy_);
    closeAndRelease(deviceProxy_);
  }
  for (auto slot = slots_.rbegin(); slot != slots_.rend(); ++slot) {
    slot->reset();
  }
  loListMode_.reset();
  transceiverListMode_.reset();
  loRouting_.reset();
  transceiverRouting_.reset();
  dataAccess_.reset();
  platform_.reset();
  loFpgaSession_.reset();
  fpgaSession_.reset();
}

// ---- contexts

// Named after the device session's chief source, as hosts know it.
void DeviceSession::refuseFlag() {
  static constexpr vqerr::ErrorLocation kFlag{"DeviceHALImpl/DeviceHALSession", __LINE__, VQ_COMPONENT_NAME,
                                              "vqapalerr_invalidParameter"};
  vqerr::throwCode(vqerr::vqapalerr_invalidParameter, &kFlag);
}

void* DeviceSession::unavailable(ContextSlot& /*slot*/) {
  VQ_REFUSE(vqapalerr_featureUnsupported, "this context's subsystem is not in the library yet");
}

// The builder of each context identifier served by the base session.
DeviceSession::Builder DeviceSession::builderOf(ContextType id) noexcept {
  switch (id) {
    case 0: return &DeviceSession::getDataPathSession;
    case 1: return &DeviceSession::getOwnLOConfig;
    case 2: return &DeviceSession::getResamplerSession;
    case 3: return &DeviceSession::getFreqShiftSession;
    case 4: return &DeviceSession::getImpairmentsSession;
    case 5: return &DeviceSession::getDigitalOffsetSession;
    case 6: return &DeviceSession::getEqualizerSession;
    case 7: return &DeviceSession::getBasecardConfig;
    case 8: return &DeviceSession::getRFConfig;
    case 10: return &DeviceSession::getTrigSession;
    case 16: return &DeviceSession::getIQDataTriggerSession;
    case 18: return &DeviceSession::getIQManipulationSession;
    case 19: return &DeviceSession::getKrelSyncSession;
    case 22: return &DeviceSession::_getListMode;
    case 24: return &DeviceSession::getSelfCalSession;
    case 23: return &DeviceSession::getTimerSession;
    case 25: return &DeviceSession::getRoutingSession;
    case 28: return &DeviceSession::getReservationSession;
    case 29: return &DeviceSession::getOtherLOConfig;
    case 33: return &DeviceSession::getDefaultDigitalOffsetSession;
    case 34: return &DeviceSession::getSettingsSession;
    default: return &DeviceSession::unavailable;
  }
}

void* DeviceSession::buildOnce(ContextSlot& slot, Builder build) {
  if (void* kept = slot.get()) {
    return kept;
  }
  return (this->*build)(slot);
}

void* DeviceSession::getContext(ContextType id, uint8_t flag) {
  if (flag != 0) {
    refuseFlag();
  }
  if (id > kLastContext) {
    return nullptr;
  }
  switch (kContextTable[id]) {
    case Yield::kBuilder:
      return buildOnce(slots_[id], builderOf(id));
    case Yield::kEmptyText:
      return emptyContextText;
    case Yield::kEndpointText:
      return endpointText_.data();
    case Yield::kDataAccess:
      return static_cast<dataaccesshal::DataAccessHALInterface*>(dataAccess_.get());
    case Yield::kNull:
      break;
  }
  return nullptr;
}

vqerr::boundary::HandleKind contextFamily(ContextType id) noexcept {
  using KindOf = vqerr::boundary::HandleKind (*)() noexcept;
  static constexpr std::array<KindOf, kLastContext + 1> kFamilies = [] {
    std::array<KindOf, kLastContext + 1> table{};
    table[0] = datapathHandleKind;
    table[1] = table[29] = LOConfigV1HandleKind;
    table[2] = resamplerHandleKind;
    table[3] = freqshiftHandleKind;
    table[4] = impairmentsHandleKind;
    table[5] = table[33] = digitaloffsetHandleKind;
    table[6] = equalizerHandleKind;
    table[7] = BasecardConfigV1HandleKind;
    table[8] = RFConfigV1HandleKind;
    table[9] = digitalgainHandleKind;
    table[10] = trigHandleKind;
    table[12] = calindspHandleKind;
    table[13] = mraHandleKind;
    table[14] = caloutdspHandleKind;
    table[15] = wgenHandleKind;
    table[16] = iqDataTriggerHandleKind;
    table[18] = iqmanipHandleKind;
    table[19] = krelsyncHandleKind;
    table[22] = listmodeHandleKind;
    table[23] = timerHandleKind;
    table[24] = selfcalHandleKind;
    table[25] = routinghalHandleKind;
    table[28] = reservationHandleKind;
    table[32] = daHandleKind;
    table[34] = settingsHalHandleKind;
    return table;
  }();
  return id <= kLastContext && kFamilies[id] != nullptr ? kFamilies[id]() : nullptr;
}

// ---- descriptions

std::string describeSession(const DeviceSession& session, const char* resourceName) {
  const vqjsonlh::JsonItemPtr description(vqjsonlh::createObject());
  // Each member is held until the object has taken it.
  const auto add = [&](const char* name, const std::string& text) {
    vqjsonlh::JsonItemPtr member(vqjsonlh::createStringFromString(text));
    vqjsonlh::addItemToObject(description.get(), name, member.get());
    member.release();
  };
  const char* uid = session.sessionUID();
  add("Resource Name", resourceName != nullptr ? resourceName : "");
  add("Device Context", formatSubsystemName(session.subsystemInstance()));
  add("Session ID", uid != nullptr ? uid : "");
  add("Session Client Name", session.sessionClientName());
  return vqjsonlh::print(description.get());
}

}  // namespace vq8217hal
