// The FPGA-device plug-in as its host uses it: the built library opened with
// dlopen (the simulated platform is linked into this executable, so it is
// there first), the three entry points looked up by name, and the device
// list, devices and FPGA sessions reached through their interfaces.
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/HalLibraryPath.h"
#include "tests/support/ThreadEnd.h"
#include "fpga/atomicfpxddk/IChangeNotificationHandler.h"
#include "fpga/atomicfpxddk/user/IDevice.h"
#include "fpga/atomicfpxddk/user/devicelist/IDeviceList.h"
#include "fpga/atomicfpxddk/user/session/IFpgaSession.h"
#include "tests/fpga/support/BitfileGenerator.h"
#include "tests/sim/SimFixture.h"
#include "vq8217hal_fpx.h"
#include "vqsim.h"
#include "vqsim_dma.h"
#include "vqsim_files.h"
#include "vqsim_fpga.h"

namespace {

using Status = nVQAPALS100::tStatus;

constexpr const char* kModel = "VQ PXIe-8217";
constexpr const char* kSignature = "00112233445566778899AABBCCDDEEFF";
constexpr uint32_t kBitfileIsText = 0x40000000u;
constexpr uint32_t kGainRegister = 0x40;
constexpr uint32_t kSecondBus = 7;
constexpr int32_t kNotInitialized = -52010;
constexpr int32_t kInvalidParameter = -52005;

void* library() {
  static void* const handle = dlopen(vqtest::halLibraryPath(), RTLD_NOW | RTLD_LOCAL);
  return handle;
}

template <class Function>
Function* entry(const char* name) {
  return library() != nullptr ? reinterpret_cast<Function*>(dlsym(library(), name)) : nullptr;
}

struct Plugin {
  decltype(&vqfpx_initializePlugin) initialize = entry<decltype(vqfpx_initializePlugin)>("vqfpx_initializePlugin");
  decltype(&vqfpx_getPluginInterface) getInterface =
      entry<decltype(vqfpx_getPluginInterface)>("vqfpx_getPluginInterface");
  decltype(&vqfpx_finalizePlugin) finalize = entry<decltype(vqfpx_finalizePlugin)>("vqfpx_finalizePlugin");
  bool complete() const { return initialize && getInterface && finalize; }
};

const Plugin& plugin() {
  static const Plugin entries;
  return entries;
}

// A device list owned by the test.
struct ListHolder {
  vqfpx::IDeviceList* list = nullptr;
  ~ListHolder() {
    if (list != nullptr) list->release();
  }
  vqfpx::IDeviceList* operator->() const { return list; }
};

ListHolder newList() {
  ListHolder holder;
  void* result = nullptr;
  EXPECT_EQ(plugin().getInterface(VQFPX_PLUGIN_INTERFACE_VERSION, &result), 0);
  holder.list = static_cast<vqfpx::IDeviceList*>(result);
  EXPECT_NE(holder.list, nullptr);
  return holder;
}

// The ids of the threads of this process.
std::set<pid_t> threadIds() {
  std::set<pid_t> ids;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (const dirent* entry = readdir(tasks)) {
      if (entry->d_name[0] != '.') ids.insert(static_cast<pid_t>(std::atoi(entry->d_name)));
    }
    closedir(tasks);
  }
  return ids;
}

// The threads running now that were not there when `before` was taken: those
// the plug-in started since (the cases join their own threads first, and
// nothing else here starts one). Read at once: a thread that a join waited
// for no longer runs, even while the kernel still lists it, and one left to
// end by itself on its own time still does. Threads that were there and have
// ended since (a thread of an earlier case that the kernel had not yet
// finished, say) do not count either way.
size_t threadsStartedSince(const std::set<pid_t>& before) {
  size_t count = 0;
  for (const pid_t id : threadIds()) count += before.count(id) == 0 && !vqtest::threadEndedOrEnding(id) ? 1 : 0;
  return count;
}

// Waits for the condition; the limit is only reached when it never comes.
template <class Done>
bool eventually(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

std::vector<std::string> tokensOf(vqfpx::IDeviceList* list) {
  std::vector<std::string> tokens;
  for (uint32_t i = 0; i < list->getDeviceCount(); ++i) {
    Status status;
    vqfpx::IDevice* device = list->getDevice(i, 0, &status);
    EXPECT_EQ(status.code, 0);
    if (device != nullptr) tokens.push_back(device->getPersistentToken(0));
  }
  return tokens;
}

class ChangeCounter final : public vqfpx::IChangeNotificationHandler {
 public:
  void notify() override { ++calls; }
  std::atomic<int> calls{0};
};

class FpgaPluginHost : public vqtest::SimFixture {
 protected:
  static void SetUpTestSuite() {
    ASSERT_NE(library(), nullptr) << dlerror();
    ASSERT_TRUE(plugin().complete());
    // A first thread, so that helper threads a runtime starts with it (the
    // thread sanitizer's) are there before any baseline is taken.
    std::thread([] {}).join();
  }

  void SetUp() override {
    drain();
    SimFixture::SetUp();
    // What the installation and the device's driver provide.
    std::filesystem::create_directories(aliasFolder());
    std::filesystem::remove(aliasFolder() + "/trxfpx.config");
    // This family's PCI device id makes the simulated device a VQ PXIe-8217.
    const uint32_t deviceId = 0x6BB8;
    ASSERT_EQ(vqsim_writeDeviceFile(resourceName.c_str(), "busProperties/pciDeviceID", &deviceId, sizeof deviceId), 0);
    writeDeviceText(resourceName, "deviceProperties/fpxProductName", "VQ-8217");
    writeDeviceText(resourceName, "deviceProperties/fpxFpgaTargetClass", "PXIe-8217");
    ASSERT_EQ(vqsim_dmaDeclareFifo(resourceName.c_str(), 0, VQSIM_DMA_TARGET_TO_HOST), 0);
    ASSERT_EQ(vqsim_dmaDeclareFifo(resourceName.c_str(), 1, VQSIM_DMA_TARGET_TO_HOST), 0);
    ASSERT_EQ(vqsim_fpgaSetRegisterLayout(resourceName.c_str(), 0x0, 0x20), 0);
    threadsBefore = threadIds();
  }

  void TearDown() override {
    drain();
    vqsim_removeDevice("vqsim7");
    SimFixture::TearDown();
  }

  // Back to a finalized plug-in.
  static void drain() {
    while (plugin().finalize() == 0) {
    }
  }

  static void writeDeviceText(const std::string& resource, const std::string& file, const std::string& text) {
    ASSERT_EQ(vqsim_writeDeviceFile(resource.c_str(), file.c_str(), text.data(), text.size()), 0) << file;
  }

  static std::string aliasFolder() { return std::string(vqsim_rootDir()) + "/var/local/veltrac/TRX/VQ-8217/fpx"; }

  std::string aliasFile() const {
    std::ifstream file(aliasFolder() + "/trxfpx.config");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  // The threads started since the case began and still running: the
  // plug-in's.
  size_t threadsStarted() const { return threadsStartedSince(threadsBefore); }

  std::set<pid_t> threadsBefore;
};

TEST_F(FpgaPluginHost, HostListsDevicesSetsAnAliasAndUsesAnFpgaSession) {
  ASSERT_EQ(plugin().initialize(), 0);
  {
    ListHolder list = newList();
    ASSERT_NE(list.list, nullptr);
    EXPECT_EQ(list->getInterfaceVersion(), 0);
    EXPECT_EQ(list->hasChanged(), 1);
    Status status;
    list->refresh(&status);
    ASSERT_EQ(status.code, 0);
    ASSERT_EQ(list->getDeviceCount(), 1u);
    EXPECT_EQ(list->hasChanged(), 0);

    vqfpx::IDevice* device = list->getDevice(0, 0, &status);
    ASSERT_NE(device, nullptr);
    const std::string token = device->getPersistentToken(0);
    EXPECT_EQ(token.rfind(std::string("Model=") + kModel + ";PCISlotPath=", 0), 0u) << token;
    EXPECT_STREQ(device->getDeviceName(), "") << "no PXI topology without the PXI query library";
    EXPECT_EQ(device->isPresent(), 1);
    ASSERT_NE(device->getAlias(), nullptr);

    vqfpx::IDevice* conflicting = nullptr;
    device->setAlias("BenchTrx", 0, &conflicting, &status);
    ASSERT_EQ(status.code, 0);
    EXPECT_EQ(conflicting, nullptr);
    EXPECT_STREQ(device->getAlias(), "BenchTrx");
    EXPECT_NE(aliasFile().find("BenchTrx"), std::string::npos) << aliasFile();

    // A second list sees the alias through the same alias manager.
    ListHolder other = newList();
    other->refresh(&status);
    ASSERT_EQ(other->getDeviceCount(), 1u);
    EXPECT_STREQ(other->getDevice(0, 0, &status)->getAlias(), "BenchTrx");

    vqfpx::IFpgaSession240* session = device->createFpgaSession(6, &status);
    ASSERT_NE(session, nullptr);
    ASSERT_EQ(status.code, 0);
    const std::string bitfile = vqtest::bitfileWithInterruptStatus();
    session->open(bitfile.c_str(), kSignature, kBitfileIsText, &status);
    ASSERT_EQ(status.code, 0) << status.file << ":" << status.line;

    session->writeI32(kGainRegister, -123456, true, &status);
    EXPECT_EQ(status.code, 0);
    uint32_t stored = 0;
    ASSERT_EQ(vqsim_fpgaReadRegister(resourceName.c_str(), kGainRegister, &stored), 0);
    EXPECT_EQ(static_cast<int32_t>(stored), -123456);
    ASSERT_EQ(vqsim_fpgaWriteRegister(resourceName.c_str(), kGainRegister, 0x5A5A), 0);
    EXPECT_EQ(session->readI32(kGainRegister, true, &status), 0x5A5A);
    EXPECT_EQ(status.code, 0);

    session->close(0, &status);
    EXPECT_EQ(status.code, 0);
  }
  EXPECT_EQ(plugin().finalize(), 0);

  // After the last finalization nothing is handed out and nothing is undone.
  void* result = &result;
  EXPECT_EQ(plugin().getInterface(0, &result), kNotInitialized);
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(plugin().finalize(), kNotInitialized);
  EXPECT_EQ(threadsStarted(), 0u);
}

TEST_F(FpgaPluginHost, InterfaceRequestsAreChecked) {
  ASSERT_EQ(plugin().initialize(), 0);
  void* result = &result;
  EXPECT_EQ(plugin().getInterface(1, &result), kInvalidParameter);
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(plugin().getInterface(0, nullptr), kInvalidParameter);

  ListHolder list = newList();
  Status status;
  list->refresh(&status);
  EXPECT_EQ(list->getDevice(0, 1, &status), nullptr);
  EXPECT_EQ(status.code, -63193);
  Status beyond;
  EXPECT_EQ(list->getDevice(1, 0, &beyond), nullptr);
  EXPECT_EQ(beyond.code, kInvalidParameter);
}

TEST_F(FpgaPluginHost, InitializeAndFinalizeTwiceInARow) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(plugin().initialize(), 0);
    EXPECT_GT(threadsStarted(), 0u) << "the observer and the alias threads run";
    const std::set<pid_t> running = threadIds();
    ASSERT_EQ(plugin().initialize(), 0);
    EXPECT_EQ(threadsStartedSince(running), 0u) << "the second initialization only counts";

    EXPECT_EQ(plugin().finalize(), 0);
    {
      // The objects survive the first finalization.
      ListHolder list = newList();
      Status status;
      list->refresh(&status);
      EXPECT_EQ(status.code, 0);
      EXPECT_EQ(list->getDeviceCount(), 1u);
    }
    EXPECT_EQ(plugin().finalize(), 0);
    EXPECT_EQ(threadsStarted(), 0u);
    void* result = nullptr;
    EXPECT_EQ(plugin().getInterface(0, &result), kNotInitialized);
  }
}

TEST_F(FpgaPluginHost, ConcurrentInitializationsBuildOnce) {
  ASSERT_EQ(plugin().initialize(), 0);
  const size_t running = threadsStarted();
  ASSERT_EQ(plugin().finalize(), 0);
  ASSERT_EQ(threadsStarted(), 0u);

  constexpr int kThreads = 4;
  std::atomic<int> ready{0};
  std::vector<int32_t> codes(kThreads, 1);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();
      codes[i] = plugin().initialize();
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(codes, std::vector<int32_t>(kThreads, 0));
  // The initializing threads were joined: only the plug-in's run. Two sets
  // of objects would keep their extra threads running.
  EXPECT_EQ(threadsStarted(), running) << "one set of objects";
  for (int i = 0; i < kThreads; ++i) EXPECT_EQ(plugin().finalize(), 0);
  EXPECT_EQ(plugin().finalize(), kNotInitialized);
  EXPECT_EQ(threadsStarted(), 0u);
}

TEST_F(FpgaPluginHost, AFailedStartLeavesNothingBehindAndTheNextStartsAfresh) {
  // Without the alias folder the alias functions cannot start.
  std::filesystem::remove_all(aliasFolder());
  EXPECT_EQ(plugin().initialize(), -52006);
  EXPECT_EQ(threadsStarted(), 0u) << "the observer was stopped";
  void* result = &result;
  EXPECT_EQ(plugin().getInterface(0, &result), kNotInitialized);
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(plugin().finalize(), kNotInitialized);

  // An alias file that is not JSON fails the start the same way, with the
  // file's status; mended, the next start works.
  std::filesystem::create_directories(aliasFolder());
  std::ofstream(aliasFolder() + "/trxfpx.config") << "{\"devices\": [tr";
  EXPECT_EQ(plugin().initialize(), -52005);
  EXPECT_EQ(threadsStarted(), 0u) << "the observer was stopped";
  EXPECT_EQ(plugin().getInterface(0, &result), kNotInitialized);
  EXPECT_EQ(plugin().finalize(), kNotInitialized);
  std::filesystem::remove(aliasFolder() + "/trxfpx.config");
  ASSERT_EQ(plugin().initialize(), 0);
  {
    ListHolder list = newList();
    Status status;
    list->refresh(&status);
    ASSERT_EQ(list->getDeviceCount(), 1u);
    vqfpx::IDevice* device = list->getDevice(0, 0, &status);
    ASSERT_NE(device, nullptr);
    device->setAlias("Spare", 0, nullptr, &status);
    EXPECT_EQ(status.code, 0);
  }
  EXPECT_EQ(plugin().finalize(), 0);
}

// The interface call takes no lock: while the first initialization, holding
// the plug-in mutex, waits on the alias file, a call is answered at once
// (nothing is published yet, so it gets no list); the list follows once the
// initialization is through.
TEST_F(FpgaPluginHost, InterfaceCallsDoNotWaitForAnInitializationInProgress) {
  ASSERT_EQ(vqsim_holdFileOperation(VQSIM_FILE_OPEN, (aliasFolder() + "/trxfpx.config").c_str(), 0), 0);
  std::future<int32_t> initialized = std::async(std::launch::async, [] { return plugin().initialize(); });
  ASSERT_EQ(vqsim_waitForHeldFileOperation(5000), 0);

  void* early = &early;
  std::future<int32_t> asked =
      std::async(std::launch::async, [&] { return plugin().getInterface(VQFPX_PLUGIN_INTERFACE_VERSION, &early); });
  const bool answered = asked.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  ASSERT_EQ(vqsim_releaseFileOperation(), 0);
  EXPECT_TRUE(answered) << "the interface call waited for the initialization";
  EXPECT_EQ(asked.get(), kNotInitialized);
  EXPECT_EQ(early, nullptr);

  ASSERT_EQ(initialized.get(), 0);
  ListHolder list = newList();
  Status status;
  list->refresh(&status);
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(list->getDeviceCount(), 1u);
}

TEST_F(FpgaPluginHost, ListFollowsDevicesThatComeAndGo) {
  ASSERT_EQ(plugin().initialize(), 0);
  ListHolder list = newList();
  ChangeCounter counter;
  Status status;
  list->registerChangeHandler(&counter, &status);
  ASSERT_EQ(status.code, 0);
  list->refresh(&status);
  ASSERT_EQ(list->getDeviceCount(), 1u);
  const std::string first = tokensOf(list.list).at(0);

  ASSERT_EQ(vqsim_addDevice("vqsim7", kSecondBus), 0);
  EXPECT_TRUE(eventually([&] { return counter.calls.load() > 0 && list->hasChanged() != 0; }));
  list->refresh(&status);
  EXPECT_EQ(status.code, 0);
  const std::vector<std::string> both = tokensOf(list.list);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_NE(both[0], both[1]);

  const int before = counter.calls.load();
  ASSERT_EQ(vqsim_removeDevice("vqsim7"), 0);
  EXPECT_TRUE(eventually([&] { return counter.calls.load() > before && list->hasChanged() != 0; }));
  list->refresh(&status);
  EXPECT_EQ(tokensOf(list.list), std::vector<std::string>{first});

  // Unregistered, the handler hears of no further change.
  list->unregisterChangeHandler(&counter);
  const int after = counter.calls.load();
  ASSERT_EQ(vqsim_addDevice("vqsim7", kSecondBus), 0);
  EXPECT_TRUE(eventually([&] { return list->hasChanged() != 0; }));
  EXPECT_EQ(counter.calls.load(), after);
}

TEST_F(FpgaPluginHost, AliasChangesReachTheListsHandlers) {
  ASSERT_EQ(plugin().initialize(), 0);
  ListHolder watching = newList();
  ChangeCounter counter;
  Status status;
  watching->registerChangeHandler(&counter, &status);
  ASSERT_EQ(status.code, 0);

  ListHolder setting = newList();
  setting->refresh(&status);
  vqfpx::IDevice* device = setting->getDevice(0, 0, &status);
  ASSERT_NE(device, nullptr);
  const std::string alias = "Watched" + std::to_string(getpid());
  device->setAlias(alias.c_str(), 0, nullptr, &status);
  ASSERT_EQ(status.code, 0);
  EXPECT_TRUE(eventually([&] { return counter.calls.load() > 0; }));
  watching->unregisterChangeHandler(&counter);
}

// Without the PXI query library a device's token is its model and slot path,
// so two devices whose driver files give the same slot path have one token.
// An alias file that lists neither starts with one entry for it. The
// ordinary twins: different slot paths give each token its entry, and a
// token that the file lists keeps its alias.
TEST_F(FpgaPluginHost, DevicesSharingASlotPathStartWithOneEntryForTheirToken) {
  const std::string tokenStart = std::string("\"Model=") + kModel + ";PCISlotPath=";
  const std::string shared = "0000:42:00.0";
  struct Case {
    const char* name;
    bool sameSlotPath;
    std::string file;
    std::vector<std::string> slotPaths;  // the file's entries afterwards
    const char* alias;                   // every device's
  };
  const Case cases[] = {
      {"same slot path, not in the file", true, "", {shared}, ""},
      {"different slot paths", false, "", {"0000:04:00.0", "0000:07:00.0"}, ""},
      {"same slot path, in the file", true,
       R"({"version": 1, "devices": {"Model=VQ PXIe-8217;PCISlotPath=0000:42:00.0": {"alias": "Bench"}}})",
       {shared},
       "Bench"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(vqsim_addDevice("vqsim7", kSecondBus), 0);
    // The driver's texts end with a NUL.
    writeDeviceText(resourceName, "busProperties/pciSlotPath", (c.sameSlotPath ? shared : "0000:04:00.0") + '\0');
    writeDeviceText("vqsim7", "busProperties/pciSlotPath", (c.sameSlotPath ? shared : "0000:07:00.0") + '\0');
    std::filesystem::remove(aliasFolder() + "/trxfpx.config");
    if (!c.file.empty()) std::ofstream(aliasFolder() + "/trxfpx.config") << c.file;

    EXPECT_EQ(plugin().initialize(), 0);
    const std::string text = aliasFile();
    std::vector<std::string> listed;
    for (size_t at = text.find(tokenStart); at != std::string::npos; at = text.find(tokenStart, at + 1)) {
      const size_t start = at + tokenStart.size();
      listed.push_back(text.substr(start, text.find('"', start) - start));
    }
    EXPECT_EQ(listed, c.slotPaths) << text;
    {
      ListHolder list = newList();
      if (list.list != nullptr) {
        Status status;
        list->refresh(&status);
        EXPECT_EQ(status.code, 0);
        EXPECT_EQ(list->getDeviceCount(), 2u);
        for (uint32_t i = 0; i < list->getDeviceCount(); ++i) {
          vqfpx::IDevice* device = list->getDevice(i, 0, &status);
          ASSERT_NE(device, nullptr);
          EXPECT_STREQ(device->getAlias(), c.alias);
        }
      }
    }
    drain();
    ASSERT_EQ(vqsim_removeDevice("vqsim7"), 0);
  }
}

// Devices come and go on one thread while the host refreshes its list and
// reads its devices on another (the ThreadSanitizer build runs this too).
TEST_F(FpgaPluginHost, RefreshWhileDevicesComeAndGo) {
  ASSERT_EQ(plugin().initialize(), 0);
  ListHolder list = newList();
  ChangeCounter counter;
  Status status;
  list->registerChangeHandler(&counter, &status);
  ASSERT_EQ(status.code, 0);

  std::atomic<bool> churning{true};
  std::thread churn([&] {
    for (int i = 0; i < 20; ++i) {
      vqsim_addDevice("vqsim7", kSecondBus);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      vqsim_removeDevice("vqsim7");
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    churning = false;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (churning.load() && std::chrono::steady_clock::now() < deadline) {
    Status refreshed;
    list->refresh(&refreshed);
    for (uint32_t i = 0; i < list->getDeviceCount(); ++i) {
      Status lookUp;
      vqfpx::IDevice* device = list->getDevice(i, 0, &lookUp);
      ASSERT_NE(device, nullptr);
      EXPECT_NE(std::string(device->getPersistentToken(0)), "");
      EXPECT_NE(device->getAlias(), nullptr);
    }
  }
  churn.join();
  EXPECT_TRUE(eventually([&] { return counter.calls.load() > 0; }));
  // Once the devices settled, the list shows the one left.
  EXPECT_TRUE(eventually([&] {
    Status refreshed;
    list->refresh(&refreshed);
    return list->getDeviceCount() == 1 && list->hasChanged() == 0;
  }));
  list->unregisterChangeHandler(&counter);
}

// Runs one case of this executable in a process of its own (this executable
// started again, filtered to the case, with the variable set to the value),
// and expects it to end in time with status 0.
void expectOwnProcessEndsCleanly(const char* variable, const std::string& value, const std::string& testCase) {
  vqtest::expectEndedCleanly(vqtest::runCaseInChild(testCase, variable, value));
}

// With the PXI query library present the device is placed in its chassis.
// The library stays loaded once loaded, so this runs in a process of its own:
// this executable started again, with kPxiChildVariable set, for this case
// alone. (A forked child of this process, which runs threads, could not start
// the plug-in's threads under ThreadSanitizer.)
constexpr const char* kPxiChildVariable = "VQ_PLUGINHOST_PXI_CHILD";

TEST_F(FpgaPluginHost, PxiTopologyGivesChassisTokensAndNames) {
  if (std::getenv(kPxiChildVariable) == nullptr) {
    expectOwnProcessEndsCleanly(kPxiChildVariable, "1", "FpgaPluginHost.PxiTopologyGivesChassisTokensAndNames");
    return;
  }
  const std::string path = std::string(VQQPXI_STANDIN_DIR) + "/libvqqpxi.so.1";
  void* standIn = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
  ASSERT_NE(standIn, nullptr) << dlerror();
  ASSERT_EQ(plugin().initialize(), 0);
  void* result = nullptr;
  plugin().getInterface(0, &result);
  auto* list = static_cast<vqfpx::IDeviceList*>(result);
  ASSERT_NE(list, nullptr);
  Status status;
  list->refresh(&status);
  vqfpx::IDevice* device = list->getDevice(0, 0, &status);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(std::string(device->getPersistentToken(0)), std::string("Model=") + kModel + ";Chassis=1;Slot=2");
  EXPECT_EQ(std::string(device->getDeviceName()), "PXI1Slot2");
  // A stale PXI topology is a change until the list is refreshed.
  auto invalidate = reinterpret_cast<int32_t (*)()>(dlsym(standIn, "vqqpxisim_invalidateSessions"));
  ASSERT_NE(invalidate, nullptr);
  EXPECT_EQ(invalidate(), 0);
  EXPECT_NE(list->hasChanged(), 0);
  list->refresh(&status);
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(list->hasChanged(), 0);
  list->release();
  EXPECT_EQ(plugin().finalize(), 0);
}

// A host that never finalized the plug-in, and its exit handler, which still
// holds a device list with a change handler registered. Registered before the
// library was loaded, the handler runs after the library's end: the plug-in's
// threads have stopped (no device or alias change is told any more), and
// every object the list reaches is still there, so the list's calls, its
// devices' and a new list's are answered as before the end; the
// finalization finds the plug-in mutex gone (-52003, as the end destroyed
// it) until an initialization makes it again, and an unload leaves the
// library mapped.
// Registered after the load, the handler runs before the library's end and
// finds everything running: a new device is told to the change handler, and
// the finalization destroys the objects and stops the threads.
constexpr const char* kExitChildVariable = "VQ_PLUGINHOST_EXIT_CHILD";
constexpr const char* kBeforeTheLoad = "beforeTheLoad";
constexpr const char* kAfterTheLoad = "afterTheLoad";

struct PluginAtExit {
  bool afterTheLibrarysEnd = false;
  vqfpx::IDeviceList* list = nullptr;
  std::string token;
  std::string alias;
  std::string aliasFile;
  std::string bitfile;
  std::string resourceName;
};
PluginAtExit gAtExit;
ChangeCounter gChanges;

// The plug-in's threads running now (the device observer and the two alias
// threads), by the names they give themselves.
size_t pluginThreads() {
  size_t count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (const dirent* entry = readdir(tasks)) {
      if (entry->d_name[0] == '.') continue;
      std::string name;
      std::getline(std::ifstream(std::string("/proc/self/task/") + entry->d_name + "/comm"), name);
      count += name.rfind("vqfpx::Device", 0) == 0 || name.rfind("internal_sdi_ha", 0) == 0 ? 1 : 0;
    }
    closedir(tasks);
  }
  return count;
}

std::string fileText(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

void useTheListAtExit() {
  const PluginAtExit& at = gAtExit;
  vqfpx::IDeviceList* list = at.list;
  if (at.afterTheLibrarysEnd) {
    if (!eventually([] { return pluginThreads() == 0; })) _exit(20);  // the threads stopped
  } else {
    if (pluginThreads() != 3) _exit(21);  // still running
  }
  if (list->hasChanged() != 0) _exit(22);
  if (!at.afterTheLibrarysEnd) {
    // Before the end the observer still tells of a new device.
    const int told = gChanges.calls.load();
    if (vqsim_addDevice("vqsim7", kSecondBus) != 0) _exit(23);
    if (!eventually([&] { return gChanges.calls.load() > told && list->hasChanged() != 0; })) _exit(24);
    Status status;
    list->refresh(&status);
    if (status.code != 0 || list->getDeviceCount() != 2) _exit(25);
    if (vqsim_removeDevice("vqsim7") != 0) _exit(26);
    if (!eventually([&] { return list->hasChanged() != 0; })) _exit(27);
  }
  Status status;
  list->refresh(&status);
  if (status.code != 0 || list->getDeviceCount() != 1 || list->hasChanged() != 0) _exit(28);
  vqfpx::IDevice* device = list->getDevice(0, 0, &status);
  if (device == nullptr || status.code != 0 || at.token != device->getPersistentToken(0)) _exit(29);
  if (device->getAlias() == nullptr || at.alias != device->getAlias()) _exit(30);
  // A new alias is written to the file and read back.
  const std::string late = at.alias + "Late";
  device->setAlias(late.c_str(), 0, nullptr, &status);
  if (status.code != 0 || device->getAlias() == nullptr || late != device->getAlias()) _exit(31);
  if (fileText(at.aliasFile).find(late) == std::string::npos) _exit(32);
  // An FPGA session through the session factory and the device manager.
  vqfpx::IFpgaSession240* session = device->createFpgaSession(6, &status);
  if (session == nullptr || status.code != 0) _exit(33);
  session->open(at.bitfile.c_str(), kSignature, kBitfileIsText, &status);
  session->writeI32(kGainRegister, 4321, true, &status);
  uint32_t stored = 0;
  if (status.code != 0 || vqsim_fpgaReadRegister(at.resourceName.c_str(), kGainRegister, &stored) != 0 ||
      stored != 4321)
    _exit(34);
  session->close(0, &status);
  if (status.code != 0) _exit(35);
  // The change handler is taken off the device manager and the alias
  // manager, registered again and taken off again.
  list->unregisterChangeHandler(&gChanges);
  list->registerChangeHandler(&gChanges, &status);
  if (status.code != 0) _exit(36);
  list->unregisterChangeHandler(&gChanges);
  // A new list over the same objects.
  void* result = nullptr;
  if (plugin().getInterface(VQFPX_PLUGIN_INTERFACE_VERSION, &result) != 0 || result == nullptr) _exit(37);
  auto* other = static_cast<vqfpx::IDeviceList*>(result);
  other->refresh(&status);
  if (status.code != 0 || other->getDeviceCount() != 1 || late != other->getDevice(0, 0, &status)->getAlias())
    _exit(38);
  other->release();
  list->release();
  if (at.afterTheLibrarysEnd) {
    if (plugin().finalize() != -52003) _exit(39);
    // A new initialization makes a new plug-in mutex and counts, with the
    // objects kept (no thread starts again); the finalizations that bring
    // the count to 0 destroy them.
    if (plugin().initialize() != 0 || pluginThreads() != 0) _exit(44);
    if (plugin().finalize() != 0 || plugin().finalize() != 0) _exit(45);
    if (plugin().finalize() != kNotInitialized) _exit(46);
    result = &result;
    if (plugin().getInterface(VQFPX_PLUGIN_INTERFACE_VERSION, &result) != kNotInitialized || result != nullptr)
      _exit(47);
    // Unloaded now, the library stays mapped with what it kept.
    if (dlclose(library()) != 0) _exit(40);
    void* still = dlopen(vqtest::halLibraryPath(), RTLD_NOW | RTLD_NOLOAD);
    if (still == nullptr) _exit(41);
    dlclose(still);
  } else {
    if (plugin().finalize() != 0) _exit(42);
    if (!eventually([] { return pluginThreads() == 0; })) _exit(43);
  }
}

bool exitHandlerBeforeTheLoad() {
  const char* value = std::getenv(kExitChildVariable);
  return value != nullptr && std::strcmp(value, kBeforeTheLoad) == 0;
}

class FpgaPluginHostAtExit : public FpgaPluginHost {
 protected:
  static void SetUpTestSuite() {
    if (exitHandlerBeforeTheLoad()) {
      ASSERT_EQ(std::atexit(&useTheListAtExit), 0);
    }
    FpgaPluginHost::SetUpTestSuite();
  }
};

// Run in a process of its own: uses the plug-in and ends the process with it
// initialized and a device list held.
TEST_F(FpgaPluginHostAtExit, EndsWithTheListHeld) {
  if (std::getenv(kExitChildVariable) == nullptr) GTEST_SKIP() << "runs only in a process of its own";
  gAtExit.afterTheLibrarysEnd = exitHandlerBeforeTheLoad();
  gAtExit.aliasFile = aliasFolder() + "/trxfpx.config";
  gAtExit.bitfile = vqtest::bitfileWithInterruptStatus();
  gAtExit.resourceName = resourceName;
  ASSERT_EQ(plugin().initialize(), 0);  // never finalized
  ASSERT_TRUE(eventually([] { return pluginThreads() == 3; }));  // the observer and the two alias threads
  void* result = nullptr;
  ASSERT_EQ(plugin().getInterface(VQFPX_PLUGIN_INTERFACE_VERSION, &result), 0);
  gAtExit.list = static_cast<vqfpx::IDeviceList*>(result);
  ASSERT_NE(gAtExit.list, nullptr);
  Status status;
  gAtExit.list->registerChangeHandler(&gChanges, &status);
  gAtExit.list->refresh(&status);
  ASSERT_EQ(status.code, 0);
  ASSERT_EQ(gAtExit.list->getDeviceCount(), 1u);
  vqfpx::IDevice* device = gAtExit.list->getDevice(0, 0, &status);
  ASSERT_NE(device, nullptr);
  gAtExit.token = device->getPersistentToken(0);
  gAtExit.alias = "Kept" + std::to_string(getpid());
  device->setAlias(gAtExit.alias.c_str(), 0, nullptr, &status);
  ASSERT_EQ(status.code, 0);
  ASSERT_TRUE(eventually([] { return gChanges.calls.load() > 0; }));  // the alias change was told
  if (!gAtExit.afterTheLibrarysEnd) {
    ASSERT_EQ(std::atexit(&useTheListAtExit), 0);
  }
  std::exit(::testing::Test::HasFailure() ? 3 : 0);
}

TEST_F(FpgaPluginHost, AListIsServedFromAnExitHandlerAfterTheLibrarysEndAndBeforeIt) {
  if (std::getenv(kExitChildVariable) != nullptr) GTEST_SKIP();
  for (const char* registered : {kBeforeTheLoad, kAfterTheLoad}) {
    SCOPED_TRACE(registered);
    expectOwnProcessEndsCleanly(kExitChildVariable, registered, "FpgaPluginHostAtExit.EndsWithTheListHeld");
  }
}

// The very first initializations of a process, raced: the once-guard has not
// run yet, so the threads meet on it and then on the plug-in mutex it makes.
// Every one succeeds, one set of objects is built (one device observer beside
// the two alias threads), and as many finalizations as initializations bring
// the count to 0, after which one more finds nothing to undo. It runs in
// fresh processes of its own (this executable started again for this case
// alone), a few times, since only a process's first start meets the guard.
constexpr const char* kFirstStartChildVariable = "VQ_PLUGINHOST_FIRST_START_CHILD";

size_t threadsNamed(const std::string& prefix) {
  size_t count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (const dirent* entry = readdir(tasks)) {
      if (entry->d_name[0] == '.') continue;
      std::string name;
      std::getline(std::ifstream(std::string("/proc/self/task/") + entry->d_name + "/comm"), name);
      count += name.rfind(prefix, 0) == 0 ? 1 : 0;
    }
    closedir(tasks);
  }
  return count;
}

TEST_F(FpgaPluginHost, RacedFirstInitializationsOfAProcessBuildOnce) {
  if (std::getenv(kFirstStartChildVariable) == nullptr) {
    for (int run = 0; run < 3; ++run) {
      SCOPED_TRACE(run);
      expectOwnProcessEndsCleanly(kFirstStartChildVariable, "1",
                                  "FpgaPluginHost.RacedFirstInitializationsOfAProcessBuildOnce");
    }
    return;
  }
  // Not started in this process: no plug-in mutex yet (the fixture's drain
  // found none either), no plug-in thread.
  ASSERT_EQ(plugin().finalize(), -52003);
  ASSERT_EQ(pluginThreads(), 0u);

  constexpr int kThreads = 6;
  std::atomic<int> ready{0};
  std::vector<int32_t> codes(kThreads, 1);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      ++ready;
      while (ready.load() < kThreads) {
      }
      codes[i] = plugin().initialize();
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(codes, std::vector<int32_t>(kThreads, 0));
  EXPECT_TRUE(eventually([] { return pluginThreads() == 3; }));
  EXPECT_EQ(threadsNamed("vqfpx::Device"), 1u) << "one device observer: one set of objects";
  {
    ListHolder list = newList();
    Status status;
    list->refresh(&status);
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(list->getDeviceCount(), 1u);
  }
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(plugin().finalize(), 0) << i;
    if (i + 1 < kThreads) {
      EXPECT_EQ(threadsNamed("vqfpx::Device"), 1u) << "kept while counted";
    }
  }
  EXPECT_TRUE(eventually([] { return pluginThreads() == 0; }));
  EXPECT_EQ(plugin().finalize(), kNotInitialized);
  void* result = &result;
  EXPECT_EQ(plugin().getInterface(VQFPX_PLUGIN_INTERFACE_VERSION, &result), kNotInitialized);
  EXPECT_EQ(result, nullptr);
}

}  // namespace
