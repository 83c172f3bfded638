/*
 * Registers this object as an endpoint session with a streaming library that is loaded on first
 * use. It answers the library's queries about the FIFO's state and element type and maps the
 * FIFO's write window through the transport. The constructor registers the object and keeps the
 * returned id, which the destructor uses to unregister. A write window can be mapped only once
 * until it is unmapped. Its region record comes from the platform allocator, is held in mapping_,
 * and is destroyed and freed through RegionRecordRelease.
 */
#include "fpga/atomicfpxddk/user/p2p/P2PEndpointSession.h"

#include <dlfcn.h>
#include <sched.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <system_error>
#include <typeinfo>

#include "fpga/atomicfpxddk/bitfile/KitError.h"
#include "fpga/atomicfpxddk/user/session/Session.h"
#include "status/errors/Exception.h"
#include "status/errors/codes.h"
#include "status/vqapal/memory.h"
#include "status/vqdynlib/vqdynlib.h"

namespace vqfpx {

namespace {

constexpr const char* kLibraryName = "libvqp2p.so";
constexpr int32_t kLibraryMissing = -308001;
constexpr int32_t kAlreadyMapped = -63082;
constexpr int32_t kEndpointNotSupported = -63193;
constexpr uint32_t kWriteWindowRegionBit = 0x4000;
static_assert(sizeof(sdihal::nVQAPAL000::tMappedRegion) == 16, "the region record is {address, length}");

using RegisterFunction = int32_t (*)(void* endpoint, uint32_t* id);
using UnregisterFunction = int32_t (*)(uint32_t id);

// Counts threads inside the loader section; only the thread that raises it from 0 attempts the
// load.
std::atomic<int32_t> loaderEntries{0};
std::atomic<bool> libraryLoaded{false};
void* libraryHandle = nullptr;

// This runs from both atexit and the static closer; clearing the handle makes the second call do
// nothing.
void closeLibrary() noexcept {
  if (libraryHandle != nullptr) {
    vqdynlib_unload(libraryHandle);
    libraryHandle = nullptr;
  }
  libraryLoaded = false;
}

// Closes a handle still held when this library is unloaded.
struct LibraryCloser {
  ~LibraryCloser() { closeLibrary(); }
} libraryCloser;

}  // namespace

void* findStreamingEntryPoint(const char* name) noexcept {
  // A thread that finds the counter above 0 backs out, yields and retries until the library is
  // loaded or it gets the slot itself. A failed load leaves the flag false, so the next caller
  // tries again.
  while (!libraryLoaded.load()) {
    if (loaderEntries.fetch_add(1) == 0) {
      // Checked again because another loader may have finished between the loop test and
      // fetch_add.
      if (!libraryLoaded.load()) {
        vqerr::Status status;
        libraryHandle = vqdynlib_load(kLibraryName, RTLD_NOW | RTLD_GLOBAL, &status);
        if (libraryHandle != nullptr) {
          libraryLoaded = true;
          // The exit hook is registered only after a successful load.
          std::atexit(closeLibrary);
        }
      }
      loaderEntries.fetch_sub(1);
      if (!libraryLoaded.load()) return nullptr;
      break;
    }
    loaderEntries.fetch_sub(1);
    sched_yield();
  }
  vqerr::Status status;
  // The lookup status is not examined; callers test the returned pointer instead.
  return vqdynlib_getSymbol(libraryHandle, name, &status);
}

P2PEndpointSession::P2PEndpointSession(const FifoInfo& fifo, user::Session* session,
                                       std::shared_ptr<sdihal::nVQAPAL000::iInterfaceProxy> transport)
    : fifo_(fifo.getDescriptor(), fifo.getNumber(), fifo.getNumberOfElements(), fifo.isUserVisible()),
      session_(session),
      transport_(std::move(transport)) {
  fifo_.setWriteWindowAddress(fifo.getWriteWindowAddress());
  fifo_.setWriteWindowSize(fifo.getWriteWindowSize());
  // A missing library or entry point leaves -308001, which is thrown below.
  int32_t result = kLibraryMissing;
  if (auto* registerEndpoint =
          reinterpret_cast<RegisterFunction>(findStreamingEntryPoint("vqstreamuRegisterEndpointInternal"))) {
    // The library receives the endpoint-session base of this object and writes the id that
    // unregistration later uses.
    result = registerEndpoint(static_cast<nVQP2P::iEndpointSession*>(this), &endpointId_);
  }
  // Only a negative result is an error; zero and positive results are accepted.
  if (result < 0) throwErrorCode(result);
}

P2PEndpointSession::~P2PEndpointSession() {
  if (auto* unregisterEndpoint =
          reinterpret_cast<UnregisterFunction>(findStreamingEntryPoint("vqstreamuUnregisterEndpointInternal"))) {
    // Its result, and anything it lets out, are of no use here.
    try {
      (void)unregisterEndpoint(endpointId_);
    } catch (...) {
    }
  }
  // Releases any region record still held, destroying it and freeing it through the platform
  // allocator.
  mapping_.reset();
}

// Every exception from the query becomes a return code, because this is answered to the library
// rather than thrown. Each caught standard exception type maps to its own fixed code.
int32_t P2PEndpointSession::getEndpointState(int32_t* state) {
  try {
    const auto value = static_cast<int32_t>(session_->queryPeerToPeerFifo(fifo_.getNumber()));
    // The query is made in any case; only the state needs a place to go.
    if (state == nullptr) return vqerr::vqapalerr_invalidParameter;
    *state = value;
    return 0;
  } catch (const vqerr::ExceptionBase& error) {
    // Only an error passes on; a status exception without one is a fault.
    return error.status.code < 0 ? error.status.code : vqerr::vqapalerr_softwareFaultAPALInternalUseOnly;
  } catch (const std::bad_alloc&) {
    return -52000;
  } catch (const std::invalid_argument&) {
    return vqerr::vqapalerr_invalidParameter;
  } catch (const std::bad_cast&) {
    return -52004;
  } catch (const std::system_error&) {
    return -52008;
  } catch (...) {
    return vqerr::vqapalerr_softwareFaultAPALInternalUseOnly;
  }
}

int32_t P2PEndpointSession::getDataType(nVQP2P::tDataType* type, uint32_t* count) {
  // With type null, the call only reports how many entries it needs, which is 1.
  if (count == nullptr) return vqerr::vqapalerr_invalidParameter;
  if (type == nullptr) {
    *count = 1;
    return 0;
  }
  // On input, *count is the capacity of type; 0 leaves no room for the single entry.
  if (*count == 0) return vqerr::vqapalerr_invalidParameter;
  const Type& element = fifo_.getDescriptor().type;
  if (element.elementType == 0) return vqerr::vqapalerr_invalidParameter;
  // The first field is in bits; for example, a 4-byte element reports 32.
  type[0] = {element.sizeInBytes * 8, element.wordLength, static_cast<uint32_t>(element.integerWordLength),
             element.isSigned != 0 ? 1u : 0u};
  *count = 1;
  return 0;
}

// These three endpoint operations answer -63193 and never use their arguments.
int32_t P2PEndpointSession::unsupportedOperation1(void*, void*) { return kEndpointNotSupported; }
int32_t P2PEndpointSession::unsupportedOperation2(void*, void*) { return kEndpointNotSupported; }
int32_t P2PEndpointSession::unsupportedOperation3(void*, void*) { return kEndpointNotSupported; }

void P2PEndpointSession::mapWriteWindow(uint64_t* size, void** address) {
  if (size == nullptr || address == nullptr) throwError(vqerr::vqapalerr_invalidParameter);
  // A second map is refused until unmapWriteWindow clears the pointer.
  if (writeWindow_ != nullptr) throwError(kAlreadyMapped);
  const uint32_t number = fifo_.getNumber();
  // FIFO numbers with any of bits 12 to 15 set are refused, since the region encoding below places
  // 0x40 in those bits.
  if (fifo_.getWriteWindowSize() == 0 || transport_ == nullptr || (number & 0xF000u) != 0) {
    throwError(vqerr::vqapalerr_softwareFaultAPALInternalUseOnly);
  }
  // The region record comes from the platform allocator, whose failure is
  // thrown with the allocator's own site.
  nVQAPALS100::tStatus status;
  void* memory = sdihal::nVQAPAL000::allocate(sizeof(sdihal::nVQAPAL000::tMappedRegion), status);
  vqerr::throwIfFailed(status);
  // The record is constructed in the allocated memory and owned at once, so it is freed if the
  // mapping throws.
  RegionRecord record(new (memory) sdihal::nVQAPAL000::tMappedRegion{});
  // Because bits 12 to 15 are zero, this equals number | 0x4000. For example, FIFO 0x0123 maps
  // region 0x4123.
  const uint32_t region = (((number >> 8) | 0x40u) << 8) | (number & 0xFFu);
  void* mapped = transport_->map(region, fifo_.getWriteWindowSize(), sdihal::nVQAPAL000::kMapReadWrite, *record,
                                 status);
  vqerr::throwIfFailed(status);
  static_assert(kWriteWindowRegionBit == 0x4000);
  // Both members are set only after the map succeeds, so a failure leaves the session unmapped.
  writeWindow_ = mapped;
  mapping_ = std::move(record);
  *size = fifo_.getWriteWindowSize();
  *address = mapped;
}

void P2PEndpointSession::RegionRecordRelease::operator()(sdihal::nVQAPAL000::tMappedRegion* record) const noexcept {
  // Mirrors the placement new in mapWriteWindow: destroy the record, then return its memory to the
  // allocator.
  record->~tMappedRegion();
  sdihal::nVQAPAL000::deallocate(record);
}

void P2PEndpointSession::unmapWriteWindow() noexcept {
  // The transport is asked to unmap only while a record exists; the fields are cleared in every
  // case, which allows a new map.
  if (mapping_ != nullptr && transport_ != nullptr) transport_->unmap(*mapping_);
  mapping_.reset();
  writeWindow_ = nullptr;
}

}  // namespace vqfpx
