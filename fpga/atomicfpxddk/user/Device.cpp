/*
 * Implements IDevice for one device record: the token, name and location code are read straight
 * from the record, and the device number and alias are cached in the object. The device number
 * goes through a traditional session that the factory opens for each read or write and that is
 * closed when the call ends. Alias calls pass to the alias manager, and sessions are new
 * FpgaSession objects. Work that can throw runs inside reportExceptions, which puts the error into
 * the caller's status. Calls that take a status do nothing when that status already holds an
 * error.
 */
#include "fpga/atomicfpxddk/user/Device.h"

#include "fpga/atomicfpxddk/bitfile/KitError.h"
#include "fpga/atomicfpxddk/boundary/ExceptionStatus.h"
#include "fpga/atomicfpxddk/user/session/FpgaSession.h"
#include "fpga/atomicfpxddk/user/session/FpgaSessionTraditional.h"
#include "status/errors/codes.h"

namespace vqfpx {

namespace {

constexpr const char* kSiteComponent = "internal_sdi_hal24u";
constexpr const char* kSiteFile = "atomicfpxddk/user/Device";
// Each site gives reportExceptions the component and file for the status of one operation.
constexpr BoundarySite kSetDeviceNumberSite{kSiteComponent, kSiteFile, 45};
constexpr BoundarySite kGetDeviceNumberSite{kSiteComponent, kSiteFile, 66};
constexpr BoundarySite kGetAliasSite{kSiteComponent, kSiteFile, 88};
constexpr uint64_t kNullAliasLine = 105;
constexpr uint64_t kAliasInUseLine = 121;
constexpr BoundarySite kSetAliasSite{kSiteComponent, kSiteFile, 126};
constexpr BoundarySite kCreateSessionSite{kSiteComponent, kSiteFile, 152};

// The device number is the traditional session's 32-bit attribute 1.
constexpr uint32_t kDeviceNumberAttribute = 1;

// A temporary traditional session, closed (and so deleted) when it goes.
struct TraditionalCloser {
  // The release status is dropped, so a failed close never reaches the caller.
  void operator()(FpgaSessionTraditional* session) const noexcept {
    nVQAPALS100::tStatus dropped;
    session->release(&dropped);
  }
};
using TemporarySession = std::unique_ptr<FpgaSessionTraditional, TraditionalCloser>;

// A null factory or null record throws invalidParameter, and a null session from the factory
// throws the internal fault; the unique_ptr then closes the session on every exit, including a
// throw.
TemporarySession openTraditional(ISessionFactory* factory, const std::shared_ptr<DeviceInfo>& device) {
  if (factory == nullptr || device == nullptr) throwError(vqerr::vqapalerr_invalidParameter);
  TemporarySession session(factory->createTraditionalSession(device));
  if (session == nullptr) throwError(vqerr::vqapalerr_softwareFaultAPALInternalUseOnly);
  return session;
}

}  // namespace

Device::Device(std::shared_ptr<DeviceInfo> device, ISessionFactory* factory, IAliasManager* aliasManager,
               IDeviceResolver* resolver) noexcept
    : device_(std::move(device)), factory_(factory), aliasManager_(aliasManager), resolver_(resolver) {}

Device::~Device() = default;

int32_t Device::getInterfaceVersion() { return 0; }

// A null record gives an empty string here and 0 for the location code below.
const char* Device::getPersistentToken(uint32_t /*reserved*/) {
  return device_ != nullptr ? device_->persistentToken.c_str() : "";
}

uint32_t Device::getLocationCode() { return device_ != nullptr ? device_->locationCode : 0; }

void Device::setDeviceNumber(uint32_t value, nVQAPALS100::tStatus* status) {
  // Without a status there is nothing to report to: nothing is done.
  if (status == nullptr || status->isError()) return;
  reportExceptions(status, kSetDeviceNumberSite, [&] {
    const TemporarySession session = openTraditional(factory_, device_);
    // The session stays open until the lambda ends, after the write.
    session->setU32Attribute(kDeviceNumberAttribute, value, status);
    // A number the device did not take is not remembered.
    if (status->isNotError()) deviceNumber_ = value;
  });
}

uint32_t Device::getDeviceNumber() {
  // Since 0xFFFFFFFF marks "unknown", a device whose real number is 0xFFFFFFFF is read again on
  // every call.
  if (deviceNumber_ != kDeviceNumberUnknown) return deviceNumber_;
  nVQAPALS100::tStatus status;
  reportExceptions(&status, kGetDeviceNumberSite, [&] {
    const TemporarySession session = openTraditional(factory_, device_);
    deviceNumber_ = session->getU32Attribute(kDeviceNumberAttribute, &status);
  });
  // getU32Attribute may have assigned a value while it reported an error, so the cache is cleared
  // to force a fresh read next time.
  if (status.isError()) deviceNumber_ = kDeviceNumberUnknown;
  return deviceNumber_;
}

int32_t Device::isPresent() { return 1; }

const char* Device::getDeviceName() { return device_ != nullptr ? device_->deviceName.c_str() : ""; }

const char* Device::getAlias() {
  nVQAPALS100::tStatus status;
  reportExceptions(&status, kGetAliasSite, [&] {
    if (aliasManager_ == nullptr || device_ == nullptr) throwError(vqerr::vqapalerr_invalidParameter);
    alias_ = aliasManager_->getAlias(*device_);
  });
  // Any other failure returns alias_ unchanged, which is the text from the last read that
  // succeeded.
  if (status.code == kErrorUnsupported) return nullptr;
  return alias_.c_str();
}

void Device::setAlias(const char* alias, uint32_t mode, IDevice** conflicting, nVQAPALS100::tStatus* status) {
  // This is cleared before any early return, so the caller never sees a stale device.
  if (conflicting != nullptr) *conflicting = nullptr;
  // Without a status there is nothing to report to: past the output above,
  // nothing is done.
  if (status == nullptr) return;
  nVQAPALS100::tStatus& target = *status;
  // The null check comes before the status's own error check, so it is reported even on a status
  // that already failed.
  if (alias == nullptr) {
    target.setCode(vqerr::vqapalerr_invalidParameter, kSiteComponent, kSiteFile, kNullAliasLine);
    return;
  }
  if (target.isError()) return;
  reportExceptions(&target, kSetAliasSite, [&] {
    if (aliasManager_ == nullptr || device_ == nullptr) throwError(vqerr::vqapalerr_invalidParameter);
    const std::string text(alias);
    std::string holder;
    // holder receives the token of the device that holds the alias, or stays empty.
    aliasManager_->setAlias(*device_, text, static_cast<int32_t>(mode), holder);
    if (!holder.empty()) {
      // resolve gives null when the token is not in the list.
      if (conflicting != nullptr && resolver_ != nullptr) *conflicting = resolver_->resolve(holder.c_str());
      // In take-over mode the manager has already cleared the other device's alias, so
      // *conflicting is still filled but no error is raised.
      if (mode != static_cast<uint32_t>(kAliasModeTakeOver)) {
        target.setCode(kErrorAliasInUse, kSiteComponent, kSiteFile, kAliasInUseLine);
      }
    }
    // The cached text changes only when the whole assignment succeeded.
    if (target.isNotError()) alias_ = text;
  });
}

IFpgaSession240* Device::createFpgaSession(uint32_t interfaceVersion, nVQAPALS100::tStatus* status) {
  // Without a status there is nothing to report to: no session is made.
  if (status == nullptr || status->isError()) return nullptr;
  IFpgaSession240* session = nullptr;
  reportExceptions(status, kCreateSessionSite, [&] {
    // Versions 0 to 6 are accepted; for 7, the throw puts kErrorUnsupported into status and null
    // is returned.
    if (interfaceVersion > kNewestFpgaSessionInterfaceVersion) throwError(kErrorUnsupported);
    session = new FpgaSession(device_, factory_);
  });
  return session;
}

}  // namespace vqfpx
