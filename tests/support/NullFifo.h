// A FIFO of the FPGA interface library that does nothing and reports
// nothing, for tests and benchmarks to override the operations they watch.
#pragma once
#include <cstddef>
#include <cstdint>

#include "fpga/vqisl/Fifo.h"

namespace vqtest {

// A Fifo<T> whose every operation returns at once without touching buffers, counts or status, so a
// test can derive from it and override only the calls it observes.
template <class T>
class NullFifo : public vqisl::Fifo<T> {
 public:
  void read(T*, size_t, uint32_t, size_t*, nVQAPALS100::tStatus&) override {}
  void write(const T*, size_t, uint32_t, size_t*, nVQAPALS100::tStatus&) override {}
  // configure is the one call with an effect: it grants exactly the depth asked for, so a request
  // for 4096 elements reads back 4096. actual must not be null, since it is written
  // unconditionally.
  void configure(size_t depth, size_t* actual, nVQAPALS100::tStatus&) override { *actual = depth; }
  void restart(nVQAPALS100::tStatus&) override {}
  void start(nVQAPALS100::tStatus&) override {}
  void stop(nVQAPALS100::tStatus&) override {}
  // The acquire calls leave their out-pointers unwritten, so a caller that reads the element
  // pointer or the acquired count afterwards sees its own initial values.
  void acquireReadElements(T**, size_t, uint32_t, size_t*, size_t*, nVQAPALS100::tStatus&) override {}
  void acquireWriteElements(T**, size_t, uint32_t, size_t*, size_t*, nVQAPALS100::tStatus&) override {}
  void acquireReadRegion(uint32_t*, size_t, uint32_t, size_t*, uint64_t, nVQAPALS100::tStatus&) override {}
  void acquireWriteRegion(uint32_t*, size_t, uint32_t, size_t*, uint64_t, nVQAPALS100::tStatus&) override {}
  void releaseElements(size_t, nVQAPALS100::tStatus&) override {}
  // Every getter answers 0 (nullptr for the pointer property) whatever the property id, and no
  // call here writes the status, so callers keep the status they passed in.
  uint32_t getPeerToPeerEndpoint(nVQAPALS100::tStatus&) override { return 0; }
  void setPropertyI32(uint32_t, int32_t, nVQAPALS100::tStatus&) override {}
  void setPropertyU32(uint32_t, uint32_t, nVQAPALS100::tStatus&) override {}
  void setPropertyI64(uint32_t, int64_t, nVQAPALS100::tStatus&) override {}
  void setPropertyU64(uint32_t, uint64_t, nVQAPALS100::tStatus&) override {}
  void setPropertyPtr(uint32_t, void*, nVQAPALS100::tStatus&) override {}
  int32_t getPropertyI32(uint32_t, nVQAPALS100::tStatus&) override { return 0; }
  uint32_t getPropertyU32(uint32_t, nVQAPALS100::tStatus&) override { return 0; }
  int64_t getPropertyI64(uint32_t, nVQAPALS100::tStatus&) override { return 0; }
  uint64_t getPropertyU64(uint32_t, nVQAPALS100::tStatus&) override { return 0; }
  void* getPropertyPtr(uint32_t, nVQAPALS100::tStatus&) override { return nullptr; }
  void commitConfiguration(nVQAPALS100::tStatus&) override {}
};

}  // namespace vqtest
