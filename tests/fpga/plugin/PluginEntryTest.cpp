// The FPGA-device plug-in's entry points linked in directly, where a test can
// reach the plug-in mutex: the interface call takes no lock.
#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "fpga/AtomicFPXHALImpl/PluginTrx.h"
#include "fpga/atomicfpxddk/user/devicelist/IDeviceList.h"
#include "tests/sim/SimFixture.h"
#include "vq8217hal_fpx.h"

namespace {

class PluginEntry : public vqtest::SimFixture {};

// Another thread holds the plug-in mutex (as an initialization or a
// finalization would) while the host, holding an initialization, asks for a
// device list: the list is handed out at once.
TEST_F(PluginEntry, ListIsHandedOutWhileThePluginMutexIsHeld) {
  std::filesystem::create_directories(std::string(vqsim_rootDir()) + "/var/local/veltrac/TRX/VQ-8217/fpx");
  ASSERT_EQ(vqfpx_initializePlugin(), 0);
  atomicfpxhal::PluginMutex* record = atomicfpxhal::pluginMutexRecord();
  ASSERT_NE(record, nullptr);

  std::promise<void> held;
  std::promise<void> release;
  std::future<void> heldNow = held.get_future();
  std::future<void> released = release.get_future();
  std::thread holder([&] {
    pthread_mutex_lock(&record->mutex);
    held.set_value();
    released.wait();
    pthread_mutex_unlock(&record->mutex);
  });
  heldNow.wait();

  void* result = nullptr;
  std::future<int32_t> asked =
      std::async(std::launch::async, [&] { return vqfpx_getPluginInterface(VQFPX_PLUGIN_INTERFACE_VERSION, &result); });
  const bool answered = asked.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  release.set_value();
  holder.join();
  EXPECT_TRUE(answered) << "the interface call waited for the plug-in mutex";
  EXPECT_EQ(asked.get(), 0);
  ASSERT_NE(result, nullptr);
  static_cast<vqfpx::IDeviceList*>(result)->release();
  EXPECT_EQ(vqfpx_finalizePlugin(), 0);
}

}  // namespace
