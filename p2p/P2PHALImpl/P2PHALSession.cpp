/*
 * Builds a peer-to-peer session from a JSON endpoint description and a device path. readEndpoints
 * turns each described endpoint into a FIFO object, and the constructor then allocates and opens
 * the kernel proxy. Every operation takes a status and does nothing once it holds an error.
 * Endpoint operations check the index, and the direction where one is needed, before passing the
 * index to the driver. A session whose endpoints or proxy failed still answers the endpoint count
 * and validity, while its driver requests fail with resourceNotInitialized.
 */
#include "p2p/P2PHALImpl/P2PHALSession.h"

#include <cjson/cJSON.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "proxies/tInterfaceProxy_p2p.h"
#include "p2p/P2PHALImpl/P2PErrors.h"
#include "status/errors/Exception.h"
#include "status/errors/codes.h"
#include "status/vqapal/memory.h"

namespace p2phal {

namespace {

#define VQ_P2P_FAIL(status, code) VQ_P2P_SET_AT((status), (code), kSessionUnit)

// A string member of a JSON object, or null.
const char* textMember(const cJSON* object, const char* name) {
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, name);
  return cJSON_IsString(item) ? item->valuestring : nullptr;
}

// A number in text read as strtoull reads it with automatic base (0x
// hexadecimal, leading 0 octal; leading blanks and a sign taken, the text
// after the number ignored, none giving 0) and kept in 32 bits: its low
// 32 bits, a negative or too large number giving what strtoull gives for it.
// False only for a missing text.
bool readNumber(const char* text, uint32_t& value) {
  if (text == nullptr) {
    return false;
  }
  // For example, "0x10" gives 16, "010" gives 8, "abc" gives 0, and "-1" gives 0xFFFFFFFF after
  // the cut to 32 bits.
  value = static_cast<uint32_t>(std::strtoull(text, nullptr, 0));
  return true;
}

struct JsonDeleter {
  void operator()(cJSON* json) const noexcept { cJSON_Delete(json); }
};

}  // namespace

p2pHALSession::p2pHALSession(const char* devicePath, const char* endpointDescription,
                             nVQAPALS100::tStatus& status) {
  readEndpoints(endpointDescription, status);
  if (status.isError()) {
    return;
  }
  // The proxy comes from the platform allocator: without memory the status
  // holds -52000 and the session, endpoints and all, has no proxy.
  static_assert(alignof(sdihal::tInterfaceProxy_p2p) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
  void* memory = sdihal::nVQAPAL000::allocate(sizeof(sdihal::tInterfaceProxy_p2p), status);
  if (memory == nullptr) {
    return;
  }
  proxy_.reset(new (memory) sdihal::tInterfaceProxy_p2p());
  // Without a device path the open fails as an open of the null path does.
  static_cast<sdihal::nVQAPAL000::tDeviceInterfaceProxy&>(*proxy_).open(devicePath, status);
}

p2pHALSession::~p2pHALSession() = default;

void p2pHALSession::readEndpoints(const char* endpointDescription, nVQAPALS100::tStatus& status) {
  const std::unique_ptr<cJSON, JsonDeleter> tree(endpointDescription != nullptr ? cJSON_Parse(endpointDescription)
                                                                                : nullptr);
  // The handle must be a JSON string holding a nonzero number; a JSON number member is refused,
  // because textMember only takes strings.
  uint32_t fpgaSession = 0;
  if (tree == nullptr || !readNumber(textMember(tree.get(), "fpgaSessionHandle"), fpgaSession) ||
      fpgaSession == 0) {
    VQ_P2P_FAIL(status, vqerr::vqapalerr_invalidParameter);
    return;
  }
  const cJSON* list = cJSON_GetObjectItemCaseSensitive(tree.get(), "endpoints");
  if (!cJSON_IsArray(list)) {
    VQ_P2P_FAIL(status, vqerr::vqapalerr_invalidParameter);
    return;
  }
  const cJSON* item = nullptr;
  // A missing field stops the walk and keeps the endpoints read so far. A failure while building
  // the FIFO below drops only that endpoint and the walk goes on. Either way the status holds an
  // error, so the constructor makes no proxy.
  cJSON_ArrayForEach(item, list) {
    const char* name = textMember(item, "name");
    const char* direction = textMember(item, "direction");
    const char* fifoText = textMember(item, "fifoResourceID");
    const char* valid = textMember(item, "valid");
    uint32_t fifo = 0;
    if (name == nullptr || direction == nullptr || valid == nullptr || !readNumber(fifoText, fifo)) {
      VQ_P2P_FAIL(status, vqerr::vqapalerr_invalidParameter);
      return;
    }
    Endpoint endpoint;
    if (std::strcmp(direction, "reader") == 0) {
      endpoint.direction = kReader;
    } else if (std::strcmp(direction, "writer") != 0) {
      VQ_P2P_FAIL(status, vqerr::vqapalerr_invalidParameter);  // listed as a writer; no proxy
    }
    try {
      endpoint.fifo = std::make_shared<vqisl::FifoFpgaHw<short>>(fpgaSession, fifo);
      endpoint.name = name;
      // Only the exact text "1" marks an endpoint valid; "true" or "01" do not.
      endpoint.valid = std::strcmp(valid, "1") == 0;
      endpoints_.push_back(std::move(endpoint));
    } catch (const vqerr::ExceptionBase& error) {
      VQ_P2P_FAIL(status, error.status.code);
    } catch (...) {
      // Running out of memory here included: the endpoint is left out.
      VQ_P2P_FAIL(status, vqerr::vqapalerr_softwareFaultAPALInternalUseOnly);
    }
  }
}

sdihal::tInterfaceProxy_p2p* p2pHALSession::kernel(nVQAPALS100::tStatus& status) const {
  // An error already in the status turns the call into a no-op, so nothing is sent to the driver
  // after a failure.
  if (status.isError()) {
    return nullptr;
  }
  if (proxy_ == nullptr) {
    VQ_P2P_FAIL(status, vqerr::vqapalerr_resourceNotInitialized);
    return nullptr;
  }
  return proxy_.get();
}

sdihal::tInterfaceProxy_p2p* p2pHALSession::kernelFor(uint32_t index, int32_t direction,
                                                      nVQAPALS100::tStatus& status) const {
  if (status.isError()) {
    return nullptr;
  }
  // A direction of -1 accepts either kind. The index is checked first, so endpoints_ is never read
  // out of range. An index past the list, or one of the wrong kind, gives invalidParameter.
  if (index >= endpoints_.size() || (direction >= 0 && endpoints_[index].direction != direction)) {
    VQ_P2P_FAIL(status, vqerr::vqapalerr_invalidParameter);
    return nullptr;
  }
  return kernel(status);
}

// Needs neither the proxy nor the status: it counts the endpoints read, even in a session whose
// open failed.
uint64_t p2pHALSession::getNumEndpointsAvailable(nVQAPALS100::tStatus&) const { return endpoints_.size(); }

bool p2pHALSession::isEndpointValid(uint32_t index, nVQAPALS100::tStatus& status) const {
  if (index >= endpoints_.size()) {
    VQ_P2P_FAIL(status, vqerr::vqapalerr_invalidParameter);
    return false;
  }
  return endpoints_[index].valid;
}

uint32_t p2pHALSession::getEndpointHandle(uint32_t index, nVQAPALS100::tStatus& status) const {
  if (index >= endpoints_.size()) {
    VQ_P2P_FAIL(status, vqerr::vqapalerr_invalidParameter);
    return 0;
  }
  // The handle comes from the endpoint's FIFO object, not from the driver, so no proxy is needed.
  return endpoints_[index].fifo->getPeerToPeerEndpoint(status);
}

void p2pHALSession::setEnabled(uint32_t index, bool enabled, nVQAPALS100::tStatus& status) {
  if (auto* proxy = kernelFor(index, -1, status)) {
    // The driver gets the endpoint's direction as a number along with the index.
    proxy->setEnabled(index, static_cast<uint32_t>(endpoints_[index].direction), enabled, status);
  }
}

uint64_t p2pHALSession::getEndpointSize(uint32_t index, nVQAPALS100::tStatus& status) {
  auto* proxy = kernelFor(index, -1, status);
  return proxy != nullptr ? proxy->getEndpointSize(index, static_cast<uint32_t>(endpoints_[index].direction), status)
                          : 0;
}

// The endpoint reads and settings that need one direction.
#define VQ_P2P_ENDPOINT_CALLS(X)                       \
  X(uint64_t, getMostSamplesInSource, kWriter)         \
  X(bool, getHasOverflowed, kWriter)                   \
  X(uint64_t, getSamplesTransferred, kWriter)          \
  X(uint64_t, getSamplesInEndpoint, kWriter)           \
  X(uint64_t, getSpaceAvailableInSink, kReader)        \
  X(uint64_t, getMostSpaceAvailableInSink, kReader)    \
  X(uint64_t, getSampleQuantum, kReader)

// Each generated method returns its type's zero (0 or false) when the index, the direction or the
// proxy is refused. For example, getSampleQuantum on a writer endpoint sets invalidParameter and
// returns 0.
#define VQ_P2P_DEFINE_ENDPOINT_CALL(type, name, direction)                       \
  type p2pHALSession::name(uint32_t index, nVQAPALS100::tStatus& status) {       \
    auto* proxy = kernelFor(index, direction, status);                           \
    return proxy != nullptr ? proxy->name(index, status) : type{};               \
  }
VQ_P2P_ENDPOINT_CALLS(VQ_P2P_DEFINE_ENDPOINT_CALL)
#undef VQ_P2P_DEFINE_ENDPOINT_CALL

void p2pHALSession::setNumberOfSamplesToRead(uint32_t index, uint64_t count, nVQAPALS100::tStatus& status) {
  if (auto* proxy = kernelFor(index, kReader, status)) {
    proxy->setNumberOfSamplesToRead(index, count, status);
  }
}

void p2pHALSession::programEndpointFullnessTrigger(uint32_t index, const uint64_t& level,
                                                   nVQAPALS100::tStatus& status) {
  if (auto* proxy = kernelFor(index, kReader, status)) {
    proxy->programEndpointFullnessTrigger(index, level, status);
  }
}

// The device-wide requests without a result.
#define VQ_P2P_DEVICE_CALLS(X) X(initiateSource) X(abortSource) X(initiateSink) X(abortSink)
// These need no endpoint, only the opened proxy.
#define VQ_P2P_DEFINE_DEVICE_CALL(name)                       \
  void p2pHALSession::name(nVQAPALS100::tStatus& status) {     \
    if (auto* proxy = kernel(status)) {                        \
      proxy->name(status);                                     \
    }                                                          \
  }
VQ_P2P_DEVICE_CALLS(VQ_P2P_DEFINE_DEVICE_CALL)
#undef VQ_P2P_DEFINE_DEVICE_CALL

void p2pHALSession::setOnboardMemoryEnabled(bool enabled, nVQAPALS100::tStatus& status) {
  if (auto* proxy = kernel(status)) {
    proxy->setOnboardMemoryEnabled(enabled, status);
  }
}

bool p2pHALSession::checkAcquisitionStatus(nVQAPALS100::tStatus& status) {
  auto* proxy = kernel(status);
  // The driver is asked only when the proxy exists; otherwise the result is false and the status
  // is whatever kernel left.
  return proxy != nullptr && proxy->checkAcquisitionStatus(status);
}

bool p2pHALSession::checkGenerationStatus(bool& flag, nVQAPALS100::tStatus& status) {
  auto* proxy = kernel(status);
  if (proxy == nullptr) {
    return false;
  }
  // flag goes to the driver as one byte and comes back as whatever the driver left in it; without
  // a proxy, flag stays as given.
  uint8_t byte = flag ? 1 : 0;
  const bool result = proxy->checkGenerationStatus(&byte, status) != 0;
  flag = byte != 0;
  return result;
}

void p2pHALSession::setNumberOfSamplesToWrite(uint64_t count, nVQAPALS100::tStatus& status) {
  if (auto* proxy = kernel(status)) {
    proxy->setNumberOfSamplesToWrite(count, status);
  }
}

}  // namespace p2phal
