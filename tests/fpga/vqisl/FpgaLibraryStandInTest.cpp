// The FPGA interface library's stand-in itself: sessions on the simulated
// devices, the FIFO rings and the control interface the other tests rely on.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "tests/fpga/support/KitFixture.h"

namespace {

using namespace std::chrono_literals;

// Each case runs on the fixture's open `session`, whose device is the one named by `resourceName`.
class StandInTest : public vqtest::LibrarySessionFixture {};

TEST_F(StandInTest, SessionsOpenOnSimulatedDevicesOnly) {
  uint32_t other = 0;
  // A name that no simulated device carries is refused with not-found, so a device must be added
  // before a session can open on it.
  EXPECT_EQ(VqFpgaDll_Open("bitfile", nullptr, "nosuchdevice", 0, &other), VQFPGASIM_NOT_FOUND);
  ASSERT_EQ(vqsim_addDevice("vqsim1", 7), 0);
  ASSERT_EQ(VqFpgaDll_Open("bitfile", nullptr, "vqsim1", 0, &other), 0);
  EXPECT_NE(other, session);
  // Two sessions are open: the fixture's and the new one on vqsim1.
  EXPECT_EQ(vqfpgasim_openSessionCount(), 2u);

  // Interrupt lines are the session's device's own.
  void* context = nullptr;
  ASSERT_EQ(VqFpgaDll_ReserveIrqContext(other, &context), 0);
  // The line is raised on the fixture's device, not on vqsim1, so a zero-timeout wait on the other
  // session's context reports a time-out.
  ASSERT_EQ(vqsim_fpgaAssertIrqs(resourceName.c_str(), 1), 0);
  uint32_t asserted = 9;
  uint8_t timedOut = 0;
  EXPECT_EQ(VqFpgaDll_WaitOnIrqs(other, context, 1, 0, &asserted, &timedOut), 0);
  EXPECT_EQ(timedOut, 1);

  EXPECT_EQ(VqFpgaDll_Close(other, 1), 0);
  // Closing with 1 releases the context reserved on `other` without an explicit unreserve.
  EXPECT_EQ(vqfpgasim_irqContextCount(), 0u);  // closing drops the session's contexts
  // Once closed, the session number is unknown, so FIFO calls and a second close are refused with
  // invalid parameter.
  EXPECT_EQ(VqFpgaDll_StartFifo(other, kToHost[0]), VQFPGASIM_INVALID_PARAMETER);
  EXPECT_EQ(VqFpgaDll_Close(other, 1), VQFPGASIM_INVALID_PARAMETER);
}

TEST_F(StandInTest, AWriteWaitsForRoom) {
  const uint32_t fifo = kToTarget[0];
  size_t depth = 0;
  // Asks for an 8-element ring so that the 8-byte write below fills it exactly.
  ASSERT_EQ(VqFpgaDll_ConfigureFifo2(session, fifo, 8, &depth), 0);
  const uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  size_t remaining = 0;
  ASSERT_EQ(VqFpgaDll_WriteFifoU8(session, fifo, block, 8, 0, &remaining), 0);
  EXPECT_EQ(remaining, 0u);
  // With the ring full, one more byte cannot go in and the write gives up after 10 ms.
  EXPECT_EQ(VqFpgaDll_WriteFifoU8(session, fifo, block, 1, 10, &remaining), VQFPGASIM_TIMED_OUT);

  // After 20 ms the target side takes three bytes, which frees room for the blocked 3-byte write;
  // `taken[2] == 3` shows that the oldest bytes (1, 2, 3) come out first.
  auto drain = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(20ms);
    uint8_t taken[3];
    size_t size = 0;
    return vqfpgasim_targetRead(session, fifo, taken, sizeof taken, &size) == 0 && size == 3 && taken[2] == 3;
  });
  // The 5000 ms timeout covers the 20 ms delay, so this write succeeds only because the drain made
  // room.
  EXPECT_EQ(VqFpgaDll_WriteFifoU8(session, fifo, block, 3, 5000, &remaining), 0);
  EXPECT_TRUE(drain.get());
  EXPECT_EQ(remaining, 0u);

  // Stop empties the FIFO.
  ASSERT_EQ(VqFpgaDll_StopFifo(session, fifo), 0);
  vqfpgasim_FifoState state;
  ASSERT_EQ(vqfpgasim_fifoState(session, fifo, &state), 0);
  EXPECT_EQ(state.count, 0u);
  EXPECT_EQ(state.started, 0u);
}

TEST_F(StandInTest, ElementTypesAndDirectionsMustFit) {
  int16_t words[2] = {};
  size_t remaining = 0;
  EXPECT_EQ(VqFpgaDll_ReadFifoI16(session, kToHost[0], words, 1, 0, &remaining), VQFPGASIM_INVALID_PARAMETER);
  EXPECT_EQ(VqFpgaDll_WriteFifoI16(session, kToHost[1], words, 1, 0, &remaining), VQFPGASIM_INVALID_PARAMETER);
  EXPECT_EQ(VqFpgaDll_ReleaseFifoElements(session, kToHost[1], 1), VQFPGASIM_INVALID_PARAMETER);
  EXPECT_EQ(VqFpgaDll_SetFifoPropertyU64(session, kToHost[1], 8, 1), VQFPGASIM_INVALID_PARAMETER);
}

TEST_F(StandInTest, PropertiesRoundTrip) {
  const uint32_t fifo = kToHost[2];
  ASSERT_EQ(VqFpgaDll_SetFifoPropertyI32(session, fifo, 4, -5), 0);
  int64_t wide = 0;
  // A value set as I32 reads back as I64 with its sign kept: -5 stays -5.
  ASSERT_EQ(VqFpgaDll_GetFifoPropertyI64(session, fifo, 4, &wide), 0);
  EXPECT_EQ(wide, -5);
  int marker = 0;
  ASSERT_EQ(VqFpgaDll_SetFifoPropertyPtr(session, fifo, 6, &marker), 0);
  void* pointer = nullptr;
  ASSERT_EQ(VqFpgaDll_GetFifoPropertyPtr(session, fifo, 6, &pointer), 0);
  EXPECT_EQ(pointer, &marker);
  // The 7 is a sentinel; a property never set reads back as 0.
  uint32_t unset = 7;
  ASSERT_EQ(VqFpgaDll_GetFifoPropertyU32(session, fifo, 9, &unset), 0);
  EXPECT_EQ(unset, 0u);
}

TEST_F(StandInTest, ControlInterface) {
  // Only known function names can be overridden; any other name gives -EINVAL.
  EXPECT_EQ(vqfpgasim_overrideResult("VqFpgaDll_NoSuchFunction", 0), -EINVAL);
  ASSERT_EQ(vqfpgasim_overrideResult("VqFpgaDll_StartFifo", 12), 0);
  EXPECT_EQ(VqFpgaDll_StartFifo(session, kToHost[0]), 12);
  vqfpgasim_FifoState state;
  ASSERT_EQ(vqfpgasim_fifoState(session, kToHost[0], &state), 0);
  // The override returns 12 without running the function, so the FIFO stays stopped.
  EXPECT_EQ(state.started, 0u);  // an overridden function does nothing
  ASSERT_EQ(vqfpgasim_restoreResult("VqFpgaDll_StartFifo"), 0);
  EXPECT_EQ(VqFpgaDll_StartFifo(session, kToHost[0]), 0);
  const auto calls = vqtest::libraryCalls();
  // The log holds two entries, and the second is the restored StartFifo with the FIFO number as
  // its argument.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].function, "VqFpgaDll_StartFifo");
  EXPECT_EQ(calls[1].argument, kToHost[0]);
  char tiny[4];
  // Four characters cannot hold the function name, so the entry is refused with -ENOBUFS rather
  // than cut short.
  EXPECT_EQ(vqfpgasim_callLogEntry(0, tiny, sizeof tiny, nullptr, nullptr), -ENOBUFS);
  // Index 2 lies past the two logged entries.
  EXPECT_EQ(vqfpgasim_callLogEntry(2, nullptr, 0, nullptr, nullptr), -ERANGE);
}

}  // namespace
