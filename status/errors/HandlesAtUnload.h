// What the handle table, and the objects of static storage that calls reach,
// do when the library unloads or the process ends.
//
// At an unload every handle is refused from then on, and the objects that
// open handles keep stay as the host left them; those of the kinds named
// here, whose objects run a thread of their own, are let go of instead, so
// that no such thread outlives the library's code.
//
// At the process's end nothing is refused: a host's exit handler that was
// registered before the library was loaded runs after the library's own
// tear-down, and may still call on a session it never closed, or close it.
// So the objects that such a call reaches, where their end only frees them,
// stay at exit (KeptAtExit below) and go only at an unload. What open
// handles keep stays as well, objects that run a thread with their threads
// running on; the library stays mapped to the end, also when a later exit
// handler unloads it.
#pragma once
#include <atomic>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>

#include "status/errors/Handles.h"
#include "status/errors/LibraryEnd.h"

namespace vqerr::boundary {

// Objects of this kind run a thread: let go of them at unload (not at exit).
void letGoOfAtUnload(HandleKind kind) noexcept;

// libraryUnloading() and the library's end step: status/errors/LibraryEnd.h.

// An object of static storage that is destroyed when the library is
// unloaded and kept at the process's end, where a host's exit handler that
// runs after the library's tear-down may still reach it. Its memory is the
// library's own, so what it holds stays reachable to the end.
template <class T>
class KeptAtExit {
 public:
  template <class... Args>
  explicit KeptAtExit(Args&&... args) : object_(*new (storage_) T(std::forward<Args>(args)...)) {}
  ~KeptAtExit() {
    if (libraryUnloading()) {
      object_.~T();
    }
  }
  KeptAtExit(const KeptAtExit&) = delete;
  KeptAtExit& operator=(const KeptAtExit&) = delete;

  T& operator*() const noexcept { return object_; }
  T* operator->() const noexcept { return &object_; }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
  T& object_;
};

// The same, for an object whose building allocates: it is built while the
// library loads, and when memory runs out then, the load goes on without it
// (no initialiser reports to a host) and its first use builds it, once, on
// whichever thread comes first. A use that cannot build it either raises
// what the building raised (std::bad_alloc, -52000 at the exported boundary).
// Its tear-down step is registered at load, where the object's would have
// been, whenever the object is built.
template <class T>
class KeptAtExitBuiltOnFirstUse {
 public:
  using Make = std::remove_const_t<T> (*)();
  explicit KeptAtExitBuiltOnFirstUse(Make make) noexcept : make_(make) {
    try {
      static_cast<void>(get());
    } catch (...) {
      // Left to the first use.
    }
  }
  ~KeptAtExitBuiltOnFirstUse() {
    if (built_.load(std::memory_order_acquire) && libraryUnloading()) {
      object()->~T();
    }
  }
  KeptAtExitBuiltOnFirstUse(const KeptAtExitBuiltOnFirstUse&) = delete;
  KeptAtExitBuiltOnFirstUse& operator=(const KeptAtExitBuiltOnFirstUse&) = delete;

  T& get() const {
    if (!built_.load(std::memory_order_acquire)) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!built_.load(std::memory_order_relaxed)) {
        new (storage_) T(make_());
        built_.store(true, std::memory_order_release);
      }
    }
    return *object();
  }
  T& operator*() const { return get(); }
  T* operator->() const { return &get(); }
  bool built() const noexcept { return built_.load(std::memory_order_acquire); }

 private:
  T* object() const noexcept { return std::launder(reinterpret_cast<T*>(storage_)); }

  Make make_;
  mutable std::mutex mutex_;
  mutable std::atomic<bool> built_{false};
  alignas(T) mutable unsigned char storage_[sizeof(T)];
};

}  // namespace vqerr::boundary
