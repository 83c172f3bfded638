// The LO configuration of a device session with a companion: the
// transceiver's own LO configuration beside exactly one companion, either
// the 8257 LO module (its adaptor) or the auxiliary switch module's LO
// configuration. Each operation goes to the side that owns it; messages,
// reservable switches and status identifiers are split between the sides,
// and the settle time limit is shared between them.
//
// One session serves one thread at a time (sendMessage fills member lists).
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "rfconfig/LOConfigHALImpl/LOConfigHALInterface.h"

namespace LOConfigV1 {

class LOConfigDispatchSession final : public LOConfigHALInterface {
 public:
  using Side = std::unique_ptr<LOConfigHALInterface>;

  // The companion LO module's identifier, message word and synthesizer.
  static constexpr int32_t kCompanionLO = 9;
  // The message word of the companion RF module's LO.
  static constexpr int32_t kCompanionRF = 12;

  // Takes all three; exactly one companion must be given: none -52005,
  // both -52002 (everything given is destroyed).
  LOConfigDispatchSession(Side own, Side companionLO, Side companionRF);
  ~LOConfigDispatchSession() override;

  void setSynthConfiguration(uint32_t synthSelector, const LOSynthConfiguration* configuration,
                             const LOConfigPair* pairs, uint32_t pairCount) override;
  void setSynthOutputEnable(uint32_t synthSelector, bool enable) override;
  void sendMessage(const int32_t* words, uint32_t count, uint32_t messageType) override;
  void setSwitches(const LOConfigItem* items, uint32_t count) override;
  void setReservableSwitches(const LOConfigItem* items, uint32_t count, uint32_t reservation) override;
  void setFilters(const LOConfigItem* items, uint32_t count) override;
  void setReservableFilters(const LOConfigItem* items, uint32_t count, uint32_t reservation) override;
  void setGains(const LOConfigItem* items, uint32_t count) override;
  void setSettlingAfterIO(const void* items, uint32_t count) override;
  void setSettlingAfterLock(const void* items, uint32_t count) override;
  void setSettling(uint32_t mode, double value) override;
  void isSettled(uint8_t selector, bool* settled) override;
  void waitUntilSettled(uint8_t selector, uint32_t timeLimitMs) override;
  void readSynthSelfCalResult(uint32_t synthSelector, LOSelfCalResult* result) override;
  void setEnable(LOEnableSelector selector, bool enable) override;
  void readPowerMeterValue(uint32_t meter, void* value) override;
  void checkStatus(const int32_t* ids, uint32_t idCount, uint32_t resultBufferSize, int32_t* resultBuffer) override;
  void checkStatusWithContext(const int32_t* ids, uint32_t idCount, uint32_t resultBufferSize, int32_t* resultBuffer,
                              uint32_t contextBufferSize, LOStatusContext* context) override;
  bool reserveSwitch(uint32_t switchId, bool flag) override;
  bool releaseSwitch(uint32_t switchId, bool flag) override;
  uint32_t getLOControlViSession() override;

  // Items of component type 1 or 128 with index 200 or more belong to the
  // companion RF module.
  static bool isCompanionRFItem(const LOConfigItem& item) noexcept;

 private:
  LOConfigHALInterface& companionLO();
  // Calls send(side, first identifier, count, offset) for each run of 9s
  // (the companion LO) and of other identifiers (the own side), in order.
  template <class Send>
  void forEachRun(const int32_t* ids, uint32_t idCount, Send&& send);

  Side own_;
  Side companionLO_;
  Side companionRF_;
  std::vector<int32_t> ownWords_;
  std::vector<int32_t> companionLOWords_;
  std::vector<int32_t> companionRFWords_;
};

}  // namespace LOConfigV1
