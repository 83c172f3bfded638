// The exported krelsync_ family: the handle, then one call on the
// synchronization session.
#include "status/errors/FamilyBoundary.h"
#include "timing/KrelSyncHALImpl/KrelSyncSession.h"
#include "vq8217hal_krelsync.h"

namespace {

namespace b = vqcall::boundary;
using krelsynchal::KrelSyncSession;
// Maps a handle to its session. Each run call below uses it before invoking the lambda.
constexpr auto krelsync = vq8217hal::krelsyncSessionFromHandle;

}  // namespace

extern "C" {

// The reserved argument is ignored; context goes to the session's construction.
int32_t krelsync_open(void* /*reserved*/, void* context, void** handle) {
  return b::open<vq8217hal::krelsyncHandleFromSession, KrelSyncSession>(context, handle);
}
void krelsync_close(void* handle) { b::close<vq8217hal::krelsyncCloseHandle>(handle); }

int32_t krelsync_configureKrel(void* handle, uint32_t countA, uint32_t countB) {
  return b::run<krelsync>(handle, [&](KrelSyncSession& s) { s.configureKrel(countA, countB); });
}
int32_t krelsync_configureTriggerSynchronization(void* handle, uint64_t count, const uint32_t* values) {
  // The 64-bit count reaches the session, which sends one request per value with the index
  // truncated to 32 bits.
  return b::run<krelsync>(handle, [&](KrelSyncSession& s) { s.configureTriggerSynchronization(count, values); });
}
int32_t krelsync_enableKrelMeasurement(void* handle) {
  return b::run<krelsync>(handle, [&](KrelSyncSession& s) { s.enableKrelMeasurement(); });
}
int32_t krelsync_disableKrelMeasurement(void* handle) {
  return b::run<krelsync>(handle, [&](KrelSyncSession& s) { s.disableKrelMeasurement(); });
}
int32_t krelsync_sendSyncPulse(void* handle) {
  return b::run<krelsync>(handle, [&](KrelSyncSession& s) { s.sendSyncPulse(); });
}
// The session rejects a null output and a divisor that configureKrel has not yet made non-zero.
int32_t krelsync_readKrelMeasurement(void* handle, uint32_t selector, double pulsePeriod,
                                     double* syncMeasurementInSeconds) {
  return b::run<krelsync>(handle, [&](KrelSyncSession& s) {
    s.readKrelMeasurement(selector, pulsePeriod, syncMeasurementInSeconds);
  });
}
// Returns unsupported at once, without looking at the handle or any argument.
int32_t krelsync_applyFineAdjustment(void* /*handle*/, ...) { return vqerr::vqapalerr_featureUnsupported; }
int32_t krelsync_applyMediumAdjustment(void* handle, uint32_t value) {
  return b::run<krelsync>(handle, [&](KrelSyncSession& s) { s.applyMediumAdjustment(value); });
}
int32_t krelsync_applyCoarseAdjustment(void* handle, uint32_t value1, uint32_t value2) {
  return b::run<krelsync>(handle, [&](KrelSyncSession& s) { s.applyCoarseAdjustment(value1, value2); });
}
// Acts only when the hardware reports the pulse-stretcher kind; otherwise it succeeds and does
// nothing.
int32_t krelsync_calibrateTDC(void* handle) {
  return b::run<krelsync>(handle, [&](KrelSyncSession& s) { s.calibrateTDC(); });
}
// Only stored; the next pulse-injection measurement uses it.
int32_t krelsync_setConverterDelayInSeconds(void* handle, double delay) {
  return b::run<krelsync>(handle, [&](KrelSyncSession& s) { s.setConverterDelayInSeconds(delay); });
}

}  // extern "C"
