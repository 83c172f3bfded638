// The FPGA-device plug-in under allocation failure, as its host reaches it:
// the three entry points looked up by name, the device list, its devices
// and the FPGA sessions they open. Each run initializes the plug-in, lists
// the device, sets its device number, gives it an alias and takes the alias
// away again, opens an FPGA session, writes a register, moves data through
// a FIFO, runs and resets the FPGA and reserves an interrupt context with
// it, closes it and finalizes the plug-in. Each call that fails for memory
// leaves what its steps did before the failure (a FIFO it started stays
// started; no thread left running, no session left open by a failed open)
// and, made again, gives what that state gives. A replay afterwards lists
// the devices, their device numbers and aliases, sets and reads back an
// alias and uses a session, on the state the run's steps left.
#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "fpga/atomicfpxddk/IChangeNotificationHandler.h"
#include "fpga/atomicfpxddk/user/IDevice.h"
#include "fpga/atomicfpxddk/user/devicelist/IDeviceList.h"
#include "fpga/atomicfpxddk/user/session/IFpgaSession.h"
#include "status/vqapal/mutex.h"
#include "tests/alloc/JsonCalls.h"
#include "tests/alloc/Sweep.h"
#include "tests/fpga/support/BitfileGenerator.h"
#include "vq8217hal_fpx.h"
#include "vqsim_dma.h"
#include "vqsim_fpga.h"

// (The sweep files are built as one unit: each keeps its names apart.)
namespace {
namespace fpgaplugin {

using namespace vqtest::sweep;
using Status = nVQAPALS100::tStatus;

constexpr const char* kSignature = "00112233445566778899AABBCCDDEEFF";
constexpr uint32_t kBitfileIsText = 0x40000000u;
constexpr uint32_t kRegister = 0x40;
constexpr int32_t kNotInitialized = -52010;

template <class Function>
Function* pluginEntry(const char* name) {
  return reinterpret_cast<Function*>(dlsym(vqtest::halLibrary(), name));
}


class NoChange final : public vqfpx::IChangeNotificationHandler {
 public:
  void notify() override {}
};

class FpgaPluginSweep : public AllocationSweep {
 protected:
  void SetUp() override {
    AllocationSweep::SetUp();
    ASSERT_NE(initialize, nullptr);
    ASSERT_NE(getInterface, nullptr);
    ASSERT_NE(finalize, nullptr);
    bitfile = vqtest::bitfileWithInterruptStatus();
  }

  void TearDown() override {
    while (finalize() == 0) {
    }
    AllocationSweep::TearDown();
  }

  // What the installation and the device's driver provide for this model;
  // the alias file starts without the device.
  void prepareDevice() {
    const std::string folder = std::string(vqsim_rootDir()) + "/var/local/veltrac/TRX/VQ-8217/fpx";
    std::filesystem::create_directories(folder);
    aliasFile = folder + "/trxfpx.config";
    const uint32_t deviceId = 0x6BB8;
    ASSERT_EQ(vqsim_writeDeviceFile(resourceName.c_str(), "busProperties/pciDeviceID", &deviceId, sizeof deviceId), 0);
    for (const auto& [file, text] : {std::pair<const char*, std::string>{"deviceProperties/fpxProductName", "VQ-8217"},
                                     {"deviceProperties/fpxFpgaTargetClass", "PXIe-8217"}}) {
      ASSERT_EQ(vqsim_writeDeviceFile(resourceName.c_str(), file, text.data(), text.size()), 0);
    }
    const int32_t declared = vqsim_dmaDeclareFifo(resourceName.c_str(), 0, VQSIM_DMA_TARGET_TO_HOST);
    ASSERT_TRUE(declared == 0 || declared == -EEXIST) << declared;
    ASSERT_EQ(vqsim_fpgaSetRegisterLayout(resourceName.c_str(), 0x0, 0x20), 0);
  }

  // A mutex that cannot be set up is -52003 whatever failed (the plug-in's
  // objects make several): as good as -52000 here. (The failed allocation
  // is a mutex object's, told by its size.)
  static int32_t asMemory(int32_t code) {
    if (!alloc::fired()) return code;
    if (code == kSoftwareFault && alloc::failedAllocationSize() == sizeof(sdihal::nVQAPAL000::tMutex)) {
      return kMemoryFull;
    }
    return code;
  }

  // A platform status call's code (as asMemory gives it).
  template <class Call>
  static int32_t statusOf(Call&& call) {
    Status status;
    call(&status);
    return asMemory(static_cast<int32_t>(status.code));
  }

  // A new list, refreshed; null when the interface call failed even when
  // made again.
  vqfpx::IDeviceList* refreshedList() {
    void* result = nullptr;
    if (!succeeds("vqfpx_getPluginInterface", [&] {
          const int32_t code = getInterface(VQFPX_PLUGIN_INTERFACE_VERSION, &result);
          if (code != 0) {
            EXPECT_EQ(result, nullptr) << "a refused interface call handed out a list";
          }
          return code;
        })) {
      return nullptr;
    }
    auto* list = static_cast<vqfpx::IDeviceList*>(result);
    // A refresh that failed leaves the list empty or partly filled, and still
    // changed: the refresh made again fills it.
    succeeds(
        "IDeviceList::refresh", [&] { return statusOf([&](Status* s) { list->refresh(s); }); },
        [&] { EXPECT_NE(list->hasChanged(), 0) << "a failed refresh took the devices' generation"; });
    EXPECT_EQ(list->getDeviceCount(), 1u);
    EXPECT_EQ(list->hasChanged(), 0);
    return list;
  }

  // The alias that a new list shows for the device, and the alias file.
  std::string storedAlias() {
    void* result = nullptr;
    if (getInterface(VQFPX_PLUGIN_INTERFACE_VERSION, &result) != 0) return "(no list)";
    auto* list = static_cast<vqfpx::IDeviceList*>(result);
    Status status;
    list->refresh(&status);
    vqfpx::IDevice* device = list->getDevice(0, 0, &status);
    const std::string alias = device != nullptr && device->getAlias() != nullptr ? device->getAlias() : "(none)";
    list->release();
    return alias;
  }

  // The alias a new list shows once it is `expected`, or what it shows
  // after kThreadWait: the alias manager's copy follows each change of the
  // alias file on the watcher's thread, so for a moment after a write it
  // may still show an earlier write.
  std::string settledAlias(const std::string& expected) {
    const auto deadline = std::chrono::steady_clock::now() + kThreadWait;
    std::string alias = storedAlias();
    while (alias != expected && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      alias = storedAlias();
    }
    return alias;
  }

  // Where a refused alias change's failure fell, told by its calls into
  // cJSON (on this thread): in the commit of the alias change itself, which
  // runs after the alias manager's copy took the new alias and prints the
  // new image before it writes it (the commit made when the file is read in
  // has nothing to write); and in particular in the copy of what the commit
  // had just written, made once the file holds it.
  struct AliasCommit {
    bool reached = false;
    bool copyFailed = false;

    explicit AliasCommit(const std::vector<alloc::JsonCall>& calls) {
      for (const alloc::JsonCall& call : calls) {
        if (!call.madeOnThisThread()) continue;
        reached = reached || call.function == alloc::JsonFunction::kPrint;
        copyFailed = copyFailed || (reached && call.function == alloc::JsonFunction::kDuplicate && call.failedInside);
      }
    }
  };

  // Sets the alias over `before`. A refusal for memory before the commit
  // leaves the device's alias, as a new list shows it, and the alias file as
  // they were. In the commit the device shows the new alias already; the
  // file keeps its content when the write was not made, and holds the new
  // alias when the copy of what was written failed.
  void setAlias(vqfpx::IDevice* device, const char* alias, const char* before) {
    const std::string fileBefore = fileText(aliasFile);
    std::vector<alloc::JsonCall> calls;
    succeeds(
        "IDevice::setAlias",
        [&] {
          vqfpx::IDevice* conflicting = &*device;
          const size_t callsBefore = alloc::jsonCalls().size();
          const int32_t code = statusOf([&](Status* s) { device->setAlias(alias, 0, &conflicting, s); });
          calls = alloc::jsonCalls();
          calls.erase(calls.begin(), calls.begin() + static_cast<ptrdiff_t>(std::min(callsBefore, calls.size())));
          EXPECT_EQ(conflicting, nullptr);
          return code;
        },
        [&] {
          const AliasCommit commit(calls);
          if (commit.copyFailed) {
            EXPECT_STREQ(device->getAlias(), alias) << "the alias written is not shown";
            EXPECT_NE(fileText(aliasFile).find(std::string("\"alias\":\t\"") + alias + "\""), std::string::npos)
                << "the commit's write was not whole";
            EXPECT_EQ(settledAlias(alias), alias) << "the alias written is not shown";
            return;
          }
          EXPECT_EQ(fileText(aliasFile), fileBefore) << "a refused alias changed the alias file";
          if (commit.reached) {
            // (Unless the watcher's re-read of an earlier write came in since.)
            const std::string shown = device->getAlias();
            EXPECT_TRUE(shown == alias || shown == before) << shown;
            return;
          }
          EXPECT_EQ(settledAlias(before), before) << "a refused alias is shown";
        });
    // (The watcher's re-read of an earlier write may still put that one back
    // for a moment.)
    const auto deadline = std::chrono::steady_clock::now() + kThreadWait;
    while (std::string(device->getAlias()) != alias && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_STREQ(device->getAlias(), alias);
  }

  // Configures and starts a FIFO, reads what the FPGA sent through it, and
  // stops and unconfigures it. A read refused for memory has taken nothing
  // out of the FIFO.
  void moveFifoData(vqfpx::IFpgaSession240* session) {
    size_t depth = 0;
    if (!succeeds("IFpgaSession::configureFifo",
                  [&] { return statusOf([&](Status* s) { session->configureFifo(0, 64, &depth, s); }); }) ||
        !succeeds("IFpgaSession::startFifo", [&] { return statusOf([&](Status* s) { session->startFifo(0, s); }); })) {
      return;
    }
    const uint32_t sent[4] = {11, 22, 33, 44};
    EXPECT_EQ(vqsim_dmaFeed(resourceName.c_str(), 0, sent, sizeof sent), 0);
    uint32_t received[4] = {};
    succeeds("IFpgaSession::readFifoU32", [&] {
      return statusOf([&](Status* s) {
        bool timedOut = false;
        size_t remaining = 0;
        session->readFifoU32(0, received, 4, 1000, &timedOut, &remaining, s);
        if (s->isNotError()) {
          EXPECT_FALSE(timedOut);
        }
      });
    });
    EXPECT_EQ(std::vector<uint32_t>(received, received + 4), std::vector<uint32_t>(sent, sent + 4));
    succeeds("IFpgaSession::stopFifo", [&] { return statusOf([&](Status* s) { session->stopFifo(0, s); }); });
    succeeds("IFpgaSession::unconfigureFifo",
             [&] { return statusOf([&](Status* s) { session->unconfigureFifo(0, s); }); });
  }

  // Opens an FPGA session on the device, writes a register and closes it.
  void useSession(vqfpx::IDevice* device, int32_t value) {
    vqfpx::IFpgaSession240* session = nullptr;
    if (!succeeds("IDevice::createFpgaSession", [&] {
          return statusOf([&](Status* s) {
            session = device->createFpgaSession(6, s);
            if (s->isError()) {
              EXPECT_EQ(session, nullptr) << "a refused session was handed out";
            }
          });
        })) {
      return;
    }
    const size_t filesBefore = vqsim_openFileCount();
    if (succeeds(
            "IFpgaSession::open",
            [&] { return statusOf([&](Status* s) { session->open(bitfile.c_str(), kSignature, kBitfileIsText, s); }); },
            [&] { EXPECT_EQ(vqsim_openFileCount(), filesBefore) << "a refused open left a device file open"; })) {
      succeeds("IFpgaSession::writeI32",
               [&] { return statusOf([&](Status* s) { session->writeI32(kRegister, value, true, s); }); });
      moveFifoData(session);
      // The diagram run, an interrupt context reserved and given back, the
      // FPGA reset.
      bool alreadyRunning = false;
      succeeds("IFpgaSession::run",
               [&] { return statusOf([&](Status* s) { session->run(0, &alreadyRunning, s); }); });
      succeeds("IFpgaSession::reserveIrqContext",
               [&] { return statusOf([&](Status* s) { session->reserveIrqContext(s); }); });
      succeeds("IFpgaSession::unreserveIrqContext",
               [&] { return statusOf([&](Status* s) { session->unreserveIrqContext(s); }); });
      succeeds("IFpgaSession::reset", [&] { return statusOf([&](Status* s) { session->reset(s); }); });
      uint32_t stored = 0;
      EXPECT_EQ(vqsim_fpgaReadRegister(resourceName.c_str(), kRegister, &stored), 0);
      EXPECT_EQ(static_cast<int32_t>(stored), value);
      succeeds("IFpgaSession::readI32", [&] {
        return statusOf([&](Status* s) {
          const int32_t read = session->readI32(kRegister, true, s);
          if (s->isNotError()) {
            EXPECT_EQ(read, value);
          }
        });
      });
      // Closing deletes the session, also when it reports a failure.
      Status closed;
      session->close(0, &closed);
      EXPECT_TRUE(closed.code == 0 || closed.code == kMemoryFull) << closed.code;
      return;
    }
    session->release();
  }

  // Starts the plug-in; a refused start leaves nothing published and no
  // thread running that it started, and is undone by nothing.
  bool start(const ThreadIds& threadsBefore) {
    return succeeds("vqfpx_initializePlugin", [&] { return asMemory(initialize()); }, [&] {
      void* list = &list;
      EXPECT_EQ(getInterface(VQFPX_PLUGIN_INTERFACE_VERSION, &list), kNotInitialized);
      EXPECT_EQ(list, nullptr);
      EXPECT_EQ(finalize(), kNotInitialized) << "a refused start was counted";
      EXPECT_TRUE(threadsEndedSince(threadsBefore)) << "a refused start left threads running";
    });
  }

  decltype(&vqfpx_initializePlugin) initialize = pluginEntry<decltype(vqfpx_initializePlugin)>("vqfpx_initializePlugin");
  decltype(&vqfpx_getPluginInterface) getInterface =
      pluginEntry<decltype(vqfpx_getPluginInterface)>("vqfpx_getPluginInterface");
  decltype(&vqfpx_finalizePlugin) finalize = pluginEntry<decltype(vqfpx_finalizePlugin)>("vqfpx_finalizePlugin");
  std::string bitfile;
  std::string aliasFile;
};

TEST_F(FpgaPluginSweep, ListAliasesAndSessions) {
  ThreadIds threadsBefore;
  size_t filesBefore = 0;
  Plan plan;
  // About 600 allocations, of which the plug-in's start makes the first
  // hundred; its threads allocate too, at their own pace, so the numbering
  // varies a little from run to run. (Every allocation failing in turn takes
  // some 20 s; a run costs tens of milliseconds, mostly the alias file's
  // writes and re-reads.)
  plan.dense = 30;
  plan.stride = 19;
  plan.afterEach = [&] {
    EXPECT_EQ(finalize(), kNotInitialized) << "the plug-in stayed initialized";
    EXPECT_TRUE(threadsEndedSince(threadsBefore)) << "the plug-in's threads outlive it";
    EXPECT_EQ(vqsim_openFileCount(), filesBefore) << "device or alias files left open";
  };
  plan.replay = [&] {
    std::string seen;
    if (initialize() != 0) return std::string("initialize failed");
    void* result = nullptr;
    if (getInterface(VQFPX_PLUGIN_INTERFACE_VERSION, &result) == 0) {
      auto* list = static_cast<vqfpx::IDeviceList*>(result);
      Status status;
      list->refresh(&status);
      seen += "refresh " + std::to_string(status.code) + ", " + std::to_string(list->getDeviceCount()) + " devices";
      if (vqfpx::IDevice* device = list->getDevice(0, 0, &status)) {
        seen += std::string(", token ") + device->getPersistentToken(0) + ", number " +
                std::to_string(device->getDeviceNumber()) + ", alias '" + device->getAlias() + "'";
        device->setAlias("Replayed", 0, nullptr, &status);
        seen += ", set " + std::to_string(status.code) + " '" + settledAlias("Replayed") + "'";
        device->setAlias("", 0, nullptr, &status);
        seen += ", removed " + std::to_string(status.code) + " '" + settledAlias("") + "'";
        vqfpx::IFpgaSession240* session = device->createFpgaSession(6, &status);
        if (session != nullptr) {
          session->open(bitfile.c_str(), kSignature, kBitfileIsText, &status);
          session->writeI32(kRegister, 77, true, &status);
          seen += ", session " + std::to_string(status.code) + " read " +
                  std::to_string(session->readI32(kRegister, true, &status));
          session->close(0, &status);
        }
      }
      list->release();
    }
    seen += ", finalized " + std::to_string(finalize());
    seen += "\nalias file: " + fileText(aliasFile);
    return seen;
  };
  sweep(
      "FPGA-device plug-in",
      [&] {
        prepareDevice();
        // Each run starts from what the run before left behind, which the
        // checks after it found clean.
        threadsBefore = runningThreads();
        filesBefore = vqsim_openFileCount();
        if (!start(threadsBefore)) return;
        [&] {
          vqfpx::IDeviceList* list = refreshedList();
          if (list == nullptr) return;
          NoChange handler;
          succeeds("IDeviceList::registerChangeHandler",
                   [&] { return statusOf([&](Status* s) { list->registerChangeHandler(&handler, s); }); },
                   [&] { list->unregisterChangeHandler(&handler); });
          Status status;
          vqfpx::IDevice* device = list->getDevice(0, 0, &status);
          if (device != nullptr) {
            EXPECT_STREQ(device->getAlias(), "");
            succeeds("IDevice::setDeviceNumber",
                     [&] { return statusOf([&](Status* s) { device->setDeviceNumber(3, s); }); });
            EXPECT_EQ(device->getDeviceNumber(), 3u);
            setAlias(device, "SweepTrx", "");
            // A second list sees it through the same alias manager.
            vqfpx::IDeviceList* other = refreshedList();
            if (other != nullptr) {
              vqfpx::IDevice* same = other->getDevice(0, 0, &status);
              ASSERT_NE(same, nullptr);
              EXPECT_EQ(settledAlias("SweepTrx"), "SweepTrx");
              useSession(same, 1234);
              other->release();
            }
            setAlias(device, "", "SweepTrx");
          }
          list->unregisterChangeHandler(&handler);
          list->release();
        }();
        EXPECT_EQ(finalize(), 0);
      },
      plan);
}

// The plug-in's start with the PXI query library absent, its allocations
// (the C library's included) failing in turn from the first. The first is
// the library object's: the start is refused for memory, with nothing
// published, counted or left running. The second is the text of the failed
// load, which goes with the load's status: the start goes on and succeeds,
// without PXI topology.
TEST_F(FpgaPluginSweep, TheStartMakesTheLibraryObjectFirstAndDropsItsLoadFailure) {
  prepareDevice();
  // The first start makes the plug-in mutex, for good.
  ASSERT_EQ(initialize(), 0);
  ASSERT_EQ(finalize(), 0);
  const ThreadIds threadsBefore = runningThreads();
  const struct {
    uint64_t allocation;
    int32_t code;
  } cases[] = {{1, kMemoryFull}, {2, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE("allocation " + std::to_string(c.allocation));
    alloc::failAt(c.allocation, alloc::Scope::kLibrary, alloc::Family::kWithMalloc);
    const int32_t code = initialize();
    const bool fired = alloc::fired();
    alloc::disarm();
    EXPECT_TRUE(fired);
    EXPECT_EQ(code, c.code);
    void* result = nullptr;
    if (code != 0) {
      EXPECT_EQ(getInterface(VQFPX_PLUGIN_INTERFACE_VERSION, &result), kNotInitialized);
      EXPECT_EQ(finalize(), kNotInitialized);
      EXPECT_TRUE(threadsEndedSince(threadsBefore));
      continue;
    }
    ASSERT_EQ(getInterface(VQFPX_PLUGIN_INTERFACE_VERSION, &result), 0);
    auto* list = static_cast<vqfpx::IDeviceList*>(result);
    Status status;
    list->refresh(&status);
    vqfpx::IDevice* device = list->getDevice(0, 0, &status);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(std::string(device->getPersistentToken(0)).rfind("Model=VQ PXIe-8217;PCISlotPath=", 0), 0u)
        << device->getPersistentToken(0);
    list->release();
    EXPECT_EQ(finalize(), 0);
    EXPECT_TRUE(threadsEndedSince(threadsBefore));
  }
}

// The kernel refusing the personality, or failing the request, while a
// session opens the FPGA: the open fails with that status and leaves no
// device file open; the open made again succeeds and the session works.
TEST_F(FpgaPluginSweep, AnOpenWhosePersonalityRequestFails) {
  constexpr uint32_t kConfigurePersonality = 0x4020830A;
  prepareDevice();
  ASSERT_EQ(initialize(), 0);
  void* result = nullptr;
  ASSERT_EQ(getInterface(VQFPX_PLUGIN_INTERFACE_VERSION, &result), 0);
  auto* list = static_cast<vqfpx::IDeviceList*>(result);
  Status status;
  list->refresh(&status);
  vqfpx::IDevice* device = list->getDevice(0, 0, &status);
  ASSERT_NE(device, nullptr);
  const size_t filesBefore = vqsim_openFileCount();
  for (const bool errnoFailure : {false, true}) {
    SCOPED_TRACE(errnoFailure ? "the request fails" : "the kernel refuses");
    if (errnoFailure) {
      ASSERT_EQ(vqsim_injectErrno(kConfigurePersonality, EIO), 0);
    } else {
      ASSERT_EQ(vqsim_setKernelStatus(kConfigurePersonality, -50103), 0);
    }
    vqfpx::IFpgaSession240* session = device->createFpgaSession(6, &status);
    ASSERT_NE(session, nullptr);
    Status refused;
    session->open(bitfile.c_str(), kSignature, kBitfileIsText, &refused);
    EXPECT_LT(refused.code, 0);
    if (!errnoFailure) {
      EXPECT_EQ(refused.code, -50103);
    }
    session->release();
    EXPECT_EQ(vqsim_openFileCount(), filesBefore) << "the refused open left a device file open";
    ASSERT_EQ(vqsim_injectErrno(kConfigurePersonality, 0), 0);
    ASSERT_EQ(vqsim_setKernelStatus(kConfigurePersonality, 0), 0);

    session = device->createFpgaSession(6, &status);
    ASSERT_NE(session, nullptr);
    Status opened;
    session->open(bitfile.c_str(), kSignature, kBitfileIsText, &opened);
    EXPECT_EQ(opened.code, 0);
    session->writeI32(kRegister, 99, true, &opened);
    EXPECT_EQ(session->readI32(kRegister, true, &opened), 99);
    EXPECT_EQ(opened.code, 0);
    session->close(0, &opened);
    EXPECT_EQ(vqsim_openFileCount(), filesBefore);
  }
  list->release();
  EXPECT_EQ(finalize(), 0);
}

}  // namespace fpgaplugin
}  // namespace
