// The acquisition states, their guards and the hardware commands that the
// transitions send, over the simulated driver.
#include "tests/acquisition/AcquisitionFixture.h"

namespace {

using namespace vqtest;

class StateMachine : public AcquisitionFixture {
 protected:
  void SetUp() override {
    AcquisitionFixture::SetUp();
    deploy(1, 1, 0);
    ASSERT_EQ(vqsim_clearRequestLog(), 0);
  }
  std::string text;
};

TEST_F(StateMachine, TransitionsMoveThroughTheStatesAndSendTheirCommands) {
  states->commitAcquisitionSettings(0);
  EXPECT_EQ(states->state(), Unconfigured);
  states->commitRecordSettings(0);
  EXPECT_EQ(states->state(), Configured);
  states->prepareForInitiate();
  EXPECT_EQ(states->state(), PreparedForInitiate);
  states->initiate();
  states->initiate();  // accepted again, sent again
  EXPECT_EQ(states->state(), Initiated);
  states->abort();
  EXPECT_EQ(states->state(), Initiated);
  EXPECT_NO_THROW(states->checkState(Initiated));
  states->commitHostDMABufferSettings();  // no command, no traits
  states->commit(1);
  EXPECT_EQ(states->state(), Configured);
  // Each flagged commit reads the traits again before its own command.
  EXPECT_EQ(requestCodes(), (std::vector<uint32_t>{0x204300, 0x20430E, 0x204300, 0x20430F, 0x204303, 0x204303,
                                                   0x204305, 0x204300, 0x204302}));
  states->reset();
  EXPECT_EQ(states->state(), Unconfigured);
  EXPECT_FALSE(states->acquisitionSettingsCommitted());
  EXPECT_EQ(requestCodes().back(), 0x204304u);
}

TEST_F(StateMachine, GuardsRaiseTheirCodesAndSendNothing) {
  EXPECT_EQ(codeOf([&] { states->prepareForInitiate(); }, &text), vqmrecacq_errors::kErrorAcquisitionUnconfigured);
  EXPECT_NE(text.find("\"vqmrecacq_debug\":\"acquisition must be configured\""), std::string::npos) << text;
  EXPECT_NE(text.find("internal_sdi_hal24u"), std::string::npos) << text;
  states->commit(0);
  EXPECT_EQ(codeOf([&] { states->initiate(); }, &text), vqmrecacq_errors::kErrorInitiateNotCalled);
  EXPECT_NE(text.find("acquisition is not prepared for initiate"), std::string::npos);
  EXPECT_EQ(codeOf([&] { states->checkState(Initiated); }, &text), vqmrecacq_errors::kErrorInitiateNotCalled);
  EXPECT_NE(text.find("acquisition is not initiated"), std::string::npos);
  for (const int32_t illegal : {4, -1}) {
    EXPECT_EQ(codeOf([&] { states->checkState(static_cast<AcquisitionState>(illegal)); }, &text), -52005);
    EXPECT_NE(text.find("illegal acquisitionState value"), std::string::npos);
  }
  for (const uint32_t code : requestCodes()) EXPECT_NE(code, 0x204303u);
  // Prepared, then committed again: back to configured, initiate refused.
  states->prepareForInitiate();
  states->commit(0);
  EXPECT_EQ(codeOf([&] { states->initiate(); }), vqmrecacq_errors::kErrorInitiateNotCalled);
  states->reset();
  EXPECT_EQ(codeOf([&] { states->prepareForInitiate(); }), vqmrecacq_errors::kErrorAcquisitionUnconfigured);
}

// The command control is notified first: a refused commit reaches neither
// the status processor (its FIFO stays unconfigured) nor the flags.
TEST_F(StateMachine, AFailedCommandStopsTheTransition) {
  ASSERT_EQ(vqsim_setKernelStatus(0x204302, -52008), 0);
  EXPECT_EQ(codeOf([&] { states->commit(0); }), -52008);
  EXPECT_EQ(processor->configuredStatusFifoDepth(), 0u);
  EXPECT_FALSE(states->acquisitionSettingsCommitted());
  EXPECT_EQ(states->state(), Unconfigured);
  // A failing traits read stops a commit before any participant.
  ASSERT_EQ(vqsim_setKernelStatus(0x204302, 0), 0);
  ASSERT_EQ(vqsim_setKernelStatus(0x204300, -52006), 0);
  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  EXPECT_EQ(codeOf([&] { states->commit(0); }), -52006);
  EXPECT_EQ(requestCodes(), std::vector<uint32_t>{0x204300});
}

// A transition that fails while another exception unwinds is dropped, so
// the first failure is the one that reaches the caller.
TEST_F(StateMachine, AFailureDuringUnwindingIsDropped) {
  struct Guard {
    TransitionableCommandControl* commands;
    ~Guard() { commands->abort(); }
  };
  ASSERT_EQ(vqsim_setKernelStatus(0x204305, -52008), 0);
  EXPECT_EQ(codeOf([&] {
              Guard guard{commands.get()};
              VQMRECACQ_RAISE("test", -1, "test", "first");
            }),
            -1);
  EXPECT_EQ(codeOf([&] { commands->abort(); }), -52008);
}

TEST(WaitStrategyModes, RefusedModesKeepTheModeAndTheSleepLastsAMillisecond) {
  WaitStrategy wait(1);
  EXPECT_EQ(codeOf([&] { wait.setStrategy(3); }), -52002);
  EXPECT_EQ(codeOf([&] { wait.setStrategy(-1); }), -52005);
  EXPECT_EQ(codeOf([&] { wait.setStrategy(4); }), -52005);
  EXPECT_EQ(wait.mode(), 1);
  const auto before = std::chrono::steady_clock::now();
  wait.wait();
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(1));
  wait.setStrategy(2);
  wait.wait();
  wait.setStrategy(0);
  wait.wait();
}

}  // namespace
