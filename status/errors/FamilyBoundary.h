// The exported-call boundary of the families that return a code: pointer arguments are
// tested first (-52005), then the handle is turned into its object by the
// family's converter (a null handle is -52005), then one call is made;
// exceptions become the returned code.
//
// Host records are the C headers' structs; they are copied into the
// library's records of the same layout, and outputs copied back after a
// call that succeeded.
#pragma once
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "status/errors/HandleConverters.h"
#include "status/errors/KernelCalls.h"

namespace vqcall::boundary {

template <auto SessionFromHandle, class Call, class... Pointers>
int32_t run(void* handle, Call&& call, const Pointers*... pointers) noexcept {
  return vqerr::boundary::callInt([&] {
    (requirePointer(pointers), ...);
    std::forward<Call>(call)(*SessionFromHandle(handle));
  });
}

// The open functions: the object from device_getContext becomes the handle.
template <auto HandleFromSession, class Object>
int32_t open(void* context, void** handle) noexcept {
  return vqerr::boundary::callInt(
      [&] { vq8217hal::storeHandle(handle, HandleFromSession(nullptr, static_cast<Object*>(context))); });
}

template <auto CloseHandle>
void close(void* handle) noexcept {
  vqerr::boundary::callQuietly([&] { CloseHandle(handle); });
}

template <class Record, class Host>
Record copyIn(const Host* host) noexcept {
  static_assert(sizeof(Record) == sizeof(Host) && std::is_trivially_copyable_v<Host>);
  Record record;
  std::memcpy(static_cast<void*>(&record), host, sizeof record);
  return record;
}

// An output record: call(Record*) works on a copy of the host's record,
// which the host receives back when the call returns.
template <class Record, class Host, class Call>
void through(Host* host, Call&& call) {
  Record record = copyIn<Record>(host);
  std::forward<Call>(call)(&record);
  std::memcpy(static_cast<void*>(host), &record, sizeof record);
}

// An in/out record that the call may fill before a later step fails: the
// host receives what was written however the call ends, as if it had been
// written in place.
template <class Record, class Host, class Call>
void handBack(Host* host, Call&& call) {
  Record record = copyIn<Record>(host);
  try {
    std::forward<Call>(call)(&record);
  } catch (...) {
    std::memcpy(static_cast<void*>(host), &record, sizeof record);
    throw;
  }
  std::memcpy(static_cast<void*>(host), &record, sizeof record);
}

}  // namespace vqcall::boundary
