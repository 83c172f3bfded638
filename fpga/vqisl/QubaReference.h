// Guard of a Quba reference (a reference-counted record buffer of the host's
// graphical run-time) while a retrieval fills the caller's variable with one.
//
//   vqisl::QubaReference holder(reference);
//   session.retrieveAsQuba(..., holder.get());   // may throw
//   holder.detach();                             // success: the caller keeps it
//
// When the scope is left without detach, whatever the caller's variable then
// holds (the reference the retrieval wrote, or the value it held on entry) is
// given back with Quba_ReleaseRef, and the variable is set to 0.
// Quba_ReleaseRef is bound weakly and called only when the host provides it.
#pragma once
#include <cstdint>

extern "C" {
// Provided by hosts built on the graphical environment; absent elsewhere.
// Quba_AddRef adds one reference and stores the address of the reference's
// data block; its 64-bit length field lies at byte 24. It answers 0 on
// success, 2 when memory ran out, anything else on another failure.
// Quba_ReleaseRef gives one reference back.
__attribute__((weak)) int32_t Quba_AddRef(uint32_t reference, void** dataBlock);
__attribute__((weak)) int32_t Quba_ReleaseRef(uint32_t reference);
}

namespace vqisl {

class QubaReference {
 public:
  explicit QubaReference(uint32_t* reference) noexcept : reference_(reference) {}
  ~QubaReference() { release(); }
  QubaReference(const QubaReference&) = delete;
  QubaReference& operator=(const QubaReference&) = delete;

  // Where the retrieval writes the reference.
  uint32_t* get() const noexcept { return reference_; }
  // The reference stays with the caller.
  void detach() noexcept { detached_ = true; }
  // Unless detached: gives the variable's reference back and clears the
  // variable.
  void release() noexcept;

 private:
  uint32_t* reference_;
  bool detached_ = false;
};

}  // namespace vqisl
