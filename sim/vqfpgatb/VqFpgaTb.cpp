// libVqFpgaTb.so stand-in: the graphical environment's FPGA library. Its
// open and close forward to the FPGA interface library stand-in and count
// the calls, so that tests see which library a session went through. Its
// region entries acquire FIFO elements through that stand-in and hand them
// out as record buffers of the graphical run-time (Quba references), which
// Quba_AddRef and Quba_ReleaseRef, served here too, count; the last release
// gives the elements back to the FIFO.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>

#include "fpga/vqisl/VqFpgaApi.h"
#include "sim/src/CEntry.h"
#include "vqfpgatbsim.h"
#include "vqsim_lib.h"

#define VQFPGATB_API __attribute__((visibility("default")))

constexpr int32_t kMemoryFull = -52000;  // the FPGA interface library's codes
constexpr int32_t kSoftwareFault = -52003;

namespace {
std::atomic<uint32_t> openCalls{0};
std::atomic<uint32_t> closeCalls{0};

// The data block of a record buffer, as the run-time lays it out: the
// region's first element, its element count, the acquisition's argument and
// the length in bytes (at byte 24) that the host reads.
struct DataBlock {
  uint64_t address;
  uint64_t elements;
  uint64_t argument;
  uint64_t length;
};
static_assert(offsetof(DataBlock, length) == 24);

struct Region {
  uint32_t session;
  uint32_t fifo;
  uint32_t references;
  DataBlock block;
};

struct Regions {
  std::mutex mutex;
  std::map<uint32_t, Region> live;
  uint32_t next = 1;
  bool nullDataBlock = false;
};

Regions& regions() {
  static Regions* instance = new Regions;  // outlives every caller
  return *instance;
}

using AcquireFunction = int32_t (*)(uint32_t, uint32_t, uint8_t**, size_t, uint32_t, size_t*, size_t*);

// Acquires count elements and hands them out as a new record buffer.
int32_t acquireRegion(const char* function, AcquireFunction acquire, uint32_t session, uint32_t fifo,
                      uint32_t* reference, size_t count, uint32_t timeout, size_t* acquired, uint64_t argument) {
  if (int32_t scripted = 0; vqsim_libEnter("VqFpgaTb", function, session, &scripted) == 1) return scripted;
  if (reference == nullptr || acquired == nullptr) return kSoftwareFault;
  *reference = 0;
  *acquired = 0;
  uint8_t* elements = nullptr;
  size_t got = 0;
  size_t remaining = 0;
  const int32_t result = acquire(session, fifo, &elements, count, timeout, &got, &remaining);
  if (result < 0) return result;
  Regions& all = regions();
  std::lock_guard<std::mutex> lock(all.mutex);
  const uint32_t id = all.next++;
  all.live.emplace(id, Region{session, fifo, 1,
                              DataBlock{reinterpret_cast<uintptr_t>(elements), got, argument, got}});
  *reference = id;
  *acquired = got;
  return result;
}

void resetRegions() {
  Regions& all = regions();
  std::lock_guard<std::mutex> lock(all.mutex);
  all.live.clear();
  all.nullDataBlock = false;
}

const bool gResetWithSimulator = (vqsim_libOnReset(&resetRegions), true);
}  // namespace

extern "C" {

VQFPGATB_API int32_t VqFpgaTb_Open(const char* bitfile, const char* signature, const char* resource,
                                   uint32_t attribute, uint32_t* session) {
  return vqsim::guardedEntry(kMemoryFull, kSoftwareFault, [&]() -> int32_t {
    openCalls.fetch_add(1);
    if (int32_t scripted = 0; vqsim_libEnter("VqFpgaTb", "VqFpgaTb_Open", 0, &scripted) == 1) return scripted;
    return VqFpgaDll_Open(bitfile, signature, resource, attribute, session);
  });
}

VQFPGATB_API int32_t VqFpgaTb_Close(uint32_t session, uint32_t attribute) {
  return vqsim::guardedEntry(kMemoryFull, kSoftwareFault, [&]() -> int32_t {
    closeCalls.fetch_add(1);
    if (int32_t scripted = 0; vqsim_libEnter("VqFpgaTb", "VqFpgaTb_Close", session, &scripted) == 1) return scripted;
    return VqFpgaDll_Close(session, attribute);
  });
}

// The region entries: (session, FIFO, out reference, element count, kind
// 5, width 8, time-out, out elements acquired, argument).
VQFPGATB_API int32_t VqFpgaTb_AcquireFifoReadRegionScalar(uint32_t session, uint32_t fifo, uint32_t* reference,
                                                          size_t count, int32_t, int32_t, uint32_t timeout,
                                                          size_t* acquired, uint64_t argument) {
  return vqsim::guardedEntry(kMemoryFull, kSoftwareFault, [&]() -> int32_t {
    return acquireRegion(__func__, &VqFpgaDll_AcquireFifoReadElementsU8, session, fifo, reference, count, timeout,
                         acquired, argument);
  });
}

VQFPGATB_API int32_t VqFpgaTb_AcquireFifoWriteRegionScalar(uint32_t session, uint32_t fifo, uint32_t* reference,
                                                           size_t count, int32_t, int32_t, uint32_t timeout,
                                                           size_t* acquired, uint64_t argument) {
  return vqsim::guardedEntry(kMemoryFull, kSoftwareFault, [&]() -> int32_t {
    return acquireRegion(__func__, &VqFpgaDll_AcquireFifoWriteElementsU8, session, fifo, reference, count, timeout,
                         acquired, argument);
  });
}

// 0 on success, 1 for an unknown reference or a null out-pointer, 2 when
// memory ran out (or a script's result).
VQFPGATB_API int32_t Quba_AddRef(uint32_t reference, void** dataBlock) {
  return vqsim::guardedEntry(2, 1, [&]() -> int32_t {
    if (int32_t scripted = 0; vqsim_libEnter("VqFpgaTb", "Quba_AddRef", reference, &scripted) == 1) return scripted;
    Regions& all = regions();
    std::lock_guard<std::mutex> lock(all.mutex);
    const auto found = all.live.find(reference);
    if (found == all.live.end() || dataBlock == nullptr) return 1;
    ++found->second.references;
    *dataBlock = all.nullDataBlock ? nullptr : &found->second.block;
    return 0;
  });
}

// The last reference gives the region's elements back to the FIFO.
VQFPGATB_API int32_t Quba_ReleaseRef(uint32_t reference) {
  return vqsim::guardedEntry(2, 1, [&]() -> int32_t {
    if (int32_t scripted = 0; vqsim_libEnter("VqFpgaTb", "Quba_ReleaseRef", reference, &scripted) == 1) {
      return scripted;
    }
    Regions& all = regions();
    std::unique_lock<std::mutex> lock(all.mutex);
    const auto found = all.live.find(reference);
    if (found == all.live.end()) return 1;
    if (--found->second.references != 0) return 0;
    const Region gone = found->second;
    all.live.erase(found);
    lock.unlock();
    return VqFpgaDll_ReleaseFifoElements(gone.session, gone.fifo, gone.block.elements) < 0 ? 1 : 0;
  });
}

VQFPGATB_API int32_t vqfpgatb_region(uint32_t reference, vqfpgatb_Region* region) {
  return vqsim::guardedEntry(-1, -1, [&]() -> int32_t {
    Regions& all = regions();
    std::lock_guard<std::mutex> lock(all.mutex);
    const auto found = all.live.find(reference);
    if (found == all.live.end() || region == nullptr) return -1;
    const Region& r = found->second;
    *region = vqfpgatb_Region{r.session, r.fifo, r.references, 0, r.block.elements, r.block.argument,
                              r.block.length, reinterpret_cast<const uint8_t*>(r.block.address)};
    return 0;
  });
}

VQFPGATB_API uint32_t vqfpgatb_liveRegions(void) {
  return vqsim::guardedEntry<uint32_t>(0, 0, [&]() -> uint32_t {
    Regions& all = regions();
    std::lock_guard<std::mutex> lock(all.mutex);
    return static_cast<uint32_t>(all.live.size());
  });
}

VQFPGATB_API int32_t vqfpgatb_nullDataBlock(int32_t enable) {
  return vqsim::guardedEntry(-1, -1, [&]() -> int32_t {
    Regions& all = regions();
    std::lock_guard<std::mutex> lock(all.mutex);
    all.nullDataBlock = enable != 0;
    return 0;
  });
}

// For tests: the calls made so far.
VQFPGATB_API uint32_t vqfpgatb_openCalls(void) {
  return vqsim::guardedEntry<uint32_t>(0, 0, [&]() -> uint32_t {
    return openCalls.load();
  });
}
VQFPGATB_API uint32_t vqfpgatb_closeCalls(void) {
  return vqsim::guardedEntry<uint32_t>(0, 0, [&]() -> uint32_t {
    return closeCalls.load();
  });
}

}  // extern "C"
