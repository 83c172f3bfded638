// An owner for interface objects that a test builds itself: a family's open
// takes only objects that a device session handed out, so the test hands its
// objects out through this owner instead. Closing the owner (or destroying
// it) makes their handles refused, as closing a device session does.
#pragma once
#include <memory>

#include "status/errors/Handles.h"

namespace vqtest {

class ContextOwner {
 public:
  ContextOwner()
      : handle_(vqerr::boundary::openOwnedHandle(vqerr::boundary::handleKind<ContextOwner>(), this,
                                                 std::shared_ptr<void>(this, [](void*) {}))) {}
  ~ContextOwner() { close(); }
  ContextOwner(const ContextOwner&) = delete;
  ContextOwner& operator=(const ContextOwner&) = delete;

  // Hands object out for the family whose interface is Interface; returns it
  // as the untyped object a family's open takes.
  template <class Interface>
  void* hand(Interface* object) {
    vqerr::boundary::noteContextObject(handle_, vqerr::boundary::handleKind<Interface>(), object);
    return object;
  }

  // Hands object out for the family of that handle kind.
  void* handAs(vqerr::boundary::HandleKind kind, void* object) {
    if (kind != nullptr) {
      vqerr::boundary::noteContextObject(handle_, kind, object);
    }
    return object;
  }

  void close() noexcept {
    vqerr::boundary::closeHandle(handle_);
    handle_ = nullptr;
  }
  void* handle() const noexcept { return handle_; }

 private:
  void* handle_;
};

}  // namespace vqtest
