// The exported datapath_ family: pointer arguments first, then the handle,
// then one call on the data-path session; results are written only when the
// call succeeded.
#include "status/errors/FamilyBoundary.h"
#include "status/errors/KernelCalls.h"
#include "timing/DataPathHALImpl/DataPathSession.h"
#include "timing/TimingSupport.h"
#include "vq8217hal_datapath.h"

namespace {

namespace b = vqcall::boundary;
using datapathhal::DataPathHALInterface;
using timing::as;
// The handle-to-session lookup that b::run uses for every call below.
constexpr auto datapath = vq8217hal::datapathSessionFromHandle;

// The as<> casts between the exported structs and the session's own types rely on equal sizes. A
// change to either layout stops the build here.
static_assert(sizeof(datapath_Status) == sizeof(datapathhal::DataPathStatus));
static_assert(sizeof(datapath_StatusWithContext) == sizeof(datapathhal::DataPathStatusWithContext));
static_assert(sizeof(datapath_TriggerTimestampsRequest) == sizeof(datapathhal::TriggerTimestampsRequest));

// Reads one value that the host's value goes in for (the requests that
// send it), written to the host's pointer once the call returned: a null
// pointer is refused before anything is sent.
template <class T, class Call>
int32_t readInto(void* handle, T* result, Call&& call) {
  // Pointers passed after the lambda are checked by b::run before the lambda runs. That is why
  // *result may be read at once.
  return b::run<datapath>(handle, [&](DataPathHALInterface& s) {
    // Starts from the host's value, since the session reads it as the request's input. The answer
    // is copied back only if the call returns.
    T value = *result;
    call(s, &value);
    *result = value;
  }, result);
}

// Reads one value that the host only receives: the request goes out as for
// any pointer, and a null one is refused where the answer would be written
// (so a failed request gives its own code).
template <class T, class Call>
int32_t readOut(void* handle, T* result, Call&& call) {
  return b::run<datapath>(handle, [&](DataPathHALInterface& s) {
    // Value-initialized, because the host's pointer is not read for these calls.
    T value{};
    call(s, &value);
    // The null check comes after the call, so a failing request reports its own code instead of
    // the null-pointer refusal.
    vqcall::requirePointer(result);
    *result = value;
  });
}

}  // namespace

extern "C" {

int32_t datapath_open(void* /*reserved*/, void* context, void** handle) {
  // The reserved argument is ignored, and only context and the handle slot go to b::open.
  return b::open<vq8217hal::datapathHandleFromSession, DataPathHALInterface>(context, handle);
}
void datapath_close(void* handle) { b::close<vq8217hal::datapathCloseHandle>(handle); }

// messages is not in b::run's pointer list, so null reaches the kernel.
int32_t datapath_sendMessages(void* handle, const void* messages, uint32_t count) {
  // The kernel reads the messages and checks their address itself.
  return b::run<datapath>(handle, [&](DataPathHALInterface& s) { s.sendMessages(messages, count); });
}
int32_t datapath_checkStatus(void* handle, datapath_Status* status) {
  // as<> reinterprets the exported struct as the session's struct of the same size.
  return readOut(handle, as<datapathhal::DataPathStatus>(status),
                  [](DataPathHALInterface& s, datapathhal::DataPathStatus* out) { s.checkStatus(out); });
}
int32_t datapath_checkStatusWithContext(void* handle, datapath_StatusWithContext* status) {
  return readOut(handle, as<datapathhal::DataPathStatusWithContext>(status),
                  [](DataPathHALInterface& s, datapathhal::DataPathStatusWithContext* out) {
                    s.checkStatusWithContext(out);
                  });
}
int32_t datapath_clearStatus(void* handle, const datapath_Status* flags) {
  return b::run<datapath>(handle, [&](DataPathHALInterface& s) {
    // flags is null-checked by b::run, since clearStatus reads it.
    s.clearStatus(as<datapathhal::DataPathStatus>(flags));
  }, flags);
}
int32_t datapath_readDSPGroupDelay(void* handle, double* delay) {
  return readOut(handle, delay, [](DataPathHALInterface& s, double* out) { s.readDSPGroupDelay(out); });
}
int32_t datapath_readDSPPipelineDelay(void* handle, uint32_t* delay) {
  // Pipeline delay is in-out, so it uses readInto, unlike the other delay reads.
  return readInto(handle, delay, [](DataPathHALInterface& s, uint32_t* inout) { s.readDSPPipelineDelay(inout); });
}
// Both bounds are sent and received. Both pointers are null-checked before either is read.
int32_t datapath_readDataDelayRange(void* handle, uint32_t* first, uint32_t* second) {
  return b::run<datapath>(handle, [&](DataPathHALInterface& s) {
    uint32_t low = *first;
    uint32_t high = *second;
    s.readDataDelayRange(&low, &high);
    *first = low;
    *second = high;
  }, first, second);
}
int32_t datapath_programDataDelay(void* handle, uint32_t delay) {
  return b::run<datapath>(handle, [&](DataPathHALInterface& s) { s.programDataDelay(delay); });
}
int32_t datapath_programDSPIgnoreOverflow(void* handle, bool ignore) {
  return b::run<datapath>(handle, [&](DataPathHALInterface& s) { s.programDSPIgnoreOverflow(ignore); });
}
int32_t datapath_programEqBypass(void* handle, bool bypass) {
  return b::run<datapath>(handle, [&](DataPathHALInterface& s) { s.programEqBypass(bypass); });
}
int32_t datapath_getPFI0FpgaDelay(void* handle, double* delay) {
  return readOut(handle, delay, [](DataPathHALInterface& s, double* out) { s.getPFI0FpgaDelay(out); });
}
int32_t datapath_getRoutingDelay(void* handle, double* delay) {
  return readOut(handle, delay, [](DataPathHALInterface& s, double* out) { s.getRoutingDelay(out); });
}
int32_t datapath_getAuroraDelay(void* handle, uint32_t* delay) {
  return readOut(handle, delay, [](DataPathHALInterface& s, uint32_t* out) { s.getAuroraDelay(out); });
}
int32_t datapath_programAnalogFrontEndDelay(void* handle, double delay) {
  // The session quantizes the double to the fixed-point type it read when it was created, then
  // sends it.
  return b::run<datapath>(handle, [&](DataPathHALInterface& s) { s.programAnalogFrontEndDelay(delay); });
}
int32_t datapath_programMarkerDelay(void* handle, double delay) {
  return b::run<datapath>(handle, [&](DataPathHALInterface& s) { s.programMarkerDelay(delay); });
}
int32_t datapath_programPostRouteEventDelay(void* handle, double delay) {
  return b::run<datapath>(handle, [&](DataPathHALInterface& s) { s.programPostRouteEventDelay(delay); });
}
int32_t datapath_programPreRouteTriggerDelay(void* handle, double delay) {
  return b::run<datapath>(handle, [&](DataPathHALInterface& s) { s.programPreRouteTriggerDelay(delay); });
}
int32_t datapath_isDone(void* handle, bool* done) {
  // isDone returns its answer by value, and the lambda stores it in readOut's local.
  return readOut(handle, done, [](DataPathHALInterface& s, bool* out) { *out = s.isDone(); });
}
int32_t datapath_waitForDone(void* handle) {
  return b::run<datapath>(handle, [](DataPathHALInterface& s) { s.waitForDone(); });
}
int32_t datapath_computeTriggerTimestampsSettings(void* handle, const datapath_TriggerTimestampsRequest* request,
                                                  datapath_TriggerTimestampsRequest* coerced,
                                                  datapath_TriggerTimestampsSettings** settings) {
  // All three pointers must be non-null. The returned session object is handed out as an opaque
  // pointer, and that pointer is what the apply and destroy calls take back.
  return b::run<datapath>(handle, [&](DataPathHALInterface& s) {
    *settings = reinterpret_cast<datapath_TriggerTimestampsSettings*>(s.computeTriggerTimestampsSettings(
        as<datapathhal::TriggerTimestampsRequest>(request), as<datapathhal::TriggerTimestampsRequest>(coerced)));
  }, request, coerced, settings);
}
int32_t datapath_applyTriggerTimestampsSettings(void* handle, const datapath_TriggerTimestampsSettings* settings) {
  return b::run<datapath>(handle, [&](DataPathHALInterface& s) {
    s.applyTriggerTimestampsSettings(reinterpret_cast<const datapathhal::TriggerTimestampsSettings*>(settings));
  }, settings);
}
int32_t datapath_destroyTriggerTimestampsSettings(void* handle, datapath_TriggerTimestampsSettings* settings) {
  // The opaque pointer is cast back to the session's type before destruction.
  return b::run<datapath>(handle, [&](DataPathHALInterface& s) {
    s.destroyTriggerTimestampsSettings(reinterpret_cast<datapathhal::TriggerTimestampsSettings*>(settings));
  }, settings);
}
int32_t datapath_computeRelativeToFirstRecordT0(void* handle, bool useLead, const uint64_t* firstRecordWords,
                                                const uint64_t* recordWords, uint64_t kind, double* result,
                                                double offset, double period) {
  // Each record pointer and result must be non-null. result is written only once the session
  // returns its value.
  return b::run<datapath>(handle, [&](DataPathHALInterface& s) {
    *result = s.computeRelativeToFirstRecordT0(useLead, firstRecordWords, recordWords, kind, offset, period);
  }, firstRecordWords, recordWords, result);
}
int32_t datapath_computeReferenceSampleTimestamp(void* handle, const uint64_t* recordWords, uint64_t kind,
                                                 double* result, double period) {
  return b::run<datapath>(handle, [&](DataPathHALInterface& s) {
    *result = s.computeReferenceSampleTimestamp(recordWords, kind, period);
  }, recordWords, result);
}
int32_t datapath_computeReferenceTriggerCorrection(void* handle, const uint64_t* recordWords, uint64_t kind,
                                                   bool useLast, double* result, double period, double offset) {
  return b::run<datapath>(handle, [&](DataPathHALInterface& s) {
    *result = s.computeReferenceTriggerCorrection(recordWords, kind, useLast, period, offset);
  }, recordWords, result);
}

}  // extern "C"
