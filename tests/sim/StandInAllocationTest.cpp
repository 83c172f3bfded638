// The stand-ins' C entry points when memory runs out: an error code, never an
// exception across C; and nothing kept per closed session.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

#include "fpga/vqisl/VqFpgaApi.h"
#include "rfconfig/vqGENRSession/vqGENREntries.h"
#include "routing/RoutingHALImpl/RoCoApi.h"
#include "tests/support/Sanitizers.h"
#include "vq8217hal_status.h"
#include "vqaal.h"
#include "vqfpgasim.h"
#include "vqgenrsim.h"
#include "vqqpxisim.h"
#include "vqrocosim.h"
#include "vqsim.h"
#include "vqsim_fifo.h"
#include "vqsim_lib.h"

// The stand-ins' entries, as their callers see them.
#define VQROCO_DECLARE(result, name, parameters, arguments) extern "C" result vqrocoapi_##name parameters;
VQROCOAPI_ENTRIES(VQROCO_DECLARE)
#undef VQROCO_DECLARE
#define VQGENR_DECLARE(name, parameters, arguments) extern "C" ViStatus name parameters;
VQGENR_CALLED_ENTRIES(VQGENR_DECLARE)
#undef VQGENR_DECLARE
extern "C" {
ViStatus vqGENR_GetAttributeAuthor(void);  // one of the table's entries the stand-in does not model
uint64_t vqqpxi_openPXISession(uint32_t argument, vq8217hal_Status* status);
void vqqpxi_close(uint64_t item);
int32_t vqstreamuRegisterEndpointInternal(void* endpoint, uint32_t* id);
int32_t vqstreamuUnregisterEndpointInternal(uint32_t id);
uint32_t vqp2p_registeredCount(void);
int32_t VqFpgaTb_Open(const char* bitfile, const char* signature, const char* resource, uint32_t attribute,
                      uint32_t* session);
int32_t vqTRX2Cal_SelfCalibrate(const char* resource, const char* options);
}

namespace {

// While set, every allocation of this thread fails; while gAllowed is not
// negative, those after the first gAllowed ones do.
thread_local bool gFailAllocations = false;
thread_local long gAllowed = -1;
thread_local long gRefused = 0;
std::atomic<long> gLiveBlocks{0};

void* allocate(std::size_t size) {
  if (gFailAllocations || gAllowed == 0) {
    ++gRefused;
    throw std::bad_alloc();
  }
  if (gAllowed > 0) --gAllowed;
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  ++gLiveBlocks;
  return block;
}

void release(void* block) noexcept {
  if (block == nullptr) return;
  --gLiveBlocks;
  std::free(block);
}

struct FailingAllocations {
  FailingAllocations() { gFailAllocations = true; }
  ~FailingAllocations() { gFailAllocations = false; }
};

// Allocations after the first `allowed` ones of this thread fail.
struct FailingAfter {
  explicit FailingAfter(long allowed) {
    gAllowed = allowed;
    gRefused = 0;
  }
  ~FailingAfter() { gAllowed = -1; }
};

}  // namespace

// The process's allocator, for the stand-ins too (they import it).
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }

namespace {

constexpr int32_t kMemoryFull = -52000;

class StandInAllocation : public ::testing::Test {
 protected:
  void SetUp() override {
    if (vqtest::underSanitizerAllocator()) GTEST_SKIP() << "the sanitizer's allocator serves the process";
    ASSERT_EQ(vqsim_reset(), 0);
    ASSERT_EQ(vqsim_fifoDeclare("alloc.fifo", 3, VQSIM_FIFO_TARGET_TO_HOST, 8), 0);
  }
  void TearDown() override { vqsim_reset(); }
};

TEST_F(StandInAllocation, EntryPointsAnswerAFailedAllocationWithTheirErrorCode) {
  uint32_t session = 0;
  ASSERT_EQ(VqFpgaDll_Open("alloc.lvbitx", nullptr, "vqsim0", 0, &session), 0);
  {
    const FailingAllocations failing;
    uint32_t other = 0;
    EXPECT_EQ(VqFpgaDll_Open("alloc.lvbitx", nullptr, "vqsim0", 0, &other), kMemoryFull);
    VqFpgaDll_IrqContext context = nullptr;
    EXPECT_EQ(VqFpgaDll_ReserveIrqContext(session, &context), kMemoryFull);
    int32_t result = 0;
    EXPECT_EQ(vqsim_libEnter("alloc.fresh", "alloc_entry", 0, &result), -ENOMEM);
  }
  EXPECT_EQ(vqfpgasim_irqContextCount(), 0u);
  EXPECT_EQ(vqfpgasim_openSessionCount(), 1u);
  EXPECT_EQ(VqFpgaDll_Close(session, 0), 0);
}

TEST_F(StandInAllocation, AClosedSessionKeepsNothing) {
  const auto cycle = [] {
    uint32_t session = 0;
    uint32_t fifo = 0;
    VqFpgaDll_IrqContext context = nullptr;
    EXPECT_EQ(VqFpgaDll_Open("alloc.lvbitx", nullptr, "vqsim0", 0, &session), 0);
    EXPECT_EQ(VqFpgaDll_FindFifoPrivate(session, "alloc.fifo", 0xFFFFFFFFu, &fifo), 0);
    EXPECT_EQ(VqFpgaDll_ReserveIrqContext(session, &context), 0);
    EXPECT_EQ(VqFpgaDll_UnreserveIrqContext(session, context), 0);
    EXPECT_EQ(VqFpgaDll_Close(session, 0), 0);
  };
  cycle();
  // The call logs grow by whole buffers; give them room for what follows.
  for (int i = 0; i < 64; ++i) cycle();
  const long before = gLiveBlocks.load();
  for (int i = 0; i < 32; ++i) cycle();
  EXPECT_LE(gLiveBlocks.load(), before + 2);  // at most the two logs' buffers moving on
}

// A representative entry of each stand-in and of the simulator's own API:
// its call (answering its code), what undoes a call that succeeded, and the
// count of what the stand-in keeps for callers (null when none).
struct tEntry {
  const char* name;
  int32_t success;
  int32_t memoryFull;
  int32_t (*call)();
  void (*undo)();
  size_t (*kept)();
};

uint32_t gHandle = 0;
uint64_t gItem = 0;
void* gObject = nullptr;

int32_t statusCode(vq8217hal_Status& status) { return status.code; }

const tEntry kEntries[] = {
    {"vqsim_libScriptResult", 0, -ENOMEM,
     [] { return vqsim_libScriptResult("alloc.a-library-name-longer-than-a-short-text", "alloc_entry_of_a_long_name",
                                       0, -5); },
     [] {}, nullptr},
    {"vqsim_fifoDeclare", 0, -ENOMEM,
     [] { return vqsim_fifoDeclare("alloc.a-fifo-name-longer-than-a-short-text", 5, VQSIM_FIFO_HOST_TO_TARGET, 8); },
     [] {}, nullptr},
    {"vqGENR_InitWithOptions", 0, VQGENRSIM_MEMORY_FULL,
     [] { return vqGENR_InitWithOptions("vqsim0-a-resource-name-longer-than-a-short-text", 0, 0, "", &gHandle); },
     [] { vqGENR_close(gHandle); }, [] { return vqgenrsim_openSessionCount(); }},
    {"vqGENR_GetAttributeAuthor", VQGENRSIM_UNSUPPORTED, VQGENRSIM_MEMORY_FULL,
     [] { return vqGENR_GetAttributeAuthor(); }, [] {}, nullptr},
    {"vqrocoapi_createSession", 0, VQROCOSIM_MEMORY_FULL,
     [] {
       vq8217hal_Status status{};
       gObject = vqrocoapi_createSession(&status);
       return statusCode(status);
     },
     [] { vqrocoapi_destroySession(gObject); }, [] { return vqrocosim_openObjectCount(); }},
    {"vqqpxi_openPXISession", 0, VQQPXISIM_MEMORY_FULL,
     [] {
       vq8217hal_Status status{};
       gItem = vqqpxi_openPXISession(0, &status);
       return statusCode(status);
     },
     [] { vqqpxi_close(gItem); }, [] { return vqqpxisim_openHandleCount(); }},
    {"vqstreamuRegisterEndpointInternal", 0, kMemoryFull,
     [] { return vqstreamuRegisterEndpointInternal(&gHandle, &gHandle); },
     [] { vqstreamuUnregisterEndpointInternal(gHandle); }, [] { return size_t{vqp2p_registeredCount()}; }},
    {"VqFpgaTb_Open", 0, kMemoryFull,
     [] { return VqFpgaTb_Open("alloc.lvbitx", nullptr, "vqsim0", 0, &gHandle); },
     [] { VqFpgaDll_Close(gHandle, 0); }, [] { return vqfpgasim_openSessionCount(); }},
    {"CDBFFT", 0, VQAAL_ERROR_MEMORY_FULL,
     [] {
       static double samples[16] = {1.0, 0.5};
       static double spectrum[16];
       return CDBFFT(samples, 8, spectrum);
     },
     [] {}, nullptr},
    {"vqTRX2Cal_SelfCalibrate", 0, kMemoryFull,
     [] { return vqTRX2Cal_SelfCalibrate("vqsim0-a-resource-name-longer-than-a-short-text", ""); }, [] {}, nullptr},
};

// Every stand-in back to its fresh state.
void resetAll() {
  vqsim_reset();  // the FPGA interface library's stand-in with it
  vqgenrsim_reset();
  vqrocosim_reset();
  vqqpxisim_reset();
}

// Each entry with allocations failing from the first on, then from the
// second on, and so on until it needs no more: it answers its memory-full
// code and keeps nothing for the caller (or, when only a log line was lost,
// succeeds), and once the stand-ins are reset no block is left behind.
TEST_F(StandInAllocation, EveryStandInAnswersEachFailedAllocationWithItsCode) {
  for (const tEntry& entry : kEntries) {
    SCOPED_TRACE(entry.name);
    resetAll();
    ASSERT_EQ(entry.call(), entry.success);  // the first call builds what lives for good
    entry.undo();
    resetAll();
    const long baseline = gLiveBlocks.load();
    for (long allowed = 0;; ++allowed) {
      int32_t answer = 0;
      long refused = 0;
      {
        const FailingAfter failing(allowed);
        answer = entry.call();
        refused = gRefused;
      }
      if (answer == entry.success) {  // a log line that could not be kept is left out
        entry.undo();
        if (refused == 0) break;
        continue;
      }
      EXPECT_EQ(answer, entry.memoryFull) << "allocations failing after " << allowed;
      if (entry.kept != nullptr) {
        EXPECT_EQ(entry.kept(), 0u) << "allocations failing after " << allowed;
      }
      ASSERT_NE(refused, 0) << "allocations failing after " << allowed;
      ASSERT_LT(allowed, 1000) << "the entry never got all it needs";
    }
    resetAll();
    EXPECT_EQ(gLiveBlocks.load(), baseline);
  }
}

}  // namespace
