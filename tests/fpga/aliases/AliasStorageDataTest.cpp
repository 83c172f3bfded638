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
  // Each device gets its persisted object parsed from the text and an empty object beside it.
  auto image = std::make_unique<ConfigurationData>();
  for (const auto& [token, persisted] : devices) {
    image->addDevice(token, vqjsonlh::parse(persisted), vqjsonlh::createObject());
  }
  return image;
}

// Both "alias" and "ALIAS" are read as the alias member; tok-b is added before tok-a, yet tok-a is
// expected for "MYDEV".
TEST(AliasStorageData, ReadsAliasesAndFindsTokensWithoutRegardToCase) {
  const AliasStorageDataJsonconfig data(imageOf({{"tok-b", R"({"alias": "mydev"})"},
                                                 {"tok-a", R"({"ALIAS": "MyDev", "note": 1})"},
                                                 {"tok-c", R"({"alias": "Other"})"}}));
  EXPECT_EQ(data.getAlias("tok-a"), "MyDev");
  EXPECT_EQ(data.getAlias("unknown"), "");
  EXPECT_EQ(data.getToken("MYDEV"), "tok-a") << "the first token in token order wins";
  EXPECT_EQ(data.getToken("other"), "tok-c");
  // Only a whole alias matches, so the prefix "Othe" finds nothing, and neither does the empty
  // text.
  EXPECT_EQ(data.getToken("Othe"), "");
  EXPECT_EQ(data.getToken(""), "");
}

// A device with no alias member reads as "" through getAlias, but getToken throws
// resourceNotFound; an alias that is a number throws a type mismatch both ways.
TEST(AliasStorageData, EntriesWithoutOrWithBadAliasesAreClearFailures) {
  const AliasStorageDataJsonconfig missing(imageOf({{"tok", R"({"note": 1})"}}));
  EXPECT_EQ(missing.getAlias("tok"), "");
  EXPECT_EQ(codeOf([&] { missing.getToken("x"); }), vqerr::vqapalerr_resourceNotFound);
  const AliasStorageDataJsonconfig number(imageOf({{"tok", R"({"alias": 5})"}}));
  EXPECT_EQ(codeOf([&] { number.getAlias("tok"); }), vqerr::jsonErrorsTypeMismatch);
  EXPECT_EQ(codeOf([&] { number.getToken("x"); }), vqerr::jsonErrorsTypeMismatch);
}

// `writable` is built over the image itself, so setAlias edits the persisted object in place and
// keeps the "Alias" spelling and second position; a device without the member or an unknown token
// is refused, and so is a clone (invalidParameter).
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

// A storage over one image whose commit either fails before anything is
// stored or stores the device's alias in `file`.
class CommitStorage final : public vqfpx::IAliasStorage {
 public:
  // Edits data built over the storage's own image; commit copies the alias of "tok" into `file`,
  // or throws bad_alloc before `file` changes when `fail` is set.
  class Committer final : public vqfpx::IAutoLockingAliasStorageDataCommitter {
   public:
    explicit Committer(CommitStorage& storage) : storage_(storage), data_(*storage.image) {}
    vqfpx::IAliasStorageData* getData() override { return &data_; }
    void commit() override {
      if (storage_.fail) {
        throw std::bad_alloc();
      }
      storage_.file = data_.getAlias("tok");
    }

   private:
    CommitStorage& storage_;
    AliasStorageDataJsonconfig data_;
  };

  void registerChangeHandler(vqfpx::IChangeNotificationHandler*) override {}
  void unregisterChangeHandler(vqfpx::IChangeNotificationHandler*) override {}
  // Readers get data over a clone, so what they see does not follow later edits to the image.
  std::shared_ptr<vqfpx::IAliasStorageData> getData() override {
    return std::make_shared<AliasStorageDataJsonconfig>(image->clone());
  }
  std::shared_ptr<vqfpx::IAutoLockingAliasStorageDataCommitter> getCommitter() override {
    return std::make_shared<Committer>(*this);
  }

  // Image and file both start at "Before", so the first getAlias matches either source.
  std::unique_ptr<ConfigurationData> image = imageOf({{"tok", R"({"alias": "Before"})"}});
  std::string file = "Before";
  bool fail = false;
};

class NoConflicts final : public vqfpx::IAliasConflicter {
 public:
  // An empty result means no conflict, so setAlias always goes on to commit.
  std::string findConflict(vqfpx::IAliasStorageData&, const std::string&) override { return std::string(); }
};

// The manager's copy takes the new alias before the commit: a commit that
// fails is reported, stores nothing and leaves the new alias shown; one that
// succeeds stores and shows it.
TEST(AliasManagerCommit, TheNewAliasIsShownFromBeforeTheCommitAlsoWhenItFails) {
  // Fresh storage each time, so the failed run cannot leave "After" in the image for the
  // successful one.
  for (const bool fail : {true, false}) {
    SCOPED_TRACE(fail);
    CommitStorage storage;
    storage.fail = fail;
    NoConflicts conflicts;
    vqfpx::AliasManagerCommon manager(storage, conflicts);
    vqfpx::DeviceInfo device;
    device.persistentToken = "tok";
    EXPECT_EQ(manager.getAlias(device), "Before");
    std::string conflicting;
    if (fail) {
      EXPECT_THROW(manager.setAlias(device, "After", 0, conflicting), std::bad_alloc);
    } else {
      EXPECT_NO_THROW(manager.setAlias(device, "After", 0, conflicting));
    }
    EXPECT_EQ(storage.file, fail ? "Before" : "After");
    EXPECT_EQ(manager.getAlias(device), "After");
  }
}

}  // namespace
