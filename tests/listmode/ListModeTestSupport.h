// What the list-mode tests share: a device session over the simulated
// platform whose FPGA has (or lacks) the list FIFO, reached as a host
// reaches it (device_open, device_getContext, listmode_open), and the list
// words the simulated driver compiles.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/device/devicesession/DeviceSessionSupport.h"
#include "vq8217hal_device.h"
#include "vq8217hal_listmode.h"
#include "vqfpgasim.h"
#include "vqsim_fifo.h"
#include "vqsim_listmode.h"

namespace vqtest {

inline constexpr const char* kListFifo = "list mode.acq.fifo 0";
inline constexpr uint32_t kListFifoNumber = 6;

// A list word as the simulated driver compiles it (vqsim_listmode.h).
inline uint64_t listWord(uint64_t kind, uint64_t step, bool flag, uint64_t position) {
  return (kind << 56) | (step << 24) | (flag ? 0x100u : 0u) | position;
}

class ListModeHostFixture : public FpgaSimFixture {
 protected:
  void TearDown() override {
    listmode_close(list);
    device_close(device);
    FpgaSimFixture::TearDown();
  }

  void declareListFifo() {
    ASSERT_EQ(vqsim_fifoDeclare(kListFifo, kListFifoNumber, VQSIM_FIFO_HOST_TO_TARGET, 8), 0);
  }

  std::string sessionMembers(const std::string& name) {
    char members[2048] = {};
    EXPECT_EQ(vqsim_sessionOptions(name.c_str(), "list-1", members, sizeof members), 0);
    return members;
  }

  // Opens the subsystem with the extra members and the list-mode handle.
  void open(const std::string& extra = "", const char* subsystem = "ai/0") {
    const std::string options = "{" + sessionMembers(resourceName) + extra + "}";
    ASSERT_EQ(device_open(options.c_str(), subsystem, &device), 0);
    void* context = nullptr;
    ASSERT_EQ(device_getContext(device, DEVICE_CONTEXT_LIST_MODE, 0, &context), 0);
    ASSERT_NE(context, nullptr);
    ASSERT_EQ(listmode_open(nullptr, context, &list), 0);
  }

  // Records a list: per step, the step and one commit; returns the ticket.
  uint32_t recordList(uint64_t steps) {
    uint32_t ticket = 99;
    EXPECT_EQ(listmode_createConfigurationList(list, &ticket), 0);
    EXPECT_EQ(listmode_startCommitSnooping(list, ticket), 0);
    for (uint64_t step = 0; step < steps; ++step) {
      EXPECT_EQ(listmode_setListStepUnderCompile(list, ticket, step), 0);
      EXPECT_EQ(listmode_commit(list), 0);
    }
    EXPECT_EQ(listmode_stopCommitSnooping(list, ticket), 0);
    return ticket;
  }

  std::vector<uint64_t> listOf(uint32_t ticket) {
    uint64_t count = 0;
    EXPECT_EQ(listmode_debugGetConfigurationList(list, ticket, nullptr, &count), 0);
    std::vector<uint64_t> words(count);
    if (count != 0) {
      EXPECT_EQ(listmode_debugGetConfigurationList(list, ticket, words.data(), &count), 0);
    }
    return words;
  }

  // What the FPGA takes from the list FIFO of a device.
  static std::vector<uint64_t> takeFromFifo(const std::string& name, size_t count) {
    std::vector<uint64_t> words(count);
    size_t taken = 0;
    EXPECT_EQ(vqsim_fifoTake(name.c_str(), kListFifo, words.data(), count, 0, &taken), 0);
    words.resize(taken);
    return words;
  }

  void* device = nullptr;
  void* list = nullptr;
};

}  // namespace vqtest
