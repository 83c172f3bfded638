#include "rfconfig/BasecardConfigHALImpl/BasecardConfigSession.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "rfconfig/common/ConfigRecords.h"
#include "status/atut/Poller.h"
#include "status/errors/Exception.h"

namespace BasecardConfigV1 {

namespace {

using nVQAPALS100::tStatus;
using vqconfig::kernelCall;

constexpr uint32_t kMessageLock = 1;
constexpr uint32_t kMessageSettle = 2;
constexpr uint32_t kMessageSettleAlias = 5;
constexpr uint32_t kMessageLockFollowUp = 7;
constexpr uint16_t kSettleGroup = 0x1000;
constexpr uint16_t kSettleItem = 22;
constexpr uint32_t kMinimumPollStepUs = 1000;
constexpr double kLargestCurrent = 1260.0;

// The reference-clock form the driver reads, 12 bytes.
struct ReferenceClockForm {
  uint32_t source;
  uint32_t qualifier;
  uint32_t frequency;
};
static_assert(sizeof(ReferenceClockForm) == 12);

struct GainForm {
  uint32_t value;
  uint16_t word;
  uint8_t byte;
  uint8_t reserved;
};
static_assert(sizeof(GainForm) == 8);

// An ADC setting: the caller's word and byte, a zero byte, then four bytes
// of values (the full scale as one uint32, or four current codes).
struct AdcForm {
  uint16_t word;
  uint8_t byte;
  uint8_t reserved;
  uint8_t values[4];
};
static_assert(sizeof(AdcForm) == 8);

void* driverAddress(const void* address) noexcept { return const_cast<void*>(address); }

// The frequency of an external clock: truncated to 64 bits, the low 32
// bits kept, and accepted only when they give the frequency back exactly,
// which refuses fractions, negatives, 2^32 and above, infinities and NaN.
uint32_t externalFrequency(double hertz) {
  const auto low = static_cast<uint32_t>(vqconfig::truncateLikeProcessor<int64_t>(hertz));
  if (static_cast<double>(low) != hertz) {
    vqconfig::refuseKernelParameter();
  }
  return low;
}

// Thousandths rounded half up, the low 32 bits kept. The range check is a
// plain comparison, so NaN and +infinity pass it and convert as the
// processor truncates them.
uint32_t thousandths(double fullScale) {
  if (fullScale < 0.0) {
    VQERR_THROW(vqapalerr_invalidParameter);
  }
  return static_cast<uint32_t>(vqconfig::truncateLikeProcessor<int64_t>(fullScale * 1000.0 + 0.5));
}

// A current in steps of 20 rounded half up: 0 to 63 in range, 0 for NaN.
uint8_t currentCode(double current) {
  return static_cast<uint8_t>(vqconfig::truncateLikeProcessor<int32_t>(current / 20.0 + 0.5));
}

}  // namespace

BasecardConfigSession::BasecardConfigSession(int32_t sideWord, Proxy proxy)
    : sideWord_(sideWord), proxy_(std::move(proxy)) {
  if (proxy_ == nullptr) {
    vqconfig::refuseParameter();
  }
}

BasecardConfigSession::~BasecardConfigSession() = default;

void BasecardConfigSession::setReferenceClockSource(uint32_t selector, uint32_t qualifier,
                                                    const ReferenceClock* clock) {
  if (clock == nullptr) {
    vqconfig::refuseNullForCApi();
  }
  ReferenceClockForm form{clock->source, clock->qualifier, 0};
  switch (clock->source) {
    case 0:
      form.frequency = 10000000;
      break;
    case 1:
      form.frequency = externalFrequency(clock->frequency);
      break;
    case 2:
      form.frequency = 100000000;
      break;
    default:
      vqconfig::refuseKernelParameter();
  }
  kernelCall([&](tStatus& s) { proxy_->setReferenceClockSource(selector, qualifier, &form, s); });
}

void BasecardConfigSession::setReferenceClockOutputEnable(uint32_t selector, uint32_t qualifier, bool enable) {
  kernelCall([&](tStatus& s) { proxy_->setReferenceClockOutputEnable(selector, qualifier, enable ? 1 : 0, s); });
}

void BasecardConfigSession::setGains(const GainItem* items, uint32_t count) {
  if (items == nullptr) {
    vqconfig::refuseNullForCApi();
  }
  if (count == 0) {
    VQERR_THROW(vqapalerr_invalidParameter);
  }
  std::vector<GainForm> forms(count);
  for (uint32_t i = 0; i < count; ++i) {
    forms[i] = GainForm{items[i].value, items[i].word, items[i].byte, 0};
  }
  kernelCall([&](tStatus& s) { proxy_->setGains(forms.data(), count, s); });
}

void BasecardConfigSession::sendRequest(const uint32_t* values, uint32_t count, uint32_t type) {
  kernelCall([&](tStatus& s) {
    proxy_->sendMessage(static_cast<uint32_t>(sideWord_), driverAddress(values), count, type, s);
  });
}

void BasecardConfigSession::sendMessage(const uint32_t* values, uint32_t count, uint32_t type) {
  if (type == kMessageSettleAlias) {
    type = kMessageSettle;
  }
  bool followUp = false;
  if (values != nullptr) {
    sendRequest(values, count, type);
    followUp = type == kMessageLock && std::find(values, values + count, 0u) != values + count;
  }
  if (type == kMessageSettle || followUp) {
    waitForSettle();
  }
  if (followUp) {
    const uint32_t unlocked = 0;
    sendRequest(&unlocked, 1, kMessageLockFollowUp);
  }
}

uint32_t BasecardConfigSession::poll() {
  uint32_t settled = settleTimeUs_;
  kernelCall([&](tStatus& s) { proxy_->pollStatusWord(0, &settled, s); });
  return settled;
}

// Polls until the PLL reports having been settled for the settle time: a
// PLL not settled at all is polled every quarter of the settle time (at
// least every millisecond); one that has been settled for part of it is
// polled again when the rest should have passed, as long as that brings it
// closer. After 10 seconds one last poll decides.
void BasecardConfigSession::waitForSettle() {
  const atut::Poller poller(kSettleLimitNs);
  const uint32_t limit = settleTimeUs_;
  const uint64_t stepNs = uint64_t{std::max(limit / 4, kMinimumPollStepUs)} * 1000;
  do {
    uint32_t settled = poll();
    if (settled >= limit) {
      return;
    }
    if (settled == 0) {
      atut::Poller::sleepFor(stepNs);
      continue;
    }
    for (uint32_t rest = limit - settled;;) {
      atut::Poller::sleepFor(uint64_t{rest} * 1000);
      settled = poll();
      if (settled >= limit) {
        return;
      }
      if (limit - settled >= rest) {
        break;  // no progress
      }
      rest = limit - settled;
    }
  } while (!poller.timedOut());
  if (poll() < limit) {
    VQERR_THROW_CODE(vqmxl::kErrorPLLLock, "vqmxl::kErrorPLLLock");
  }
}

void BasecardConfigSession::checkStatus(const void* items, uint32_t count, uint32_t size, void* results) {
  if (items == nullptr || results == nullptr) {
    vqconfig::refuseNullForCApi();
  }
  if (count == 0) {
    VQERR_THROW(vqapalerr_invalidParameter);
  }
  kernelCall([&](tStatus& s) { proxy_->checkStatus(driverAddress(items), count, size, results, s); });
}

void BasecardConfigSession::setAdcFullScale(const AdcFullScale* fullScale) {
  if (fullScale == nullptr) {
    vqconfig::refuseNullForCApi();
  }
  AdcForm form{fullScale->word, fullScale->byte, 0, {}};
  const uint32_t value = thousandths(fullScale->fullScale);
  std::memcpy(form.values, &value, sizeof value);
  kernelCall([&](tStatus& s) { proxy_->setAdcFullScale(&form, s); });
}

void BasecardConfigSession::setAdcInputBufferCurrents(const AdcInputBufferCurrents* currents) {
  if (currents == nullptr) {
    vqconfig::refuseNullForCApi();
  }
  AdcForm form{currents->word, currents->byte, 0, {}};
  for (size_t i = 0; i < 4; ++i) {
    const double current = currents->currents[i];
    if (current < 0.0 || current > kLargestCurrent) {
      vqconfig::refuseKernelParameter();
    }
    form.values[i] = currentCode(current);
  }
  kernelCall([&](tStatus& s) { proxy_->setAdcInputBufferCurrents(&form, s); });
}

void BasecardConfigSession::setSettlingAfterIO(const SettlingItem* items, uint32_t count) {
  if (items == nullptr) {
    vqconfig::refuseParameter();
  }
  kernelCall([&](tStatus& s) { proxy_->setSettlingAfterIO(driverAddress(items), count, s); });
}

void BasecardConfigSession::setSettlingAfterLock(const SettlingItem* items, uint32_t count) {
  if (items == nullptr && count != 0) {
    vqconfig::refuseNullForCApi();
  }
  for (uint32_t i = 0; i < count; ++i) {
    const SettlingItem& item = items[i];
    if (item.group != kSettleGroup || item.item != kSettleItem || item.firstTimeUs != item.secondTimeUs) {
      VQERR_THROW(vqapalerr_resourceNotFound);
    }
    settleTimeUs_ = item.firstTimeUs;
  }
}

}  // namespace BasecardConfigV1
