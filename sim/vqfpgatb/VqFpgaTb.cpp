// libVqFpgaTb.so stand-in: the graphical environment's FPGA library. Its
// open and close forward to the FPGA interface library stand-in and count
// the calls, so that tests see which library a session went through.
#include <atomic>
#include <cstdint>

#include "fpga/vqisl/VqFpgaApi.h"
#include "sim/src/CEntry.h"
#include "vqsim_lib.h"

#define VQFPGATB_API __attribute__((visibility("default")))

constexpr int32_t kMemoryFull = -52000;  // the FPGA interface library's codes
constexpr int32_t kSoftwareFault = -52003;

namespace {
std::atomic<uint32_t> openCalls{0};
std::atomic<uint32_t> closeCalls{0};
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
