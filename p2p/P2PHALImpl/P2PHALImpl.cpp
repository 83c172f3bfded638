// The exported p2p_ family: each function checks its pointers, then its
// handle, calls the session with a fresh platform status, writes its outputs
// (also after a failure) and returns the status code.
//
// A handle is the address of the session that p2p_open made. The family keeps
// the sessions it handed out in a table of its own, by address, guarded by a
// mutex of its own (no other family takes it); a handle that is not in the
// table (null, closed, or never handed out) is refused with -52005. A call
// holds a share of its session while it runs, so p2p_close lets go of the
// session at once for new calls and destroys it when the last call still in
// it returns.
#include <cjson/cJSON.h>

#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <utility>

#include "p2p/P2PHALImpl/P2PHALSession.h"
#include "status/errors/Exception.h"
#include "status/errors/Handles.h"
#include "vq8217hal_p2p.h"

namespace vq8217hal {

namespace {

using SessionRef = std::shared_ptr<p2phal::p2pHALSession>;

// Built on first use in the library's own storage and never destroyed: a
// host's threads may still call during exit.
struct LiveSessions {
  std::mutex mutex;
  std::unordered_map<const void*, SessionRef> byAddress;
  // Set at unload or exit: every handle is refused from then on, and the
  // sessions a host left open stay as they are, as every other handle's
  // object does.
  bool ended = false;

  static LiveSessions& instance() noexcept {
    alignas(LiveSessions) static unsigned char storage[sizeof(LiveSessions)];
    static LiveSessions* const live = new (storage) LiveSessions;
    return *live;
  }
};

// Made with the first session, after everything the library builds at load,
// so that it ends before what the sessions use.
struct SessionsAtUnload {
  SessionsAtUnload() = default;
  SessionsAtUnload(const SessionsAtUnload&) = delete;
  SessionsAtUnload& operator=(const SessionsAtUnload&) = delete;
  ~SessionsAtUnload() {
    LiveSessions& live = LiveSessions::instance();
    const std::lock_guard lock(live.mutex);
    live.ended = true;
  }
};

// Records the new session and gives its handle, the session's address.
void* p2pHandleFromSession(SessionRef session) {
  static const SessionsAtUnload refuseAtUnload;
  void* const address = session.get();
  LiveSessions& live = LiveSessions::instance();
  const std::lock_guard lock(live.mutex);
  live.byAddress.emplace(address, std::move(session));
  return address;
}

// Lets go of the session at that address; nothing for any other handle. The
// session is destroyed here, out of the lock, unless a call still holds it.
void p2pCloseHandle(void* handle) noexcept {
  SessionRef session;
  try {
    LiveSessions& live = LiveSessions::instance();
    const std::lock_guard lock(live.mutex);
    const auto found = live.byAddress.find(handle);
    if (live.ended || found == live.byAddress.end()) {
      return;
    }
    session = std::move(found->second);
    live.byAddress.erase(found);
  } catch (...) {
    // Nothing is reported from a close.
  }
}

// A share of the session at that address; -52005 for a null, closed or
// unknown handle.
SessionRef p2pSessionFromHandle(void* handle) {
  if (handle != nullptr) {
    LiveSessions& live = LiveSessions::instance();
    const std::lock_guard lock(live.mutex);
    if (const auto found = live.byAddress.find(handle); !live.ended && found != live.byAddress.end()) {
      return found->second;
    }
  }
  vqerr::boundary::detail::refuseHandle();
}

}  // namespace

}  // namespace vq8217hal

namespace {

void require(const void* pointer) {
  if (pointer == nullptr) {
    VQERR_THROW(vqapalerr_invalidParameter);
  }
}

// One export: call(status) checks, converts the handle and calls the
// session; a thrown refusal gives its own code, else the status's. Running
// out of memory gives -52000, any other exception -52003.
template <class Call>
int32_t run(Call&& call) noexcept {
  nVQAPALS100::tStatus status;
  try {
    std::forward<Call>(call)(status);
  } catch (const vqerr::ExceptionBase& error) {
    return error.status.code;
  } catch (const std::bad_alloc&) {
    return vqerr::vqapalerr_memoryFull;
  } catch (...) {
    return vqerr::vqapalerr_softwareFaultAPALInternalUseOnly;
  }
  return static_cast<int32_t>(status.code);
}

// The session behind the handle, shared for the rest of the export.
std::shared_ptr<p2phal::p2pHALSession> session(void* handle) { return vq8217hal::p2pSessionFromHandle(handle); }

// Exports that read one value of an endpoint: (name, output type).
#define VQ_P2P_INDEXED_READS(X)              \
  X(getEndpointHandle, uint32_t)             \
  X(getEndpointSize, uint64_t)               \
  X(getMostSamplesInSource, uint64_t)        \
  X(getSamplesTransferred, uint64_t)         \
  X(getSamplesInEndpoint, uint64_t)          \
  X(getSpaceAvailableInSink, uint64_t)       \
  X(getMostSpaceAvailableInSink, uint64_t)   \
  X(getSampleQuantum, uint64_t)              \
  X(getHasOverflowed, uint32_t)              \
  X(isEndpointValid, uint8_t)

// Exports without arguments or results.
#define VQ_P2P_ACTIONS(X) X(initiateSource) X(abortSource) X(initiateSink) X(abortSink)

}  // namespace

extern "C" {

int32_t p2p_open(const char* deviceDescription, const char* endpointDescription, void** handle) {
  return run([&](nVQAPALS100::tStatus& status) {
    require(handle);
    require(deviceDescription);
    require(endpointDescription);
    const std::unique_ptr<cJSON, void (*)(cJSON*)> device(cJSON_Parse(deviceDescription), cJSON_Delete);
    const cJSON* path = cJSON_GetObjectItemCaseSensitive(device.get(), "deviceInterfacePath");
    auto created = std::make_shared<p2phal::p2pHALSession>(cJSON_IsString(path) ? path->valuestring : nullptr,
                                                           endpointDescription, status);
    // Stored also when construction failed: such a handle answers errors
    // and is closed with p2p_close. Whatever the variable held before is
    // overwritten, not looked at.
    *handle = vq8217hal::p2pHandleFromSession(std::move(created));
  });
}

void p2p_close(void* handle) {
  if (handle != nullptr) {
    vq8217hal::p2pCloseHandle(handle);
  }
}

int32_t p2p_getNumEndpointsAvailable(void* handle, uint64_t* count) {
  return run([&](nVQAPALS100::tStatus& status) {
    require(count);
    *count = session(handle)->getNumEndpointsAvailable(status);
  });
}

#define VQ_P2P_DEFINE_INDEXED_READ(name, type)                          \
  int32_t p2p_##name(void* handle, uint32_t index, type* value) {       \
    return run([&](nVQAPALS100::tStatus& status) {                      \
      require(value);                                                   \
      *value = static_cast<type>(session(handle)->name(index, status));  \
    });                                                                 \
  }
VQ_P2P_INDEXED_READS(VQ_P2P_DEFINE_INDEXED_READ)
#undef VQ_P2P_DEFINE_INDEXED_READ

#define VQ_P2P_DEFINE_ACTION(name)                                                              \
  int32_t p2p_##name(void* handle) {                                                            \
    return run([&](nVQAPALS100::tStatus& status) { session(handle)->name(status); });            \
  }
VQ_P2P_ACTIONS(VQ_P2P_DEFINE_ACTION)
#undef VQ_P2P_DEFINE_ACTION

int32_t p2p_setEnabled(void* handle, uint32_t index, int32_t enable) {
  return run([&](nVQAPALS100::tStatus& status) { session(handle)->setEnabled(index, enable != 0, status); });
}

int32_t p2p_setOnboardMemoryEnabled(void* handle, int32_t enable) {
  return run([&](nVQAPALS100::tStatus& status) { session(handle)->setOnboardMemoryEnabled(enable != 0, status); });
}

int32_t p2p_checkAcquisitionStatus(void* handle, uint32_t* result) {
  return run([&](nVQAPALS100::tStatus& status) {
    require(result);
    *result = session(handle)->checkAcquisitionStatus(status) ? 1 : 0;
  });
}

int32_t p2p_setNumberOfSamplesToWrite(void* handle, uint64_t count) {
  return run([&](nVQAPALS100::tStatus& status) { session(handle)->setNumberOfSamplesToWrite(count, status); });
}

// The flag sent is 0; the flag written back is the kernel's (0 when no
// request was made).
int32_t p2p_checkGenerationStatus(void* handle, uint32_t* result, uint32_t* flag) {
  return run([&](nVQAPALS100::tStatus& status) {
    require(flag);
    require(result);
    bool kernelFlag = false;
    *result = session(handle)->checkGenerationStatus(kernelFlag, status) ? 1 : 0;
    *flag = kernelFlag ? 1 : 0;
  });
}

int32_t p2p_setNumberOfSamplesToRead(void* handle, uint32_t index, uint64_t count) {
  return run([&](nVQAPALS100::tStatus& status) { session(handle)->setNumberOfSamplesToRead(index, count, status); });
}

int32_t p2p_programEndpointFullnessTrigger(void* handle, uint32_t index, const uint64_t* level) {
  return run([&](nVQAPALS100::tStatus& status) {
    require(level);
    session(handle)->programEndpointFullnessTrigger(index, *level, status);
  });
}

}  // extern "C"
