// The exported functions of the calibration-input DSP family, calindsp_.
#include <utility>

#include "dsp/DSPHALImpl/CalInRecords.h"
#include "dsp/DSPHALImpl/DspBoundary.h"
#include "vq8217hal_calindsp.h"

namespace {

namespace b = dsphal::boundary;
using Session = caldsphal::CalInDSPHALInterface;
constexpr auto calIn = vq8217hal::calindspSessionFromHandle;

static_assert(sizeof(calindsp_Traits) == sizeof(caldsphal::CalInTraits));
static_assert(sizeof(calindsp_MeasurementSettings) == sizeof(caldsphal::CalInMeasurementSettings));
static_assert(sizeof(calindsp_EQMeasurements) == sizeof(caldsphal::EQMeasurements));

// The error record goes back to the host also when the call fails: a failed
// error-flag request has already written its bit. A null record is passed on
// as null; the session refuses it where the record is first written.
template <class Call>
void withErrors(calindsp_Errors* host, Call&& call) {
  if (host == nullptr) {
    call(nullptr);
    return;
  }
  caldsphal::CalInErrors errors{host->bits};
  try {
    call(&errors);
  } catch (...) {
    host->bits = errors.bits;
    throw;
  }
  host->bits = errors.bits;
}

// The measurements record, handed back however the call ends; a null record
// is passed on as null and refused where the averager first reads it.
template <class Call>
void withMeasurements(calindsp_EQMeasurements* host, Call&& call) {
  if (host == nullptr) {
    call(nullptr);
    return;
  }
  b::through<caldsphal::EQMeasurements>(host, std::forward<Call>(call));
}

}  // namespace

extern "C" {

int32_t calindsp_open(void* /*reserved*/, void* context, void** handle) {
  return b::open<vq8217hal::calindspHandleFromSession, Session>(context, handle);
}
void calindsp_close(void* handle) { b::close<vq8217hal::calindspCloseHandle>(handle); }
int32_t calindsp_getTraits(void* handle, calindsp_Traits* traits, bool refresh) {
  return b::run<calIn>(handle, [&](Session& s) { b::through<caldsphal::CalInTraits>(traits, [&](auto* r) { s.getTraits(r, refresh); }); }, traits);
}
int32_t calindsp_setMeasurementSettings(void* handle, const calindsp_MeasurementSettings* settings) {
  return b::run<calIn>(handle, [&](Session& s) {
    const auto record = b::copyIn<caldsphal::CalInMeasurementSettings>(settings);
    s.setMeasurementSettings(&record);
  }, settings);
}
int32_t calindsp_sendMessage(void* handle, int32_t message) {
  return b::run<calIn>(handle, [&](Session& s) { s.sendMessage(message); });
}
int32_t calindsp_readMeasurements(void* handle, calindsp_EQMeasurements* measurements, calindsp_Errors* errors) {
  return b::run<calIn>(handle, [&](Session& s) {
    withMeasurements(measurements, [&](caldsphal::EQMeasurements* m) {
      withErrors(errors, [&](caldsphal::CalInErrors* e) { s.readMeasurements(m, e); });
    });
  });
}
int32_t calindsp_clearErrors(void* handle) {
  return b::run<calIn>(handle, [&](Session& s) { s.clearErrors(); });
}
int32_t calindsp_readRawIQData(void* handle, double* iData, double* qData, int32_t size, calindsp_Errors* errors) {
  return b::run<calIn>(handle, [&](Session& s) {
    withErrors(errors, [&](caldsphal::CalInErrors* e) { s.readRawIQData(iData, qData, size, e); });
  });
}
int32_t calindsp_reUseCapturedData(void* handle, bool reUse) {
  return b::run<calIn>(handle, [&](Session& s) { s.reUseCapturedData(reUse); });
}

}  // extern "C"
