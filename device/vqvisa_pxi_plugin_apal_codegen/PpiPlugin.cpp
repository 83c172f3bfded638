// The VISA PXI plug-in's entry points and its one process-wide state: the
// initialisation count and the handles of open sessions, both guarded by one
// mutex. Session handles are those of the exported-call boundary
// (status/errors/Handles.h): each names one session for its whole life, and a
// closed one is refused for good. Transfers and queries run on their own
// reference to the session, without the mutex, so a close meanwhile lets the
// session go only when they return.
#include <algorithm>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "device/vqvisa_pxi_plugin_apal_codegen/PluginSession.h"
#include "status/errors/Exception.h"
#include "status/errors/Handles.h"
#include "vq8217hal_visa.h"

namespace vq8217hal {

using visapxipluginapalcodegen::PluginSession;

// Built on first use; its destruction (at unload or exit, before anything
// built at load) closes the sessions still open.
struct PpiPluginState {
  std::mutex mutex;
  uint32_t initialisations = 0;
  std::vector<void*> handles;  // the open sessions

  PpiPluginState() = default;
  PpiPluginState(const PpiPluginState&) = delete;
  PpiPluginState& operator=(const PpiPluginState&) = delete;

  ~PpiPluginState() {
    std::vector<void*> open;
    {
      std::lock_guard lock(mutex);
      open.swap(handles);
      initialisations = 0;
    }
    closeAll(open);
  }

  static PpiPluginState& instance() {
    static PpiPluginState state;
    return state;
  }

  static vqerr::boundary::HandleKind kind() noexcept { return vqerr::boundary::handleKind<PluginSession>(); }

  // Without the mutex: the sessions send their close requests.
  static void closeAll(const std::vector<void*>& open) noexcept {
    for (void* handle : open) {
      vqerr::boundary::closeHandle(handle, kind());
    }
  }

  // Takes the handle out of the open ones; false when it is not one of them.
  bool forget(void* handle) {
    const auto found = std::find(handles.begin(), handles.end(), handle);
    if (found == handles.end()) {
      return false;
    }
    handles.erase(found);
    return true;
  }
};

}  // namespace vq8217hal

namespace visapxipluginapalcodegen {

namespace {

using vq8217hal::PpiPluginState;

// The handler every implemented entry point runs its body in.
template <class Body>
int32_t visaCall(Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (const vqerr::ExceptionBase& error) {
    return error.status.code;
  } catch (const std::bad_alloc&) {
    return visa::kAllocationFailure;
  } catch (...) {
    return visa::kSystemError;
  }
}

constexpr uint32_t kHighestInfoSpace = 5;
constexpr uint32_t kHighestTransferSpace = 6;
constexpr uint32_t kModeAscending = 0;
constexpr uint32_t kModeAll = 0xFFFFFFFFu;

int32_t checkTransfer(void* handle, const void* buffer, uint64_t length, uint32_t space, uint32_t mode) noexcept {
  if (handle == nullptr) return visa::kInvalidParameter;
  if (buffer == nullptr) return visa::kInvalidUserBuffer;
  if (length == 0) return visa::kInvalidLength;
  if (space > kHighestTransferSpace) return visa::kInvalidSpace;
  if (mode != kModeAscending && mode != kModeAll) return visa::kInvalidParameter;
  return 0;
}

}  // namespace

std::shared_ptr<PluginSession> getSession(void* handle) {
  PpiPluginState& state = PpiPluginState::instance();
  std::lock_guard lock(state.mutex);
  if (state.initialisations == 0) {
    raise(visa::kInvalidSetup);
  }
  vqerr::boundary::PinnedObject found;
  try {
    found = vqerr::boundary::lookUpHandle(handle, PpiPluginState::kind());
  } catch (const vqerr::ExceptionBase&) {
    raise(visa::kInvalidObject);
  }
  // Shares the handle's ownership: the session lives until this call is done.
  return std::shared_ptr<PluginSession>(std::move(found.keeper), static_cast<PluginSession*>(found.object));
}

}  // namespace visapxipluginapalcodegen

using namespace visapxipluginapalcodegen;
using vq8217hal::PpiPluginState;

extern "C" {

int32_t PpiInitializePlugin(void) {
  return visaCall([] {
    PpiPluginState& state = PpiPluginState::instance();
    std::lock_guard lock(state.mutex);
    ++state.initialisations;
    return 0;
  });
}

int32_t PpiFinalizePlugin(void) {
  return visaCall([] {
    std::vector<void*> released;
    PpiPluginState& state = PpiPluginState::instance();
    {
      std::lock_guard lock(state.mutex);
      if (state.initialisations == 0) {
        return visa::kInvalidSetup;
      }
      if (--state.initialisations == 0) {
        released.swap(state.handles);
      }
    }
    PpiPluginState::closeAll(released);  // without the mutex
    return 0;
  });
}

int32_t PpiGetDeviceIDs(uint16_t flagsWanted, int32_t capacity, uint64_t* ids, uint16_t* flags, uint32_t* count) {
  return visaCall([&] {
    if (count == nullptr) return visa::kInvalidUserBuffer;
    if (capacity > 0 && ids == nullptr) return visa::kInvalidUserBuffer;
    if (capacity > 0 && flagsWanted != 0 && flags == nullptr) return visa::kInvalidUserBuffer;
    PpiPluginState& state = PpiPluginState::instance();
    std::lock_guard lock(state.mutex);
    if (state.initialisations == 0) {
      return visa::kInvalidSetup;
    }
    const std::vector<uint64_t> found = getDeviceIDs();
    *count = static_cast<uint32_t>(found.size());
    // A negative capacity is below any number of devices.
    if (static_cast<int64_t>(found.size()) > capacity) {
      return visa::kInvalidLength;
    }
    std::copy(found.begin(), found.end(), ids);
    if (flags != nullptr) {
      std::fill_n(flags, found.size(), uint16_t{1});
    }
    return 0;
  });
}

int32_t PpiOpen(uint32_t topComponent, uint32_t bus, uint32_t device, uint32_t function, vqPpiHandle* handle) {
  return visaCall([&] {
    if (handle == nullptr) return visa::kInvalidUserBuffer;
    *handle = nullptr;
    if (topComponent != 0 || bus > 255 || device > 31 || function > 7) return visa::kInvalidParameter;
    PpiPluginState& state = PpiPluginState::instance();
    std::lock_guard lock(state.mutex);
    if (state.initialisations == 0) {
      return visa::kInvalidSetup;
    }
    auto session = std::make_shared<PluginSession>(bus, device, function);
    PluginSession* object = session.get();
    state.handles.reserve(state.handles.size() + 1);
    void* opened = vqerr::boundary::openOwnedHandle(PpiPluginState::kind(), object, std::move(session));
    state.handles.push_back(opened);
    *handle = static_cast<vqPpiHandle>(opened);
    return 0;
  });
}

int32_t PpiClose(vqPpiHandle handle) {
  return visaCall([&] {
    if (handle == nullptr) return visa::kNullObjectWarning;
    PpiPluginState& state = PpiPluginState::instance();
    {
      std::lock_guard lock(state.mutex);
      if (state.initialisations == 0) {
        return visa::kInvalidSetup;
      }
      if (!state.forget(handle)) {
        return visa::kInvalidObject;
      }
    }
    // Without the mutex; an operation still running keeps the session until it returns.
    vqerr::boundary::closeHandle(handle, PpiPluginState::kind());
    return 0;
  });
}

int32_t PpiGetSpaceInfo(vqPpiHandle handle, uint32_t space, uint16_t* spaceWord, uint64_t* firstValue,
                        uint64_t* secondValue) {
  return visaCall([&] {
    if (handle == nullptr) return visa::kInvalidParameter;
    if (space > kHighestInfoSpace) return visa::kInvalidSpace;
    if (spaceWord == nullptr || firstValue == nullptr || secondValue == nullptr) return visa::kInvalidUserBuffer;
    getSession(handle)->getSpaceInfo(space, spaceWord, firstValue, secondValue);
    return 0;
  });
}

int32_t PpiGetDeviceAttribute(vqPpiHandle handle, uint32_t attribute, void* value) {
  return visaCall([&] {
    if (handle == nullptr) return visa::kInvalidParameter;
    if (value == nullptr) return visa::kInvalidUserBuffer;
    getSession(handle)->getAttribute(attribute, value);
    return 0;
  });
}

int32_t PpiBlockRead(vqPpiHandle handle, uint32_t, uint32_t space, uint64_t offset, uint32_t width, uint16_t flag,
                     void* buffer, uint64_t length, uint32_t mode) {
  return visaCall([&] {
    if (const int32_t refused = checkTransfer(handle, buffer, length, space, mode); refused != 0) {
      return refused;
    }
    getSession(handle)->blockRead({space, offset, width, flag != 0, buffer, length, mode});
    return 0;
  });
}

int32_t PpiBlockWrite(vqPpiHandle handle, uint32_t, uint32_t space, uint64_t offset, uint32_t width, uint16_t flag,
                      const void* buffer, uint64_t length, uint32_t mode) {
  return visaCall([&] {
    if (const int32_t refused = checkTransfer(handle, buffer, length, space, mode); refused != 0) {
      return refused;
    }
    // The driver only reads the caller's buffer for a write.
    getSession(handle)->blockWrite({space, offset, width, flag != 0, const_cast<void*>(buffer), length, mode});
    return 0;
  });
}

int32_t PpiMapMemory(vqPpiHandle, ...) { return visa::kNotImplemented; }
int32_t PpiUnmapMemory(vqPpiHandle, ...) { return visa::kNotImplemented; }
int32_t PpiEnableInterrupts(vqPpiHandle, ...) { return visa::kNotImplemented; }
int32_t PpiWaitInterrupt(vqPpiHandle, ...) { return visa::kNotImplemented; }
int32_t PpiDisableAndAbortWaitInterrupt(vqPpiHandle, ...) { return visa::kNotImplemented; }
int32_t PpiTerminateIO(vqPpiHandle, ...) { return visa::kNotImplemented; }

}  // extern "C"
