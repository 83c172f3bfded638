// The VISA PXI plug-in's entry points and its one process-wide state: the
// initialisation count and the table of open sessions, both guarded by one
// mutex. A session's handle is its address; the table, ascending by address,
// is searched for it, and a handle not in it is refused. Transfers and
// queries run on their own reference to the session, without the mutex, so a
// close meanwhile lets the session go only when they return.
#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "device/vqvisa_pxi_plugin_apal_codegen/PluginSession.h"
#include "status/errors/Exception.h"
#include "vq8217hal_visa.h"

namespace vq8217hal {

using SessionTable = std::vector<std::shared_ptr<visapxipluginapalcodegen::PluginSession>>;

// Built on first use and never destroyed, so its mutex stays usable to the
// end; the tear-down step registered at that moment (run at unload or exit,
// before anything built at load) releases the sessions still in the table.
struct PpiPluginState {
  std::mutex mutex;
  uint32_t initialisations = 0;
  SessionTable sessions;  // ascending by session address, one entry each

  PpiPluginState() = default;
  PpiPluginState(const PpiPluginState&) = delete;
  PpiPluginState& operator=(const PpiPluginState&) = delete;

  static PpiPluginState& instance() {
    alignas(PpiPluginState) static unsigned char storage[sizeof(PpiPluginState)];
    static PpiPluginState* const state = new (storage) PpiPluginState;
    static const TearDown tearDown{*state};
    return *state;
  }

  // Releases the sessions in table order, without the mutex: they send their
  // close requests as they go.
  static void release(SessionTable& taken) noexcept {
    for (auto& session : taken) {
      session.reset();
    }
    SessionTable().swap(taken);
  }

  // The entry of the session at that address, or end().
  SessionTable::iterator find(const void* handle) {
    const auto found = std::lower_bound(sessions.begin(), sessions.end(), handle, before);
    return found != sessions.end() && found->get() == handle ? found : sessions.end();
  }

  // At its sorted place: before the first entry whose address is not below it.
  void insert(std::shared_ptr<visapxipluginapalcodegen::PluginSession> session) {
    const void* key = session.get();
    sessions.insert(std::lower_bound(sessions.begin(), sessions.end(), key, before), std::move(session));
  }

 private:
  // Empties the table and frees its array; the count stays as it is.
  struct TearDown {
    PpiPluginState& state;
    ~TearDown() {
      SessionTable taken;
      {
        std::lock_guard lock(state.mutex);
        taken.swap(state.sessions);
      }
      release(taken);
    }
  };

  static bool before(const std::shared_ptr<visapxipluginapalcodegen::PluginSession>& entry, const void* key) {
    return std::less<const void*>()(entry.get(), key);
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
  const auto found = state.find(handle);
  if (found == state.sessions.end()) {
    raise(visa::kInvalidObject);
  }
  return *found;  // the session lives until this call is done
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
    vq8217hal::SessionTable released;
    PpiPluginState& state = PpiPluginState::instance();
    {
      std::lock_guard lock(state.mutex);
      if (state.initialisations == 0) {
        return visa::kInvalidSetup;
      }
      if (--state.initialisations == 0) {
        released.swap(state.sessions);
      }
    }
    PpiPluginState::release(released);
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
    state.insert(std::move(session));
    *handle = object;
    return 0;
  });
}

int32_t PpiClose(vqPpiHandle handle) {
  return visaCall([&] {
    if (handle == nullptr) return visa::kNullObjectWarning;
    std::shared_ptr<PluginSession> closed;
    PpiPluginState& state = PpiPluginState::instance();
    {
      std::lock_guard lock(state.mutex);
      if (state.initialisations == 0) {
        return visa::kInvalidSetup;
      }
      const auto found = state.find(handle);
      if (found == state.sessions.end()) {
        return visa::kInvalidObject;
      }
      closed = std::move(*found);
      state.sessions.erase(found);
    }
    // Without the mutex; an operation still running keeps the session until it returns.
    closed.reset();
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
