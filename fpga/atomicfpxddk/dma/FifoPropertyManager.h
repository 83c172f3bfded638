// The ten properties of one DMA FIFO and the host buffer its ring lives in.
//
// The FPGA session's FIFO property calls reach the attributes by id and API
// type. Dependent values (allocation granularity, rounded depth, mirror size)
// are derived lazily before a read or a commit; a commit turns the properties
// into a host buffer (allocated here, or the caller's) and one kernel
// configuration request.
//
//   id  type           API  default                      meaning
//    1  unsigned int   u32  element size                 bytes per element (read-only)
//    2  unsigned int   u32  page size in elements        allocation granularity (power of two)
//    3  unsigned long  u64  max(2 x elements, 16384)     depth in elements
//    4  unsigned long  u64  all ones (largest)           mirror size in elements
//    5  FifoBufferType i32  allocated                    allocated here, or supplied by the caller
//    6  void*          ptr  null                         host buffer address
//    7  FlowControlType i32 on                           flow control (on: the ring stays below 4 GiB)
//    8  unsigned long  u64  0                            elements currently acquired (read-only, live)
//    9  int            i32  preferred NUMA node          NUMA node of an allocated buffer (-1 none)
//   10  unsigned int   u32  512                          capacity of the FIFO's region ring
//
// All calls come from the FIFO under its mutex.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include "fpga/atomicfpxddk/attributes/Attribute.h"
#include "fpga/atomicfpxddk/attributes/AttributeRegistry.h"
#include "fpga/atomicfpxddk/attributes/Policies.h"
#include "fpga/atomicfpxddk/dma/FifoDataAccessStrategy.h"
#include "fpga/atomicfpxddk/dma/FifoPolicies.h"
#include "fpga/atomicfpxddk/dma/FifoTypes.h"
#include "fpga/atomicfpxddk/hostmemory/HostBuffer.h"
#include "proxies/iInterfaceProxy_atomicfpxddk_fifo.h"

namespace vqfpx {

class IFifoPropertyManager {
 public:
  virtual ~IFifoPropertyManager() = default;
  virtual void setPropertyPtr(uint32_t id, void* value) = 0;
  virtual void setPropertyU32(uint32_t id, uint32_t value) = 0;
  virtual void setPropertyU64(uint32_t id, uint64_t value) = 0;
  virtual void setPropertyI32(uint32_t id, int32_t value) = 0;
  virtual void setPropertyI64(uint32_t id, int64_t value) = 0;
  virtual void* getPropertyPtr(uint32_t id) = 0;
  virtual uint32_t getPropertyU32(uint32_t id) = 0;
  virtual uint64_t getPropertyU64(uint32_t id) = 0;
  virtual int32_t getPropertyI32(uint32_t id) = 0;
  virtual int64_t getPropertyI64(uint32_t id) = 0;
  virtual void commit() = 0;
  virtual void reset() = 0;
};

class FifoPropertyManager final : public IFifoPropertyManager {
 public:
  // The host-buffer record the kernel is told about at commit.
  struct CommittedBuffer {
    uint64_t address;
    uint64_t depthBytes;
    uint64_t mirrorBytes;
    uint32_t bufferType;
    uint32_t flowControl;
  };

  FifoPropertyManager(std::shared_ptr<sdihal::iInterfaceProxy_atomicfpxddk_fifo> kernel, uint64_t context,
                      uint32_t fifoNumber, uint32_t elementSize, uint32_t defaultGranularity, uint64_t defaultDepth,
                      uint64_t defaultMirrorSize, int32_t preferredNode, int32_t highestNode, uint32_t ringCapacity,
                      IFifoDataAccessStrategy& strategy);
  FifoPropertyManager(const FifoPropertyManager&) = delete;
  FifoPropertyManager& operator=(const FifoPropertyManager&) = delete;
  ~FifoPropertyManager() override;

  void setPropertyPtr(uint32_t id, void* value) override { setProperty<void*>(id, value); }
  void setPropertyU32(uint32_t id, uint32_t value) override { setProperty<unsigned int>(id, value); }
  void setPropertyU64(uint32_t id, uint64_t value) override { setProperty<unsigned long>(id, value); }
  void setPropertyI32(uint32_t id, int32_t value) override { setProperty<int>(id, value); }
  void setPropertyI64(uint32_t id, int64_t value) override { setProperty<long>(id, value); }
  void* getPropertyPtr(uint32_t id) override { return getProperty<void*>(id); }
  uint32_t getPropertyU32(uint32_t id) override { return getProperty<unsigned int>(id); }
  uint64_t getPropertyU64(uint32_t id) override { return getProperty<unsigned long>(id); }
  int32_t getPropertyI32(uint32_t id) override { return getProperty<int>(id); }
  int64_t getPropertyI64(uint32_t id) override { return getProperty<long>(id); }

  // Brings the derived values up to date; when anything changed since the
  // last commit, replaces the host buffer as needed and sends the buffer
  // record to the kernel. All attributes are clean afterwards.
  void commit() override;
  // Every attribute but 1 and 8 back to its default, the kernel told to drop
  // the buffer, the host buffer freed.
  void reset() override;

 private:
  template <class P>
  void setProperty(uint32_t id, P value) {
    coerced_ = false;
    registry_.getTypedAttribute<P>(id, nullptr).set(value);
  }
  template <class P>
  P getProperty(uint32_t id) {
    deriveIfStale();
    return registry_.getTypedAttribute<P>(id, nullptr).get();
  }

  void deriveIfStale();
  void derive();
  // Sends fifoCommand40 (the kernel drops the buffer); throws its failure.
  void dropKernelBuffer();
  void sendBufferRecord();

  std::shared_ptr<sdihal::iInterfaceProxy_atomicfpxddk_fifo> kernel_;
  uint64_t context_;
  uint32_t fifoNumber_;
  uint32_t elementSize_;
  atat::AttributeRegistry registry_;
  atat::NotSettable<unsigned int> notSettableU32_;
  atat::NotSettable<unsigned long> notSettableU64_;
  atat::EnumRange<FifoBufferType> bufferTypeRange_;
  atat::EnumRange<FlowControlType> flowControlRange_;
  RangePowerOf2 powerOf2Range_;
  RangeNuma numaRange_;
  ElementsCurrentlyAcquiredGetter acquiredGetter_;
  atat::Attribute<unsigned int> bytesPerElement_;
  atat::Attribute<unsigned int> granularity_;
  atat::Attribute<unsigned long> depth_;
  atat::Attribute<unsigned long> mirrorSize_;
  atat::Attribute<FifoBufferType> bufferType_;
  atat::Attribute<void*> bufferAddress_;
  atat::Attribute<FlowControlType> flowControl_;
  atat::Attribute<unsigned long> elementsAcquired_;
  atat::Attribute<int> numaNode_;
  atat::Attribute<unsigned int> regionCapacity_;
  std::atomic<bool> coerced_{false};  // the derived values are up to date
  CommittedBuffer committed_;
  HostBuffer hostBuffer_;
};

}  // namespace vqfpx
