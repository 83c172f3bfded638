// The synchronized snapshot of the configuration file and the directory
// poller. Every waiting thread here ends by itself within a time limit.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <typeinfo>

#include "status/vqjsonconfig/AliasAttributeProvider.h"
#include "status/vqjsonconfig/Configuration.h"
#include "status/vqjsonconfig/ConfigurationData.h"
#include "status/vqjsonconfig/SynchronizedConfiguration.h"
#include "tests/sim/BoundedThread.h"
#include "tests/status/vqjsonconfig/JsonConfigTestSupport.h"

namespace {

using vqjsonconfig::ChangeMap;
using vqjsonconfig::SynchronizedConfiguration;
using vqtest::writeText;

// Stands in for the alias factory with an empty alias for every device, so a device added through
// a transaction reads back with alias "" rather than a made-up one.
class NoAliases final : public vqjsonconfig::AliasFactoryInterface {
 public:
  std::string createAlias(vqjsonconfig::DeviceIteratorInterface&, const vqjsonconfig::ConfigurationData&) override {
    return std::string();
  }
};

// Builds a version-1 file with the single device "dev". The alias is pasted in as is, so it must
// be text that needs no JSON escaping.
std::string fileWithAlias(const std::string& alias) {
  return R"({"version": 1, "oldest_compatible_version": 1, "devices": {"dev": {"alias": ")" + alias + R"("}}})";
}

std::string aliasIn(const vqjsonconfig::ConfigurationData& image, const std::string& token) {
  const auto entry = image.find(token);
  const cJSON* alias = entry != nullptr ? cJSON_GetObjectItem(entry->getSection(1), "alias") : nullptr;
  return alias != nullptr ? alias->valuestring : "<none>";
}

// Each test gets its own scratch folder, with a file made at that path (second argument true) and
// a factory listing only "dev". The members rely on their declaration order: path needs folder,
// file needs path, and provider keeps a reference to aliases.
class SynchronizedSnapshot : public ::testing::Test {
 protected:
  // Runs waitForUpdate on another thread, asks for one re-read, waits for it
  // and stops the configuration; the result of the wait.
  bool waitAfterOneRequest(SynchronizedConfiguration& configuration, ChangeMap& changes) {
    // Starts true, so a false result can only come from waitForUpdate itself.
    std::atomic<bool> result{true};
    // The factory makes one iterator per read, so a rise in created() shows the requested re-read
    // has begun.
    const int readsBefore = factory.created();
    {
      // The waiter's scope closes only after stop(), so a wait left blocked because nothing
      // changed is released before result is read.
      vqtest::BoundedThread waiter([&] { result = configuration.waitForUpdate(changes); });
      configuration.requestUpdate();
      EXPECT_TRUE(vqtest::eventually([&] { return factory.created() > readsBefore; }));
      // The re-read is done once its iterator was made and the file is free.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      // A re-read that finds no change leaves the waiter blocked; stop ends that wait with false,
      // as StopEndsABlockedWait expects.
      configuration.stop();
    }
    return result;
  }

  vqtest::ScratchFolder folder;
  const std::string path = folder.file("trxfpx.config");
  // One file object is shared by every configuration and transaction in a test, including the ones
  // built after a failed construction.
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
  // The token list is changed before the request so that the re-read's iterator lists the new
  // device too.
  factory.setTokens({"dev", "fresh"});
  configuration.requestUpdate();
  ChangeMap changes;
  EXPECT_TRUE(configuration.waitForUpdate(changes));
  // "fresh", which only the new listing has, is expected under key 1. "dev", whose alias changed,
  // is expected under key 3.
  EXPECT_EQ(changes, (ChangeMap{{1, {"fresh"}}, {3, {"dev"}}}));
  EXPECT_EQ(aliasIn(*configuration.getSnapshot(), "dev"), "second");
}

// The same members in another order must count as the same content, so the re-read reports nothing
// and the wait ends false.
TEST_F(SynchronizedSnapshot, ARewriteWithOtherMemberOrderIsNoChange) {
  writeText(path, fileWithAlias("same"));
  SynchronizedConfiguration configuration(file, factory, &provider);
  writeText(path, R"({"devices": {"dev": {"alias": "same"}}, "oldest_compatible_version": 1, "version": 1})");
  ChangeMap changes;
  EXPECT_FALSE(waitAfterOneRequest(configuration, changes));
}

// Two requests made before anyone waits are merged: the one wait sees exactly one more iterator
// made, not two.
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

// Every failure of the first read fails the construction with its own
// status: a content the transaction refuses (traced by it), devices that
// cannot be listed, a token that cannot be read. A good file is read into
// the first snapshot.
TEST_F(SynchronizedSnapshot, EveryFailureOfTheFirstReadFailsTheConstruction) {
  struct Case {
    const char* text;
    int32_t code;
  };
  // The cases are a cut string, a version above the supported one, a version given as text, and
  // the member "dev" given twice. Each has the status its construction must fail with.
  const Case cases[] = {
      {R"({"version": 1, "devices": {"dev": {"alias": "cut)", vqerr::vqapalerr_invalidParameter},
      {R"({"version": 2, "devices": {}})", vqjsonconfig::kErrorFileTooNewForSoftware},
      {R"({"version": "1", "devices": {}})", vqerr::jsonErrorsTypeMismatch},
      {R"({"version": 1, "devices": {"dev": {"alias": "a"}, "dev": {"alias": "b"}}})",
       vqerr::vqapalerr_objectNameCollision},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    writeText(path, c.text);
    vqtest::TraceCapture trace;
    // The construction sits inside the lambda so that codeOf catches the constructor's own status.
    EXPECT_EQ(vqtest::codeOf([&] { SynchronizedConfiguration configuration(file, factory, &provider); }), c.code);
    EXPECT_TRUE(trace.contains("Fatal configuration error!")) << trace.all();
    // The failed first read leaves the file's text exactly as written.
    EXPECT_EQ(vqtest::readText(path), c.text);
  }
  // A negative version is expected to escape as std::bad_cast rather than as a status code.
  writeText(path, R"({"version": -1, "devices": {}})");
  EXPECT_THROW(SynchronizedConfiguration(file, factory, &provider), std::bad_cast);

  // Fails the listing itself, so the construction must carry osFault.
  class FailingFactory final : public vqjsonconfig::DeviceIteratorFactoryInterface {
   public:
    std::unique_ptr<vqjsonconfig::DeviceIteratorInterface> createIterator() override {
      VQERR_THROW(vqapalerr_osFault);
    }
  } unlisted;
  // Lists one device, since next() ends it after the first. Reading that device's token throws
  // resourceNotFound, which the construction must pass on.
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
  } tokenless;
  // A good file is written first, so the only failures left are the listing and the token.
  writeText(path, fileWithAlias("good"));
  EXPECT_EQ(vqtest::codeOf([&] { SynchronizedConfiguration configuration(file, unlisted, &provider); }),
            vqerr::vqapalerr_osFault);
  EXPECT_EQ(vqtest::codeOf([&] { SynchronizedConfiguration configuration(file, tokenless, &provider); }),
            vqerr::vqapalerr_resourceNotFound);
  // The file is not left locked by any of them.
  SynchronizedConfiguration configuration(file, factory, &provider);
  EXPECT_EQ(aliasIn(*configuration.getSnapshot(), "dev"), "good");
}

TEST_F(SynchronizedSnapshot, AFileSpoiledBetweenUpdatesKeepsTheLastGoodSnapshot) {
  writeText(path, fileWithAlias("good"));
  SynchronizedConfiguration configuration(file, factory, &provider);
  writeText(path, "{ spoiled");
  ChangeMap changes;
  vqtest::TraceCapture trace;
  // The spoiled re-read changes nothing that a waiter sees, so the wait ends false via stop.
  EXPECT_FALSE(waitAfterOneRequest(configuration, changes));
  // The re-read failed (its transaction traced that) and was swallowed.
  EXPECT_TRUE(trace.contains("Fatal configuration error!")) << trace.all();
  // The swallowed failure is expected not to be traced a second time as a caught exception.
  EXPECT_FALSE(trace.contains("Caught vqerr exception")) << trace.all();
  EXPECT_EQ(aliasIn(*configuration.getSnapshot(), "dev"), "good");
}

// A transaction that tells the configuration about its write hands over
// the changes it made.
TEST_F(SynchronizedSnapshot, AnUpdateFromATransactionIsHandedToTheWaiter) {
  writeText(path, fileWithAlias("before"));
  SynchronizedConfiguration configuration(file, factory, &provider);
  {
    vqtest::ListIterator devices({"dev", "added"});
    // No requestUpdate is made here. Passing the configuration lets the transaction's end hand its
    // change straight to the snapshot and to the next waitForUpdate.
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
  // -1 tells a wait that never returned apart from one that returned false (0).
  std::atomic<int> result{-1};
  vqtest::BoundedThread waiter([&] {
    ChangeMap changes;
    result = configuration.waitForUpdate(changes) ? 1 : 0;
  });
  // Gives the waiter time to reach its blocking wait before stop is called.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  configuration.stop();
  EXPECT_TRUE(waiter.endsWithin(std::chrono::seconds(5)));
  EXPECT_EQ(result.load(), 0);
}

// ------------------------------------------------------------- the poller

class CountingRequests final : public vqjsonconfig::SynchronizedConfigurationInterface {
 public:
  // Only requestUpdate does anything here. The others return nothing useful, because the poller
  // test calls requestUpdate alone.
  void update(const vqjsonconfig::ConfigurationData&) override {}
  bool waitForUpdate(ChangeMap&) override { return false; }
  // Counts the call before any throw, so a refused request is still seen in requests(). The lock
  // is needed because the poller calls this from its own thread while the test reads the count.
  void requestUpdate() override {
    std::lock_guard lock(mutex_);
    ++requests_;
    // The throw happens once: the flag is cleared before throwing, so later requests succeed.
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

// The first change's request throws and must be traced. A second write must still bring a request,
// which shows the poller thread outlived the failure. Its end of scope destroys the poller, and
// the whole case must finish within ten seconds.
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
    // The count is taken after the failure was traced, so only a request made after the failing
    // pass can raise it.
    const int before = requests.requests();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    writeText(folder.file("two"), "2");
    EXPECT_TRUE(vqtest::eventually([&] { return requests.requests() > before; }))
        << "the poller ended after a failing pass";
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

}  // namespace
