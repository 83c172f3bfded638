// The alias functions over the simulated platform: the alias file at its
// fixed path below the simulator's root, validation, conflicts and take-over,
// change notification within and across processes, bad files and a failing
// write. Threads and child processes here end by themselves within limits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fpga/atomicfpxddk/user/aliases/AliasComponents.h"
#include "status/errors/codes.h"
#include "status/vqjsonconfig/ConfigurationData.h"
#include "tests/fpga/devicemanager/DeviceTestSupport.h"
#include "tests/status/vqjsonconfig/JsonConfigTestSupport.h"
#include "vqsim_files.h"

namespace {

using vqfpx::AliasComponents;
using vqfpx::DeviceInfo;
using vqtest::codeOf;
using vqtest::eventually;
using vqtest::ScriptedPxiLibrary;
using vqtest::TestDeviceManager;

constexpr const char* kFirstToken = "Model=VQ PXIe-8217;Chassis=1;Slot=2";
constexpr const char* kSecondToken = "Model=VQ PXIe-8217;Chassis=1;Slot=3";
constexpr uint32_t kSecondBus = 7;

class CountingHandler final : public vqfpx::IChangeNotificationHandler {
 public:
  void notify() override {
    const int call = ++calls;
    if (call <= failFirst) throw std::runtime_error("handler failed");
  }
  std::atomic<int> calls{0};
  int failFirst = 0;
};

// One process's view: a device manager and the alias functions over it.
struct AliasStack {
  AliasStack() {
    pxi.place(VQSIM_DEFAULT_PCI_BUS, 1, 2);
    pxi.place(kSecondBus, 1, 3);
    manager.refreshDevices();
    components = std::make_unique<AliasComponents>(manager, atomicfpxhal::pciModelNameIdentifier(), &pxi,
                                                   vqtest::kSimInterface);
  }
  vqfpx::IAliasManager& aliases() { return components->aliasManager(); }
  DeviceInfo device(const std::string& token) {
    for (const auto& [known, info] : vqtest::devicesByToken(manager)) {
      if (known == token) return info;
    }
    return DeviceInfo{token, "", 0, "", nullptr};
  }
  // Sets the alias; the conflicting token it reports.
  std::string set(const std::string& token, const std::string& alias, int32_t mode = 0) {
    std::string conflicting;
    aliases().setAlias(device(token), alias, mode, conflicting);
    return conflicting;
  }
  std::string get(const std::string& token) { return aliases().getAlias(device(token)); }

  ScriptedPxiLibrary pxi;
  TestDeviceManager manager{vqtest::kSimInterface, atomicfpxhal::pciModelNameIdentifier(), &pxi};
  std::unique_ptr<AliasComponents> components;
};

class AliasTest : public vqtest::SimFixture {
 protected:
  void SetUp() override {
    SimFixture::SetUp();
    std::filesystem::create_directories(AliasComponents::aliasDirectory());
    std::filesystem::remove(path);
    std::filesystem::remove(path + ".tmp");
  }
  void TearDown() override {
    stack.reset();
    SimFixture::TearDown();
  }
  AliasStack& start() {
    stack = std::make_unique<AliasStack>();
    return *stack;
  }
  void addSecondDevice() {
    ASSERT_EQ(vqsim_addDevice("vqsim7", kSecondBus), 0);
    if (stack != nullptr) stack->manager.refreshDevices();
  }
  // The alias stored in the file for the token ("<none>" without one).
  std::string stored(const std::string& token) {
    vqjsonlh::JsonItemPtr root(vqjsonlh::parse(vqtest::readText(path).c_str()));
    const cJSON* device = cJSON_GetObjectItemCaseSensitive(cJSON_GetObjectItem(root.get(), "devices"), token.c_str());
    const cJSON* alias = cJSON_GetObjectItem(device, "alias");
    return cJSON_IsString(alias) ? alias->valuestring : "<none>";
  }

  const std::string path = AliasComponents::aliasFilePath();
  std::unique_ptr<AliasStack> stack;
};

TEST_F(AliasTest, TheFileLivesBelowThePlatformRootAndListsThePresentDevices) {
  EXPECT_EQ(path, std::string(vqsim_rootDir()) + "/var/local/veltrac/TRX/VQ-8217/fpx/trxfpx.config");
  const mode_t savedMask = umask(022);
  start();
  umask(savedMask);
  EXPECT_EQ(stored(kFirstToken), "");
  EXPECT_EQ(vqtest::modeOf(path), 0666u) << "the file is shared between users";
}

TEST_F(AliasTest, AliasesAreValidatedBeforeAnythingIsTouched) {
  AliasStack& aliases = start();
  const ino_t before = vqtest::inodeOf(path);
  for (const char* bad : {"a b", "a.b", "caf\xc3\xa9", "HOST", "host", "Null", "NULL", "x/y"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(codeOf([&] { aliases.set(kFirstToken, bad); }), vqfpx::kErrorInvalidAlias);
  }
  EXPECT_EQ(vqtest::inodeOf(path), before);
  for (const char* good : {"HOST_1", "PXI-2", "a", "Z9_-z"}) {
    SCOPED_TRACE(good);
    EXPECT_EQ(codeOf([&] { aliases.set(kFirstToken, good); }), 0);
    EXPECT_EQ(stored(kFirstToken), good);
    // The watcher may still be re-reading the file for the previous write,
    // which puts that alias back into the cache until it sees this one.
    EXPECT_TRUE(eventually([&] { return aliases.get(kFirstToken) == good; }));
  }
}

TEST_F(AliasTest, SettingRemovingAndLeavingAnAliasAlone) {
  AliasStack& aliases = start();
  aliases.set(kFirstToken, "MyDev");
  EXPECT_TRUE(eventually([&] { return aliases.get(kFirstToken) == "MyDev"; }));
  EXPECT_EQ(stored(kFirstToken), "MyDev");

  // The same alias again writes nothing.
  const ino_t written = vqtest::inodeOf(path);
  aliases.set(kFirstToken, "MyDev");
  EXPECT_EQ(vqtest::inodeOf(path), written);

  // The device's own default name removes the alias, like the empty one.
  aliases.set(kFirstToken, "PXI1Slot2");
  EXPECT_EQ(stored(kFirstToken), "");
  EXPECT_TRUE(eventually([&] { return aliases.get(kFirstToken).empty(); }));
  const ino_t removed = vqtest::inodeOf(path);
  aliases.set(kFirstToken, "");
  EXPECT_EQ(vqtest::inodeOf(path), removed) << "removing an alias that is not there writes nothing";

  // The default name in other letter case is no conflict with the device itself.
  EXPECT_EQ(aliases.set(kFirstToken, "pxi1slot2"), "");
  EXPECT_EQ(stored(kFirstToken), "pxi1slot2");
}

TEST_F(AliasTest, ConflictsAreReportedAndTakenOverOnRequest) {
  addSecondDevice();
  AliasStack& aliases = start();

  // Another device's default name.
  EXPECT_EQ(aliases.set(kSecondToken, "PXI1Slot2"), kFirstToken);
  EXPECT_EQ(stored(kSecondToken), "");
  EXPECT_EQ(aliases.set(kSecondToken, "PXI1Slot2", vqfpx::kAliasModeTakeOver), kFirstToken);
  EXPECT_EQ(stored(kSecondToken), "PXI1Slot2");
  EXPECT_EQ(stored(kFirstToken), "");

  // Another device's stored alias, in other letter case.
  aliases.set(kFirstToken, "MyDev");
  EXPECT_EQ(aliases.set(kSecondToken, "MYDEV"), kFirstToken);
  EXPECT_EQ(stored(kFirstToken), "MyDev");
  EXPECT_EQ(stored(kSecondToken), "PXI1Slot2");
  EXPECT_EQ(aliases.set(kSecondToken, "MYDEV", vqfpx::kAliasModeTakeOver), kFirstToken);
  EXPECT_EQ(stored(kFirstToken), "");
  EXPECT_EQ(stored(kSecondToken), "MYDEV");
  // A refresh by the watcher that read the file before the change may put
  // the older aliases back for a moment; the change's own refresh follows.
  EXPECT_TRUE(eventually([&] { return aliases.get(kFirstToken).empty() && aliases.get(kSecondToken) == "MYDEV"; }));
}

TEST_F(AliasTest, DevicesTheFileDoesNotKnowAndEntriesWithoutAliasFail) {
  EXPECT_EQ(codeOf([&] { start().set("Model=Never;PCISlotPath=y", "Alias"); }),
            vqjsonconfig::kErrorDeviceEntryNotFound);
  stack.reset();

  vqtest::writeText(path, std::string(R"({"version": 1, "devices": {"Model=Gone;PCISlotPath=x": {"note": 1}}})"));
  AliasStack& aliases = start();
  EXPECT_EQ(aliases.get("Model=Gone;PCISlotPath=x"), "");
  EXPECT_EQ(codeOf([&] { aliases.set(kFirstToken, "Alias"); }), vqerr::vqapalerr_resourceNotFound)
      << "the conflict search meets the entry without an alias";
}

// An alias stays with a device that goes away and comes back, even while a
// process starts without it.
TEST_F(AliasTest, AnAliasSurvivesTheDeviceGoingAndComing) {
  addSecondDevice();
  start().set(kSecondToken, "Kept");
  stack.reset();
  ASSERT_EQ(vqsim_removeDevice("vqsim7"), 0);
  AliasStack& without = start();
  EXPECT_EQ(stored(kSecondToken), "Kept");
  addSecondDevice();
  EXPECT_EQ(without.device(kSecondToken).deviceName, "PXI1Slot3");
  EXPECT_EQ(without.get(kSecondToken), "Kept");
}

TEST_F(AliasTest, HandlersHearOfThisProcessesWritesAndAFailingOneEndsNothing) {
  AliasStack& aliases = start();
  CountingHandler handler;
  handler.failFirst = 1;
  aliases.aliases().registerChangeHandler(&handler);
  aliases.set(kFirstToken, "One");
  EXPECT_TRUE(eventually([&] { return handler.calls.load() >= 1; }));
  aliases.set(kFirstToken, "Two");
  EXPECT_TRUE(eventually([&] { return handler.calls.load() >= 2; })) << "the watcher ended after a failing handler";
  aliases.aliases().unregisterChangeHandler(&handler);
}

// A file written by another process reaches this process's handlers and
// cached aliases.
TEST_F(AliasTest, AChangeByAnotherProcessIsSeenHere) {
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  // The child is forked before this process starts threads, and waits.
  vqtest::ChildProcess child([&] {
    char byte = 0;
    if (read(go[0], &byte, 1) != 1) return 2;
    AliasStack other;
    other.set(kFirstToken, "FromChild");
    return 0;
  });
  AliasStack& aliases = start();
  CountingHandler handler;
  aliases.aliases().registerChangeHandler(&handler);
  ASSERT_EQ(write(go[1], "g", 1), 1);
  EXPECT_EQ(child.wait(), 0);
  EXPECT_TRUE(eventually([&] { return aliases.get(kFirstToken) == "FromChild"; }));
  EXPECT_TRUE(eventually([&] { return handler.calls.load() >= 1; }));
  aliases.aliases().unregisterChangeHandler(&handler);
  close(go[0]);
  close(go[1]);
}

// Two processes set aliases at the same time, each on its own half of the
// devices; both end up seeing every alias, and the file holds them all.
TEST_F(AliasTest, TwoProcessesChangingAliasesAtOnceLoseNothing) {
  constexpr int kDevices = 24;
  const auto token = [](int i) { return "Model=Test;PCISlotPath=slot" + std::to_string(i); };
  const auto alias = [](int i) { return "dev_" + std::to_string(i); };
  std::string file = R"({"version": 1, "oldest_compatible_version": 1, "devices": {)";
  for (int i = 0; i < kDevices; ++i) file += (i ? ", \"" : "\"") + token(i) + R"(": {"alias": ""})";
  vqtest::writeText(path, file + "}}");

  const auto work = [&](int first) {
    AliasStack stack;
    for (int i = first; i < kDevices; i += 2) stack.set(token(i), alias(i));
    const bool allSeen = eventually([&] {
      for (int i = 0; i < kDevices; ++i) {
        if (stack.get(token(i)) != alias(i)) return false;
      }
      return true;
    });
    return allSeen ? 0 : 1;
  };
  vqtest::ChildProcess child([&] { return work(1); });
  EXPECT_EQ(work(0), 0);
  EXPECT_EQ(child.wait(), 0);
  for (int i = 0; i < kDevices; ++i) EXPECT_EQ(stored(token(i)), alias(i));
}

// Files that cannot be used: a content the first read refuses fails the
// start with a clear status and a trace line; a content it accepts starts,
// and reading or setting the alias then fails with a clear status. The file
// is not touched either way.
TEST_F(AliasTest, BadFilesFailTheStartOrTheAliasCallsWithAClearStatus) {
  struct Case {
    const char* what;
    std::string text;
    int32_t startCode;
    int32_t getCode;
    int32_t setCode;
  };
  const std::string token = kFirstToken;
  const Case cases[] = {
      {"not JSON", "alias = Dev", vqerr::vqapalerr_invalidParameter, 0, 0},
      {"cut short", R"({"version": 1, "devices": {")" + token + R"(": {"alias": "Dev)",
       vqerr::vqapalerr_invalidParameter, 0, 0},
      {"devices not an object", R"({"version": 1, "devices": ["Dev"]})", vqerr::jsonErrorsTypeMismatch, 0, 0},
      {"version a text", R"({"version": "1", "devices": {}})", vqerr::jsonErrorsTypeMismatch, 0, 0},
      {"version too new", R"({"version": 2, "devices": {}})", vqjsonconfig::kErrorFileTooNewForSoftware, 0, 0},
      // A device that is not an object is carried over as it is; its alias
      // cannot be set (and is not reported as set).
      {"device not an object",
       R"({"version": 1, "oldest_compatible_version": 1, "devices": {")" + token + R"(": "Dev"}})", 0, 0,
       vqerr::jsonErrorsTypeMismatch},
      {"alias not a text",
       R"({"version": 1, "oldest_compatible_version": 1, "devices": {")" + token + R"(": {"alias": 5}}})", 0,
       vqerr::jsonErrorsTypeMismatch, vqerr::jsonErrorsTypeMismatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vqtest::writeText(path, c.text);
    vqtest::TraceCapture trace;
    if (c.startCode != 0) {
      EXPECT_EQ(codeOf([&] { start(); }), c.startCode);
      EXPECT_TRUE(trace.contains("Fatal configuration error!")) << trace.all();
      EXPECT_EQ(stack, nullptr);
      EXPECT_EQ(vqtest::readText(path), c.text);
      continue;
    }
    AliasStack& aliases = start();
    EXPECT_FALSE(trace.contains("Fatal configuration error!")) << trace.all();
    std::string alias = "<unset>";
    EXPECT_EQ(codeOf([&] { alias = aliases.get(kFirstToken); }), c.getCode);
    if (c.getCode == 0) {
      EXPECT_EQ(alias, "");
    }
    EXPECT_EQ(codeOf([&] { aliases.set(kFirstToken, "Other"); }), c.setCode);
    EXPECT_EQ(vqtest::readText(path), c.text);
    stack.reset();
  }
}

// Reads of the alias file that end before its length fail the start with
// -52012 "Failed to read file" (traced) and write nothing: taken for an empty
// file, they would have the file rewritten without the absent device's alias
// and with the present one's lost. Reads that end where the file ends are the
// ordinary read: the new device is added and both aliases are kept.
TEST_F(AliasTest, AnAliasFileReadThatEndsEarlyFailsTheStartAndKeepsEveryAlias) {
  constexpr const char* kAbsentToken = "Model=VQ PXIe-8217;Chassis=1;Slot=9";
  const std::string text = std::string(R"({"version":1,"oldest_compatible_version":1,"devices":{")") + kAbsentToken +
                           R"(":{"alias":"Keep"},")" + kFirstToken + R"(":{"alias":"P"}}})";
  addSecondDevice();
  struct Case {
    const char* what;
    uint64_t delivered;
    bool fails;
  };
  for (const Case& c : {Case{"ends at once", 0, true}, Case{"ends part-way", 40, true},
                        Case{"ends where the file ends", text.size(), false}}) {
    SCOPED_TRACE(c.what);
    vqtest::writeText(path, text);
    ASSERT_EQ(vqsim_injectFileReadFailure(path.c_str(), c.delivered, VQSIM_SHORT_READ), 0);
    vqtest::TraceCapture trace;
    const int32_t code = codeOf([&] { start(); });
    vqsim_clearFileFaults();
    if (c.fails) {
      EXPECT_EQ(code, vqerr::vqapalerr_endOfData);
      EXPECT_TRUE(trace.contains("Fatal configuration error!")) << trace.all();
      EXPECT_EQ(stack, nullptr);
      EXPECT_EQ(vqtest::readText(path), text);
      continue;
    }
    ASSERT_EQ(code, 0);
    EXPECT_EQ(stored(kAbsentToken), "Keep");
    EXPECT_EQ(stored(kFirstToken), "P");
    EXPECT_EQ(stored(kSecondToken), "");
    EXPECT_EQ(stack->get(kFirstToken), "P");
    stack.reset();
  }
}

// A file spoiled while running: the aliases stay as last read and no
// handler is called; once mended, the file is picked up. The test writes
// under the file's lock, so no re-read sees it half written.
TEST_F(AliasTest, ASpoiledFileKeepsTheLastGoodAliasesUntilMended) {
  const auto fileWith = [](const std::string& alias) {
    return std::string(R"({"version": 1, "devices": {")") + kFirstToken + R"(": {"alias": ")" + alias + R"("}}})";
  };
  const auto writeLocked = [&](const std::string& text) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    ASSERT_EQ(::ftruncate(fd, 0), 0);
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);  // drops the lock
  };
  vqtest::writeText(path, fileWith("Good"));
  AliasStack& aliases = start();
  EXPECT_EQ(aliases.get(kFirstToken), "Good");
  CountingHandler handler;
  aliases.aliases().registerChangeHandler(&handler);
  writeLocked("{ broken");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(aliases.get(kFirstToken), "Good");
  EXPECT_EQ(handler.calls.load(), 0);
  writeLocked(fileWith("Mended"));
  EXPECT_TRUE(eventually([&] { return aliases.get(kFirstToken) == "Mended"; }));
  // The manager's own handler runs before the host's, on the watcher thread.
  EXPECT_TRUE(eventually([&] { return handler.calls.load() >= 1; }));
  aliases.aliases().unregisterChangeHandler(&handler);
}

// The file-size limit makes the write fail, part-way as a full disk would
// or at its first byte: the call fails with a clear status, the alias file
// keeps its old content byte for byte, and the alias shown is the new one,
// which the manager's copy took before the write. Without the limit the
// same kind of change is written and shown at once.
TEST_F(AliasTest, AFailedWriteKeepsTheAliasFileAndTheNewAliasIsShown) {
  for (const rlim_t size : {rlim_t{16}, rlim_t{0}}) {
    SCOPED_TRACE(size);
    const int result = vqtest::runInChild([&] {
      AliasStack aliases;
      CountingHandler handler;
      aliases.aliases().registerChangeHandler(&handler);
      aliases.set(kFirstToken, "Before");
      if (aliases.get(kFirstToken) != "Before") return 2;
      // The watcher has re-read the file for that write before the next one.
      if (!eventually([&] { return handler.calls.load() >= 1; })) return 3;
      const std::string before = vqtest::readText(path);
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{size, RLIM_INFINITY};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 4;
      if (codeOf([&] { aliases.set(kFirstToken, "After"); }) != vqerr::vqapalerr_endOfData) return 5;
      if (vqtest::readText(path) != before) return 6;
      if (aliases.get(kFirstToken) != "After") return 7;
      const rlimit none{RLIM_INFINITY, RLIM_INFINITY};
      if (setrlimit(RLIMIT_FSIZE, &none) != 0) return 8;
      aliases.set(kFirstToken, "Again");
      if (aliases.get(kFirstToken) != "Again") return 9;
      aliases.aliases().unregisterChangeHandler(&handler);
      return 0;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(stored(kFirstToken), "Again");
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
  }
}

TEST_F(AliasTest, AMissingFolderFailsTheStart) {
  std::filesystem::remove_all(AliasComponents::aliasDirectory());
  EXPECT_EQ(codeOf([&] { start(); }), vqerr::vqapalerr_resourceNotFound);
}

}  // namespace
