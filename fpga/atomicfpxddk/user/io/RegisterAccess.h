// Register access of a user-mode session: the FPGA's register accessor with
// the control register's address, the array forms for 32-bit and 64-bit
// elements and the completion check.
//
// 64-bit values travel as two 32-bit register words, high word first: the
// word at the offset holds bits 63..32, the word at offset + 4 bits 31..0.
// A completion check reads the control register afterwards; its bit 4 (0x10)
// means the access did not complete (-61046, the transfer has then happened).
#pragma once
#include <cstdint>
#include <memory>

#include "fpga/atomicfpxddk/user/io/IoAccessor.h"

namespace vqfpx::user {

class RegisterAccess {
 public:
  // Shares the accessor: a later configure of the FPGA that installs a new
  // accessor leaves this one alive for as long as the session uses it.
  RegisterAccess(std::shared_ptr<IIoAccessor> accessor, uint32_t controlRegister) noexcept
      : accessor_(std::move(accessor)), controlRegister_(controlRegister) {}

  IIoAccessor& accessor() const noexcept { return *accessor_; }
  uint32_t controlRegister() const noexcept { return controlRegister_; }

  // Reads the control register; -61046 when its bit 4 is set, else its value.
  uint32_t checkCompletion() const;

  // One element goes through read32/write32, more through one block request
  // of count x 4 bytes (element width 4). A count whose byte size does not
  // fit in 32 bits is refused with -52005 before any request.
  void readArray32(uint32_t offset, uint32_t* out, uint32_t count, bool check) const;
  void readArray32(uint32_t offset, int32_t* out, uint32_t count, bool check) const;
  void readArray32(uint32_t offset, float* out, uint32_t count, bool check) const;
  void writeArray32(uint32_t offset, const uint32_t* in, uint32_t count, bool check) const;
  void writeArray32(uint32_t offset, const int32_t* in, uint32_t count, bool check) const;
  void writeArray32(uint32_t offset, const float* in, uint32_t count, bool check) const;

  // One block request of count x 8 bytes (element width 4) each way.
  void readArray64(uint32_t offset, uint64_t* out, uint32_t count, bool check) const;
  void readArray64(uint32_t offset, int64_t* out, uint32_t count, bool check) const;
  void readArray64(uint32_t offset, double* out, uint32_t count, bool check) const;
  void writeArray64(uint32_t offset, const uint64_t* in, uint32_t count, bool check) const;
  void writeArray64(uint32_t offset, const int64_t* in, uint32_t count, bool check) const;
  void writeArray64(uint32_t offset, const double* in, uint32_t count, bool check) const;
  uint64_t read64(uint32_t offset, bool check) const;
  void write64(uint32_t offset, uint64_t value, bool check) const;

 private:
  // The element bits move unchanged; these work on raw words.
  void readWords32(uint32_t offset, void* out, uint32_t count, bool check) const;
  void writeWords32(uint32_t offset, const void* in, uint32_t count, bool check) const;
  void readWords64(uint32_t offset, void* out, uint32_t count, bool check) const;
  void writeWords64(uint32_t offset, const void* in, uint32_t count, bool check) const;

  std::shared_ptr<IIoAccessor> accessor_;
  uint32_t controlRegister_;
};

}  // namespace vqfpx::user
