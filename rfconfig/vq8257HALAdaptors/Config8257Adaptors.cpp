/*
 * Turns the 8257 adaptors' calls into settings and actions on the generator-driver session.
 * Arguments are checked against the one selector, identifier or index range the module accepts,
 * and anything else is refused as an invalid parameter. Both adaptors send messages through
 * sendAdaptorMessage. The LO adaptor records whether it enabled the output, and that record
 * decides whether waitUntilSettled waits.
 */
#include "rfconfig/vq8257HALAdaptors/Config8257Adaptors.h"

#include "rfconfig/common/ConfigRecords.h"
#include "status/errors/Exception.h"

namespace vq8257 {

template <class Word>
void sendAdaptorMessage(vqGENRi::vqGENRInterface& session, const Word* words, uint32_t count, uint32_t type,
                        Word accepted, bool resetAllowed) {
  // A null word list passes as is; otherwise exactly one word equal to accepted is needed, so for
  // the LO adaptor {9} with count 1 passes while {9, 9} or {8} is refused.
  if (words != nullptr && (count != 1 || words[0] != accepted)) {
    vqconfig::refuseParameter();
  }
  switch (type) {
    case 1: session.commit(); break;
    case 2: session.initiate(); break;
    case 3: session.abort(); break;
    // Type 10 resets only when the caller allows it; the base-card adaptor passes false, so for it
    // type 10 does nothing, as unknown types do.
    case 10:
      if (resetAllowed) {
        session.reset();
      }
      break;
    default: break;
  }
}

template void sendAdaptorMessage<uint32_t>(vqGENRi::vqGENRInterface&, const uint32_t*, uint32_t, uint32_t, uint32_t,
                                           bool);
template void sendAdaptorMessage<int32_t>(vqGENRi::vqGENRInterface&, const int32_t*, uint32_t, uint32_t, int32_t,
                                          bool);

}  // namespace vq8257

namespace BasecardConfigV1 {

void BasecardConfig8257Adaptor::setReferenceClockSource(uint32_t selector, uint32_t /*qualifier*/,
                                                        const ReferenceClock* clock) {
  static constexpr const char* kSources[] = {"OnboardClock", "RefIn", "PXI_CLK"};
  // The qualifier is ignored; a source of 3 or more would index past kSources, so it is refused
  // along with a nonzero selector or a null clock.
  if (selector != 0 || clock == nullptr || clock->source >= std::size(kSources)) {
    vqconfig::refuseParameter();
  }
  session_->setAttributeViString("", vq8257::kAttrReferenceClockSource, kSources[clock->source]);
}

void BasecardConfig8257Adaptor::sendMessage(const uint32_t* values, uint32_t count, uint32_t type) {
  vq8257::sendAdaptorMessage(*session_, values, count, type, vq8257::kBasecardMessageValue, false);
}

}  // namespace BasecardConfigV1

namespace LOConfigV1 {

void LOConfig8257Adaptor::setSynthConfiguration(uint32_t synthSelector, const LOSynthConfiguration* configuration,
                                                const LOConfigPair* /*pairs*/, uint32_t /*pairCount*/) {
  if (synthSelector != static_cast<uint32_t>(vq8257::kCompanionLOWord) || configuration == nullptr) {
    vqconfig::refuseParameter();
  }
  session_->setAttributeViReal64("", vq8257::kAttrFrequency, configuration->floatSetting2);
}

void LOConfig8257Adaptor::setSynthOutputEnable(uint32_t synthSelector, bool enable) {
  if (synthSelector != static_cast<uint32_t>(vq8257::kCompanionLOWord)) {
    vqconfig::refuseParameter();
  }
  session_->setAttributeViBoolean("", vq8257::kAttrOutputEnabled, enable);
  // Recorded only after the driver call returned, so a failed setting leaves waitUntilSettled's
  // behavior unchanged.
  outputEnabled_ = enable;
}

void LOConfig8257Adaptor::sendMessage(const int32_t* words, uint32_t count, uint32_t messageType) {
  vq8257::sendAdaptorMessage(*session_, words, count, messageType, vq8257::kCompanionLOWord, true);
}

void LOConfig8257Adaptor::setSettling(uint32_t mode, double value) {
  static constexpr int32_t kModes[] = {12002, 12001, 12000};
  if (mode >= std::size(kModes)) {
    vqconfig::refuseParameter();
  }
  session_->setAttributeViInt32("", vq8257::kAttrSettlingMode, kModes[mode]);
  session_->setAttributeViReal64("", vq8257::kAttrSettlingValue, value);
}

void LOConfig8257Adaptor::waitUntilSettled(uint8_t /*selector*/, uint32_t timeLimitMs) {
  // The limit reaches the driver as int32_t, so 2^31 ms or more, which would turn negative
  // (0x80000000 becomes -2147483648), is refused, even while the output is off.
  if (static_cast<int32_t>(timeLimitMs) < 0) {
    vqconfig::refuseParameter();
  }
  if (!outputEnabled_) {
    return;
  }
  session_->waitUntilSettled(static_cast<int32_t>(timeLimitMs));
}

void LOConfig8257Adaptor::checkStatus(const int32_t* ids, uint32_t idCount, uint32_t resultBufferSize,
                                      int32_t* resultBuffer) {
  if (ids == nullptr || resultBuffer == nullptr || idCount != 1 || ids[0] != vq8257::kCompanionLOWord) {
    vqconfig::refuseParameter();
  }
  // Checked after the identifiers, so a wrong identifier is reported before a short buffer; one
  // int32_t of 4 bytes is the least accepted.
  if (resultBufferSize < sizeof(int32_t)) {
    VQERR_THROW(vqapalerr_bufferTooSmall);
  }
  // A failing generation check is not thrown: its status code goes into the first result word
  // instead.
  try {
    session_->checkGenerationStatus();
    resultBuffer[0] = 0;
  } catch (const vqerr::Exception& failure) {
    resultBuffer[0] = failure.status.code;
  }
}

void LOConfig8257Adaptor::checkStatusWithContext(const int32_t* ids, uint32_t idCount, uint32_t resultBufferSize,
                                                 int32_t* resultBuffer, uint32_t /*contextBufferSize*/,
                                                 LOStatusContext* /*context*/) {
  // The context arguments are ignored, so the result is that of checkStatus.
  checkStatus(ids, idCount, resultBufferSize, resultBuffer);
}

}  // namespace LOConfigV1
