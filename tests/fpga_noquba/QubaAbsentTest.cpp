// The Quba reference holder in a host that lacks Quba_AddRef and
// Quba_ReleaseRef: the holder must not call them.
#include <gtest/gtest.h>

#include <stdexcept>

#include "fpga/vqisl/QubaReference.h"

namespace {

TEST(QubaAbsent, TheHostProvidesNoQubaFunctions) {
  EXPECT_EQ(&Quba_AddRef, nullptr);
  EXPECT_EQ(&Quba_ReleaseRef, nullptr);
}

TEST(QubaAbsent, AFailureClearsTheVariableWithoutCallingTheHost) {
  uint32_t reference = 0;
  try {
    vqisl::QubaReference holder(&reference);
    *holder.get() = 0x4321;
    throw std::runtime_error("retrieval failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(reference, 0u);
}

}  // namespace
