/*
 * Implements the trigger session on the kernel's trigger proxy. Names map to ids through a fixed
 * table, and most program calls pass their arguments to one proxy request inside vqcall::checked.
 * The fixed-point types and the holdoff counting mode are asked of the kernel on first use and
 * then cached in the session. Holdoff settings are computed host-side from seconds and a tick rate
 * into a heap record that the caller later applies and destroys.
 */
#include "timing/TrigHALImpl/TrigHALSession.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "status/errors/KernelCalls.h"
#include "proxies/iInterfaceProxy_trig.h"
#include "status/errors/Exception.h"
#include "timing/TimingSupport.h"

namespace trighal {

namespace {

using vqcall::checked;
using vqcall::toKernel;
using nVQAPALS100::tStatus;

// One row of the name-to-id table; strcmp matches names exactly, case included.
struct TriggerName {
  const char* name;
  int32_t id;
};

// Generation rows first, then acquisition. Generation triggers count up from
// 1 and events from 101; acquisition triggers down from -1, events from -101
// and user sources from -110.
constexpr TriggerName kTriggerIds[] = {
    {"ao/0/StartTrigger", 1},
    {"ao/0/ScriptTrigger0", 2},
    {"ao/0/ScriptTrigger1", 3},
    {"ao/0/ScriptTrigger2", 4},
    {"ao/0/ScriptTrigger3", 5},
    {"ao/0/ConfigurationListStepTrigger", 6},
    {"ao/0/TimerStartTrigger", 7},
    {"ao/0/StartedEvent", 101},
    {"ao/0/DoneEvent", 102},
    {"ao/0/Marker0Event", 103},
    {"ao/0/Marker1Event", 104},
    {"ao/0/Marker2Event", 105},
    {"ao/0/Marker3Event", 106},
    {"ao/0/ConfigurationSettledEvent", 107},
    {"ao/0/TimerEvent", 108},
    {"ai/0/StartTrigger", -1},
    {"ai/0/ReferenceTrigger", -2},
    {"ai/0/RecordAdvanceTrigger", -3},
    {"ai/0/ConfigurationListStepTrigger", -4},
    {"ai/0/TimerStartTrigger", -5},
    {"ai/0/ReadyForStartEvent", -101},
    {"ai/0/ReadyForAdvanceEvent", -102},
    {"ai/0/ReadyForReferenceEvent", -103},
    {"ai/0/EndOfRecordEvent", -104},
    {"ai/0/DoneEvent", -105},
    {"ai/0/ConfigurationSettledEvent", -106},
    {"ai/0/TimerEvent", -107},
    {"ai/0/UserSource0", -110},
    {"ai/0/UserSource1", -111},
    {"ai/0/UserSource2", -112},
    {"ai/0/UserSource3", -113},
    {"ai/0/UserSource4", -114},
    {"ai/0/UserSource5", -115},
    {"ai/0/UserSource6", -116},
    {"ai/0/UserSource7", -117},
};
// The table holds 35 rows; adding or removing a name means updating this count.
static_assert(std::size(kTriggerIds) == 35);

// Times are seconds and must not be negative; the tick rate finite and
// positive. A time that is not a number or infinite is refused only where
// it would reach the count (see holdoffOf): a minimum that the comparison
// with its holdoff drops is merely copied into the coerced request.
void requireTime(double seconds) {
  if (seconds < 0.0) {
    VQERR_THROW(vqapalerr_invalidParameter);
  }
}

// All four times are checked, then the rate. Nothing is clamped: a bad field throws before any
// count is computed.
void requireRequest(const HoldoffRequest& request) {
  for (double seconds : {request.firstHoldoffSeconds, request.secondHoldoffSeconds, request.firstMinimumSeconds,
                         request.secondMinimumSeconds}) {
    requireTime(seconds);
  }
  if (!std::isfinite(request.tickRate) || request.tickRate <= 0.0) {
    VQERR_THROW(vqapalerr_invalidParameter);
  }
}

struct Holdoff {
  uint64_t count;
  double coerced;
};

// The count of ticks and the holdoff it gives: the whole holdoff counted
// (mode above 1), or only the part beyond the minimum (modes 0 and 1).
// Rounded up, so the coerced holdoff is never shorter than the larger of
// request and minimum. A count that is not a number, infinite or beyond
// 64 bits is -52005.
Holdoff holdoffOf(double requested, double minimum, double rate, uint32_t mode) {
  // Example, mode 0: requested 0.625, minimum 0.25, rate 4 gives counted 0.375, ticks ceil(1.5) =
  // 2, coerced 2/4 + 0.25 = 0.75; in mode 2 the same request counts 0.625, giving 3 ticks and
  // 0.75.
  const double longest = minimum > requested ? minimum : requested;
  const double counted = mode > 1 ? longest : longest - minimum;
  const double ticks = std::ceil(counted * rate);
  // Written as not-less-than so that NaN, which compares false, throws as well; 2^64 is the first
  // value a uint64_t cannot hold.
  if (!(ticks < 18446744073709551616.0)) {
    VQERR_THROW(vqapalerr_invalidParameter);
  }
  const auto count = static_cast<uint64_t>(ticks);
  const double coerced = static_cast<double>(count) / rate;
  return {count, mode > 1 ? coerced : coerced + minimum};
}

}  // namespace

// Returns the id of the first row whose name matches.
int32_t triggerIdOf(const char* name) {
  if (name != nullptr) {
    for (const TriggerName& row : kTriggerIds) {
      if (std::strcmp(row.name, name) == 0) {
        return row.id;
      }
    }
  }
  VQERR_THROW(vqapalerr_invalidParameter);
}

TrigHALSession::TrigHALSession(std::shared_ptr<sdihal::iInterfaceProxy_trig> api) noexcept : api_(std::move(api)) {}

TrigHALSession::~TrigHALSession() = default;

int32_t TrigHALSession::getTriggerID(const char* name) { return triggerIdOf(name); }

void TrigHALSession::programTrigger(uint32_t id, const TriggerConfiguration* configuration) {
  // The configuration is dereferenced without a check here; the exported wrapper refuses a null
  // one first.
  checked([&](tStatus& s) { api_->programTrigger(id, toKernel<sdihal::TriggerConfiguration>(*configuration), s); });
}

void TrigHALSession::programMarkerBehavior(uint32_t id, const MarkerBehavior* behavior) {
  checked([&](tStatus& s) { api_->programMarkerBehavior(id, toKernel<sdihal::MarkerBehavior>(*behavior), s); });
}

void TrigHALSession::programRFBlankingMarkerMask(uint8_t mask) {
  checked([&](tStatus& s) { api_->programRFBlankingMarkerMask(mask, s); });
}

void TrigHALSession::programRFBlankingDelayInDataClockTicks(uint16_t ticks) {
  checked([&](tStatus& s) { api_->programRFBlankingDelayInDataClockTicks(ticks, s); });
}

void TrigHALSession::programTriggerDelay(uint32_t id, uint64_t delay) {
  checked([&](tStatus& s) { api_->programTriggerDelay(id, delay, s); });
}

void TrigHALSession::sendSoftwareTrigger(uint32_t id) {
  checked([&](tStatus& s) { api_->sendSoftwareTrigger(id, s); });
}

void TrigHALSession::programAdditionalGroupDelay(uint32_t id, uint8_t value) {
  checked([&](tStatus& s) { api_->programAdditionalGroupDelay(id, value, s); });
}

void TrigHALSession::programBypassTriggerTimestampRecovery(uint32_t id, bool bypass) {
  // The kernel takes the flag as an integer, 1 or 0.
  checked([&](tStatus& s) { api_->programBypassTriggerTimestampRecovery(id, bypass ? 1 : 0, s); });
}

void TrigHALSession::programSettledGatesReadyForAdvance(bool enable) {
  checked([&](tStatus& s) { api_->programSettledGatesReadyForAdvance(enable ? 1u : 0u, s); });
}

// Both marker-offset types are fetched together on the first call of either offset setter. The
// flag is set only after both requests succeed, so a failure makes the next call ask again.
void TrigHALSession::fetchBlankingTypes() {
  if (blankingTypesFetched_) {
    return;
  }
  checked([&](tStatus& s) { api_->getRFBlankingMarkerOffsetFxpType(&blankingOffsetType_, s); });
  checked([&](tStatus& s) { api_->getRFUnblankingMarkerOffsetFxpType(&unblankingOffsetType_, s); });
  blankingTypesFetched_ = true;
}

void TrigHALSession::fetchExportPulseWidthType() {
  if (!exportPulseWidthTypeFetched_) {
    checked([&](tStatus& s) { api_->getExportPulseWidthFxpType(&exportPulseWidthType_, s); });
    exportPulseWidthTypeFetched_ = true;
  }
}

// The kernel's signed mode is stored unsigned, so a negative mode becomes a large value and counts
// as a mode above 1 in holdoffOf. A failed request leaves the flag clear, and the kernel is asked
// again on the next call.
uint32_t TrigHALSession::countingMode() {
  if (!countingModeFetched_) {
    int32_t mode = 0;
    checked([&](tStatus& s) { api_->getHoldoffCountingMode(&mode, s); });
    holdoffCountingMode_ = static_cast<uint32_t>(mode);
    countingModeFetched_ = true;
  }
  return holdoffCountingMode_;
}

void TrigHALSession::programExportPulseWidth(uint32_t id, uint16_t width) {
  // The type is fetched before quantizing, since exportPulseWidthType_ holds nothing useful until
  // the first fetch.
  fetchExportPulseWidthType();
  FixedPoint::FxpValue value;
  FixedPoint::quantizeDefault(exportPulseWidthType_, &value, static_cast<double>(width));
  checked([&](tStatus& s) { api_->programExportPulseWidth(id, value, s); });
}

void TrigHALSession::programRFBlankingMarkerOffsetInDACSamples(double offset) {
  fetchBlankingTypes();
  FixedPoint::FxpValue value;
  FixedPoint::quantizeDefault(blankingOffsetType_, &value, offset);
  checked([&](tStatus& s) { api_->programRFBlankingMarkerOffsetInDACSamples(value, s); });
}

void TrigHALSession::programRFUnblankingMarkerOffsetInDACSamples(double offset) {
  fetchBlankingTypes();
  FixedPoint::FxpValue value;
  FixedPoint::quantizeDefault(unblankingOffsetType_, &value, offset);
  checked([&](tStatus& s) { api_->programRFUnblankingMarkerOffsetInDACSamples(value, s); });
}

HoldoffSettings* TrigHALSession::computeHoldoffSettings(const HoldoffRequest* request, HoldoffRequest* coerced) {
  // The unique_ptr owns the record until release, so a throw below (mode fetch, request check,
  // count overflow) frees it and leaves coerced unwritten.
  auto settings = std::make_unique<HoldoffSettings>();
  const HoldoffRequest given = *request;  // all of it read before coerced is written
  // The mode is fetched before the request is checked, so a kernel failure is reported ahead of a
  // bad request.
  const uint32_t mode = countingMode();
  requireRequest(given);
  const Holdoff first = holdoffOf(given.firstHoldoffSeconds, given.firstMinimumSeconds, given.tickRate, mode);
  const Holdoff second = holdoffOf(given.secondHoldoffSeconds, given.secondMinimumSeconds, given.tickRate, mode);
  const bool record = given.recordFlag != 0;
  // With recordFlag set and keepCounts zero, both counts are zeroed. The flags are still set, and
  // coerced still carries the computed holdoffs.
  const bool zeroCounts = record && given.keepCounts == 0;
  settings->firstFlag = record;
  settings->secondFlag = record;
  settings->firstCount = zeroCounts ? 0 : first.count;
  settings->secondCount = zeroCounts ? 0 : second.count;
  *coerced = given;
  // The other fields are echoed from the request unchanged; only the two holdoffs are replaced
  // with what the counts give.
  coerced->firstHoldoffSeconds = first.coerced;
  coerced->secondHoldoffSeconds = second.coerced;
  return settings.release();
}

// Only records from computeHoldoffSettings may come here, since they were allocated with new
// through make_unique.
void TrigHALSession::destroyHoldoffSettings(HoldoffSettings* settings) { delete settings; }

void TrigHALSession::applyHoldoffSettings(const HoldoffSettings* settings) {
  // The record is converted by toKernel into the kernel's type, then sent.
  checked([&](tStatus& s) { api_->applyHoldoffSettings(toKernel<sdihal::HoldoffSettings>(*settings), s); });
}

}  // namespace trighal
