// The synchronized snapshot of the configuration file and the directory
// poller. Every waiting thread here ends by itself within a time limit.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "status/vqjsonconfig/AliasAttributeProvider.h"
#include "status/vqjsonconfig/Configuration.h"
#include "status/vqjsonconfig/SynchronizedConfiguration.h"
#include "tests/sim/BoundedThread.h"
#include "tests/status/vqjsonconfig/JsonConfigTestSupport.h"

namespace {

using vqjsonconfig::ChangeMap;
using vqjsonconfig::SynchronizedConfiguration;
using vqtest::writeText;

class NoAliases final : public vqjsonconfig::AliasFactoryInterface {
 public:
  std::string createAlias(vqjsonconfig::DeviceIteratorInterface&, const vqjsonconfig::ConfigurationData&) override {
    return std::string();
  }
};

std::string fileWithAlias(const std::string& alias) {
  return R"({"version": 1, "oldest_compatible_version": 1, "devices": {"dev": {"alias": ")" + alias + R"("}}})";
}

std::string aliasIn(const vqjsonconfig::ConfigurationData& image, const std::string& token) {
  const auto entry = image.find(token);
  const cJSON* alias = entry != nullptr ? cJSON_GetObjectItem(entry->getSection(1), "alias") : nullptr;
  return alias != nullptr ? alias->valuestring : "<none>";
}

class SynchronizedSnapshot : public ::testing::Test {
 protected:
  // Runs waitForUpdate on another thread, asks for one re-read, waits for it
  // and stops the configuration; the result of the wait.
  bool waitAfterOneRequest(SynchronizedConfiguration& configuration, ChangeMap& changes) {
    std::atomic<bool> result{true};
    const int readsBefore = factory.created();
    {
      vqtest::BoundedThread waiter([&] { result = configuration.waitForUpdate(changes); });
      configuration.requestUpdate();
      EXPECT_TRUE(vqtest::eventually([&] { return factory.created() > readsBefore; }));
      // The re-read is done once its iterator was made and the file is free.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      configuration.stop();
    }
    return result;
  }

  vqtest::ScratchFolder folder;
  const std::string path = folder.file("trxfpx.config");
  vqjsonconfig::LockableFile file{path, true};
  vqtest::ListIteratorFactory factory{{"dev"}};
  NoAliases aliases;
  vqjsonconfig::AliasAttributeProvider provider{aliases};
};

TEST_F(SynchronizedSnapshot, AWriteByAnotherHolderIsReportedAsAChange) {
  writeText(path, fileWithAlias("first"));
  SynchronizedConfiguration configuration(file, factory, &provider);
  EXPECT_EQ(aliasIn(*configuration.getSnapshot(), "dev"), "first");

  writeText(path, fileWithAlias("second"));
  factory.setTokens({"dev", "fresh"});
  configuration.requestUpdate();
  ChangeMap changes;
  EXPECT_TRUE(configuration.waitForUpdate(changes));
  EXPECT_EQ(changes, (ChangeMap{{1, {"fresh"}}, {3, {"dev"}}}));
  EXPECT_EQ(aliasIn(*configuration.getSnapshot(), "dev"), "second");
}

TEST_F(SynchronizedSnapshot, ARewriteWithOtherMemberOrderIsNoChange) {
  writeText(path, fileWithAlias("same"));
  SynchronizedConfiguration configuration(file, factory, &provider);
  writeText(path, R"({"devices": {"dev": {"alias": "same"}}, "oldest_compatible_version": 1, "version": 1})");
  ChangeMap changes;
  EXPECT_FALSE(waitAfterOneRequest(configuration, changes));
}

TEST_F(SynchronizedSnapshot, RequestsMadeWhileNobodyWaitsCauseOneReRead) {
  writeText(path, fileWithAlias("first"));
  SynchronizedConfiguration configuration(file, factory, &provider);
  writeText(path, fileWithAlias("second"));
  const int readsBefore = factory.created();
  configuration.requestUpdate();
  configuration.requestUpdate();
  ChangeMap changes;
  EXPECT_TRUE(configuration.waitForUpdate(changes));
  EXPECT_EQ(factory.created(), readsBefore + 1);
}

// A file that cannot be read at start leaves an empty snapshot, not a
// failure; once mended it is picked up. Only the transaction's own line
// shows at the default threshold.
TEST_F(SynchronizedSnapshot, AnUnreadableFileAtStartGivesAnEmptySnapshotUntilMended) {
  writeText(path, R"({"version": 1, "devices": {"dev": {"alias": "cut)");
  vqtest::TraceCapture trace;
  SynchronizedConfiguration configuration(file, factory, &provider);
  EXPECT_TRUE(configuration.lastReadFailed());
  EXPECT_TRUE(configuration.getSnapshot()->getDevices().empty());
  EXPECT_TRUE(trace.contains("Fatal configuration error!")) << trace.all();
  EXPECT_FALSE(trace.contains("cannot be read")) << trace.all();

  writeText(path, fileWithAlias("mended"));
  configuration.requestUpdate();
  ChangeMap changes;
  EXPECT_TRUE(configuration.waitForUpdate(changes));
  EXPECT_EQ(changes, (ChangeMap{{1, {"dev"}}}));
  EXPECT_FALSE(configuration.lastReadFailed());
  EXPECT_EQ(aliasIn(*configuration.getSnapshot(), "dev"), "mended");
}

// Devices that cannot be listed are no matter of the file: the construction
// fails.
TEST_F(SynchronizedSnapshot, DevicesThatCannotBeListedFailTheConstruction) {
  class FailingFactory final : public vqjsonconfig::DeviceIteratorFactoryInterface {
   public:
    std::unique_ptr<vqjsonconfig::DeviceIteratorInterface> createIterator() override {
      VQERR_THROW(vqapalerr_osFault);
    }
  } failing;
  writeText(path, fileWithAlias("good"));
  try {
    SynchronizedConfiguration configuration(file, failing, &provider);
    ADD_FAILURE() << "constructed";
  } catch (const vqerr::ExceptionBase& exception) {
    EXPECT_EQ(exception.status.code, vqerr::vqapalerr_osFault);
  }
}

// Only a content that the transaction refuses starts empty (a token given
// twice in the file is content); a device whose token cannot be read fails
// the construction when the file is good.
TEST_F(SynchronizedSnapshot, OnlyTheFilesContentStartsEmpty) {
  class TokenFails final : public vqjsonconfig::DeviceIteratorInterface {
   public:
    void getBusPropertyString(const char*, std::string& value) override { value.clear(); }
    void getBusPropertyU32(const char*, uint32_t& value) override { value = 0; }
    void getDevicePropertyString(const char*, std::string& value) override { value.clear(); }
    void getDevicePropertyU32(const char*, uint32_t& value) override { value = 0; }
    std::string getInterfacePath() override { return "/dev/failing"; }
    std::string getPersistentToken() override { VQERR_THROW(vqapalerr_resourceNotFound); }
    std::string getInterfaceName() override { return "failing"; }
    void next() override { done_ = true; }
    bool atEnd() override { return done_; }

   private:
    bool done_ = false;
  };
  class TokenFailsFactory final : public vqjsonconfig::DeviceIteratorFactoryInterface {
   public:
    std::unique_ptr<vqjsonconfig::DeviceIteratorInterface> createIterator() override {
      return std::make_unique<TokenFails>();
    }
  } failing;
  for (const std::string& text : {fileWithAlias("good"), std::string("{ broken")}) {
    SCOPED_TRACE(text);
    writeText(path, text);
    // With a good file the token's failure is thrown; with a broken one the
    // transaction stops at the content before any token is read.
    const int32_t code = vqtest::codeOf([&] { SynchronizedConfiguration configuration(file, failing, &provider); });
    EXPECT_EQ(code, text == "{ broken" ? 0 : vqerr::vqapalerr_resourceNotFound);
  }
  writeText(path, R"({"version": 1, "devices": {"dev": {"alias": "a"}, "dev": {"alias": "b"}}})");
  SynchronizedConfiguration configuration(file, factory, &provider);
  EXPECT_TRUE(configuration.lastReadFailed());
  EXPECT_TRUE(configuration.getSnapshot()->getDevices().empty());
}

TEST_F(SynchronizedSnapshot, AFileSpoiledBetweenUpdatesKeepsTheLastGoodSnapshot) {
  writeText(path, fileWithAlias("good"));
  SynchronizedConfiguration configuration(file, factory, &provider);
  writeText(path, "{ spoiled");
  ChangeMap changes;
  vqtest::TraceCapture trace;
  EXPECT_FALSE(waitAfterOneRequest(configuration, changes));
  // The swallowed failure is not shown at the default threshold.
  EXPECT_FALSE(trace.contains("Caught vqerr exception")) << trace.all();
  EXPECT_TRUE(configuration.lastReadFailed());
  EXPECT_EQ(aliasIn(*configuration.getSnapshot(), "dev"), "good");
}

// A transaction that tells the configuration about its write hands over
// the changes it made.
TEST_F(SynchronizedSnapshot, AnUpdateFromATransactionIsHandedToTheWaiter) {
  writeText(path, fileWithAlias("before"));
  SynchronizedConfiguration configuration(file, factory, &provider);
  {
    vqtest::ListIterator devices({"dev", "added"});
    vqjsonconfig::Configuration transaction(file, &devices, &provider, &configuration);
  }
  EXPECT_EQ(aliasIn(*configuration.getSnapshot(), "added"), "");
  ChangeMap changes;
  EXPECT_TRUE(configuration.waitForUpdate(changes));
  EXPECT_EQ(changes, (ChangeMap{{1, {"added"}}}));
}

TEST_F(SynchronizedSnapshot, StopEndsABlockedWait) {
  writeText(path, fileWithAlias("x"));
  SynchronizedConfiguration configuration(file, factory, &provider);
  std::atomic<int> result{-1};
  vqtest::BoundedThread waiter([&] {
    ChangeMap changes;
    result = configuration.waitForUpdate(changes) ? 1 : 0;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  configuration.stop();
  EXPECT_TRUE(waiter.endsWithin(std::chrono::seconds(5)));
  EXPECT_EQ(result.load(), 0);
}

// ------------------------------------------------------------- the poller

class CountingRequests final : public vqjsonconfig::SynchronizedConfigurationInterface {
 public:
  void update(const vqjsonconfig::ConfigurationData&) override {}
  bool waitForUpdate(ChangeMap&) override { return false; }
  void requestUpdate() override {
    std::lock_guard lock(mutex_);
    ++requests_;
    if (throwNext_) {
      throwNext_ = false;
      throw std::runtime_error("request refused");
    }
  }
  void stop() override {}
  std::unique_ptr<vqjsonconfig::ConfigurationData> getSnapshot() override { return nullptr; }

  int requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  void throwOnNextRequest() {
    std::lock_guard lock(mutex_);
    throwNext_ = true;
  }

 private:
  std::mutex mutex_;
  int requests_ = 0;
  bool throwNext_ = false;
};

TEST(DirectoryPoller, EveryChangeInTheFolderIsARequestAndAFailureIsSurvived) {
  vqtest::ScratchFolder folder;
  CountingRequests requests;
  vqtest::TraceCapture trace;
  const auto started = std::chrono::steady_clock::now();
  {
    vqjsonconfig::DirectoryPoller poller(requests, folder.path());
    requests.throwOnNextRequest();
    writeText(folder.file("one"), "1");
    EXPECT_TRUE(vqtest::eventually([&] { return requests.requests() >= 1; }));
    EXPECT_TRUE(vqtest::eventually([&] { return trace.contains("request refused"); })) << trace.all();
    const int before = requests.requests();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    writeText(folder.file("two"), "2");
    EXPECT_TRUE(vqtest::eventually([&] { return requests.requests() > before; }))
        << "the poller ended after a failing pass";
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

}  // namespace
