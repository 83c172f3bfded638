// Values shared by the DMA FIFO, its property manager and its data-access
// strategy: the two FIFO enumerations, the attribute ids and the status codes.
#pragma once
#include <cstdint>

namespace vqfpx {

// Who provides the host ring of a FIFO.
enum class FifoBufferType : int32_t {
  kAllocated = 1,  // the property manager allocates it at commit
  kSupplied = 2,   // the caller supplies it through the host buffer address
};

// The flow control of a FIFO. The kernel applies it; on the host side, flow
// control on keeps the ring below 4 GiB.
enum class FlowControlType : int32_t {
  kOff = 1,
  kOn = 2,
};

// The FIFO attributes by id.
namespace fifoattribute {
inline constexpr uint32_t kBytesPerElement = 1;
inline constexpr uint32_t kGranularity = 2;  // allocation granularity of the depth, in elements
inline constexpr uint32_t kDepth = 3;        // elements
inline constexpr uint32_t kMirrorSize = 4;   // elements
inline constexpr uint32_t kBufferType = 5;
inline constexpr uint32_t kBufferAddress = 6;
inline constexpr uint32_t kFlowControl = 7;
inline constexpr uint32_t kElementsAcquired = 8;
inline constexpr uint32_t kNumaNode = 9;
inline constexpr uint32_t kRegionCapacity = 10;
}  // namespace fifoattribute

// Enumeration ids that refusals of the two enumerations name.
inline constexpr int32_t kBufferTypeEnumerationId = 5;
inline constexpr int32_t kFlowControlEnumerationId = 7;

// Status codes of the DMA FIFOs.
namespace fifoerror {
inline constexpr int32_t kFpgaReset = -50405;             // the FIFO was reset underneath a transfer
inline constexpr int32_t kDepthNotReachable = -61072;     // depth 0, or one the host ring cannot have
inline constexpr int32_t kTooManyElements = -61073;       // more than the depth, or than acquired; no region
inline constexpr int32_t kNotEnoughRoom = -61219;         // the elements already acquired leave too few
inline constexpr int32_t kNoHostBuffer = -63081;          // a supplied buffer without address
inline constexpr int32_t kElementsAcquired = -63083;      // not allowed while elements are acquired
inline constexpr int32_t kStarted = -63086;               // not allowed while the FIFO runs
inline constexpr int32_t kWrongAttributeType = -63087;    // attribute read or written in another API type
inline constexpr int32_t kRegionRingFull = -63088;
inline constexpr int32_t kReadOnlyAttribute = -63193;
inline constexpr int32_t kAttributeNotFound = -63196;
}  // namespace fifoerror

}  // namespace vqfpx
