// Host memory for DMA FIFOs that the kit allocates itself: page-aligned
// buffers placed on the device's NUMA node, and mirrored rings whose first
// part is mapped a second time right behind their end, so that a run of
// elements that wraps round the ring end is one contiguous span.
#pragma once
#include <cstdint>

namespace vqfpx {

// The system page size.
uint64_t getPageSize() noexcept;

// The highest NUMA node index of the machine ("/sys/devices/system/node",
// below the platform's system root), or -1 when it cannot be read.
int32_t getHighestNumaNode() noexcept;
// The same over a given folder of "node<N>" entries.
int32_t getHighestNumaNode(const char* nodeDirectory) noexcept;

// Asks the kernel to prefer node for the pages of [address, address + length).
// Node -1 does nothing; any other node, a negative one included, goes to the
// kernel: a kernel without NUMA support is not an error, any other failure
// (a node the kernel does not have included) is -52003.
void bindToNumaNode(void* address, uint64_t length, int32_t node);

// A page-aligned buffer of size bytes bound to node (release with free);
// -52000 when it cannot be allocated.
void* allocatePageAlignedBuffer(uint64_t size, int32_t node);

// A ring of length bytes whose first mirrorLength bytes are mapped again
// behind its end: byte base + length + i is byte base + i.
class MirroredRing {
 public:
  // A mirror length of all ones mirrors the whole ring. The length must be a
  // multiple of the page size and at least the mirror length (-52005); a
  // failed shared-memory file, resize or mapping is -52003, a failed address
  // reservation (a length of 0 included) -52000.
  MirroredRing(uint64_t length, uint64_t mirrorLength, int32_t node);
  ~MirroredRing();
  MirroredRing(const MirroredRing&) = delete;
  MirroredRing& operator=(const MirroredRing&) = delete;

  void* getBaseAddress() const noexcept { return baseAddress; }
  void* getMirrorAddress() const noexcept { return mirrorAddress; }
  uint64_t getLength() const noexcept { return length; }
  uint64_t getMirrorLength() const noexcept { return mirrorLength; }

 private:
  void* baseAddress = nullptr;
  void* mirrorAddress = nullptr;
  uint64_t length;
  uint64_t mirrorLength;
};

// The host memory of one FIFO: nothing, a plain page-aligned buffer, or a
// mirrored ring.
class HostBuffer {
 public:
  using Deleter = void (*)(void*);

  HostBuffer() noexcept = default;
  ~HostBuffer() { release(); }
  HostBuffer(const HostBuffer&) = delete;
  HostBuffer& operator=(const HostBuffer&) = delete;

  // Replaces what is held: a mirrored ring when mirrorLength is not 0, else a
  // plain buffer of length bytes. On failure nothing is held.
  void allocate(uint64_t length, uint64_t mirrorLength, int32_t node);
  // Frees what is held. Never throws.
  void release() noexcept;

  // The address handed to the kernel: the ring's base or the plain buffer.
  void* getAddress() const noexcept;
  const MirroredRing* getRing() const noexcept { return ring; }
  void* getPlainBuffer() const noexcept { return plainBuffer; }

 private:
  Deleter deleter = &freeBuffer;
  void* plainBuffer = nullptr;
  MirroredRing* ring = nullptr;

  static void freeBuffer(void* pointer) noexcept;
};

namespace detail {
// The shared-memory file maker used by the rings: memfd_create as a raw
// system call. Replaceable by tests to exercise the temporary-file fallback.
using MemfdCreate = int (*)(const char* name, unsigned int flags);
extern MemfdCreate memfdCreate;
}  // namespace detail

}  // namespace vqfpx
