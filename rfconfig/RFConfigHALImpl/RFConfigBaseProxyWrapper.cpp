/*
 * Carries out the RF configuration requests for one path index over a kernel proxy. Arguments are
 * checked, caller structures become the driver's records, and each request goes through
 * kernelCall. Most operations are a single request; common-mode DAC and aux settings send one
 * request per entry, and the calibration synthesizer is range-checked field by field into a
 * 24-byte record. Settle waits run in the kernel unless an IRQ context was given and the kernel
 * leaves the wait to the wrapper. In that case the wrapper acknowledges the path's interrupt line,
 * turns the settled notification on, waits on the context, and turns the notification off whether
 * the wait succeeds or fails.
 */
#include "rfconfig/RFConfigHALImpl/RFConfigBaseProxyWrapper.h"

#include <cstring>
#include <utility>
#include <vector>

#include "rfconfig/common/ConfigRecords.h"
#include "status/errors/Exception.h"

namespace RFConfigV1 {

namespace {

using vqconfig::ItemRecord;
using vqconfig::kernelCall;
using vqconfig::PairRecord;
using nVQAPALS100::tStatus;

// The time-out code the driver answers when a wait in the kernel ends unsettled.
constexpr int32_t kTimeoutCode = vqerr::vqapalerr_operationTimedOut;

// The calibration synthesizer as the driver reads it, 24 bytes.
struct CalSynthRecord {
  uint16_t componentType;
  uint8_t componentIndex;
  uint8_t reserved;
  // Offset 4; one padding byte follows, so setting2 lands at offset 6 as the asserts check.
  uint8_t setting1;
  uint16_t setting2;
  uint16_t setting3;
  uint16_t setting4;
  uint16_t setting5;
  uint16_t setting6;
  uint16_t setting7;
  // Offset 18, followed by padding so setting9 sits at 20; setting10 and setting11 fill bytes 22
  // and 23.
  uint8_t setting8;
  uint16_t setting9;
  uint8_t setting10;
  uint8_t setting11;
};
// The asserts pin the size and key offsets, so a changed field breaks the build instead of the
// layout the driver reads.
static_assert(sizeof(CalSynthRecord) == 24);
static_assert(offsetof(CalSynthRecord, setting2) == 6 && offsetof(CalSynthRecord, setting8) == 18 &&
              offsetof(CalSynthRecord, setting9) == 20 && offsetof(CalSynthRecord, setting11) == 23);

// A setting checked against its bound, in field order.
template <class Narrow>
Narrow bounded(uint32_t value, uint32_t bound) {
  // A value equal to the bound passes: 0xFF fits a uint8_t setting, while 0x100 throws
  // invalidParameter.
  if (value > bound) {
    VQERR_THROW(vqapalerr_invalidParameter);
  }
  return static_cast<Narrow>(value);
}

// Settings are checked in field order, so the first out-of-range one throws and no record is
// returned. componentType, componentIndex and setting10 are copied without a bound check.
CalSynthRecord packCalSynth(const RFCalSynthConfiguration& c) {
  CalSynthRecord r{};
  r.componentType = c.componentType;
  r.componentIndex = c.componentIndex;
  r.setting1 = bounded<uint8_t>(c.setting1, 0xFF);
  r.setting2 = bounded<uint16_t>(c.setting2, 0xFFFF);
  r.setting3 = bounded<uint16_t>(c.setting3, 0xFFFF);
  r.setting4 = bounded<uint16_t>(c.setting4, 0xFFFF);
  r.setting5 = bounded<uint16_t>(c.setting5, 0xFFFF);
  r.setting6 = bounded<uint16_t>(c.setting6, 0xFFFF);
  r.setting7 = bounded<uint16_t>(c.setting7, 0xFFFF);
  r.setting8 = bounded<uint8_t>(c.setting8, 0xFF);
  r.setting9 = bounded<uint16_t>(c.setting9, 0xFFFF);
  r.setting10 = c.setting10;
  r.setting11 = bounded<uint8_t>(c.setting11, 0xFF);
  return r;
}

// Item arrays of the switch and gain requests: null items and count 0 refused.
template <class Item>
void checkItems(const Item* items, uint32_t count) {
  // Null and empty are refused separately: null through refuseNullForCApi, and a count of 0 as
  // invalidParameter.
  if (items == nullptr) {
    vqconfig::refuseNullForCApi();
  }
  if (count == 0) {
    VQERR_THROW(vqapalerr_invalidParameter);
  }
}

// The IRQ line of a path's settle interrupt.
uint32_t settleIrqMask(uint32_t pathIndex) {
  // Path 0 uses mask 1 and path 1 uses mask 2; any other path index goes to refuseKernelParameter.
  switch (pathIndex) {
    case 0:
      return 1;
    case 1:
      return 2;
    default:
      vqconfig::refuseKernelParameter();
  }
}

uint32_t sameCode(uint32_t /*pathIndex*/, uint32_t value) { return value; }

void* mutableAddress(const void* address) noexcept { return const_cast<void*>(address); }

}  // namespace

RFConfigBaseProxyWrapper::RFConfigBaseProxyWrapper(uint32_t pathIndex, Proxy proxy,
                                                   std::unique_ptr<vqisl::IRQContext> irqContext)
    : pathIndex_(pathIndex), proxy_(std::move(proxy)), irqContext_(std::move(irqContext)) {
  // A throw here destroys the members, which releases the IRQ context.
  kernelCall([&](tStatus& status) { kernel().open(pathIndex_, status); });
}

RFConfigBaseProxyWrapper::~RFConfigBaseProxyWrapper() = default;

void RFConfigBaseProxyWrapper::sendMessage(const void* message, uint32_t size, uint32_t kind) {
  if (message == nullptr) {
    return;
  }
  // As on the LO side, kind 5 is sent to the kernel as 2, and a null message is ignored without a
  // request or an error.
  const uint32_t sent = kind == 5 ? 2 : kind;
  kernelCall([&](tStatus& s) { kernel().sendMessage(pathIndex_, mutableAddress(message), size, sent, s); });
}

void RFConfigBaseProxyWrapper::setSwitches(const RFConfigItem* items, uint32_t count) {
  checkItems(items, count);
  auto records = vqconfig::itemRecords(items, count);
  kernelCall([&](tStatus& s) { kernel().setSwitches(records.data(), count, s); });
}

void RFConfigBaseProxyWrapper::setReservableSwitches(const RFConfigItem* items, uint32_t count,
                                                     uint32_t reservation) {
  checkItems(items, count);
  auto records = vqconfig::itemRecords(items, count);
  kernelCall([&](tStatus& s) { kernel().setReservableSwitches(records.data(), count, reservation, s); });
}

void RFConfigBaseProxyWrapper::setFilters(const RFConfigItem* items, uint32_t count) {
  // sameCode leaves each filter value unchanged; sendFilters accepts a different code function
  // when the codes depend on the path.
  sendFilters(items, count, &sameCode);
}

void RFConfigBaseProxyWrapper::sendFilters(const RFConfigItem* items, uint32_t count,
                                           uint32_t (*codeOf)(uint32_t pathIndex, uint32_t value)) {
  checkItems(items, count);
  auto records = vqconfig::filterRecords(items, count, [&](uint32_t value) { return codeOf(pathIndex_, value); });
  kernelCall([&](tStatus& s) { kernel().setFilters(records.data(), count, s); });
}

void RFConfigBaseProxyWrapper::setGains(const RFConfigItem* items, uint32_t count) {
  checkItems(items, count);
  auto records = vqconfig::itemRecords(items, count);
  kernelCall([&](tStatus& s) { kernel().setGains(records.data(), count, s); });
}

void RFConfigBaseProxyWrapper::setMixerConfiguration(const RFConfigItem* mixer, const void* data, uint32_t dataCount,
                                                     const RFConfigPair* pairs, uint32_t pairCount) {
  // mixer must be non-null and dataCount non-zero, and pairs may be null only when pairCount is 0;
  // the mixer item becomes a single record.
  if (mixer == nullptr) {
    vqconfig::refuseNullForCApi();
  }
  if (dataCount == 0 || (pairs == nullptr && pairCount != 0)) {
    VQERR_THROW(vqapalerr_invalidParameter);
  }
  ItemRecord record = vqconfig::itemRecord(*mixer);
  auto pairRecords = vqconfig::pairRecords(pairs, pairCount);
  kernelCall([&](tStatus& s) {
    kernel().setMixerConfiguration(&record, mutableAddress(data), dataCount, vqconfig::addressOf(pairRecords),
                                   pairCount, s);
  });
}

void RFConfigBaseProxyWrapper::setCommonModeDACs(const RFConfigItem* items, uint32_t count) {
  if (items == nullptr) {
    vqconfig::refuseNullForCApi();
  }
  // One request per item, in order. A count of 0 sends nothing, and a failure on one item stops
  // the loop with the earlier items already sent.
  for (uint32_t i = 0; i < count; ++i) {
    ItemRecord record = vqconfig::itemRecord(items[i]);
    kernelCall([&](tStatus& s) { kernel().setCommonModeDACs(&record, s); });
  }
}

void RFConfigBaseProxyWrapper::setCommonModeAuxSetting(const RFCommonModeAuxSetting* settings, uint32_t count) {
  if (settings == nullptr) {
    vqconfig::refuseNullForCApi();
  }
  for (uint32_t i = 0; i < count; ++i) {
    const RFCommonModeAuxSetting& setting = settings[i];
    // A setting whose values are missing ends the loop like a failed
    // request: the settings before it stay sent.
    if (setting.count != 0 && (setting.firstValues == nullptr || setting.secondValues == nullptr)) {
      VQERR_THROW(vqapalerr_invalidParameter);
    }
    // The two parallel value arrays are zipped into pair records; a count of 0 gives an empty
    // vector, and null arrays are then accepted.
    std::vector<PairRecord> pairs(setting.count);
    for (uint32_t k = 0; k < setting.count; ++k) {
      pairs[k] = PairRecord{setting.firstValues[k], setting.secondValues[k]};
    }
    // The index goes in the high 16 bits and the type in the low bits: index 2 and type 3 give 2 *
    // 65536 + 3 = 131075.
    const uint32_t componentWord = static_cast<uint32_t>(setting.componentIndex) * 65536u + setting.componentType;
    kernelCall([&](tStatus& s) {
      kernel().setCommonModeAuxSetting(vqconfig::addressOf(pairs), setting.count, componentWord, s);
    });
  }
}

void RFConfigBaseProxyWrapper::setCalSynthConfiguration(const RFCalSynthConfiguration* configuration,
                                                        const RFConfigPair* pairs, uint32_t pairCount) {
  if (configuration == nullptr) {
    vqconfig::refuseNullForCApi();
  }
  // The record is packed and range-checked before any pair records are built or any request is
  // made.
  CalSynthRecord record = packCalSynth(*configuration);
  auto pairRecords = vqconfig::pairRecords(pairs, pairCount);
  kernelCall([&](tStatus& s) {
    kernel().setCalSynthConfiguration(&record, vqconfig::addressOf(pairRecords), pairCount, s);
  });
}

void RFConfigBaseProxyWrapper::setSettlingAfterIO(const RFSettlingItem* items, uint32_t count) {
  if (items == nullptr) {
    vqconfig::refuseKernelParameter();
  }
  // Unlike the LO wrapper's version, this request carries the path index.
  kernelCall([&](tStatus& s) { kernel().setSettlingAfterIO(pathIndex_, mutableAddress(items), count, s); });
}

void RFConfigBaseProxyWrapper::setSettlingAfterLock(const void* items, uint32_t count) {
  if (items == nullptr) {
    vqconfig::refuseKernelParameter();
  }
  kernelCall([&](tStatus& s) { kernel().setSettlingAfterLock(pathIndex_, mutableAddress(items), count, s); });
}

void RFConfigBaseProxyWrapper::isSettled(uint8_t selector, bool* settled) {
  if (settled == nullptr) {
    vqconfig::refuseKernelParameter();
  }
  kernelCall([&](tStatus& s) { kernel().isSettled(pathIndex_, selector, settled, s); });
}

void RFConfigBaseProxyWrapper::waitUntilSettled(uint8_t selector, uint32_t timeout) {
  // Without an IRQ context the kernel always does the wait; with one, the kernel is first asked
  // whether it will.
  if (irqContext_ != nullptr) {
    bool waitInDriver = false;
    kernelCall([&](tStatus& s) { kernel().getSettleWaitMode(pathIndex_, selector, &waitInDriver, s); });
    if (!waitInDriver) {
      // The kernel left the wait to the wrapper, so the wrapper waits on the interrupt itself and
      // skips the kernel wait.
      waitForSettleInterrupt(selector, timeout);
      return;
    }
  }
  // kTimeoutCode is the status the kernel answers when timeout runs out before the path settles.
  kernelCall([&](tStatus& s) { kernel().waitUntilSettled(pathIndex_, selector, timeout, kTimeoutCode, s); });
}

void RFConfigBaseProxyWrapper::waitForSettleInterrupt(uint8_t selector, uint32_t timeout) {
  bool settled = false;
  isSettled(selector, &settled);  // through the virtual table, as a caller would
  // A path that has already settled returns at once, before the interrupt line is touched.
  if (settled) {
    return;
  }
  const uint32_t mask = settleIrqMask(pathIndex_);
  // The line is acknowledged before the notification is turned on, so an assertion left over from
  // earlier cannot end the wait.
  kernelCall([&](tStatus& s) { irqContext_->acknowledge(mask, s); });
  try {
    kernelCall([&](tStatus& s) { kernel().setSettledInterrupt(pathIndex_, selector, 1, mask, s); });
    uint32_t asserted = 0;
    bool timedOut = false;
    // asserted receives the lines seen but is not used afterwards; only timedOut decides the
    // outcome.
    kernelCall([&](tStatus& s) { irqContext_->wait(mask, timeout, &asserted, &timedOut, s); });
    if (timedOut) {
      // A timed-out wait throws and so reaches the catch below, which turns the notification off.
      vqconfig::refuseTimedOut();
    }
  } catch (...) {
    // The notification goes off again whatever failed; its own outcome is not news.
    tStatus ignored;
    kernel().setSettledInterrupt(pathIndex_, selector, 0, 0, ignored);
    throw;
  }
  // On success the notification is turned off with its status checked, so a failure here still
  // throws.
  kernelCall([&](tStatus& s) { kernel().setSettledInterrupt(pathIndex_, selector, 0, 0, s); });
}

void RFConfigBaseProxyWrapper::checkStatus(const void* ids, uint32_t idCount, uint32_t resultBufferSize,
                                           void* resultBuffer) {
  // Null buffers and a zero idCount are refused with different errors; resultBufferSize is passed
  // on unchecked.
  if (ids == nullptr || resultBuffer == nullptr) {
    vqconfig::refuseNullForCApi();
  }
  if (idCount == 0) {
    VQERR_THROW(vqapalerr_invalidParameter);
  }
  kernelCall([&](tStatus& s) {
    kernel().checkStatus(pathIndex_, mutableAddress(ids), idCount, resultBufferSize, resultBuffer, s);
  });
}

void RFConfigBaseProxyWrapper::checkStatusWithContext(const void* ids, uint32_t idCount, uint32_t resultBufferSize,
                                                      void* resultBuffer, uint32_t contextBufferSize,
                                                      RFStatusContext* context) {
  if (ids == nullptr || resultBuffer == nullptr) {
    vqconfig::refuseNullForCApi();
  }
  if (idCount == 0 || contextBufferSize < vqconfig::kContextEntrySize) {
    VQERR_THROW(vqapalerr_invalidParameter);
  }
  // Only the length and scratch area that withContextScratch supplies reach the kernel.
  vqconfig::withContextScratch(contextBufferSize, context, [&](uint32_t length, void* scratch) {
    kernelCall([&](tStatus& s) {
      kernel().checkStatusWithContext(pathIndex_, mutableAddress(ids), idCount, resultBufferSize, resultBuffer,
                                      length, scratch, s);
    });
  });
}

void RFConfigBaseProxyWrapper::setPowerProtectionConfiguration(const RFPowerProtectionConfiguration* configuration) {
  if (configuration == nullptr) {
    vqconfig::refuseNullForCApi();
  }
  sdihal::PowerProtectionConfiguration record{};
  // The three byte settings fill bytes 0 to 2 and byte 3 stays zero. The rest starts zeroed, and
  // setting3's bytes are then copied in from offset 4.
  const uint8_t fields[8] = {configuration->setting0, configuration->setting1, configuration->setting2, 0, 0, 0, 0, 0};
  // The 8-byte image must match the driver record's size exactly for the copies to fill it.
  static_assert(sizeof record == sizeof fields);
  std::memcpy(&record, fields, sizeof fields);
  std::memcpy(reinterpret_cast<uint8_t*>(&record) + 4, &configuration->setting3, sizeof configuration->setting3);
  kernelCall([&](tStatus& s) { kernel().setPowerProtectionConfiguration(pathIndex_, record, s); });
}

void RFConfigBaseProxyWrapper::readPowerMeterValue(uint32_t meter, void* value) {
  if (value == nullptr) {
    vqconfig::refuseKernelParameter();
  }
  kernelCall([&](tStatus& s) { kernel().readPowerMeterValue(pathIndex_, meter, value, s); });
}

void RFConfigBaseProxyWrapper::getSamples(uint32_t source, const RFComponentId* component, void* buffer,
                                          uint32_t count) {
  // A null buffer, a zero count and a null component are all refused through refuseKernelParameter
  // before any request.
  if (buffer == nullptr || count == 0 || component == nullptr) {
    vqconfig::refuseKernelParameter();
  }
  // The component id by value: type, index, a zero byte.
  const uint32_t componentId = static_cast<uint32_t>(component->componentType) |
                               (static_cast<uint32_t>(component->componentIndex) << 16);
  // The type sits in the low 16 bits and the index is shifted to bit 16: type 5 with index 1 gives
  // 0x10005.
  kernelCall([&](tStatus& s) { kernel().getSamples(pathIndex_, source, componentId, buffer, count, s); });
}

}  // namespace RFConfigV1
