// A FIFO of the FPGA interface library that can also hand out regions
// through the graphical environment's companion library (libVqFpgaTb.so),
// used when the process runs inside that environment. Plain transfers are
// refused while the host holds acquired elements (FIFO property 8). Shared
// by the generation download and the acquisition fetch.
#pragma once
#include <cstdint>

#include "fpga/vqisl/Fifo.h"
#include "status/errors/Status.h"

namespace vqisl {

template <class T>
class TbFifoFpgaHw final : public FifoFpgaHw<T> {
 public:
  // Loads the companion library and resolves its two region entry points; a
  // failure stays in the load status and is reported by the first region
  // acquisition.
  TbFifoFpgaHw(uint32_t session, uint32_t fifo) noexcept;
  ~TbFifoFpgaHw() override;
  TbFifoFpgaHw(const TbFifoFpgaHw&) = delete;
  TbFifoFpgaHw& operator=(const TbFifoFpgaHw&) = delete;

  void read(T* data, size_t count, uint32_t timeout, size_t* remaining, nVQAPALS100::tStatus& status) override;
  void write(const T* data, size_t count, uint32_t timeout, size_t* remaining,
             nVQAPALS100::tStatus& status) override;
  void acquireReadElements(T** elements, size_t count, uint32_t timeout, size_t* acquired, size_t* remaining,
                           nVQAPALS100::tStatus& status) override;
  void acquireWriteElements(T** elements, size_t count, uint32_t timeout, size_t* acquired, size_t* remaining,
                            nVQAPALS100::tStatus& status) override;
  void acquireReadRegion(uint32_t* regionReference, size_t count, uint32_t timeout, size_t* acquired,
                         uint64_t argument, nVQAPALS100::tStatus& status) override;
  void acquireWriteRegion(uint32_t* regionReference, size_t count, uint32_t timeout, size_t* acquired,
                          uint64_t argument, nVQAPALS100::tStatus& status) override;

  // The code reported when a transfer is refused because elements are held.
  void setRefusalCode(uint32_t code) noexcept { refusalCode_ = code; }

  // The companion library's region entries: the wrapper's arguments with
  // the constants 5 and 8 after the count.
  using RegionFunction = int32_t (*)(uint32_t session, uint32_t fifo, uint32_t* regionReference, size_t count,
                                     int32_t kind, int32_t width, uint32_t timeout, size_t* acquired,
                                     uint64_t argument);

 private:
  void refuseWhileHeld(nVQAPALS100::tStatus& status);
  void acquireRegion(RegionFunction function, uint64_t missingLine, uint64_t resultLine, uint32_t* regionReference,
                     size_t count, uint32_t timeout, size_t* acquired, uint64_t argument,
                     nVQAPALS100::tStatus& status);

  vqerr::Status loadStatus_;
  void* library_ = nullptr;
  uint32_t refusalCode_ = 0xBFFA82B0u;
  RegionFunction readRegion_ = nullptr;
  RegionFunction writeRegion_ = nullptr;
};

extern template class TbFifoFpgaHw<unsigned char>;
extern template class TbFifoFpgaHw<short>;
extern template class TbFifoFpgaHw<unsigned long>;
extern template class TbFifoFpgaHw<long>;

// True when the process runs inside the graphical environment: it provides
// Test_GetCurrentESystemIndex and that answers 0 or more.
bool isInsideGraphicalEnvironment() noexcept;

}  // namespace vqisl
