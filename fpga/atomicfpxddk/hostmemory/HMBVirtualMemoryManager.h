// Host memory that an FPGA personality addresses directly: the named blocks
// of the HMB section of a bitfile's target-specific data, laid out in one
// window of driver memory; fixed-address blocks that the kernel driver is
// told about; and the LLB page and window of driver memory.
//
// One manager per FPGA object, shared by its sessions. Addresses are handed
// out with a release function and a context that keeps the manager alive, so
// a release may run after the sessions and the FPGA object are gone.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "fpga/atomicfpxddk/bitfile/FpgaSignature.h"
#include "proxies/iInterfaceProxy_atomicfpxddk_configuration.h"
#include "status/vqapal/DeviceInterfaceProxy.h"
#include "status/vqapal/mutex.h"

namespace vqfpx {

using ConfigurationInterface = sdihal::iInterfaceProxy_atomicfpxddk_configuration;

// A release function handed out with an address; takes its context.
using HmbReleaseFunction = void (*)(void* context);

struct HMBMemoryBlock {
  uint32_t offset = 0;        // bytes from the window start
  uint32_t size = 0;          // bytes
  uint64_t fixedAddress = 0;  // 0: an ordinary block
  int8_t baggage = -1;        // -1: none
};

// The regions record of the LLB page and window (64 bytes).
struct LlbRegions {
  uint64_t windowSize;
  uint64_t pageSize;
  void* windowAddress;
  void* pageAddress;
  void* windowContext;
  void* pageContext;
  HmbReleaseFunction windowRelease;
  HmbReleaseFunction pageRelease;
};
static_assert(sizeof(LlbRegions) == 64);

// Query kinds of the host-memory request.
enum class HmbQuery : uint32_t {
  kMemoryBlock = 2,    // in: pointer to a name; out: {u64 size, u64 address}
  kFixedBlock = 3,     // passed to the kernel's configuration command
  kOpen = 4,           // out: {context, release function}
  kLlbRegions = 5,     // in: pointer to the LLB name; out: the regions record
};

class HMBVirtualMemoryManager {
 public:
  // Driver memory regions and sizes.
  static constexpr uint32_t kWindowRegion = 0x2000;
  static constexpr uint32_t kLlbPageRegion = 0x2FFE;
  static constexpr uint32_t kLlbWindowRegion = 0x2FFF;
  static constexpr uint64_t kLlbPageSize = 4096;
  static constexpr uint64_t kLlbWindowSize = 0x100000;
  // The HMB window holds at most 4 MiB (in 8-byte words), each ordinary block
  // taking whole MiB of it, and at most four ordinary blocks.
  static constexpr uint32_t kMaxWindowWords = 0x80000;
  static constexpr uint32_t kBlockGranularity = 0x100000;
  static constexpr size_t kMaxBlocks = 4;
  static constexpr uint32_t kFixedBlockRequest = 3;

  // The blocks by name; looked up by the caller's name as it is, without a
  // copy of it.
  using BlockMap = std::map<std::string, HMBMemoryBlock, std::less<>>;

  explicit HMBVirtualMemoryManager(std::shared_ptr<ConfigurationInterface> configuration);
  virtual ~HMBVirtualMemoryManager();
  HMBVirtualMemoryManager(const HMBVirtualMemoryManager&) = delete;
  HMBVirtualMemoryManager& operator=(const HMBVirtualMemoryManager&) = delete;

  // Reads the HMB and LLB sections of a bitfile's printed CompilationResults
  // element; true when HMB blocks are configured. A bitfile with the
  // signature already configured is answered without reading its text; one
  // with an HMB section and another signature is -61499. A failure sets the
  // window size to 0 and keeps the blocks stored so far. The LLB name is
  // that of the last good LLB block read.
  bool configureForBitfile(const std::string& compilationResults, const std::string& signatureText);

  // The first open maps the HMB window and tells the kernel about the fixed
  // blocks; the last release unmaps it and drops the configuration.
  void open();
  void release();

  // Size and address of an ordinary block, opening the manager once more;
  // the context and function handed out release that open. A block that
  // reaches past the mapped window is refused (-52005), like a fixed one.
  void getMemoryBlock(const char* name, uint64_t* size, uint64_t* address, void** context,
                      HmbReleaseFunction* releaseFunction, const std::shared_ptr<HMBVirtualMemoryManager>& self);
  // Maps the LLB page and window (once each) for the named LLB block.
  void getLlbRegions(const char* llbName, LlbRegions& regions, const std::shared_ptr<HMBVirtualMemoryManager>& self);
  // The same with one output per field, written in the record's order; a
  // null output is -52005 where it would be written, the regions staying
  // taken and the outputs before it written.
  void getLlbRegions(const char* llbName, uint64_t* windowSize, uint64_t* pageSize, void** windowAddress,
                     void** pageAddress, void** windowContext, void** pageContext, HmbReleaseFunction* windowRelease,
                     HmbReleaseFunction* pageRelease, const std::shared_ptr<HMBVirtualMemoryManager>& self);
  // The host-memory request of a session; refused is true for a session
  // opened with the refusing attribute (-63045).
  void query(uint32_t type, void* input, uint64_t inputSize, void* output, uint64_t outputSize, bool refused,
             const std::shared_ptr<HMBVirtualMemoryManager>& self);

  // Observers, for the sessions' diagnostics and tests.
  uint32_t getOpenCount() const;
  uint32_t getWindowSize() const;
  std::string getLlbName() const;
  BlockMap getBlocks() const;

 private:
  friend void releaseHmbOpen(void* context) noexcept;
  friend void releaseLlbWindow(void* context) noexcept;
  friend void releaseLlbPage(void* context) noexcept;

  struct Region {
    std::unique_ptr<sdihal::nVQAPAL000::tMappedRegion> record;
    void* address = nullptr;
    uint32_t users = 0;
  };

  void close();
  bool liesInWindow(const HMBMemoryBlock& block) const;
  bool readSections(const std::string& compilationResults, const std::string& signatureText);
  void mapRegion(std::unique_ptr<sdihal::nVQAPAL000::tMappedRegion>& record, void*& address, uint32_t index,
                 uint64_t length);
  void acquireLlb(Region& region, uint32_t index, uint64_t length);
  void releaseLlb(Region& region);
  void sendFixedBlocks();

  // Held in place: building the manager takes no memory for it.
  mutable sdihal::nVQAPAL000::tMutex mutex{};
  uint32_t openCount = 0;
  std::shared_ptr<ConfigurationInterface> configuration;
  uint32_t windowSize = 0;  // in 8-byte words
  void* windowAddress = nullptr;
  std::unique_ptr<FpgaSignature> recordedSignature;
  std::unique_ptr<sdihal::nVQAPAL000::tMappedRegion> windowRegion;
  Region llbPage;
  Region llbWindow;
  BlockMap blocks;
  std::string llbName;
};

void releaseHmbOpen(void* context) noexcept;
void releaseLlbWindow(void* context) noexcept;
void releaseLlbPage(void* context) noexcept;

}  // namespace vqfpx
