// The alias data over an image of the alias file.
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>

#include "fpga/atomicfpxddk/user/aliases/AliasManagerCommon.h"
#include "fpga/atomicfpxddk/user/aliases/AliasStorageJsonconfig.h"
#include "status/errors/codes.h"
#include "tests/status/vqjsonconfig/JsonConfigTestSupport.h"

namespace {

using vqfpx::AliasStorageDataJsonconfig;
using vqjsonconfig::ConfigurationData;
using vqtest::codeOf;

// An image of devices given as {token, persisted object text}.
std::unique_ptr<ConfigurationData> imageOf(std::initializer_list<std::pair<const char*, const char*>> devices) {
  auto image = std::make_unique<ConfigurationData>();
  for (const auto& [token, persisted] : devices) {
    image->addDevice(token, vqjsonlh::parse(persisted), vqjsonlh::createObject());
  }
  return image;
}

TEST(AliasStorageData, ReadsAliasesAndFindsTokensWithoutRegardToCase) {
  const AliasStorageDataJsonconfig data(imageOf({{"tok-b", R"({"alias": "mydev"})"},
                                                 {"tok-a", R"({"ALIAS": "MyDev", "note": 1})"},
                                                 {"tok-c", R"({"alias": "Other"})"}}));
  EXPECT_EQ(data.getAlias("tok-a"), "MyDev");
  EXPECT_EQ(data.getAlias("unknown"), "");
  EXPECT_EQ(data.getToken("MYDEV"), "tok-a") << "the first token in token order wins";
  EXPECT_EQ(data.getToken("other"), "tok-c");
  EXPECT_EQ(data.getToken("Othe"), "");
  EXPECT_EQ(data.getToken(""), "");
}

TEST(AliasStorageData, EntriesWithoutOrWithBadAliasesAreClearFailures) {
  const AliasStorageDataJsonconfig missing(imageOf({{"tok", R"({"note": 1})"}}));
  EXPECT_EQ(missing.getAlias("tok"), "");
  EXPECT_EQ(codeOf([&] { missing.getToken("x"); }), vqerr::vqapalerr_resourceNotFound);
  const AliasStorageDataJsonconfig number(imageOf({{"tok", R"({"alias": 5})"}}));
  EXPECT_EQ(codeOf([&] { number.getAlias("tok"); }), vqerr::jsonErrorsTypeMismatch);
  EXPECT_EQ(codeOf([&] { number.getToken("x"); }), vqerr::jsonErrorsTypeMismatch);
}

TEST(AliasStorageData, SettingKeepsTheMembersPlaceAndOnlyWritableDataTakesIt) {
  const auto image = imageOf({{"tok", R"({"first": 1, "Alias": "old", "last": 2})"}, {"bare", "{}"}});
  AliasStorageDataJsonconfig writable(*image);
  const auto before = writable.clone();
  writable.setAlias("tok", "new");
  EXPECT_EQ(writable.getAlias("tok"), "new");
  EXPECT_EQ(before->getAlias("tok"), "old") << "a copy is independent";
  const cJSON* persisted = image->getDevice("tok")->getSection(1);
  EXPECT_STREQ(persisted->child->next->string, "Alias");
  EXPECT_STREQ(persisted->child->next->valuestring, "new");
  EXPECT_EQ(codeOf([&] { writable.setAlias("unknown", "x"); }), vqjsonconfig::kErrorDeviceEntryNotFound);
  EXPECT_EQ(codeOf([&] { writable.setAlias("bare", "x"); }), vqerr::vqapalerr_resourceNotFound);
  EXPECT_EQ(codeOf([&] { before->setAlias("tok", "x"); }), vqerr::vqapalerr_invalidParameter);
}

// A storage over one image whose commit fails, after its write or before.
class FailingCommitStorage final : public vqfpx::IAliasStorage {
 public:
  class Committer final : public vqfpx::IAutoLockingAliasStorageDataCommitter {
   public:
    Committer(ConfigurationData& image, bool wrote) : data_(image), wrote_(wrote) {}
    vqfpx::IAliasStorageData* getData() override { return &data_; }
    void commit() override { throw std::bad_alloc(); }
    bool lastCommitWrote() const override { return wrote_; }

   private:
    AliasStorageDataJsonconfig data_;
    bool wrote_;
  };

  void registerChangeHandler(vqfpx::IChangeNotificationHandler*) override {}
  void unregisterChangeHandler(vqfpx::IChangeNotificationHandler*) override {}
  std::shared_ptr<vqfpx::IAliasStorageData> getData() override {
    return std::make_shared<AliasStorageDataJsonconfig>(image->clone());
  }
  std::shared_ptr<vqfpx::IAutoLockingAliasStorageDataCommitter> getCommitter() override {
    return std::make_shared<Committer>(*image, wrote);
  }

  std::unique_ptr<ConfigurationData> image = imageOf({{"tok", R"({"alias": "Before"})"}});
  bool wrote = false;
};

class NoConflicts final : public vqfpx::IAliasConflicter {
 public:
  std::string findConflict(vqfpx::IAliasStorageData&, const std::string&) override { return std::string(); }
};

// The manager shows the new alias from before the write. A commit that
// fails before writing puts the alias read before back; one that fails
// after writing the file whole keeps showing the alias it stored.
TEST(AliasManagerCommit, AFailedCommitShowsTheNewAliasOnlyWhenItWroteTheFile) {
  for (const bool wrote : {false, true}) {
    SCOPED_TRACE(wrote);
    FailingCommitStorage storage;
    storage.wrote = wrote;
    NoConflicts conflicts;
    vqfpx::AliasManagerCommon manager(storage, conflicts);
    vqfpx::DeviceInfo device;
    device.persistentToken = "tok";
    std::string conflicting;
    EXPECT_THROW(manager.setAlias(device, "After", 0, conflicting), std::bad_alloc);
    EXPECT_EQ(manager.getAlias(device), wrote ? "After" : "Before");
  }
}

}  // namespace
