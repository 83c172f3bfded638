// The routing adaptor's plug-in entry points: each checks the host's status
// (nothing is done when it already holds an error), turns the handle into the
// session or iterator and makes one call; status exceptions are merged into
// the host's status and memory exhaustion is -52000.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdarg>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include "status/errors/HandleConverters.h"
#include "routing/vqarkra/ARKRoutingAdaptorSession.h"
#include "routing/vqarkra/ARKTerminalIterator.h"
#include "status/errors/Boundary.h"
#include "status/errors/HandlesAtUnload.h"
#include "vq8217hal_routingadaptor.h"

namespace vqark {

namespace {

constexpr int32_t kAPIVersion = 3;

vqerr::Status* statusOf(vq8217hal_Status* status) { return reinterpret_cast<vqerr::Status*>(status); }

// Runs call for a host status that holds no error; returns its result, or
// fallback when it failed or was not run.
template <class Result, class Call>
Result guarded(vq8217hal_Status* hostStatus, Result fallback, Call&& call) noexcept {
  vqerr::Status* status = statusOf(hostStatus);
  if (status == nullptr || status->isError()) return fallback;
  Result result = fallback;
  const vqerr::boundary::CallScope scope;
  try {
    result = std::forward<Call>(call)(*status);
  } catch (vqerr::ExceptionBase& error) {
    status->mergeMove(error.status);
    return fallback;
  } catch (const std::bad_alloc&) {
    status->setCodeWithLocation(vqerr::vqapalerr_memoryFull, VQERR_LOCATION_OF(nVQAPALS100::tStatus::kMemoryFull,
                                                                                VQ_COMPONENT_NAME));
    return fallback;
  } catch (...) {
    status->setCode(vqerr::vqapalerr_softwareFaultAPALInternalUseOnly);
    return fallback;
  }
  return result;
}

// For calls without a result.
template <class Call>
void guardedVoid(vq8217hal_Status* hostStatus, Call&& call) noexcept {
  guarded(hostStatus, 0, [&](vqerr::Status& status) {
    std::forward<Call>(call)(status);
    return 0;
  });
}

// The sessions the host holds. The host's handle is the session's address;
// the session itself is kept by the library's handle table (status/errors/
// Handles.h), which refuses it from its destruction on, keeps it while a
// call that began before is still in it, and lets go of it at unload (it
// runs a thread of its own). Beside it, an index from address to the
// table's handle: written by creation and destruction under their own mutex,
// read by every call without a lock (open addressing over atomic entries;
// an index that grows is replaced, and the one it replaces stays readable).
// Its first table is part of it, made with the library: a host with no more
// than half its entries' sessions at once never makes the index take memory.
class SessionIndex {
 public:
  SessionIndex() = default;
  ~SessionIndex() {
    Table* const table = current_.load(std::memory_order_acquire);
    if (table != &first_) delete table;
  }
  SessionIndex(const SessionIndex&) = delete;
  SessionIndex& operator=(const SessionIndex&) = delete;

  // The table's handle recorded for that address, or null.
  void* find(const void* address) const noexcept {
    const Table* table = current_.load(std::memory_order_acquire);
    const uintptr_t key = reinterpret_cast<uintptr_t>(address);
    if (key <= kRemoved) return nullptr;
    for (size_t probe = 0, at = slotOf(key, table->mask); probe <= table->mask;
         ++probe, at = (at + 1) & table->mask) {
      const uintptr_t found = table->entries[at].key.load(std::memory_order_acquire);
      if (found == kEmpty) return nullptr;
      if (found == key) return table->entries[at].handle.load(std::memory_order_acquire);
    }
    return nullptr;
  }

  void insert(const void* address, void* handle) {
    const std::lock_guard lock(mutex_);
    Table* table = current_.load(std::memory_order_relaxed);
    if (2 * (live_ + 1) > table->mask + 1) table = grow(table);
    put(*table, reinterpret_cast<uintptr_t>(address), handle);
    ++live_;
  }

  // Takes the address out; returns its handle, or null when it is not there.
  void* remove(const void* address) noexcept {
    const std::lock_guard lock(mutex_);
    Table* table = current_.load(std::memory_order_relaxed);
    const uintptr_t key = reinterpret_cast<uintptr_t>(address);
    if (key <= kRemoved) return nullptr;
    for (size_t probe = 0, at = slotOf(key, table->mask); probe <= table->mask;
         ++probe, at = (at + 1) & table->mask) {
      Entry& entry = table->entries[at];
      const uintptr_t found = entry.key.load(std::memory_order_relaxed);
      if (found == kEmpty) return nullptr;
      if (found == key) {
        entry.key.store(kRemoved, std::memory_order_release);
        --live_;
        return entry.handle.load(std::memory_order_relaxed);
      }
    }
    return nullptr;
  }

 private:
  static constexpr uintptr_t kEmpty = 0;
  static constexpr uintptr_t kRemoved = 1;
  struct Entry {
    std::atomic<uintptr_t> key{kEmpty};
    std::atomic<void*> handle{nullptr};
  };
  struct Table {
    size_t mask;
    Entry* entries;
    std::unique_ptr<Entry[]> madeEntries;  // those of a table that grew
    std::unique_ptr<Table> replaced;       // kept readable for calls that loaded it (not the first)
  };
  static constexpr size_t kFirstEntries = 64;

  static size_t slotOf(uintptr_t key, size_t mask) noexcept { return static_cast<size_t>((key >> 4) * 0x9E3779B97F4A7C15ull >> 20) & mask; }

  // Into the first free or removed entry of the key's chain (the key is not
  // there: addresses of live sessions differ). The handle goes first, then
  // the key that makes it found.
  static void put(Table& table, uintptr_t key, void* handle) noexcept {
    for (size_t at = slotOf(key, table.mask);; at = (at + 1) & table.mask) {
      Entry& entry = table.entries[at];
      const uintptr_t found = entry.key.load(std::memory_order_relaxed);
      if (found == kEmpty || found == kRemoved) {
        entry.handle.store(handle, std::memory_order_release);
        entry.key.store(key, std::memory_order_release);
        return;
      }
    }
  }

  // A table with room for twice the live sessions, holding them.
  Table* grow(Table* old) {
    const size_t size = std::max<size_t>(kFirstEntries, 4 * (live_ + 1));
    auto table = std::make_unique<Table>();
    table->mask = std::bit_ceil(size) - 1;
    table->madeEntries = std::make_unique<Entry[]>(table->mask + 1);
    table->entries = table->madeEntries.get();
    for (size_t at = 0; at <= old->mask; ++at) {
      const uintptr_t key = old->entries[at].key.load(std::memory_order_relaxed);
      if (key > kRemoved) put(*table, key, old->entries[at].handle.load(std::memory_order_relaxed));
    }
    if (old != &first_) table->replaced.reset(old);
    Table* const made = table.release();
    current_.store(made, std::memory_order_release);
    return made;
  }

  std::mutex mutex_;
  Entry firstEntries_[kFirstEntries];
  Table first_{kFirstEntries - 1, firstEntries_, nullptr, nullptr};
  std::atomic<Table*> current_{&first_};
  size_t live_ = 0;
};

// Made at load; kept at exit, where a host's threads may still call, and
// freed at an unload, after every handle was refused (its tables would
// otherwise stay behind at each unload).
const vqerr::boundary::KeptAtExit<SessionIndex> sessionIndexOfLibrary;

SessionIndex& sessionIndex() noexcept { return *sessionIndexOfLibrary; }

// The live session at that address, kept for the rest of the call (only
// inside a call scope); -52005 for any other handle, a destroyed session's
// included.
ARKRoutingAdaptorSession& adaptorSession(void* handle) {
  void* const recorded = sessionIndex().find(handle);
  if (recorded == nullptr) vqerr::boundary::detail::refuseHandle();
  // The table refuses a handle whose session is gone; the address check
  // refuses an entry that changed hands while it was read.
  auto& session = vqerr::boundary::sessionFromHandle<ARKRoutingAdaptorSession>(recorded);
  if (&session != handle) vqerr::boundary::detail::refuseHandle();
  return session;
}

ARKTerminalIterator& adaptorIterator(void* handle) { return *vq8217hal::terminalIteratorSessionFromHandle(handle); }

void* createSession(const char* path, vqroco_ra_ReallocateFunction reallocate, vqroco_ra_DemotionFunction demotion,
                    void* context, vq8217hal_Status* status) {
  return guarded<void*>(status, nullptr, [&](vqerr::Status&) {
    // Sessions run a reader thread: those a host leaves open are let go of
    // at unload, so that no such thread outlives the library's code (at exit
    // they stay, their thread running on to the process's end).
    static const bool letGoOfAtUnload =
        (vqerr::boundary::letGoOfAtUnload(vqerr::boundary::handleKind<ARKRoutingAdaptorSession>()), true);
    (void)letGoOfAtUnload;
    auto object = std::make_shared<ARKRoutingAdaptorSession>(path, reallocate, demotion, context);
    void* const address = object.get();
    void* const recorded = vq8217hal::ownedHandleFromSession(std::move(object));
    // Only an index that must grow (more than half its first entries' sessions
    // at once) can fail here; a session it cannot hold would be one no call
    // reaches and none destroys, so it goes again.
    try {
      sessionIndex().insert(address, recorded);
    } catch (...) {
      vqerr::boundary::closeHandle(recorded, vqerr::boundary::handleKind<ARKRoutingAdaptorSession>());
      throw;
    }
    return address;
  });
}

// Lets go of the session at that address (it goes now, or when a call that
// another thread has in it returns); nothing for any other handle.
void destroySession(void* handle) noexcept {
  void* const recorded = sessionIndex().remove(handle);
  if (recorded != nullptr) {
    vqerr::boundary::closeHandle(recorded, vqerr::boundary::handleKind<ARKRoutingAdaptorSession>());
  }
}

// Calls that report nothing: status exceptions are dropped.
template <class Call>
void quietly(void* handle, Call&& call) noexcept {
  vqerr::boundary::callQuietly([&] { std::forward<Call>(call)(adaptorSession(handle)); });
}

}  // namespace

}  // namespace vqark


extern "C" {

VQROCO_RA_API int32_t vqroco_ra_vq8217hal_getAPIVersion(void) { return vqark::kAPIVersion; }

VQROCO_RA_API void* vqroco_ra_vq8217hal_createSessionWithDemotionFunc(const char* deviceInterfacePath,
                                                                      vqroco_ra_ReallocateFunction reallocate,
                                                                      vqroco_ra_DemotionFunction demotion,
                                                                      void* demotionContext, vq8217hal_Status* status) {
  return vqark::createSession(deviceInterfacePath, reallocate, demotion, demotionContext, status);
}

VQROCO_RA_API void* vqroco_ra_vq8217hal_createSession(const char* deviceInterfacePath,
                                                      vqroco_ra_ReallocateFunction reallocate,
                                                      vq8217hal_Status* status) {
  return vqark::createSession(deviceInterfacePath, reallocate, nullptr, nullptr, status);
}

VQROCO_RA_API void vqroco_ra_vq8217hal_destroySession(void* handle) {
  vqark::destroySession(handle);
}

VQROCO_RA_API void vqroco_ra_vq8217hal_getHandledConstraints(void* handle, char** answer, vq8217hal_Status* status) {
  vqark::guardedVoid(status, [&](vqerr::Status&) {
    vqark::adaptorSession(handle).getHandledConstraints(reinterpret_cast<void**>(answer));
  });
}

VQROCO_RA_API uint32_t vqroco_ra_vq8217hal_calculateRoute(void* handle, const char* seeds, const char* destinations,
                                                          const char* modifiers, char** answer,
                                                          vq8217hal_Status* status) {
  return vqark::guarded<uint32_t>(status, 0, [&](vqerr::Status&) {
    return vqark::adaptorSession(handle).calculateRoute(seeds, destinations, modifiers, reinterpret_cast<void**>(answer));
  });
}

VQROCO_RA_API void vqroco_ra_vq8217hal_reserveRoute(void* handle, uint32_t ticket, char** conflicts,
                                                    vq8217hal_Status* status) {
  vqark::guardedVoid(status, [&](vqerr::Status&) {
    vqark::adaptorSession(handle).reserveRoute(ticket, reinterpret_cast<void**>(conflicts));
  });
}

VQROCO_RA_API void vqroco_ra_vq8217hal_programRoute(void* handle, uint32_t ticket, vq8217hal_Status* status) {
  vqark::guardedVoid(status, [&](vqerr::Status&) { vqark::adaptorSession(handle).programRoute(ticket); });
}

VQROCO_RA_API void vqroco_ra_vq8217hal_unprogramRoute(void* handle, uint32_t ticket) {
  vqark::quietly(handle, [&](vqark::ARKRoutingAdaptorSession& object) { object.unprogramRoute(ticket); });
}

VQROCO_RA_API void vqroco_ra_vq8217hal_unreserveRoute(void* handle, uint32_t ticket) {
  vqark::quietly(handle, [&](vqark::ARKRoutingAdaptorSession& object) { object.unreserveRoute(ticket); });
}

VQROCO_RA_API void vqroco_ra_vq8217hal_beginExceptionalRouteDestruction(void* handle, ...) {
  vqark::quietly(handle, [](vqark::ARKRoutingAdaptorSession& object) { object.beginExceptionalRouteDestruction(); });
}

VQROCO_RA_API void vqroco_ra_vq8217hal_destroyRoute(void* handle, uint32_t ticket) {
  vqark::quietly(handle, [&](vqark::ARKRoutingAdaptorSession& object) { object.destroyRoute(ticket); });
}

VQROCO_RA_API void vqroco_ra_vq8217hal_getRouteTerminalPath(void* handle, uint32_t ticket, char** answer,
                                                            vq8217hal_Status* status) {
  vqark::guardedVoid(status, [&](vqerr::Status&) {
    vqark::adaptorSession(handle).getRouteTerminalPath(ticket, reinterpret_cast<void**>(answer));
  });
}

VQROCO_RA_API void* vqroco_ra_vq8217hal_getAllTerminals(void* handle, vq8217hal_Status* status) {
  return vqark::guarded<void*>(status, nullptr, [&](vqerr::Status&) {
    std::shared_ptr<vqroco::TerminalIteratorInterface> made(vqark::adaptorSession(handle).getAllTerminals());
    return vq8217hal::terminalIteratorHandleFromSession(
        nullptr, std::static_pointer_cast<vqark::ARKTerminalIterator>(std::move(made)));
  });
}

VQROCO_RA_API void vqroco_ra_vq8217hal_TerminalIterator_next(void* handle, vq8217hal_Status* status) {
  vqark::guardedVoid(status, [&](vqerr::Status&) { vqark::adaptorIterator(handle).next(); });
}

VQROCO_RA_API bool vqroco_ra_vq8217hal_TerminalIterator_isEnd(void* handle) {
  vq8217hal_Status status{0, 0, nullptr, nullptr};
  status.reallocate = &vqerr::Status::defaultReallocate;
  const bool end = vqark::guarded(&status, true, [&](vqerr::Status&) { return vqark::adaptorIterator(handle).isEnd(); });
  if (status.json != nullptr) status.reallocate(&status, 0);
  return end;
}

VQROCO_RA_API bool vqroco_ra_vq8217hal_TerminalIterator_getBoolAttribute(void* handle, const char* name,
                                                                         vq8217hal_Status* status) {
  return vqark::guarded(status, false, [&](vqerr::Status& host) { return vqark::adaptorIterator(handle).getBoolAttribute(name, host); });
}

VQROCO_RA_API const char* vqroco_ra_vq8217hal_TerminalIterator_getStringAttribute(void* handle, const char* name,
                                                                                  vq8217hal_Status* status) {
  return vqark::guarded<const char*>(status, nullptr,
                              [&](vqerr::Status& host) { return vqark::adaptorIterator(handle).getStringAttribute(name, host); });
}

VQROCO_RA_API uint32_t vqroco_ra_vq8217hal_TerminalIterator_getU32Attribute(void* handle, const char* name,
                                                                            vq8217hal_Status* status) {
  return vqark::guarded<uint32_t>(status, 0,
                           [&](vqerr::Status& host) { return vqark::adaptorIterator(handle).getU32Attribute(name, host); });
}

VQROCO_RA_API void vqroco_ra_vq8217hal_TerminalIterator_resetTerminal(void* handle, const char* resetKind,
                                                                      vq8217hal_Status* status) {
  vqark::guardedVoid(status, [&](vqerr::Status& host) { vqark::adaptorIterator(handle).resetTerminal(resetKind, host); });
}

VQROCO_RA_API uint32_t vqroco_ra_vq8217hal_TerminalIterator_calculateResetTerminal(void* sessionHandle,
                                                                                   void* iteratorHandle,
                                                                                   const char* resetKind,
                                                                                   vq8217hal_Status* status) {
  return vqark::guarded<uint32_t>(status, 0, [&](vqerr::Status&) {
    return vqark::adaptorSession(sessionHandle).calculateResetTerminal(vqark::adaptorIterator(iteratorHandle), resetKind);
  });
}

VQROCO_RA_API void vqroco_ra_vq8217hal_TerminalIterator_destroy(void* handle) {
  vqerr::boundary::callQuietly([&] { vq8217hal::terminalIteratorCloseHandle(handle); });
}

}  // extern "C"
