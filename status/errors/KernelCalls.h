// Helpers of the sessions that forward calls to a kernel proxy: a call made
// with a fresh platform status whose error is thrown, records passed in the
// proxy's opaque form, and the refusals such sessions share.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>

#include "status/errors/Exception.h"
#include "status/vqapal/tStatus.h"

namespace vqcall {

// Runs call(status) with a fresh platform status and throws its error; a
// warning is dropped.
template <class Call>
void checked(Call&& call) {
  nVQAPALS100::tStatus status;
  std::forward<Call>(call)(status);
  vqerr::throwIfFailed(status);
}

// A record in the kernel proxy's opaque form of the same bytes, and back.
template <class Opaque, class Record>
Opaque toKernel(const Record& record) noexcept {
  static_assert(std::is_trivially_copyable_v<Record> && sizeof(Opaque) == sizeof(Record));
  Opaque raw;
  std::memcpy(static_cast<void*>(&raw), &record, sizeof raw);
  return raw;
}

// Calls call(Opaque*) for an output record: the kernel's answer replaces the
// record, and a request that was not answered leaves it as it was.
template <class Opaque, class Record, class Call>
void kernelOut(Record* record, Call&& call) {
  Opaque raw = record != nullptr ? toKernel<Opaque>(*record) : Opaque{};
  std::forward<Call>(call)(&raw);
  if (record != nullptr) {
    std::memcpy(static_cast<void*>(record), &raw, sizeof raw);
  }
}

// The answer of a command that no block implements: -52002 in the status
// (an error already there stays).
void answerUnsupported(nVQAPALS100::tStatus& status) noexcept;

// -52005 with the elaboration member {operation: "invalid message"}.
[[noreturn]] void refuseMessage(const char* operation);

// -52005 for a null pointer argument.
void requirePointer(const void* pointer);

// The sub-interface of a kernel proxy, sharing the ownership of the whole proxy.
template <class SubApi, class Proxy>
std::shared_ptr<SubApi> subApi(const std::shared_ptr<Proxy>& proxy) noexcept {
  return std::shared_ptr<SubApi>(proxy, static_cast<SubApi*>(proxy.get()));
}

}  // namespace vqcall
