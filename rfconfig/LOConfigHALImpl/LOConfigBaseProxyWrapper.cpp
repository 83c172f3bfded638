/*
 * Carries out the LO configuration interface for one LO. Each call checks its pointers and counts
 * and is then sent as one kernel proxy request through kernelCall. Caller structures are converted
 * first. Synthesizer settings are packed into a 20-byte record, with two bytes computed from
 * floatSetting1 and the divider. Item, pair and filter arrays go through the shared record
 * helpers. The constructor's open request must succeed before any other call, and loIndex_ goes
 * with every request whose kernel method takes it. Plain and reservable filter requests share
 * sendFilters, where a value-to-code function and an optional reservation choose the request.
 */
#include "rfconfig/LOConfigHALImpl/LOConfigBaseProxyWrapper.h"

#include <cmath>
#include <cstddef>
#include <utility>

#include "rfconfig/common/ConfigRecords.h"
#include "status/errors/Exception.h"

namespace LOConfigV1 {

namespace {

using nVQAPALS100::tStatus;
using vqconfig::kernelCall;

// The time-out code the driver answers when a wait in the kernel ends unsettled.
constexpr int32_t kTimeoutCode = vqerr::vqapalerr_operationTimedOut;

// The synthesizer configuration as the driver reads it, 20 bytes.
struct SynthRecord {
  uint32_t setting4;
  uint32_t setting7;
  uint16_t setting5;
  // Copied from configuration.divider, which packSynth also uses as the divisor for
  // secondComputed; that is why a zero divider is refused.
  uint16_t divider;
  uint8_t setting1;
  uint8_t setting2;
  uint8_t setting3;
  // Not taken from the caller: packSynth derives it from floatSetting1 and kStep.
  uint8_t firstComputed;
  // Not taken from the caller: packSynth derives it from floatSetting1, the divider and
  // kResolution.
  uint8_t secondComputed;
  uint8_t setting6;
  // Two bytes that bring the record to 20 bytes; packSynth's value-initialization leaves them
  // zero.
  uint8_t padding[2];
};
// The asserts pin the size and two offsets, so a reordered or resized field fails the build
// instead of shifting what the driver reads.
static_assert(sizeof(SynthRecord) == 20);
static_assert(offsetof(SynthRecord, setting1) == 12 && offsetof(SynthRecord, setting6) == 17);

// The enable record, 4 bytes: selector, sub-selector, a zero byte.
struct EnableRecord {
  // Offset 0, with subSelector at 2 and reserved at 3 and no padding, giving the asserted 4 bytes.
  uint16_t selector;
  uint8_t subSelector;
  uint8_t reserved;
};
static_assert(sizeof(EnableRecord) == 4);

// The synthesizer's step and the reference terms of its two computed bytes.
constexpr double kStep = 0.00031;
// Both constants divide floatSetting1: kStep for firstComputed, kResolution for secondComputed.
constexpr double kResolution = 0.00000375;

// The low 8 bits of a computed value converted to int32 and offset, with
// the processor's result for NaN, infinities and values out of range.
uint8_t lowByte(double value, int32_t offset) noexcept {
  // The value is truncated to an int32 first, then the offset is added in unsigned arithmetic so
  // wrap-around is defined. For example, whole 0 with offset -1 gives 0xFFFFFFFF, whose low byte
  // is 255.
  const int32_t whole = vqconfig::truncateLikeProcessor<int32_t>(value);
  return static_cast<uint8_t>(static_cast<uint32_t>(whole) + static_cast<uint32_t>(offset));
}

// Copies the integer settings narrowed to the record's field widths (high bits are dropped, not
// checked) and computes the two derived bytes. Example: floatSetting1 = 0.001 and divider = 7.
// floor(0.001 / 0.00031) = 3, minus 1 gives firstComputed 2. (4/7 + 10/7) * 0.5 is about 1, and
// 0.001 / 0.00000375 ≈ 266.67; ceil gives 267, whose low byte is secondComputed 11.
SynthRecord packSynth(const LOSynthConfiguration& c) {
  // Value-initialized so the padding bytes reach the driver as zero.
  SynthRecord r{};
  r.setting4 = c.setting4;
  r.setting7 = c.setting7;
  r.setting5 = static_cast<uint16_t>(c.setting5);
  r.divider = static_cast<uint16_t>(c.divider);
  r.setting1 = static_cast<uint8_t>(c.setting1);
  r.setting2 = static_cast<uint8_t>(c.setting2);
  r.setting3 = static_cast<uint8_t>(c.setting3);
  r.setting6 = static_cast<uint8_t>(c.setting6);
  const double x = c.floatSetting1;
  // Computed before the divider check, since only the second byte divides by the divider.
  r.firstComputed = lowByte(std::floor(x / kStep), -1);
  // A zero divider would divide by zero in the next formula, so the request is refused before any
  // kernel call.
  if (c.divider == 0) {
    VQERR_THROW(vqapalerr_invalidParameter);
  }
  const double d = static_cast<double>(c.divider);
  r.secondComputed = lowByte(std::ceil((4.0 / d + 10.0 / d) * 0.5 * x / kResolution), 0);
  return r;
}

// Shared by the switch, filter and gain requests: a null array or a count of 0 throws
// invalidParameter before any record is built.
void checkItems(const LOConfigItem* items, uint32_t count) {
  if (items == nullptr || count == 0) {
    VQERR_THROW(vqapalerr_invalidParameter);
  }
}

// The default code function for sendFilters: each filter value passes through unchanged, whatever
// the LO index.
uint32_t sameCode(uint32_t /*loIndex*/, uint32_t value) { return value; }

// The proxy methods take non-const pointers, so const caller buffers are passed to them through
// this cast.
void* mutableAddress(const void* address) noexcept { return const_cast<void*>(address); }

}  // namespace

// The members are initialized before the body runs, so kernel() can dereference proxy_ for the
// open request; if that request throws, no object is created.
LOConfigBaseProxyWrapper::LOConfigBaseProxyWrapper(uint32_t loIndex, Proxy proxy,
                                                   std::unique_ptr<vqisl::IRQContext> irqContext)
    : loIndex_(loIndex), proxy_(std::move(proxy)), irqContext_(std::move(irqContext)) {
  // A throw here destroys the members, which releases the IRQ context.
  kernelCall([&](tStatus& s) { kernel().open(loIndex_, s); });
}

LOConfigBaseProxyWrapper::~LOConfigBaseProxyWrapper() = default;

// configuration must be non-null, and pairs may be null only when pairCount is 0. Pair records are
// converted before the synth record is packed, and both stay on this frame until the kernel
// request returns.
void LOConfigBaseProxyWrapper::setSynthConfiguration(uint32_t synthSelector, const LOSynthConfiguration* configuration,
                                                     const LOConfigPair* pairs, uint32_t pairCount) {
  if (configuration == nullptr || (pairs == nullptr && pairCount != 0)) {
    vqconfig::refuseParameter();
  }
  auto pairRecords = vqconfig::pairRecords(pairs, pairCount);
  SynthRecord record = packSynth(*configuration);
  kernelCall([&](tStatus& s) {
    kernel().setSynthConfiguration(loIndex_, synthSelector, &record, vqconfig::addressOf(pairRecords), pairCount, s);
  });
}

void LOConfigBaseProxyWrapper::setSynthOutputEnable(uint32_t synthSelector, bool enable) {
  // enable goes to the kernel as 1 or 0.
  kernelCall([&](tStatus& s) { kernel().setSynthOutputEnable(loIndex_, synthSelector, enable ? 1 : 0, s); });
}

// A null words array is ignored: no request is made and no error is raised. Message type 5 is sent
// to the kernel as type 2; every other type is sent unchanged.
void LOConfigBaseProxyWrapper::sendMessage(const int32_t* words, uint32_t count, uint32_t messageType) {
  if (words == nullptr) {
    return;
  }
  const uint32_t sent = messageType == 5 ? 2 : messageType;
  kernelCall([&](tStatus& s) { kernel().sendMessage(loIndex_, mutableAddress(words), count, sent, s); });
}

// The items are converted to kernel records and sent in one request; loIndex_ is not part of this
// request.
void LOConfigBaseProxyWrapper::setSwitches(const LOConfigItem* items, uint32_t count) {
  checkItems(items, count);
  auto records = vqconfig::itemRecords(items, count);
  kernelCall([&](tStatus& s) { kernel().setSwitches(records.data(), count, s); });
}

void LOConfigBaseProxyWrapper::setReservableSwitches(const LOConfigItem* items, uint32_t count,
                                                     uint32_t reservation) {
  checkItems(items, count);
  auto records = vqconfig::itemRecords(items, count);
  kernelCall([&](tStatus& s) { kernel().setReservableSwitches(records.data(), count, reservation, s); });
}

void LOConfigBaseProxyWrapper::setFilters(const LOConfigItem* items, uint32_t count) {
  // A null reservation makes sendFilters issue setFilters rather than setReservableFilters.
  sendFilters(items, count, nullptr, &sameCode);
}

void LOConfigBaseProxyWrapper::setReservableFilters(const LOConfigItem* items, uint32_t count,
                                                    uint32_t reservation) {
  // The reservation's address stays valid for the whole sendFilters call, because it is a
  // parameter of this frame.
  sendFilters(items, count, &reservation, &sameCode);
}

void LOConfigBaseProxyWrapper::sendFilters(const LOConfigItem* items, uint32_t count, const uint32_t* reservation,
                                           CodeOf codeOf) {
  checkItems(items, count);
  // Each filter value becomes its kernel code through codeOf with this LO's index; with sameCode
  // the value goes through as it is.
  auto records = vqconfig::filterRecords(items, count, [&](uint32_t value) { return codeOf(loIndex_, value); });
  kernelCall([&](tStatus& s) {
    if (reservation != nullptr) {
      kernel().setReservableFilters(records.data(), count, *reservation, s);
    } else {
      kernel().setFilters(records.data(), count, s);
    }
  });
}

void LOConfigBaseProxyWrapper::setGains(const LOConfigItem* items, uint32_t count) {
  checkItems(items, count);
  auto records = vqconfig::itemRecords(items, count);
  kernelCall([&](tStatus& s) { kernel().setGains(records.data(), count, s); });
}

// The settling items go to the kernel as raw memory: only null is checked here, and count is
// passed as given, without loIndex_.
void LOConfigBaseProxyWrapper::setSettlingAfterIO(const void* items, uint32_t count) {
  if (items == nullptr) {
    vqconfig::refuseParameter();
  }
  kernelCall([&](tStatus& s) { kernel().setSettlingAfterIO(mutableAddress(items), count, s); });
}

void LOConfigBaseProxyWrapper::setSettlingAfterLock(const void* items, uint32_t count) {
  if (items == nullptr) {
    vqconfig::refuseParameter();
  }
  kernelCall([&](tStatus& s) { kernel().setSettlingAfterLock(mutableAddress(items), count, s); });
}

// Not supported on this LO: every call throws featureUnsupported and no request is made.
void LOConfigBaseProxyWrapper::setSettling(uint32_t /*mode*/, double /*value*/) {
  VQERR_THROW(vqapalerr_featureUnsupported);
}

void LOConfigBaseProxyWrapper::isSettled(uint8_t selector, bool* settled) {
  if (settled == nullptr) {
    vqconfig::refuseParameter();
  }
  kernelCall([&](tStatus& s) { kernel().isSettled(loIndex_, selector, settled, s); });
}

void LOConfigBaseProxyWrapper::waitUntilSettled(uint8_t selector, uint32_t timeLimitMs) {
  // The kernel does the waiting; kTimeoutCode is the status it answers when timeLimitMs runs out
  // before the LO settles.
  kernelCall([&](tStatus& s) { kernel().waitUntilSettled(loIndex_, selector, timeLimitMs, kTimeoutCode, s); });
}

void LOConfigBaseProxyWrapper::readSynthSelfCalResult(uint32_t synthSelector, LOSelfCalResult* result) {
  if (result == nullptr) {
    vqconfig::refuseParameter();
  }
  // The kernel writes into this zeroed scratch. The caller's result is assigned only after the
  // request returns without throwing, so a failure leaves it untouched.
  LOSelfCalResult scratch{0, 0, 0};
  kernelCall([&](tStatus& s) { kernel().readSynthSelfCalResult(loIndex_, synthSelector, &scratch, s); });
  *result = scratch;
}

void LOConfigBaseProxyWrapper::setEnable(LOEnableSelector selector, bool enable) {
  // Built on this frame so the kernel receives a pointer to the 4-byte layout; reserved is always
  // 0.
  EnableRecord record{selector.selector, selector.subSelector, 0};
  kernelCall([&](tStatus& s) { kernel().setEnable(&record, enable ? 1 : 0, s); });
}

void LOConfigBaseProxyWrapper::readPowerMeterValue(uint32_t meter, void* value) {
  if (value == nullptr) {
    vqconfig::refuseParameter();
  }
  kernelCall([&](tStatus& s) { kernel().readPowerMeterValue(loIndex_, meter, value, s); });
}

void LOConfigBaseProxyWrapper::checkStatus(const int32_t* ids, uint32_t idCount, uint32_t resultBufferSize,
                                           int32_t* resultBuffer) {
  // A zero idCount is refused along with the null buffers; resultBufferSize is passed on
  // unchecked.
  if (ids == nullptr || resultBuffer == nullptr || idCount == 0) {
    VQERR_THROW(vqapalerr_invalidParameter);
  }
  kernelCall([&](tStatus& s) {
    kernel().checkStatus(loIndex_, mutableAddress(ids), idCount, resultBufferSize, resultBuffer, s);
  });
}

void LOConfigBaseProxyWrapper::checkStatusWithContext(const int32_t* ids, uint32_t idCount,
                                                      uint32_t resultBufferSize, int32_t* resultBuffer,
                                                      uint32_t contextBufferSize, LOStatusContext* context) {
  // The context buffer must hold at least kContextEntrySize bytes.
  if (ids == nullptr || resultBuffer == nullptr || idCount == 0 || contextBufferSize < vqconfig::kContextEntrySize) {
    VQERR_THROW(vqapalerr_invalidParameter);
  }
  // The kernel receives only the length and scratch area that withContextScratch hands to the
  // lambda, never the caller's context pointer itself.
  vqconfig::withContextScratch(contextBufferSize, context, [&](uint32_t length, void* scratch) {
    kernelCall([&](tStatus& s) {
      kernel().checkStatusWithContext(loIndex_, mutableAddress(ids), idCount, resultBufferSize, resultBuffer, length,
                                      scratch, s);
    });
  });
}

bool LOConfigBaseProxyWrapper::reserveSwitch(uint32_t switchId, bool flag) {
  // Any non-zero kernel answer reads as true.
  bool result = false;
  kernelCall([&](tStatus& s) { result = kernel().reserveSwitch(loIndex_, switchId, flag ? 1 : 0, s) != 0; });
  return result;
}

bool LOConfigBaseProxyWrapper::releaseSwitch(uint32_t switchId, bool flag) {
  bool result = false;
  kernelCall([&](tStatus& s) { result = kernel().releaseSwitch(loIndex_, switchId, flag ? 1 : 0, s) != 0; });
  return result;
}

// Answers 0 without making a kernel request.
uint32_t LOConfigBaseProxyWrapper::getLOControlViSession() { return 0; }

}  // namespace LOConfigV1
