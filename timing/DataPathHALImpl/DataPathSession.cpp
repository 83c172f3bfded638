/*
 * Wraps a data-path kernel proxy for one subsystem. The constructor reads the fixed-point types of
 * the delays that subsystem uses, and the program calls quantize doubles into those types before
 * sending. Each kernel call runs inside vqcall::checked with its own status. Delay reads come back
 * as fixed-point values and are converted to double. Status reads copy the kernel's answer into
 * the caller's struct by size. waitForDone polls isDone with doubling busy-wait steps until the
 * device reports done, a poll fails, or a 15 ms budget is spent.
 */
#include "timing/DataPathHALImpl/DataPathSession.h"

#include <algorithm>
#include <cstring>

#include "status/errors/KernelCalls.h"
#include "proxies/iInterfaceProxy_datapath.h"
#include "status/atut/Poller.h"
#include "status/errors/Exception.h"
#include "timing/TimingSupport.h"

namespace datapathhal {

namespace {

using vqcall::checked;
using vqcall::toKernel;
using nVQAPALS100::tStatus;

// Subsystem values the constructor accepts; each selects which delay types it reads.
constexpr uint32_t kAcquisition = 1;
constexpr uint32_t kGeneration = 2;

// The wait for done: its budget, first and longest busy-wait steps.
constexpr uint64_t kDoneBudgetNs = 15'000'000;
constexpr uint64_t kFirstStepNs = 1'000;
constexpr uint64_t kLongestStepNs = 100'000;
// Status code of the timeout error. A failed poll that carries this same code is reported through
// throwTimedOut instead.
constexpr int32_t kOperationTimedOut = -1074098044;  // 0xBFFA9084

// Spins on the monotonic clock for the step and one 1 ns tick, without
// sleeping or yielding: the data path goes idle within microseconds.
// Readings are compared by their difference, which stays right when the
// picosecond clock wraps during the wait.
void busyWait(uint64_t stepNs) noexcept {
  const uint64_t start = atut::Poller::nowPs();
  // Step plus one 1 ns tick, converted to picoseconds: a 1000 ns step spins 1 001 000 ps.
  const uint64_t spanPs = (stepNs + 1) * 1000;
  // Unsigned subtraction keeps the elapsed time right across a wrap of the clock.
  while (atut::Poller::nowPs() - start < spanPs) {
  }
}

[[noreturn]] void throwTimedOut() {
  // The elaboration names the wait as its source, so the timeout can be told apart from other
  // timeouts.
  vqerr::throwWithItems(kOperationTimedOut, VQERR_LOCATION_OF(vqmxl::kErrorOperationTimedOut, "vq8217hal"),
                        [](vqerr::ElaborationWriter w) {
                          w.addUsageString("kUsageTypeSource", "Waiting For Device To Transition To Idle");
                        });
}

}  // namespace

DataPathSession::DataPathSession(std::shared_ptr<sdihal::iInterfaceProxy_datapath> api, uint64_t subsystem)
    : api_(std::move(api)), subsystem_(subsystem) {
  // Acquisition reads the pre-route trigger, trigger timestamp and timestamping-version types.
  // Generation reads the marker and post-route event types. Any other value throws invalid
  // parameter before a kernel call is made.
  switch (static_cast<uint32_t>(subsystem_)) {
    case kAcquisition:
      checked([&](tStatus& s) { api_->getPreRouteTriggerDelayFxpType(&preRouteTriggerDelayType_, s); });
      checked([&](tStatus& s) { api_->getTriggerTimestampsFxpType(&triggerTimestampsType_, s); });
      checked([&](tStatus& s) { api_->getTimestampingVersion(reinterpret_cast<int32_t*>(&timestampingVersion_), &timestampFractionType_, s); });
      break;
    case kGeneration:
      checked([&](tStatus& s) { api_->getMarkerDelayFxpType(&markerDelayType_, s); });
      checked([&](tStatus& s) { api_->getPostRouteEventDelayFxpType(&postRouteEventDelayType_, s); });
      break;
    default:
      VQERR_THROW(vqapalerr_invalidParameter);
  }
  // Both subsystems use the analog front-end delay type.
  checked([&](tStatus& s) { api_->getAnalogFrontEndDelayFxpType(&analogFrontEndDelayType_, s); });
}

DataPathSession::~DataPathSession() = default;

void DataPathSession::sendMessages(const void* messages, uint32_t count) {
  // The kernel call takes a non-const pointer, so const is cast away here.
  checked([&](tStatus& s) { api_->sendMessages(const_cast<void*>(messages), count, s); });
}

void DataPathSession::checkStatusWithContext(DataPathStatusWithContext* out) {
  sdihal::DataPathStatusWithContext answer{};
  checked([&](tStatus& s) { api_->checkStatus(&answer, s); });
  // Copies the first sizeof *out bytes of the kernel's answer into the caller's struct.
  std::memcpy(static_cast<void*>(out), &answer, sizeof *out);
}

void DataPathSession::checkStatus(DataPathStatus* out) {
  DataPathStatusWithContext answer{};
  checkStatusWithContext(&answer);
  // Reads the full status with its context, then keeps only the leading DataPathStatus bytes.
  std::memcpy(static_cast<void*>(out), &answer, sizeof *out);
}

void DataPathSession::clearStatus(const DataPathStatus* flags) {
  checked([&](tStatus& s) { api_->clearStatus(toKernel<sdihal::DataPathStatus>(*flags), s); });
}

// Calls the given proxy member to read a fixed-point value and converts it to double. All three
// double delay reads go through here.
double DataPathSession::readDelay(void (sdihal::iInterfaceProxy_datapath::*read)(FixedPoint::FxpValue*, tStatus&)) {
  FixedPoint::FxpValue value;
  checked([&](tStatus& s) { ((*api_).*read)(&value, s); });
  return FixedPoint::toDouble(value);
}

void DataPathSession::readDSPGroupDelay(double* out) {
  *out = readDelay(&sdihal::iInterfaceProxy_datapath::readDSPGroupDelay);
}
void DataPathSession::getPFI0FpgaDelay(double* out) {
  *out = readDelay(&sdihal::iInterfaceProxy_datapath::getPFI0FpgaDelay);
}
void DataPathSession::getRoutingDelay(double* out) {
  *out = readDelay(&sdihal::iInterfaceProxy_datapath::getRoutingDelay);
}

void DataPathSession::readDSPPipelineDelay(uint32_t* inout) {
  // The caller's value goes in and the kernel's answer comes back. The int32 cast matches the
  // proxy's signature.
  uint32_t delay = *inout;
  checked([&](tStatus& s) { api_->readDSPPipelineDelay(reinterpret_cast<int32_t*>(&delay), s); });
  *inout = delay;
}

void DataPathSession::readDataDelayRange(uint32_t* first, uint32_t* second) {
  uint32_t low = *first;
  uint32_t high = *second;
  checked([&](tStatus& s) { api_->readDataDelayRange(reinterpret_cast<int32_t*>(&low), reinterpret_cast<int32_t*>(&high), s); });
  *first = low;
  *second = high;
}

void DataPathSession::getAuroraDelay(uint32_t* out) {
  uint32_t delay = 0;
  checked([&](tStatus& s) { api_->getAuroraDelay(reinterpret_cast<int32_t*>(&delay), s); });
  *out = delay;
}

void DataPathSession::programDataDelay(uint32_t delay) {
  checked([&](tStatus& s) { api_->programDataDelay(delay, s); });
}
void DataPathSession::programDSPIgnoreOverflow(bool ignore) {
  checked([&](tStatus& s) { api_->programDSPIgnoreOverflow(ignore ? 1 : 0, s); });
}
void DataPathSession::programEqBypass(bool bypass) {
  checked([&](tStatus& s) { api_->programEqBypass(bypass ? 1 : 0, s); });
}

// Quantizes delay to type with FixedPoint's default rounding, then sends it through the given
// proxy member.
void DataPathSession::programDelay(const FixedPoint::FxpType& type, double delay,
                                   void (sdihal::iInterfaceProxy_datapath::*send)(const FixedPoint::FxpValue&,
                                                                                  tStatus&)) {
  FixedPoint::FxpValue value;
  FixedPoint::quantizeDefault(type, &value, delay);
  checked([&](tStatus& s) { ((*api_).*send)(value, s); });
}

void DataPathSession::programAnalogFrontEndDelay(double delay) {
  programDelay(analogFrontEndDelayType_, delay, &sdihal::iInterfaceProxy_datapath::programAnalogFrontEndDelay);
}
void DataPathSession::programMarkerDelay(double delay) {
  programDelay(markerDelayType_, delay, &sdihal::iInterfaceProxy_datapath::programMarkerDelay);
}
void DataPathSession::programPostRouteEventDelay(double delay) {
  programDelay(postRouteEventDelayType_, delay, &sdihal::iInterfaceProxy_datapath::programPostRouteEventDelay);
}
void DataPathSession::programPreRouteTriggerDelay(double delay) {
  programDelay(preRouteTriggerDelayType_, delay, &sdihal::iInterfaceProxy_datapath::programPreRouteTriggerDelay);
}

void DataPathSession::applyTriggerTimestampsSettings(const TriggerTimestampsSettings* /*settings*/) {
  checked([&](tStatus& s) {
    api_->applyTriggerTimestampsSettings(toKernel<sdihal::TriggerTimestampsSettings>(triggerTimestampsSettings_), s);
  });
}

bool DataPathSession::isDone() {
  bool done = false;
  checked([&](tStatus& s) { api_->isDone(&done, s); });
  return done;
}

// Polls at about 0, then after busy-waits of 1, 2, 4 ... 64 us, then every
// 100 us; the last poll is the first one after the budget has passed.
void DataPathSession::waitForDone() {
  // The budget is 15 ms. remainingNs is read before each poll, so the wait ends with the first
  // poll taken after the budget ran out.
  atut::Poller poller(kDoneBudgetNs);
  uint64_t step = kFirstStepNs;
  tStatus status;
  for (;;) {
    const uint64_t remaining = poller.remainingNs();
    bool done = false;
    api_->isDone(&done, status);
    if (!status.isError() && done) {
      return;
    }
    const uint64_t wait = step;
    // Steps of 1, 2, 4 … 64 µs, then capped at 100 µs.
    step = std::min(2 * step, kLongestStepNs);
    busyWait(wait);
    // The busy-wait also runs after a failed poll, before the loop stops.
    if (remaining == 0 || status.isError()) {
      break;
    }
  }
  // A failed poll gives its own status; one that failed with the timeout's
  // code is told as the timeout.
  if (status.code != kOperationTimedOut) {
    // A failed poll that does not carry the timeout code throws its own status. Every other path
    // ends in the timeout error.
    vqerr::throwIfFailed(status);
  }
  throwTimedOut();
}

}  // namespace datapathhal
