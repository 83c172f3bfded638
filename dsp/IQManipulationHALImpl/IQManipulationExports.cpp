// The exported functions of the iqmanip_ family.
#include "dsp/DSPHALImpl/DspBoundary.h"
#include "dsp/DSPHALImpl/DspInterfaces.h"
#include "vq8217hal_iqmanip.h"

namespace {
namespace b = dsphal::boundary;
using IQManipulation = iqmaniphal::IQManipulationHALInterface;
// A compile-time pointer to the handle-to-session lookup, given to b::run as a template argument.
constexpr auto iqmanipSession = vq8217hal::iqmanipSessionFromHandle;
}  // namespace

extern "C" {

// The first argument is ignored. context and handle go to b::open together with the function that
// turns a session into a handle.
int32_t iqmanip_open(void* /*reserved*/, void* context, void** handle) {
  return b::open<vq8217hal::iqmanipHandleFromSession, IQManipulation>(context, handle);
}
void iqmanip_close(void* handle) { b::close<vq8217hal::iqmanipCloseHandle>(handle); }
int32_t iqmanip_programIQRouting(void* handle, int32_t first, int32_t second) {
  // The returned code comes from b::run, which looks up the session and runs this one interface
  // call with the arguments unchanged.
  return b::run<iqmanipSession>(handle, [&](IQManipulation& s) { s.programIQRouting(first, second); });
}
int32_t iqmanip_programIQChannelConfiguration(void* handle, int32_t first, int32_t second) {
  return b::run<iqmanipSession>(handle, [&](IQManipulation& s) { s.programIQChannelConfiguration(first, second); });
}
int32_t iqmanip_programScaleDataByTwo(void* handle, uint8_t flag) {
  return b::run<iqmanipSession>(handle, [&](IQManipulation& s) { s.programScaleDataByTwo(flag); });
}

}  // extern "C"
