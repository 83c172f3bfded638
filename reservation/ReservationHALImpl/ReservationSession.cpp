/*
 * Implements one reservation session over the kernel driver's reservation proxy. Each operation
 * checks its out-pointers, narrows 64-bit counts and sizes to 32 bits, makes one proxy call with a
 * fresh status and throws if that status failed. The constructors either register a new client by
 * name and read back its ID, or attach to a given client ID. reserve and reserveCache copy the
 * error information through a byte record in both directions and hand it back before throwing.
 */
#include "reservation/ReservationHALImpl/ReservationSession.h"

#include <cstring>
#include <utility>

#include "proxies/iInterfaceProxy_reservation.h"
#include "status/errors/Exception.h"

namespace reservationhal {

namespace {

// strnlen scans at most 257 bytes, so an unterminated or over-long name stops there and is
// rejected.
constexpr size_t kLongestClientName = 256;

// A required out-pointer that is null.
void requirePointer(const void* pointer) {
  if (pointer == nullptr) {
    VQERR_THROW_CODE(vqmxl::kErrorNULLPtrForC_Api, "vqmxl::kErrorNULLPtrForC_Api");
  }
}

// A count, length or size that the request carries in 32 bits; a larger
// one is -52003. The buffers themselves go to the driver by address, null
// ones too: the driver checks the caller's memory itself.
uint32_t narrow(uint64_t value) {
  // For example, 4294967295 passes, while 4294967296 throws before any request is made.
  if (value > UINT32_MAX) {
    VQERR_THROW(vqapalerr_softwareFaultAPALInternalUseOnly);
  }
  return static_cast<uint32_t>(value);
}

// A null name gives length 0 and is still sent to the driver by address.
uint32_t clientNameLength(const char* name) {
  if (name == nullptr) {
    return 0;
  }
  const size_t length = strnlen(name, kLongestClientName + 1);
  if (length > kLongestClientName) {
    VQERR_THROW(vqapalerr_invalidParameter);
  }
  return static_cast<uint32_t>(length);
}

// One kernel request with a fresh status; a failure is thrown.
template <class Call>
void request(Call&& call) {
  nVQAPALS100::tStatus status;
  std::forward<Call>(call)(status);
  vqerr::throwIfFailed(status);
}

// The proxy's parameters are non-const, so input buffers are passed through this cast.
void* address(const void* pointer) noexcept { return const_cast<void*>(pointer); }

// The 64-bit value is copied into the record byte for byte in host order, so fromRecord restores
// exactly the same value.
sdihal::ReserveErrorInfo toRecord(uint64_t info) noexcept {
  sdihal::ReserveErrorInfo record{};
  std::memcpy(record.bytes, &info, sizeof info);
  return record;
}

uint64_t fromRecord(const sdihal::ReserveErrorInfo& record) noexcept {
  uint64_t info = 0;
  std::memcpy(&info, record.bytes, sizeof info);
  return info;
}

}  // namespace

ReservationSession::ReservationSession(Proxy&& proxy_, const char* clientName)
    : proxy(std::move(proxy_)) {
  registerClient(clientName, clientNameLength(clientName));
}

ReservationSession::ReservationSession(Proxy&& proxy_, const char* clientName, uint32_t clientID_)
    : proxy(std::move(proxy_)), clientID(clientID_) {
  // The name is checked before either path, so an over-long name fails even when attaching by ID.
  const uint32_t length = clientNameLength(clientName);
  // ID 0 means there is no client to attach to, so a new one is registered, as the one-argument
  // constructor does.
  if (clientID == 0) {
    registerClient(clientName, length);
    return;
  }
  // With a non-zero ID the session keeps that ID as its clientID, without reading one back from
  // the driver.
  request([&](nVQAPALS100::tStatus& s) { proxy->attachClient(address(clientName), length, clientID, s); });
}

ReservationSession::~ReservationSession() = default;

void ReservationSession::registerClient(const char* clientName, uint32_t nameLength) {
  // The ID is read only after registration succeeds. A failed registration throws before clientID
  // is written.
  request([&](nVQAPALS100::tStatus& s) { proxy->registerClient(address(clientName), nameLength, s); });
  request([&](nVQAPALS100::tStatus& s) { proxy->getReservationClientID(reinterpret_cast<int32_t*>(&clientID), s); });
}

void ReservationSession::findReservationPolicyIDDescriptor(uint32_t policyID, char* descriptorCStr,
                                                           uint64_t* descriptorSizePtr) {
  describe(&sdihal::iInterfaceProxy_reservation::findReservationPolicyIDDescriptor, policyID, descriptorCStr,
           descriptorSizePtr);
}

void ReservationSession::findReservationClientIDDescriptor(uint32_t clientID_, char* descriptorCStr,
                                                           uint64_t* descriptorSizePtr) {
  describe(&sdihal::iInterfaceProxy_reservation::findReservationClientIDDescriptor, clientID_, descriptorCStr,
           descriptorSizePtr);
}

// For example, with *sizePtr at 64, the driver gets 64 as the buffer size and the size it writes
// is widened back into *sizePtr. If the request throws, *sizePtr keeps the caller's value.
void ReservationSession::describe(DescribeRequest method, uint32_t id, char* buffer, uint64_t* sizePtr) {
  requirePointer(sizePtr);
  uint32_t size = narrow(*sizePtr);
  request([&](nVQAPALS100::tStatus& s) { (proxy.get()->*method)(static_cast<int32_t>(id), buffer, reinterpret_cast<int32_t*>(&size), s); });
  *sizePtr = size;
}

void ReservationSession::findReservationPolicyID(const char* descriptorCStr, uint64_t length,
                                                 uint32_t* policyIDPtr) {
  lookUp(&sdihal::iInterfaceProxy_reservation::findReservationPolicyID, descriptorCStr, length, policyIDPtr);
}

void ReservationSession::findDeviceActivityContextID(const char* descriptor, uint64_t length,
                                                     uint32_t* contextIDPtr) {
  lookUp(&sdihal::iInterfaceProxy_reservation::findDeviceActivityContextID, descriptor, length, contextIDPtr);
}

// The driver writes the ID straight through idPtr, viewed as int32_t, and length is narrowed
// before the request.
void ReservationSession::lookUp(DescriptorRequest method, const char* descriptor, uint64_t length, uint32_t* idPtr) {
  requirePointer(idPtr);
  const uint32_t length32 = narrow(length);
  request([&](nVQAPALS100::tStatus& s) { (proxy.get()->*method)(address(descriptor), static_cast<int32_t>(length32), reinterpret_cast<int32_t*>(idPtr), s); });
}

void ReservationSession::getReservationClientID(uint32_t* clientIDOut) {
  requirePointer(clientIDOut);
  request([&](nVQAPALS100::tStatus& s) { proxy->getReservationClientID(reinterpret_cast<int32_t*>(clientIDOut), s); });
}

void ReservationSession::getNumOfReservableChildIDs(uint32_t parentPolicyID, uint64_t* numOfChildrenPtr) {
  requirePointer(numOfChildrenPtr);
  // The count is widened into *numOfChildrenPtr only after success, so a failure leaves the
  // caller's value unchanged.
  uint32_t count = 0;
  request([&](nVQAPALS100::tStatus& s) { proxy->getNumOfReservableChildIDs(static_cast<int32_t>(parentPolicyID), reinterpret_cast<int32_t*>(&count), s); });
  *numOfChildrenPtr = count;
}

void ReservationSession::findReservableChildIDs(uint32_t parentPolicyID, uint64_t* numOfChildrenPtr,
                                                uint32_t* childIDsArray) {
  requirePointer(numOfChildrenPtr);
  // A capacity above 32 bits throws before the driver is asked.
  uint32_t count = narrow(*numOfChildrenPtr);
  request([&](nVQAPALS100::tStatus& s) { proxy->findReservableChildIDs(static_cast<int32_t>(parentPolicyID), reinterpret_cast<int32_t*>(&count), childIDsArray, s); });
  *numOfChildrenPtr = count;
}

void ReservationSession::reserve(uint64_t count, const uint32_t* policyIDsArray, int32_t* reservationDirtyArrayOut,
                                 uint64_t* reserveErrorInfoPtrOut) {
  // Only the error-info pointer is required. The policy and dirty arrays go to the driver by
  // address.
  requirePointer(reserveErrorInfoPtrOut);
  const uint32_t count32 = narrow(count);
  sdihal::ReserveErrorInfo info = toRecord(*reserveErrorInfoPtrOut);
  nVQAPALS100::tStatus status;
  // The status is kept here rather than passed to the request helper, so the error information is
  // written back before a failure is thrown.
  proxy->reserve(count32, address(policyIDsArray), reservationDirtyArrayOut, &info, status);
  // The driver's error information reaches the caller also when it failed.
  *reserveErrorInfoPtrOut = fromRecord(info);
  vqerr::throwIfFailed(status);
}

void ReservationSession::release(uint64_t count, const uint32_t* policyIDsArray) {
  const uint32_t count32 = narrow(count);
  request([&](nVQAPALS100::tStatus& s) { proxy->release(count32, address(policyIDsArray), s); });
}

void ReservationSession::deferReleaseUntilIdle(uint32_t contextID, uint64_t count, const uint32_t* policyIDsArray) {
  const uint32_t count32 = narrow(count);
  request([&](nVQAPALS100::tStatus& s) { proxy->deferReleaseUntilIdle(contextID, count32, address(policyIDsArray), s); });
}

void ReservationSession::setReservationCache(uint64_t count, const uint32_t* policyIDsArray) {
  const uint32_t count32 = narrow(count);
  request([&](nVQAPALS100::tStatus& s) { proxy->setReservationCache(count32, address(policyIDsArray), s); });
}

void ReservationSession::reserveCache(int32_t* isDirty, uint64_t* reserveErrorInfoPtrOut) {
  requirePointer(reserveErrorInfoPtrOut);
  requirePointer(isDirty);
  // The record starts from the caller's current value, so whatever the driver leaves untouched
  // comes back unchanged.
  sdihal::ReserveErrorInfo info = toRecord(*reserveErrorInfoPtrOut);
  nVQAPALS100::tStatus status;
  proxy->reserveCache(isDirty, &info, status);
  *reserveErrorInfoPtrOut = fromRecord(info);
  vqerr::throwIfFailed(status);
}

void ReservationSession::releaseCache() {
  request([&](nVQAPALS100::tStatus& s) { proxy->releaseCache(s); });
}

void ReservationSession::deferReleaseCacheUntilIdle(uint32_t contextID) {
  request([&](nVQAPALS100::tStatus& s) { proxy->deferReleaseCacheUntilIdle(contextID, s); });
}

void ReservationSession::setIsListModeActive(bool active) {
  // The proxy takes the flag as an integer: 1 for active, 0 otherwise.
  request([&](nVQAPALS100::tStatus& s) { proxy->setIsListModeActive(active ? 1 : 0, s); });
}

void ReservationSession::releaseIdleResources() {
  request([&](nVQAPALS100::tStatus& s) { proxy->releaseIdleResources(s); });
}

}  // namespace reservationhal
