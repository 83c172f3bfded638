// The exported trig_ family: pointer arguments first, then the handle, then
// one call on the trigger session.
#include "status/errors/FamilyBoundary.h"
#include "timing/TimingSupport.h"
#include "timing/TrigHALImpl/TrigHALSession.h"
#include "vq8217hal_trig.h"

namespace {

namespace b = vqcall::boundary;
using timing::as;
using trighal::TrigHALInterface;
// This is the function b::run uses to turn each opaque handle into the trigger session before the
// call is made.
constexpr auto trig = vq8217hal::trigSessionFromHandle;

// as<> reinterprets each host record as the session's record, so each pair must at least agree in
// size; these asserts stop the build when either side's layout grows or shrinks.
static_assert(sizeof(trig_HoldoffRequest) == sizeof(trighal::HoldoffRequest));
static_assert(sizeof(trig_HoldoffSettings) == sizeof(trighal::HoldoffSettings));
static_assert(sizeof(trig_TriggerConfiguration) == sizeof(trighal::TriggerConfiguration));
static_assert(sizeof(trig_MarkerBehavior) == sizeof(trighal::MarkerBehavior));


}  // namespace

extern "C" {

int32_t trig_open(void* /*reserved*/, void* context, void** handle) {
  // Opening and closing are left wholly to the shared boundary templates, given the trigger
  // session's handle converters.
  return b::open<vq8217hal::trigHandleFromSession, TrigHALInterface>(context, handle);
}
void trig_close(void* handle) { b::close<vq8217hal::trigCloseHandle>(handle); }

int32_t trig_getTriggerID(void* handle, const char* name, int32_t* id) {
  // Pointers listed after the lambda are the ones the boundary checks before the handle. name is
  // not among them, so a null name reaches triggerIdOf, which refuses it as an invalid parameter.
  return b::run<trig>(handle, [&](TrigHALInterface& s) { *id = s.getTriggerID(name); }, id);
}
int32_t trig_programTrigger(void* handle, uint32_t id, const trig_TriggerConfiguration* configuration) {
  return b::run<trig>(handle, [&](TrigHALInterface& s) {
    // Only the configuration pointer is checked here; the id goes on to the kernel as given.
    s.programTrigger(id, as<trighal::TriggerConfiguration>(configuration));
  }, configuration);
}
int32_t trig_programExportPulseWidth(void* handle, uint32_t id, uint16_t width) {
  return b::run<trig>(handle, [&](TrigHALInterface& s) { s.programExportPulseWidth(id, width); });
}
int32_t trig_programMarkerBehavior(void* handle, uint32_t id, const trig_MarkerBehavior* behavior) {
  return b::run<trig>(handle, [&](TrigHALInterface& s) {
    s.programMarkerBehavior(id, as<trighal::MarkerBehavior>(behavior));
  }, behavior);
}
int32_t trig_programRFBlankingMarkerMask(void* handle, uint8_t mask) {
  return b::run<trig>(handle, [&](TrigHALInterface& s) { s.programRFBlankingMarkerMask(mask); });
}
int32_t trig_programRFBlankingMarkerOffsetInDACSamples(void* handle, double offset) {
  // The offset goes on as a double; the session quantizes it into the kernel's fixed-point type.
  return b::run<trig>(handle, [&](TrigHALInterface& s) { s.programRFBlankingMarkerOffsetInDACSamples(offset); });
}
int32_t trig_programRFUnblankingMarkerOffsetInDACSamples(void* handle, double offset) {
  return b::run<trig>(handle, [&](TrigHALInterface& s) { s.programRFUnblankingMarkerOffsetInDACSamples(offset); });
}
int32_t trig_programRFBlankingDelayInDataClockTicks(void* handle, uint16_t ticks) {
  return b::run<trig>(handle, [&](TrigHALInterface& s) { s.programRFBlankingDelayInDataClockTicks(ticks); });
}
int32_t trig_programTriggerDelay(void* handle, uint32_t id, uint64_t delay) {
  return b::run<trig>(handle, [&](TrigHALInterface& s) { s.programTriggerDelay(id, delay); });
}
int32_t trig_sendSoftwareTrigger(void* handle, uint32_t id) {
  return b::run<trig>(handle, [&](TrigHALInterface& s) { s.sendSoftwareTrigger(id); });
}
int32_t trig_programAdditionalGroupDelay(void* handle, uint32_t id, uint8_t value) {
  return b::run<trig>(handle, [&](TrigHALInterface& s) { s.programAdditionalGroupDelay(id, value); });
}
int32_t trig_programBypassTriggerTimestampRecovery(void* handle, uint32_t id, bool bypass) {
  return b::run<trig>(handle, [&](TrigHALInterface& s) { s.programBypassTriggerTimestampRecovery(id, bypass); });
}
int32_t trig_programSettledGatesReadyForAdvance(void* handle, int32_t enable) {
  // The host's integer is narrowed to bool, so any non-zero value enables.
  return b::run<trig>(handle, [&](TrigHALInterface& s) { s.programSettledGatesReadyForAdvance(enable != 0); });
}
int32_t trig_computeHoldoffSettings(void* handle, const trig_HoldoffRequest* request, trig_HoldoffRequest* coerced,
                                    trig_HoldoffSettings** settings) {
  // All three pointers are checked before the call. The session returns a heap record that the
  // host holds until trig_destroyHoldoffSettings; it is handed back under the host type, which
  // shares its layout.
  return b::run<trig>(handle, [&](TrigHALInterface& s) {
    *settings = reinterpret_cast<trig_HoldoffSettings*>(
        s.computeHoldoffSettings(as<trighal::HoldoffRequest>(request), as<trighal::HoldoffRequest>(coerced)));
  }, request, coerced, settings);
}
int32_t trig_applyHoldoffSettings(void* handle, const trig_HoldoffSettings* settings) {
  // The record is only read here, not freed; it comes from trig_computeHoldoffSettings.
  return b::run<trig>(handle, [&](TrigHALInterface& s) {
    s.applyHoldoffSettings(as<trighal::HoldoffSettings>(settings));
  }, settings);
}
int32_t trig_destroyHoldoffSettings(void* handle, trig_HoldoffSettings* settings) {
  // Frees a record made by trig_computeHoldoffSettings; the host's pointer must not be used after
  // this.
  return b::run<trig>(handle, [&](TrigHALInterface& s) {
    s.destroyHoldoffSettings(as<trighal::HoldoffSettings>(settings));
  }, settings);
}

}  // extern "C"
