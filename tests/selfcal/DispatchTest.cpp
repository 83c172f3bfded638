// The dispatch over the transceiver and the companion 8257 LO module: the
// order of the two sides, the reference-clock names each receives, and
// the refusals.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "selfcal/DeviceHALImpl/SelfCalDispatchSession.h"
#include "status/errors/Exception.h"

namespace {

using selfcalhal::SelfCalDispatchSession;
using selfcalhal::SelfCalHALInterface;

// One side: records "<side>:<operation>:<reference clock>" into a shared journal.
class RecordingSide final : public SelfCalHALInterface {
 public:
  // Each side writes into one journal held by reference, so the order of the two sides shows
  // across calls. Only a side built with fail throws.
  RecordingSide(std::string side, std::vector<std::string>& journal, bool fail = false)
      : side_(std::move(side)), journal_(journal), fail_(fail) {}
  void intermediateSelfTestDevice(vqerr::Status*) override { note("selftest", ""); }
  int32_t selfCalibrate(const std::string& refClock) override { return note("cal", refClock); }
  int32_t standaloneSelfCalibrate() override { return note("standalone", ""); }
  int32_t ANLZ_SelfCalibrateRange(const std::string& refClock, int64_t steps, bool, double, double, double, double,
                                  double) override {
    return note("anlz" + std::to_string(steps), refClock);
  }
  int32_t GENR_SelfCalibrateRange(const std::string& refClock, int64_t steps, bool, double, double, double, double,
                                  double) override {
    return note("genr" + std::to_string(steps), refClock);
  }

 private:
  // The line is written before the failure is thrown, so a failing side still shows up in the
  // journal.
  int32_t note(const std::string& operation, const std::string& refClock) {
    journal_.push_back(side_ + ":" + operation + ":" + refClock);
    if (fail_) VQERR_THROW_CODE(-1074000001, "retCode");
    return 0;
  }
  std::string side_;
  std::vector<std::string>& journal_;
  bool fail_;
};

// Gives 0 when the call returns and the status code when it throws an ExceptionBase. Any other
// exception is not caught.
int32_t codeOf(const std::function<void()>& call) {
  try {
    call();
    return 0;
  } catch (const vqerr::ExceptionBase& error) {
    return error.status.code;
  }
}

class Dispatch : public ::testing::Test {
 protected:
  // The device side never fails; only the companion ("lo") side can be made to fail.
  SelfCalDispatchSession make(bool companionFails = false) {
    return SelfCalDispatchSession(std::make_unique<RecordingSide>("device", journal),
                                  std::make_unique<RecordingSide>("lo", journal, companionFails));
  }
  std::vector<std::string> journal;
};

TEST_F(Dispatch, CompanionFirstThenDeviceWithTheMappedName) {
  struct Case {
    const char* caller;
    const char* device;
  };
  // The device gets "RefIn" for OnboardClock, any letter case of refin, RefIn2 and the empty name,
  // and gets "PXI_CLK" for PXI_CLK and pxi_clkmaster.
  for (const Case& c : {Case{"OnboardClock", "RefIn"}, Case{"refin", "RefIn"}, Case{"PXI_CLK", "PXI_CLK"},
                        Case{"RefIn2", "RefIn"}, Case{"pxi_clkmaster", "PXI_CLK"}, Case{"", "RefIn"}}) {
    SCOPED_TRACE(c.caller);
    journal.clear();
    auto session = make();
    EXPECT_EQ(session.selfCalibrate(c.caller), 0);
    // The companion always gets an empty reference clock, whatever the caller passed.
    EXPECT_EQ(journal, (std::vector<std::string>{"lo:cal:", std::string("device:cal:") + c.device}));
  }
  journal.clear();
  auto session = make();
  // The step counts reach both sides unchanged.
  session.ANLZ_SelfCalibrateRange("OnboardClock", 3, true, 1, 2, 3, 4, 5);
  session.GENR_SelfCalibrateRange("PXI_ClkMaster", 4, false, 1, 2, 3, 4, 5);
  session.standaloneSelfCalibrate();
  EXPECT_EQ(journal, (std::vector<std::string>{"lo:anlz3:", "device:anlz3:RefIn", "lo:genr4:", "device:genr4:PXI_CLK",
                                                "lo:standalone:", "device:standalone:"}));
}

TEST_F(Dispatch, Refusals) {
  auto session = make();
  // An unknown name fails after the companion has calibrated; the device is not called.
  EXPECT_EQ(codeOf([&] { session.selfCalibrate("RefIn3"); }), -52005);
  // "Onboard" is not a known name; only "OnboardClock" maps.
  EXPECT_EQ(codeOf([&] { session.GENR_SelfCalibrateRange("Onboard", 0, false, 0, 0, 0, 0, 0); }), -52005);
  // The companion ran for both refused calls before the name was rejected.
  EXPECT_EQ(journal, (std::vector<std::string>{"lo:cal:", "lo:genr0:"}));
  journal.clear();
  EXPECT_EQ(codeOf([&] { session.intermediateSelfTestDevice(nullptr); }), -52002);
  EXPECT_TRUE(journal.empty());
  // The companion fails here, and its code comes back unchanged.
  auto failing = make(true);
  EXPECT_EQ(codeOf([&] { failing.standaloneSelfCalibrate(); }), -1074000001);
  EXPECT_EQ(codeOf([&] { failing.selfCalibrate("RefIn"); }), -1074000001);
  EXPECT_EQ(journal, (std::vector<std::string>{"lo:standalone:", "lo:cal:"}));  // the device is not called
  // A session needs both sides, and a null one is refused when the session is built.
  EXPECT_EQ(codeOf([&] { SelfCalDispatchSession(nullptr, std::make_unique<RecordingSide>("lo", journal)); }), -52005);
  EXPECT_EQ(codeOf([&] { SelfCalDispatchSession(std::make_unique<RecordingSide>("d", journal), nullptr); }), -52005);
}

}  // namespace
