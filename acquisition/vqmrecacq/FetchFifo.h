// The host side of the acquisition's FIFOs: the fetch FIFO through which
// the FPGA streams requested record data (configured at commit time,
// handing out bytes without copying until the caller releases them), and
// the pause that the engine's polling loops make between two looks at the
// hardware.
#pragma once
#include <cstdint>
#include <vector>

#include "acquisition/vqmrecacq/FetchRecords.h"
#include "acquisition/vqmrecacq/Records.h"
#include "fpga/vqisl/Fifo.h"

namespace vqmrecacq {

using FetchFifoHw = vqisl::Fifo<unsigned char>;
using nVQAPALS100::tStatus;

class WaitStrategyInterface {
 public:
  virtual void setStrategy(int32_t mode) = 0;
  virtual void wait() = 0;
  virtual ~WaitStrategyInterface() = default;
};

// Modes: 0 yields the processor once, 1 sleeps 1 ms (resumed after a
// signal), 2 does not pause.
class WaitStrategy : public WaitStrategyInterface {
 public:
  explicit WaitStrategy(int32_t mode) { setStrategy(mode); }
  void setStrategy(int32_t mode) override;
  void wait() override;
  int32_t mode() const noexcept { return mode_; }

 private:
  int32_t mode_ = 0;
};

class FetchFifoInterface {
 public:
  virtual void drainFetchFifo() = 0;
  virtual void setHostDMABufferSettings(const HostDMABufferSettings& settings) = 0;
  virtual void configureFetchFifo() = 0;
  virtual void fetch(RetrieveState& state, int32_t timeoutMs, const uint8_t** data, uint64_t* bytes,
                     RetrieveInfo* info, uint32_t* bytesPerValue) = 0;
  virtual void releaseElements(uint64_t count, bool withPadding) = 0;
  virtual void fetchQuba(RetrieveState& state, int32_t timeoutMs, uint32_t* qubaReference, uint64_t* bytes,
                         uint64_t regionArgument, RetrieveInfo* info, int32_t* bytesPerValue) = 0;
  virtual ~FetchFifoInterface() = default;
};

class FetchFifo : public FetchFifoInterface, public TraitsReceiverInterface {
 public:
  static constexpr uint64_t kDefaultDepth = 0x40000;
  static constexpr uint32_t kBufferProperty = 4;

  explicit FetchFifo(FetchFifoHw* fifo) noexcept : fifo_(fifo) {}
  ~FetchFifo() override;
  FetchFifo(const FetchFifo&) = delete;
  FetchFifo& operator=(const FetchFifo&) = delete;

  void drainFetchFifo() override;
  void setHostDMABufferSettings(const HostDMABufferSettings& settings) override;
  void configureFetchFifo() override;
  void fetch(RetrieveState& state, int32_t timeoutMs, const uint8_t** data, uint64_t* bytes, RetrieveInfo* info,
             uint32_t* bytesPerValue) override;
  void releaseElements(uint64_t count, bool withPadding) override;
  void fetchQuba(RetrieveState& state, int32_t timeoutMs, uint32_t* qubaReference, uint64_t* bytes,
                 uint64_t regionArgument, RetrieveInfo* info, int32_t* bytesPerValue) override;
  void receiveHWTraits(const HWTraits& traits) override { traits_ = traits; }

  uint64_t grantedDepth() const noexcept { return grantedDepth_; }
  uint64_t heldElements() const noexcept { return heldElements_; }
  uint64_t heldPaddingBytes() const noexcept { return heldPaddingBytes_; }

 private:
  FetchFifoHw* fifo_;
  uint64_t grantedDepth_ = 0;
  HWTraits traits_{};
  uint64_t heldElements_ = 0;
  uint64_t heldPaddingBytes_ = 0;
  std::vector<uint8_t> elementBuffer_;
  uint64_t requestedDepth_ = kDefaultDepth;
  uint64_t requestedProperty_ = 0;
  uint64_t configuredDepth_ = kDefaultDepth;
  uint64_t configuredProperty_ = 0;
  bool configured_ = false;
};

// The FIFO time-out of a millisecond time-out: -1 waits without limit.
uint32_t fifoTimeout(int32_t timeoutMs) noexcept;

}  // namespace vqmrecacq
