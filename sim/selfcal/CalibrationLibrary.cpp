// Stand-in for the calibration libraries: every entry records its call with
// the simulator (vqsim_selfcal.h) and returns what the test set. The same
// source is each of the library files; the library's name in the record is
// its file name without "lib" and extension.
//
// Nothing here allocates through the C++ allocator, so no entry can fail on
// memory; the one exception that leaves an entry is the one a test asks for
// (vqsim_selfcalThrow), to show how the library's loader takes it.
#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "vqsim_lib.h"
#include "vqsim_selfcal.h"

extern "C" struct LStr** DSNewStringHandle(const char* text);

namespace {

void copy(char* to, size_t capacity, const char* from) {
  if (from == nullptr) from = "";
  std::strncpy(to, from, capacity - 1);
  to[capacity - 1] = '\0';
}

// This library's file name without "lib" and extension.
void libraryName(char* name, size_t capacity) {
  name[0] = '\0';
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&libraryName), &info) == 0 || info.dli_fname == nullptr) return;
  const char* slash = std::strrchr(info.dli_fname, '/');
  const char* file = slash != nullptr ? slash + 1 : info.dli_fname;
  if (std::strncmp(file, "lib", 3) == 0) file += 3;
  copy(name, std::min(capacity, std::strcspn(file, ".") + 1), file);
}

vqsim_SelfCalCall record(const char* function, const char* resource, const char* options) {
  vqsim_SelfCalCall call{};
  libraryName(call.library, sizeof call.library);
  copy(call.function, sizeof call.function, function);
  copy(call.resource, sizeof call.resource, resource);
  copy(call.options, sizeof call.options, options);
  return call;
}

constexpr int32_t kMemoryFull = -52000;
constexpr int32_t kSoftwareFault = -52003;
constexpr int32_t kNotRecorded = -1;

int32_t enter(const vqsim_SelfCalCall& call) {
  vqsim_libEnter(call.library, call.function, 0, nullptr);
  int32_t kind = kNotRecorded;
  const int32_t result = vqsim_selfcalEnter(&call, &kind);
  // The simulator could not take the call (it answers -ENOMEM when out of memory).
  if (kind == kNotRecorded) return result == -ENOMEM ? kMemoryFull : kSoftwareFault;
  if (kind == 1) throw std::runtime_error("calibration stand-in: standard exception");
  if (kind == 2) throw 2;
  return result;
}

int32_t range(const char* function, const char* resource, const char* options, int64_t steps, double a, double b,
              double c, double d) {
  vqsim_SelfCalCall call = record(function, resource, options);
  call.steps = steps;
  call.values[0] = a;
  call.values[1] = b;
  call.values[2] = c;
  call.values[3] = d;
  return enter(call);
}

}  // namespace

#define VQSELFCAL_STANDIN __attribute__((visibility("default")))

extern "C" {

VQSELFCAL_STANDIN int32_t vqTRX2Cal_IntermediateSelfTestDevice(const char* resource, int32_t* result,
                                                               LStr*** message) {
  const int32_t code = enter(record("vqTRX2Cal_IntermediateSelfTestDevice", resource, ""));
  const char* text = nullptr;
  vqsim_selfcalSelfTest(result, &text);
  if (text != nullptr && message != nullptr) *message = DSNewStringHandle(text);
  return code;
}

VQSELFCAL_STANDIN int32_t vqTRX2Cal_SelfCalibrate(const char* resource, const char* options) {
  return enter(record("vqTRX2Cal_SelfCalibrate", resource, options));
}

VQSELFCAL_STANDIN int32_t vqTRX2Cal_StandaloneSelfCalibrate(const char* resource, const char* options) {
  return enter(record("vqTRX2Cal_StandaloneSelfCalibrate", resource, options));
}

VQSELFCAL_STANDIN int32_t vqTRX2Cal_ANLZSelfCalibrateRange(const char* resource, const char* options, int64_t steps,
                                                           double a, double b, double c, double d) {
  return range("vqTRX2Cal_ANLZSelfCalibrateRange", resource, options, steps, a, b, c, d);
}

VQSELFCAL_STANDIN int32_t vqTRX2Cal_GENRSelfCalibrateRange(const char* resource, const char* options, int64_t steps,
                                                           double a, double b, double c, double d) {
  return range("vqTRX2Cal_GENRSelfCalibrateRange", resource, options, steps, a, b, c, d);
}

// Writes an empty status text.
VQSELFCAL_STANDIN int32_t TBDLLStatus(char* buffer, int32_t size, void* /*reserved*/) {
  if (buffer != nullptr && size > 0) buffer[0] = '\0';
  return enter(record("TBDLLStatus", "", ""));
}

VQSELFCAL_STANDIN int32_t vqTRX2Cal_ExtLoAlignment(uint8_t flag, void* first, void* second, int32_t count,
                                                   void* third, double x, double y) {
  vqsim_SelfCalCall call = record("vqTRX2Cal_ExtLoAlignment", "", "");
  call.flag = flag;
  call.pointers[0] = reinterpret_cast<uintptr_t>(first);
  call.pointers[1] = reinterpret_cast<uintptr_t>(second);
  call.pointers[2] = reinterpret_cast<uintptr_t>(third);
  call.steps = count;
  call.values[0] = x;
  call.values[1] = y;
  return enter(call);
}

}  // extern "C"
