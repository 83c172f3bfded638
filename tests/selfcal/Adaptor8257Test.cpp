// The companion 8257 LO module's self-calibration through its generator
// driver: output off, commit, then the driver's self-calibration unless the
// operation's step-mask bit skips it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "selfcal/DeviceHALImpl/SelfCal8257Adaptor.h"
#include "status/errors/Exception.h"

namespace {

// A driver session that writes each call into a journal.
class JournalDriver final : public vqGENRi::vqGENRInterface {
 public:
  // The journal in call order; each test reads it whole.
  std::vector<std::string> calls;

  uint32_t getViSession() const noexcept override { return 1; }
  void commit() override { calls.push_back("commit"); }
  void initiate() override { calls.push_back("initiate"); }
  void abort() override { calls.push_back("abort"); }
  // Answers true without logging, like the attribute getters below, so the journal holds only
  // actions and attribute writes.
  bool checkGenerationStatus() override { return true; }
  void reset() override { calls.push_back("reset"); }
  void resetWithOption(int64_t) override { calls.push_back("resetWithOption"); }
  void resetDevice() override { calls.push_back("resetDevice"); }
  void selfCal() override { calls.push_back("selfCal"); }
  void waitUntilSettled(int32_t) override { calls.push_back("waitUntilSettled"); }
  int32_t getAttributeViInt32(const std::string&, uint32_t) override { return 0; }
  int64_t getAttributeViInt64(const std::string&, uint32_t) override { return 0; }
  double getAttributeViReal64(const std::string&, uint32_t) override { return 0; }
  std::string getAttributeViString(const std::string&, uint32_t) override { return {}; }
  bool getAttributeViBoolean(const std::string&, uint32_t) override { return false; }
  // Each setter logs the attribute ID and the value as text and drops the channel string. A
  // boolean false is logged as "0", so "set 1250004 0" matches both a boolean false and an integer
  // 0.
  void setAttributeViInt32(const std::string&, uint32_t a, int32_t v) override { set(a, std::to_string(v)); }
  void setAttributeViInt64(const std::string&, uint32_t a, int64_t v) override { set(a, std::to_string(v)); }
  void setAttributeViReal64(const std::string&, uint32_t a, double v) override { set(a, std::to_string(v)); }
  void setAttributeViString(const std::string&, uint32_t a, const std::string& v) override { set(a, v); }
  void setAttributeViBoolean(const std::string&, uint32_t a, bool v) override { set(a, v ? "1" : "0"); }

 private:
  void set(uint32_t attribute, const std::string& value) {
    calls.push_back("set " + std::to_string(attribute) + " " + value);
  }
};

// The calibrating sequence: one attribute write, a commit, then the driver's self-calibration.
const std::vector<std::string> kAdaptorCalibrates = {"set 1250004 0", "commit", "selfCal"};
const std::vector<std::string> kAdaptorSkipped = {"set 1250004 0", "commit"};

TEST(SelfCal8257AdaptorTest, EveryCalibrationTurnsTheOutputOffCommitsAndCalibratesUnlessItsBitSkipsIt) {
  struct Case {
    const char* name;
    int32_t (*run)(selfcalhal::SelfCal8257Adaptor&);
    std::vector<std::string> expected;
  };
  // The masks show which bit skips which side: the analyzer skips with 16 and runs with 1, the
  // generator skips with 1 and runs with 16. Mask 17 has both bits set, and the generator still
  // skips.
  const Case cases[] = {
      {"selfCalibrate", [](auto& a) { return a.selfCalibrate("PXI_CLK"); }, kAdaptorCalibrates},
      {"standalone", [](auto& a) { return a.standaloneSelfCalibrate(); }, kAdaptorCalibrates},
      {"analyzer, mask 1", [](auto& a) { return a.ANLZ_SelfCalibrateRange("", 1, false, 0, 0, 0, 0, 0); }, kAdaptorCalibrates},
      {"analyzer, mask 16", [](auto& a) { return a.ANLZ_SelfCalibrateRange("", 16, false, 0, 0, 0, 0, 0); }, kAdaptorSkipped},
      {"generator, mask 16", [](auto& a) { return a.GENR_SelfCalibrateRange("", 16, false, 0, 0, 0, 0, 0); }, kAdaptorCalibrates},
      {"generator, mask 1", [](auto& a) { return a.GENR_SelfCalibrateRange("", 1, false, 0, 0, 0, 0, 0); }, kAdaptorSkipped},
      {"generator, mask 17", [](auto& a) { return a.GENR_SelfCalibrateRange("", 17, false, 0, 0, 0, 0, 0); }, kAdaptorSkipped},
  };
  // A fresh driver and adaptor per case, so the journals do not build up across cases.
  for (const Case& c : cases) {
    JournalDriver driver;
    selfcalhal::SelfCal8257Adaptor adaptor(&driver);
    // A skipped calibration still returns 0.
    EXPECT_EQ(c.run(adaptor), 0) << c.name;
    EXPECT_EQ(driver.calls, c.expected) << c.name;
  }
}

TEST(SelfCal8257AdaptorTest, SelfTestIsUnsupportedAndTouchesNothing) {
  JournalDriver driver;
  selfcalhal::SelfCal8257Adaptor adaptor(&driver);
  try {
    adaptor.intermediateSelfTestDevice(nullptr);
    // Reached only if the call returned normally instead of throwing.
    ADD_FAILURE() << "no exception";
  } catch (const vqerr::ExceptionBase& error) {
    EXPECT_EQ(error.status.code, -52002);
  }
  // The refusal comes before any driver call, not after a partial one.
  EXPECT_TRUE(driver.calls.empty());
}

}  // namespace
