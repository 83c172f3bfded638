// The 8257 LO module's answers to the base-card and LO configuration
// interfaces: each operation becomes attribute settings and actions of the
// module's generator-driver session (seen through its list-mode policy).
// The adaptors do not own that session; the companion-LO session entry of
// the device session does, and outlives them.
#pragma once
#include <cstdint>

#include "rfconfig/BasecardConfigHALImpl/BasecardConfigHALInterface.h"
#include "rfconfig/LOConfigHALImpl/LOConfigHALInterface.h"
#include "rfconfig/vqGENRSession/vqGENRSession.h"

namespace vq8257 {

// Driver attributes the adaptors set or read.
inline constexpr uint32_t kAttrReferenceClockSource = 1150001;  // text
inline constexpr uint32_t kAttrTemperature = 1150017;           // 64-bit float
inline constexpr uint32_t kAttrSettlingMode = 1150082;          // 32-bit
inline constexpr uint32_t kAttrSettlingValue = 1150083;         // 64-bit float
inline constexpr uint32_t kAttrFrequency = 1250001;             // 64-bit float
inline constexpr uint32_t kAttrOutputEnabled = 1250004;         // bool

// The one message word each adaptor accepts, and the LO's identifier.
inline constexpr uint32_t kBasecardMessageValue = 0;
inline constexpr int32_t kCompanionLOWord = 9;

// Message words (or none) of count for the adaptor that accepts `accepted`,
// then the action of the type: 1 commit, 2 initiate, 3 abort, 10 reset when
// resetAllowed; any other type does nothing.
template <class Word>
void sendAdaptorMessage(vqGENRi::vqGENRInterface& session, const Word* words, uint32_t count, uint32_t type,
                        Word accepted, bool resetAllowed);

}  // namespace vq8257

namespace BasecardConfigV1 {

class BasecardConfig8257Adaptor final : public BasecardConfigHALInterface {
 public:
  explicit BasecardConfig8257Adaptor(vqGENRi::vqGENRInterface* session) noexcept : session_(session) {}

  // Selector 0 and source 0 "OnboardClock", 1 "RefIn", 2 "PXI_CLK".
  void setReferenceClockSource(uint32_t selector, uint32_t qualifier, const ReferenceClock* clock) override;
  void setReferenceClockOutputEnable(uint32_t, uint32_t, bool) override {}
  void setGains(const GainItem*, uint32_t) override {}
  void sendMessage(const uint32_t* values, uint32_t count, uint32_t type) override;
  void checkStatus(const void*, uint32_t, uint32_t, void*) override {}
  void setAdcFullScale(const AdcFullScale*) override {}
  void setAdcInputBufferCurrents(const AdcInputBufferCurrents*) override {}
  void setSettlingAfterIO(const SettlingItem*, uint32_t) override {}
  void setSettlingAfterLock(const SettlingItem*, uint32_t) override {}

 private:
  vqGENRi::vqGENRInterface* session_;
};

}  // namespace BasecardConfigV1

namespace LOConfigV1 {

class LOConfig8257Adaptor final : public LOConfigHALInterface {
 public:
  explicit LOConfig8257Adaptor(vqGENRi::vqGENRInterface* session) noexcept : session_(session) {}

  void setSynthConfiguration(uint32_t synthSelector, const LOSynthConfiguration* configuration,
                             const LOConfigPair* pairs, uint32_t pairCount) override;
  void setSynthOutputEnable(uint32_t synthSelector, bool enable) override;
  void sendMessage(const int32_t* words, uint32_t count, uint32_t messageType) override;
  void setSwitches(const LOConfigItem*, uint32_t) override {}
  void setFilters(const LOConfigItem*, uint32_t) override {}
  void setReservableFilters(const LOConfigItem*, uint32_t, uint32_t) override {}
  void setGains(const LOConfigItem*, uint32_t) override {}
  void setSettlingAfterIO(const void*, uint32_t) override {}
  void setSettlingAfterLock(const void*, uint32_t) override {}
  // Mode 0, 1, 2: the driver's settling modes 12002, 12001, 12000.
  void setSettling(uint32_t mode, double value) override;
  void isSettled(uint8_t, bool*) override {}
  // Waits in the driver only once this adaptor has enabled the output.
  void waitUntilSettled(uint8_t selector, uint32_t timeLimitMs) override;
  void readSynthSelfCalResult(uint32_t, LOSelfCalResult*) override {}
  void setEnable(LOEnableSelector, bool) override {}
  void readPowerMeterValue(uint32_t, void*) override {}
  // One identifier, 9: the generation status check's code in the first
  // result word (0 when it succeeded).
  void checkStatus(const int32_t* ids, uint32_t idCount, uint32_t resultBufferSize, int32_t* resultBuffer) override;
  void checkStatusWithContext(const int32_t* ids, uint32_t idCount, uint32_t resultBufferSize, int32_t* resultBuffer,
                              uint32_t contextBufferSize, LOStatusContext* context) override;
  bool reserveSwitch(uint32_t, bool) override { return false; }
  bool releaseSwitch(uint32_t, bool) override { return false; }
  uint32_t getLOControlViSession() override { return session_->getViSession(); }

 private:
  vqGENRi::vqGENRInterface* session_;
  bool outputEnabled_ = false;
};

}  // namespace LOConfigV1
