// The interrupt context over the FPGA interface library's stand-in and the
// simulated device's interrupt lines.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "fpga/vqisl/IRQContext.h"
#include "tests/fpga/support/KitFixture.h"

namespace {

using nVQAPALS100::tStatus;
using vqtest::libraryFunctions;

// Adds `lines()` to the session fixture, which reads which interrupt lines are still asserted on
// the fixture's device.
class IrqContextTest : public vqtest::LibrarySessionFixture {
 protected:
  uint32_t lines() const {
    uint32_t asserted = 0;
    EXPECT_EQ(vqsim_fpgaAssertedIrqs(resourceName.c_str(), &asserted), 0);
    return asserted;
  }
};

TEST_F(IrqContextTest, ReservesOnceAndReleasesOnce) {
  {
    tStatus status;
    // The constructor reserves a context, and leaving the scope unreserves it; the call log shows
    // exactly that pair and nothing more.
    vqisl::IRQContextFpgaHw context(session, status);
    EXPECT_EQ(status.code, 0);
    EXPECT_TRUE(context.holdsContext());
    EXPECT_EQ(vqfpgasim_irqContextCount(), 1u);
  }
  EXPECT_EQ(vqfpgasim_irqContextCount(), 0u);
  EXPECT_EQ(libraryFunctions(),
            (std::vector<std::string>{"VqFpgaDll_ReserveIrqContext", "VqFpgaDll_UnreserveIrqContext"}));
}

TEST_F(IrqContextTest, AFailedReservationLeavesNothingToRelease) {
  // The reservation is made to fail with -52005.
  ASSERT_EQ(vqfpgasim_overrideResult("VqFpgaDll_ReserveIrqContext", -52005), 0);
  tStatus status;
  // The status already holds -3, yet the reservation is still attempted, and the earlier error is
  // kept rather than replaced.
  status.setCode(-3, "caller", "caller.cpp", 1);  // the reservation is made whatever the status holds
  {
    vqisl::IRQContextFpgaHw context(session, status);
    EXPECT_FALSE(context.holdsContext());
  }
  EXPECT_EQ(status.code, -3);
  // The holder holds no context, so its destructor does not unreserve.
  EXPECT_EQ(libraryFunctions(), std::vector<std::string>{"VqFpgaDll_ReserveIrqContext"});

  tStatus clean;
  vqisl::IRQContextFpgaHw context(session, clean);
  // With a clean status, the same failure lands in the status as -52005.
  EXPECT_EQ(clean.code, -52005);
}

TEST_F(IrqContextTest, WithoutAContextNothingIsCalled) {
  // The call reports success without filling in a context, so the holder ends up holding none.
  ASSERT_EQ(vqfpgasim_overrideResult("VqFpgaDll_ReserveIrqContext", 0), 0);  // "succeeds", fills nothing
  tStatus built;
  vqisl::IRQContextFpgaHw context(session, built);
  ASSERT_FALSE(context.holdsContext());
  ASSERT_EQ(vqfpgasim_clearCallLog(), 0);

  tStatus status;
  uint32_t asserted = 0xAAAA;
  bool timedOut = true;
  context.wait(1, 0, &asserted, &timedOut, status);
  // With no context, wait sets -52010 and leaves `asserted` and `timedOut` as the caller set them.
  EXPECT_EQ(status.code, -52010);
  EXPECT_EQ(asserted, 0xAAAAu);
  EXPECT_TRUE(timedOut);

  tStatus warned;
  warned.setCode(2, "caller", "caller.cpp", 1);
  context.acknowledge(1, warned);
  // Acknowledge also replaces the warning 2 with -52010, and neither call reaches the library.
  EXPECT_EQ(warned.code, -52010);
  EXPECT_EQ(vqfpgasim_callLogSize(), 0u);
}

TEST_F(IrqContextTest, WaitsForALineAssertedMeanwhile) {
  tStatus status;
  vqisl::IRQContextFpgaHw context(session, status);
  auto asserter = std::async(std::launch::async, [this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return vqsim_fpgaAssertIrqs(resourceName.c_str(), 2);
  });
  uint32_t asserted = 0;
  bool timedOut = true;
  context.wait(2, 5000, &asserted, &timedOut, status);
  EXPECT_EQ(asserter.get(), 0);
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(asserted, 2u);
  EXPECT_FALSE(timedOut);

  context.acknowledge(2, status);
  // Acknowledging clears the line on the device.
  EXPECT_EQ(lines(), 0u);
  EXPECT_EQ(status.code, 0);
}

TEST_F(IrqContextTest, ATimeOutIsAFlagNotAnError) {
  tStatus status;
  vqisl::IRQContextFpgaHw context(session, status);
  ASSERT_EQ(vqsim_fpgaAssertIrqs(resourceName.c_str(), 2), 0);  // not a line waited for
  uint32_t asserted = 0xFF;
  bool timedOut = false;
  context.wait(1, 10, &asserted, &timedOut, status);
  EXPECT_EQ(status.code, 0);
  EXPECT_TRUE(timedOut);
  EXPECT_EQ(asserted, 0u);
}

TEST_F(IrqContextTest, LibraryResultsFollowThePrecedence) {
  tStatus built;
  vqisl::IRQContextFpgaHw context(session, built);
  ASSERT_EQ(vqfpgasim_overrideResult("VqFpgaDll_AcknowledgeIrqs", -8), 0);
  tStatus warned;
  warned.setCode(2, "caller", "caller.cpp", 1);
  context.acknowledge(1, warned);
  // A library error replaces an earlier warning in the status.
  EXPECT_EQ(warned.code, -8);

  // A failed wait still reports the flag the library left (cleared first).
  ASSERT_EQ(vqfpgasim_overrideResult("VqFpgaDll_WaitOnIrqs", -9), 0);
  tStatus status;
  bool timedOut = true;
  context.wait(1, 0, nullptr, &timedOut, status);
  EXPECT_EQ(status.code, -9);
  // `timedOut` is cleared before the library call, so the failed wait reports false, not the
  // caller's true.
  EXPECT_FALSE(timedOut);

  tStatus failed;
  failed.setCode(-1, "caller", "caller.cpp", 1);
  ASSERT_EQ(vqfpgasim_clearCallLog(), 0);
  context.wait(1, 0, nullptr, &timedOut, failed);
  context.acknowledge(1, failed);
  // Once the status holds an error (-1), neither wait nor acknowledge calls the library.
  EXPECT_EQ(vqfpgasim_callLogSize(), 0u);
}

}  // namespace
