// The RF platform session over the simulated driver while memory runs out:
// an operation that names a component loads the component table first, and
// looking the name up in it takes no memory of its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/RFPlatImpl/RFPlatSession.h"
#include "tests/alloc/FailingAllocator.h"
#include "tests/platform/PlatformTestSupport.h"

namespace {

namespace alloc = vqtest::alloc;
using rfplat::ComponentDescriptor;
using rfplat::RFPlatSession;

class RFPlatSessionUnderFailure : public vqtest::PlatformFixture {
 protected:
  // The default descriptor as root and a child with flash under a name too
  // long to be held inside a text object.
  static constexpr const char* kLongName = "flashDeviceOfTheDaughtercard";

  void SetUp() override {
    PlatformFixture::SetUp();
    ComponentDescriptor child;
    child.id = 7;
    child.kind = 2;
    child.hasFlash = 1;
    const std::vector<ComponentDescriptor> list = {ComponentDescriptor(), child};
    ASSERT_EQ(vqsim_rfplatSetComponents(resourceName.c_str(), list.data(), static_cast<uint32_t>(list.size())), 0);
    alloc::useLibraryScope(reinterpret_cast<const void*>(&vqtest::requestCount));
  }

  std::unique_ptr<vqtest::NamingSession> freshSession() {
    auto named = std::make_unique<vqtest::NamingSession>(vqtest::openKernel(devicePath), "");
    named->names = {{7, kLongName}};
    return named;
  }
};

// Every allocation of the library failing in turn: the call runs out of
// memory only once the table's load has asked the driver, and a table that
// loaded whole gets its flash request whatever name is asked for.
TEST_F(RFPlatSessionUnderFailure, TheTableLoadsBeforeAnyMemoryIsTakenForTheName) {
  for (const char* name : {kLongName, "rf0AndAFlashDeviceNameThatIsNotListed"}) {
    SCOPED_TRACE(name);
    bool completed = false;
    for (uint64_t n = 1; !completed && n < 200; ++n) {
      SCOPED_TRACE(n);
      auto session = freshSession();
      vqsim_clearRequestLog();
      uint32_t words[3] = {};
      int32_t code = 0;
      const bool outOfMemory = alloc::outOfMemoryAt(n, alloc::Scope::kLibrary, [&] {
        try {
          session->getFlashDeviceInfo2(&words[0], &words[1], &words[2], name);
        } catch (const vqerr::ExceptionBase& error) {
          code = error.status.code;
        }
      });
      completed = !alloc::fired();
      if (outOfMemory) {
        EXPECT_GE(vqtest::requestCount(vqtest::rq::kComponents), 1u) << "memory taken before the table's load";
        EXPECT_EQ(vqtest::requestCount(vqtest::rq::kFlashInfo), 0u);
        continue;
      }
      // The table loaded: the name is looked up without running out.
      EXPECT_EQ(vqtest::requestCount(vqtest::rq::kComponents), 2u);
      const bool listed = std::string(name) == kLongName;
      EXPECT_EQ(code, listed ? 0 : vqtest::kInvalidParameter);
      EXPECT_EQ(vqtest::requestCount(vqtest::rq::kFlashInfo), listed ? 1u : 0u);
    }
    EXPECT_TRUE(completed);
  }
}

}  // namespace
