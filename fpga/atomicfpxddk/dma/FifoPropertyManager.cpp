#include "fpga/atomicfpxddk/dma/FifoPropertyManager.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "fpga/atomicfpxddk/bitfile/KitError.h"
#include "status/errors/Exception.h"
#include "status/errors/codes.h"

namespace vqfpx {

namespace {

constexpr FifoPropertyManager::CommittedBuffer kNothingCommitted{
    0, 0, 0, static_cast<uint32_t>(FifoBufferType::kAllocated), static_cast<uint32_t>(FlowControlType::kOn)};
constexpr uint64_t kFourGiB = uint64_t{1} << 32;
constexpr uint64_t kAllOnes = std::numeric_limits<uint64_t>::max();

// value rounded up to a multiple of granularity, a power of two, in 64-bit
// arithmetic: a value too large to round up wraps to 0, and so does any value
// for a granularity of 0 (0 is the only multiple of 0).
uint64_t roundUp(uint64_t value, uint64_t granularity) noexcept {
  return (value + granularity - 1) & ~(granularity - 1);
}

bool isMultiple(uint64_t value, uint64_t of) noexcept { return of == 0 ? value == 0 : value % of == 0; }

uint64_t address(void* pointer) noexcept { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pointer)); }

}  // namespace

FifoPropertyManager::FifoPropertyManager(std::shared_ptr<sdihal::iInterfaceProxy_atomicfpxddk_fifo> kernel,
                                         uint64_t context, uint32_t fifoNumber, uint32_t elementSize,
                                         uint32_t defaultGranularity, uint64_t defaultDepth,
                                         uint64_t defaultMirrorSize, int32_t preferredNode, int32_t highestNode,
                                         uint32_t ringCapacity, IFifoDataAccessStrategy& strategy)
    : kernel_(std::move(kernel)),
      context_(context),
      fifoNumber_(fifoNumber),
      elementSize_(elementSize),
      registry_(fifoerror::kAttributeNotFound, fifoerror::kWrongAttributeType,
                vqerr::vqapalerr_softwareFaultAPALInternalUseOnly),
      notSettableU32_(fifoerror::kReadOnlyAttribute),
      notSettableU64_(fifoerror::kReadOnlyAttribute),
      bufferTypeRange_(kBufferTypeEnumerationId, vqerr::vqapalerr_invalidParameter,
                       {FifoBufferType::kAllocated, FifoBufferType::kSupplied}),
      flowControlRange_(kFlowControlEnumerationId, vqerr::vqapalerr_invalidParameter,
                        {FlowControlType::kOff, FlowControlType::kOn}),
      numaRange_(highestNode),
      acquiredGetter_(strategy),
      bytesPerElement_(fifoattribute::kBytesPerElement, "", elementSize, nullptr, nullptr, &notSettableU32_),
      granularity_(fifoattribute::kGranularity, "", defaultGranularity, &powerOf2Range_, nullptr, nullptr),
      depth_(fifoattribute::kDepth, "", defaultDepth, nullptr, nullptr, nullptr),
      mirrorSize_(fifoattribute::kMirrorSize, "", defaultMirrorSize, nullptr, nullptr, nullptr),
      bufferType_(fifoattribute::kBufferType, "", FifoBufferType::kAllocated, &bufferTypeRange_, nullptr, nullptr),
      bufferAddress_(fifoattribute::kBufferAddress, "", nullptr, nullptr, nullptr, nullptr),
      flowControl_(fifoattribute::kFlowControl, "", FlowControlType::kOn, &flowControlRange_, nullptr, nullptr),
      elementsAcquired_(fifoattribute::kElementsAcquired, "", 0, nullptr, &acquiredGetter_, &notSettableU64_),
      numaNode_(fifoattribute::kNumaNode, "", preferredNode, &numaRange_, nullptr, nullptr),
      regionCapacity_(fifoattribute::kRegionCapacity, "", ringCapacity, nullptr, nullptr, nullptr),
      committed_(kNothingCommitted) {
  iattr::AttributeBaseInterface* const attributes[] = {
      &bytesPerElement_, &granularity_,  &depth_,           &mirrorSize_, &bufferType_,
      &bufferAddress_,   &flowControl_,  &elementsAcquired_, &numaNode_,   &regionCapacity_,
  };
  for (iattr::AttributeBaseInterface* attribute : attributes) {
    registry_.add(*attribute);
  }
}

FifoPropertyManager::~FifoPropertyManager() = default;

void FifoPropertyManager::deriveIfStale() {
  if (!coerced_.load()) {
    derive();
    coerced_.store(true);
  }
}

void FifoPropertyManager::derive() {
  if (!bufferType_.isDirty() && !granularity_.isDirty() && !depth_.isDirty() && !mirrorSize_.isDirty() &&
      !flowControl_.isDirty() && !numaNode_.isDirty()) {
    return;
  }
  const uint64_t elementSize = elementSize_;
  // The page size in elements (0 for an element larger than a page).
  const uint64_t pageElements = getPageSize() / elementSize;
  const bool supplied = bufferType_.getCoerced() == FifoBufferType::kSupplied;

  // An allocated buffer asked for anew gives the previous allocation up.
  if (bufferType_.isDirty() && !supplied) {
    bufferAddress_.setCoerced(nullptr);
  }
  bufferType_.setDirty(false);

  if (!granularity_.isSetByUser()) {
    const uint64_t granularity = supplied                       ? 1
                                 : mirrorSize_.getDesired() != 0 ? pageElements
                                                                 : granularity_.getDefault();
    granularity_.setCoerced(static_cast<unsigned int>(granularity));
  }
  granularity_.setDirty(false);

  uint64_t depth = 0;
  if (!supplied || depth_.isSetByUser()) {
    const uint64_t granularity = granularity_.getCoerced();
    const uint64_t desired = depth_.getDesired();
    depth = roundUp(desired, granularity);
    if (flowControl_.getCoerced() == FlowControlType::kOn) {
      // The ring stays below 4 GiB (the limit in 64-bit arithmetic). A depth
      // too large to round up is above the limit too: it gets the limit, not
      // the 0 its rounding wraps to.
      const uint64_t limit = kFourGiB / elementSize - granularity;
      const bool wrapped = granularity != 0 && desired > kAllOnes - (granularity - 1);
      depth = wrapped ? limit : std::min(depth, limit);
    }
  }
  depth_.setCoerced(depth);
  depth_.setDirty(false);

  uint64_t mirror = 0;
  if ((!supplied || mirrorSize_.isSetByUser()) && isMultiple(depth, pageElements)) {
    // Compared with the depth asked for: where the ring was cut below it
    // (flow control), the mirror can come out longer than the ring, and the
    // host buffer then refuses it at the commit.
    mirror = mirrorSize_.getDesired() < depth_.getDesired() ? mirrorSize_.getDesired() : depth;
  }
  mirrorSize_.setCoerced(mirror);
  mirrorSize_.setDirty(false);

  flowControl_.setDirty(false);
  numaNode_.setDirty(false);
  bufferAddress_.setDirty(true);
}

void FifoPropertyManager::dropKernelBuffer() {
  nVQAPALS100::tStatus status;
  kernel_->fifoCommand40(context_, fifoNumber_, status);
  vqerr::throwIfFailed(status);
}

void FifoPropertyManager::sendBufferRecord() {
  sdihal::FifoBufferRecord record{};
  static_assert(sizeof record.bytes == 32);
  std::memcpy(record.bytes, &committed_.address, 8);
  std::memcpy(record.bytes + 8, &committed_.depthBytes, 8);
  std::memcpy(record.bytes + 16, &committed_.mirrorBytes, 8);
  std::memcpy(record.bytes + 24, &committed_.bufferType, 4);
  std::memcpy(record.bytes + 28, &committed_.flowControl, 4);
  nVQAPALS100::tStatus status;
  kernel_->configureFifoBuffer(context_, fifoNumber_, record, status);
  vqerr::throwIfFailed(status);
}

void FifoPropertyManager::commit() {
  deriveIfStale();
  const uint64_t elementSize = elementSize_;
  const FifoBufferType type = bufferType_.getCoerced();
  const auto typeCode = static_cast<uint32_t>(type);
  const auto flowControl = static_cast<uint32_t>(flowControl_.getCoerced());
  const uint64_t depth = depth_.getCoerced();
  const uint64_t mirror = mirrorSize_.getCoerced();
  // A depth or mirror whose bytes do not fit 64 bits is one the ring cannot
  // have: wrapped, the buffer would be shorter than the ring the strategy
  // indexes.
  const bool representable = depth <= kAllOnes / elementSize && mirror <= kAllOnes / elementSize;
  const uint64_t depthBytes = representable ? depth * elementSize : 0;
  const uint64_t mirrorBytes = representable ? mirror * elementSize : 0;

  const bool changed = committed_.address != address(bufferAddress_.getCoerced()) ||
                       committed_.depthBytes != depthBytes || committed_.mirrorBytes != mirrorBytes ||
                       committed_.flowControl != flowControl || committed_.bufferType != typeCode;
  if (!changed && !registry_.isDirty()) {
    return;
  }
  if (depthBytes == 0) {
    throwError(fifoerror::kDepthNotReachable);
  }
  if (type == FifoBufferType::kSupplied && bufferAddress_.getDesired() == nullptr) {
    throwError(fifoerror::kNoHostBuffer);
  }

  if (typeCode != committed_.bufferType || address(bufferAddress_.getCoerced()) != committed_.address ||
      depthBytes != committed_.depthBytes || mirrorBytes != committed_.mirrorBytes) {
    if (committed_.address != 0) {
      dropKernelBuffer();
    }
    hostBuffer_.release();
    // The new sizes and type are recorded only once the new buffer exists,
    // and the freed buffer's address is handed out no more: after a failed
    // allocation the next commit replaces the buffer again instead of naming
    // the freed one (or none) to the kernel.
    if (type == FifoBufferType::kAllocated) {
      bufferAddress_.setCoerced(nullptr);
      hostBuffer_.allocate(depthBytes, mirrorBytes, numaNode_.getCoerced());
      bufferAddress_.setCoerced(hostBuffer_.getAddress());
      committed_.address = address(hostBuffer_.getAddress());
    } else {
      // The caller's buffer is the one in force from here on, also where the
      // address still read back is a buffer of an earlier allocation that
      // was just freed.
      bufferAddress_.setCoerced(bufferAddress_.getDesired());
      committed_.address = address(bufferAddress_.getDesired());
    }
    committed_.depthBytes = depthBytes;
    committed_.mirrorBytes = mirrorBytes;
    committed_.bufferType = typeCode;
  }
  committed_.flowControl = flowControl;

  try {
    sendBufferRecord();
  } catch (...) {
    hostBuffer_.release();
    if (type == FifoBufferType::kAllocated) {
      bufferAddress_.setCoerced(nullptr);
    }
    throw;
  }
  registry_.setDirty(false);
}

void FifoPropertyManager::reset() {
  iattr::AttributeBaseInterface* const attributes[] = {&granularity_,   &depth_,       &mirrorSize_, &bufferType_,
                                                       &bufferAddress_, &flowControl_, &numaNode_,   &regionCapacity_};
  for (iattr::AttributeBaseInterface* attribute : attributes) {
    attribute->reset();
  }
  coerced_ = false;
  committed_ = kNothingCommitted;
  nVQAPALS100::tStatus ignored;
  kernel_->fifoCommand40(context_, fifoNumber_, ignored);
  hostBuffer_.release();
  // The reset above keeps a coerced value equal to nothing requested: the
  // address of the buffer just freed must not be handed out any more.
  bufferAddress_.setCoerced(nullptr);
}

}  // namespace vqfpx
