// Trigger-timestamp settings and the reference corrections computed from the
// raw timestamp words of acquired records.
#include <cmath>

#include "timing/DataPathHALImpl/DataPathSession.h"
#include "timing/TimingSupport.h"

namespace datapathhal {

namespace {

// 2^64 as a double. A quotient at or above it cannot be cast to uint64_t, so assign uses it as the
// exclusive upper bound.
constexpr double kTwoTo64 = 18446744073709551616.0;

// Fills *value with x quantized for type. The callers here keep only the stored value and drop the
// returned double.
double quantized(FixedPoint::FxpType type, FixedPoint::FxpValue* value, double x) {
  return FixedPoint::quantizeDefault(type, value, x);
}

// A raw fraction word is read as a fixed-point value of the session's timestamp-fraction type and
// converted to ticks.
double fractionOf(uint64_t word, FixedPoint::FxpType type) {
  return FixedPoint::toDouble(FixedPoint::FxpValue(word, type));
}

// The value of a - b.
double difference(TimestampValue a, const TimestampValue& b) noexcept {
  a.subtract(b);
  return a.value();
}

}  // namespace

// ---- timestamp values

double TimestampValue::value() const noexcept {
  // The sign comes only from tickPeriod. For example, wholeTicks 3, fractionalTicks 0.25 and
  // tickPeriod -2 give -6 + -0.5 = -6.5.
  return static_cast<double>(wholeTicks) * tickPeriod + tickPeriod * fractionalTicks;
}

void TimestampValue::assign(double x) noexcept {
  // The period's magnitude is kept and its sign made that of x, so q is not negative for finite
  // inputs. For example, period 2 and x -5 give period -2, q 2.5, wholeTicks 2 and fraction 0.5.
  tickPeriod = std::fabs(tickPeriod);
  if (x < 0.0) {
    tickPeriod = -tickPeriod;
  }
  const double q = x / tickPeriod;
  // A NaN quotient fails both tests, as does one of 2^64 or more, so it lands in the fraction with
  // wholeTicks 0.
  if (q >= 0.0 && q < kTwoTo64) {
    wholeTicks = static_cast<uint64_t>(q);
    fractionalTicks = q - static_cast<double>(wholeTicks);
  } else {
    wholeTicks = 0;
    fractionalTicks = q;
  }
}

void TimestampValue::subtract(const TimestampValue& other) noexcept {
  // When the periods differ, or either is NaN, the result falls back to double arithmetic through
  // assign, which keeps this period's magnitude.
  if (tickPeriod != other.tickPeriod || std::isnan(tickPeriod) || std::isnan(other.tickPeriod)) {
    assign(value() - other.value());
    return;
  }
  // With a shared period, whichever tick count is larger is subtracted from, so wholeTicks stays
  // unsigned. A smaller minuend flips the period's sign instead.
  const bool notSmaller = wholeTicks > other.wholeTicks ||
                          (wholeTicks == other.wholeTicks && fractionalTicks >= other.fractionalTicks);
  if (notSmaller) {
    wholeTicks -= other.wholeTicks;
    fractionalTicks -= other.fractionalTicks;
  } else {
    tickPeriod = -std::fabs(tickPeriod);
    wholeTicks = other.wholeTicks - wholeTicks;
    fractionalTicks = other.fractionalTicks - fractionalTicks;
  }
  // Borrow one tick. With period 1, 5 + 0.2 minus 3 + 0.7 gives 2 and -0.5, then 1 and 0.5, that
  // is 1.5.
  if (fractionalTicks < 0.0) {
    wholeTicks -= 1;
    fractionalTicks += 1.0;
  }
}

// w must hold 6 words for kind 6, 4 for kind 4, 3 for kind 3 and 2 otherwise. Kinds without a lead
// leave it zero.
RecordTimestamps RecordTimestamps::fromWords(const uint64_t* w, uint64_t kind, FixedPoint::FxpType fractionType,
                                             double period) {
  RecordTimestamps record;
  const auto whole = [&](uint64_t ticks) { return TimestampValue{ticks, 0.0, period}; };
  const auto split = [&](uint64_t ticks, uint64_t fraction) {
    return TimestampValue{ticks, fractionOf(fraction, fractionType), period};
  };
  record.hasLead = kind == 3 || kind == 6;
  switch (kind) {
    case 6:
      record.lead = split(w[0], w[1]);
      record.middle = split(w[2], w[3]);
      record.last = split(w[4], w[5]);
      break;
    case 3:
      record.lead = whole(w[0]);
      record.middle = whole(w[1]);
      record.last = whole(w[2]);
      break;
    case 4:
      record.middle = split(w[0], w[1]);
      record.last = split(w[2], w[3]);
      break;
    default:
      record.middle = whole(w[0]);
      record.last = whole(w[1]);
      break;
  }
  return record;
}

// ---- session operations

TriggerTimestampsSettings* DataPathSession::computeTriggerTimestampsSettings(const TriggerTimestampsRequest* request,
                                                                             TriggerTimestampsRequest* coerced) {
  const TriggerTimestampsRequest r = *request;  // request and coerced may be one record
  const FixedPoint::FxpType type = triggerTimestampsType_;
  TriggerTimestampsSettings& settings = triggerTimestampsSettings_;
  // extraDelay is added only when that value's flag is set. For example, delay 1e-6 with
  // extraDelay 2e-9 gives 1.002e-6.
  const auto withExtra = [&](uint8_t extra) { return r.delay + (extra != 0 ? r.extraDelay : 0.0); };
  const bool fractional = r.fractionalTimestamps != 0;

  // A disabled value is quantized as 0, so the kernel receives a zero rather than a stale setting.
  quantized(type, &settings.valueA, r.enableA != 0 ? withExtra(r.extraA) : 0.0);
  quantized(type, &settings.valueC, r.enableC != 0 ? withExtra(r.extraC) : 0.0);
  double b1 = 0.0;
  double b2 = 0.0;
  if (r.enableB != 0) {
    // Version 1 puts the bare delay, without extra, in B1 when fractional and in B2 otherwise.
    // Later versions always fill B1 with the extra and mirror it into B2 unless fractional.
    if (timestampingVersion_ == 1) {
      (fractional ? b1 : b2) = r.delay;
    } else {
      b1 = withExtra(r.extraB);
      b2 = fractional ? 0.0 : b1;
    }
  }
  quantized(type, &settings.valueB1, b1);
  quantized(type, &settings.valueB2, b2);
  settings.fractionalTimestamps = r.fractionalTimestamps;

  // Two or three timestamps per record, doubled when each carries a fraction word. This gives 2,
  // 3, 4 or 6, the kinds fromWords reads; for example, version 1, unforced and fractional gives 4.
  uint64_t perRecord = (timestampingVersion_ > 1 || r.forceThirdTimestamp != 0) ? 3 : 2;
  if (fractional) {
    perRecord *= 2;
  }
  *coerced = r;
  coerced->timestampsPerRecord = perRecord;
  // The session's own record is returned, so each call overwrites what an earlier call returned.
  return &settings;
}

// The record belongs to the session.
void DataPathSession::destroyTriggerTimestampsSettings(TriggerTimestampsSettings* /*settings*/) {}

RecordTimestamps DataPathSession::timestampsOf(const uint64_t* words, uint64_t kind, double period) const {
  return RecordTimestamps::fromWords(words, kind, timestampFractionType_, period);
}

double DataPathSession::computeReferenceSampleTimestamp(const uint64_t* words, uint64_t kind, double period) {
  // Version 1 yields 0 without reading the words.
  if (timestampingVersion_ <= 1) {
    return 0.0;
  }
  const RecordTimestamps record = timestampsOf(words, kind, period);
  // Last minus middle, exact in whole ticks because both share period.
  return difference(record.last, record.middle);
}

double DataPathSession::computeRelativeToFirstRecordT0(bool useLead, const uint64_t* firstWords,
                                                       const uint64_t* words, uint64_t kind, double offset,
                                                       double period) {
  if (timestampingVersion_ <= 1) {
    return 0.0;
  }
  const RecordTimestamps first = timestampsOf(firstWords, kind, period);
  const RecordTimestamps record = timestampsOf(words, kind, period);
  // With useLead, the lead difference plus offset; otherwise the last difference, where offset is
  // not used. For kinds without a lead, both leads are zero, so the result is just offset.
  return useLead ? difference(record.lead, first.lead) + offset : difference(record.last, first.last);
}

double DataPathSession::computeReferenceTriggerCorrection(const uint64_t* words, uint64_t kind, bool useLast,
                                                          double period, double offset) {
  const RecordTimestamps record = timestampsOf(words, kind, period);
  // Kinds 2, 4 and unknown kinds have no lead and give 0 in every version.
  if (!record.hasLead) {
    return 0.0;
  }
  if (timestampingVersion_ > 1) {
    // Later versions measure middle from lead and subtract offset; useLast is ignored.
    return difference(record.middle, record.lead) - offset;
  }
  // Version 1 measures last or middle from lead, without offset.
  return difference(useLast ? record.last : record.middle, record.lead);
}

}  // namespace datapathhal
