// The route library failing to load by name, as the simulated platform makes
// it fail: the routing family reports the loader's failure through the
// exports, and loads it again once the fault is gone.
#include <gtest/gtest.h>

#include <string>

#include "tests/routing/host/RoutingHostSupport.h"
#include "vqsim_lib.h"

namespace {

using vqtest::HostStatus;

class RoutingLoadFailure : public vqtest::RoutingHostFixture {
 protected:
  void TearDown() override {
    vqsim_libFailLoad("libvqrocoapi.so.1", 0);
    RoutingHostFixture::TearDown();
  }

  // Routes a start trigger on a fresh device session; the status of applying it.
  int32_t applyOnce(std::string* text) {
    void* routing = openRouting();
    HostStatus status;
    HAL(routinghal_deployImportSignal)(routing, ROUTINGHAL_START_TRIGGER, "/vqsim0/PFI0", &status);
    HAL(routinghal_sendMessage)(routing, ROUTINGHAL_MESSAGE_APPLY, &status);
    const int32_t code = status.code();
    *text = status.text();
    HAL(device_close)(device);
    device = nullptr;
    return code;
  }

};

TEST_F(RoutingLoadFailure, ARouteLibraryThatDoesNotLoadIsTheLoadersFailure) {
  ASSERT_EQ(vqsim_libFailLoad("libvqrocoapi.so.1", 1), 0);
  std::string text;
  EXPECT_EQ(applyOnce(&text), -52005);
  EXPECT_NE(text.find("failed to vqdynlib_load library"), std::string::npos) << text;
  EXPECT_NE(text.find("libvqrocoapi.so.1: cannot open shared object file"), std::string::npos) << text;
  EXPECT_TRUE(standIn->calls().empty());

  ASSERT_EQ(vqsim_libFailLoad("libvqrocoapi.so.1", 0), 0);
  EXPECT_EQ(applyOnce(&text), 0) << text;
  EXPECT_FALSE(standIn->calls().empty());
}

TEST_F(RoutingLoadFailure, NamesThatCannotBeAFileNameAreRefused) {
  EXPECT_EQ(vqsim_libFailLoad(nullptr, 1), -EINVAL);
  EXPECT_EQ(vqsim_libFailLoad("", 1), -EINVAL);
  EXPECT_EQ(vqsim_libFailLoad("/usr/lib/libvqrocoapi.so.1", 1), -EINVAL);
}

}  // namespace
