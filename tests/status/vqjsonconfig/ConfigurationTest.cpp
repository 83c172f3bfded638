// The JSON configuration store: the image, the read-merge-write transaction
// and what it makes of good and bad files.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "status/errors/codes.h"
#include "status/vqjsonconfig/AliasAttributeProvider.h"
#include "status/vqjsonconfig/Configuration.h"
#include "status/vqjsonconfig/ConfigurationData.h"
#include "status/vqjsonconfig/SynchronizedConfiguration.h"
#include "tests/status/CJsonAllocationFailure.h"
#include "tests/status/vqjsonconfig/JsonConfigTestSupport.h"

namespace {

using vqjsonconfig::Configuration;
using vqjsonconfig::ConfigurationData;
using vqjsonconfig::LockableFile;
using vqjsonlh::JsonItemPtr;
using vqtest::codeOf;
using vqtest::ListIterator;
using vqtest::readText;
using vqtest::writeText;

class NamedAliases final : public vqjsonconfig::AliasFactoryInterface {
 public:
  std::string createAlias(vqjsonconfig::DeviceIteratorInterface&, const ConfigurationData&) override {
    return std::string();
  }
};

class CountingListener final : public vqjsonconfig::UpdateableInterface {
 public:
  void update(const ConfigurationData& image) override {
    ++updates;
    devices = image.getDevices().size();
  }
  int updates = 0;
  size_t devices = 0;
};

uint32_t ConfigurationStoreVersion(const JsonItemPtr& root) {
  return vqjsonconfig::ConfigurationHelper::getUInt32(root.get(), "version");
}

class ConfigurationStore : public ::testing::Test {
 protected:
  // Runs one transaction over the given present devices (it commits when
  // the merge changed something).
  void transact(const std::vector<std::string>& present, vqjsonconfig::UpdateableInterface* listener = nullptr) {
    LockableFile file(path, true);
    ListIterator devices(present);
    Configuration transaction(file, &devices, &provider, listener);
  }
  JsonItemPtr readJson() { return JsonItemPtr(vqjsonlh::parse(readText(path).c_str())); }
  std::string aliasOf(const JsonItemPtr& root, const char* token) {
    const cJSON* device = cJSON_GetObjectItemCaseSensitive(cJSON_GetObjectItem(root.get(), "devices"), token);
    const cJSON* alias = cJSON_GetObjectItem(device, "alias");
    return alias != nullptr && cJSON_IsString(alias) ? alias->valuestring : "<none>";
  }
  std::vector<std::string> tokensOf(const JsonItemPtr& root) {
    std::vector<std::string> tokens;
    for (const cJSON* m = cJSON_GetObjectItem(root.get(), "devices")->child; m != nullptr; m = m->next) {
      tokens.emplace_back(m->string);
    }
    return tokens;
  }

  vqtest::ScratchFolder folder;
  const std::string path = folder.file("trxfpx.config");
  NamedAliases factory;
  vqjsonconfig::AliasAttributeProvider provider{factory};
};

TEST_F(ConfigurationStore, AnEmptyFileGetsTheDefaultRootAndThePresentDevices) {
  CountingListener listener;
  transact({"Model=A;Chassis=1;Slot=2", "Model=B;PCISlotPath=0000:05:00.0"}, &listener);
  const JsonItemPtr root = readJson();
  EXPECT_EQ(ConfigurationStoreVersion(root), 1u);
  EXPECT_EQ(vqjsonconfig::ConfigurationHelper::getUInt32(root.get(), "oldest_compatible_version"), 1u);
  EXPECT_EQ(tokensOf(root), (std::vector<std::string>{"Model=A;Chassis=1;Slot=2", "Model=B;PCISlotPath=0000:05:00.0"}));
  EXPECT_EQ(aliasOf(root, "Model=A;Chassis=1;Slot=2"), "");
  EXPECT_EQ(listener.updates, 1);
  EXPECT_EQ(listener.devices, 2u);
  // The written text is the formatted print: one member per line.
  EXPECT_NE(readText(path).find("\n\t\"version\":\t1,"), std::string::npos);
}

TEST_F(ConfigurationStore, AFileThatAlreadyHoldsTheImageIsNotWritten) {
  writeText(path,
            R"({"devices": {"absent": {"note": 5, "alias": "x"}, "present": {"alias": "y"}},)"
            R"( "oldest_compatible_version": 1, "version": 1})");
  const ino_t before = vqtest::inodeOf(path);
  CountingListener listener;
  transact({"present"}, &listener);
  EXPECT_EQ(vqtest::inodeOf(path), before);
  EXPECT_EQ(listener.updates, 0);
}

// A file nested some dozens of levels deep is compared with the image as
// quickly as a flat one: left alone when it holds the image, written when
// not.
TEST_F(ConfigurationStore, ADeeplyNestedFileIsComparedWithTheImageAtOnce) {
  std::string deep = "1";
  for (int level = 0; level < 40; ++level) deep = R"({"a": )" + deep + "}";
  const JsonItemPtr deepItem(vqjsonlh::parse(deep.c_str()));
  for (const bool holdsImage : {true, false}) {
    SCOPED_TRACE(holdsImage ? "the file holds the image" : "the present device has no alias yet");
    const std::string text = R"({"devices": {"absent": {"deep": )" + deep + R"(}, "present": {)" +
                             (holdsImage ? R"("alias": "y", )" : "") + R"("deep": )" + deep +
                             R"(}}, "oldest_compatible_version": 1, "version": 1})";
    writeText(path, text);
    CountingListener listener;
    transact({"present"}, &listener);
    EXPECT_EQ(listener.updates, holdsImage ? 0 : 1);
    if (holdsImage) {
      EXPECT_EQ(readText(path), text);
    }
    const JsonItemPtr root = readJson();
    EXPECT_EQ(aliasOf(root, "present"), holdsImage ? "y" : "");
    const cJSON* devices = cJSON_GetObjectItem(root.get(), "devices");
    for (const char* token : {"absent", "present"}) {
      EXPECT_TRUE(vqjsonlh::equal(cJSON_GetObjectItem(cJSON_GetObjectItem(devices, token), "deep"), deepItem.get()))
          << token;
    }
  }
}

TEST_F(ConfigurationStore, AbsentDevicesKeepTheirEntriesAndPresentOnesTheirMembers) {
  writeText(path, R"({"version": 1, "devices": {"present": {"alias": "P", "extra": [1, 2]}, "absent": {"alias": "A"},)"
                  R"( "bare": {}}, "unknownTopLevel": true})");
  transact({"present", "new", "bare"});
  const JsonItemPtr root = readJson();
  // Devices of the file that are absent come first, in file order, then the
  // present ones in enumeration order.
  EXPECT_EQ(tokensOf(root), (std::vector<std::string>{"absent", "present", "new", "bare"}));
  EXPECT_EQ(aliasOf(root, "absent"), "A");
  EXPECT_EQ(aliasOf(root, "present"), "P");
  EXPECT_NE(cJSON_GetObjectItem(cJSON_GetObjectItem(cJSON_GetObjectItem(root.get(), "devices"), "present"), "extra"),
            nullptr);
  EXPECT_EQ(aliasOf(root, "new"), "");
  EXPECT_EQ(aliasOf(root, "bare"), "") << "a present device without an alias member gets one";
  EXPECT_EQ(cJSON_GetObjectItem(root.get(), "unknownTopLevel"), nullptr);
}

// Tokens are compared with letter case everywhere except member look-ups by
// name: two tokens that differ in case stay two devices with their own
// aliases, whichever of them comes first in the file and is present.
TEST_F(ConfigurationStore, TokensThatDifferOnlyInCaseStaySeparate) {
  writeText(path, R"({"version": 1, "devices": {"Model=a": {"alias": "lower"}, "Model=A": {"alias": "upper"}}})");
  transact({"Model=A"});
  JsonItemPtr root = readJson();
  EXPECT_EQ(aliasOf(root, "Model=a"), "lower");
  EXPECT_EQ(aliasOf(root, "Model=A"), "upper");
  transact({"Model=a"});
  root = readJson();
  EXPECT_EQ(aliasOf(root, "Model=a"), "lower");
  EXPECT_EQ(aliasOf(root, "Model=A"), "upper");
  EXPECT_EQ(tokensOf(root), (std::vector<std::string>{"Model=A", "Model=a"}));
}

// A present device that the image already holds is copied from the file's
// member of its token. Listed twice while the file lacks it, the second time
// copies nothing: it gets an empty object that the provider fills as a new
// device's, and replaces the first entry, so the token has one entry, behind
// the devices listed between. Listed twice while the file has it, the file's
// object is kept.
TEST_F(ConfigurationStore, ADeviceListedTwiceIsCopiedFromTheFile) {
  struct Case {
    const char* file;
    std::vector<std::string> tokens;
  };
  const Case cases[] = {
      {"", {"between", "twice"}},
      {R"({"version": 1, "devices": {"other": {"alias": "o"}}})", {"other", "between", "twice"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    writeText(path, c.file);
    vqtest::TraceCapture trace;
    transact({"twice", "between", "twice"});
    EXPECT_FALSE(trace.contains("Fatal configuration error!")) << trace.all();
    const JsonItemPtr root = readJson();
    EXPECT_EQ(tokensOf(root), c.tokens);
    EXPECT_EQ(aliasOf(root, "twice"), "");
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0) << "the file was left locked";
    ::close(fd);
  }
  writeText(path, R"({"version": 1, "devices": {"twice": {"alias": "kept", "note": 1}}})");
  transact({"twice", "twice"});
  const JsonItemPtr root = readJson();
  EXPECT_EQ(tokensOf(root), (std::vector<std::string>{"twice"}));
  EXPECT_EQ(aliasOf(root, "twice"), "kept");
}

TEST_F(ConfigurationStore, ANewerButCompatibleFileIsRewrittenInNormalForm) {
  writeText(path, R"({"version": 2, "oldest_compatible_version": 1, "devices": {}})");
  transact({});
  const JsonItemPtr root = readJson();
  EXPECT_EQ(ConfigurationStoreVersion(root), 1u);
}

// Files this software cannot use: the transaction fails with a clear
// status, traces it, leaves the file as it was and does not keep it locked.
TEST_F(ConfigurationStore, FilesThatCannotBeUsedFailWithAClearStatus) {
  struct Case {
    const char* text;
    int32_t code;
  };
  const Case cases[] = {
      {R"({"version": 2, "devices": {}})", vqjsonconfig::kErrorFileTooNewForSoftware},
      {R"({"version": 0, "devices": {}})", vqjsonconfig::kErrorSoftwareTooNewForFile},
      {R"({"version": "1", "devices": {}})", vqerr::jsonErrorsTypeMismatch},
      {R"({"devices": {}})", vqerr::vqapalerr_resourceNotFound},
      {R"({"version": 1})", vqerr::vqapalerr_resourceNotFound},
      {R"({"version": 1, "devices": []})", vqerr::jsonErrorsTypeMismatch},
      {R"([1, 2])", vqerr::jsonErrorsTypeMismatch},
      {R"({"version": 1, "devices": {"tok": {"alias": "x"}}, "oldest)", vqerr::vqapalerr_invalidParameter},
      {"not json at all", vqerr::vqapalerr_invalidParameter},
      {"   ", vqerr::vqapalerr_invalidParameter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    writeText(path, c.text);
    vqtest::TraceCapture trace;
    EXPECT_EQ(codeOf([&] { transact({"present"}); }), c.code);
    EXPECT_TRUE(trace.contains("Fatal configuration error!"));
    EXPECT_EQ(readText(path), c.text);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0) << "the file was left locked";
    ::close(fd);
  }
}

TEST_F(ConfigurationStore, VersionsOutsideTheUnsignedRangeAreBadCasts) {
  for (const char* text : {R"({"version": -1, "devices": {}})", R"({"version": 4294967296, "devices": {}})"}) {
    SCOPED_TRACE(text);
    writeText(path, text);
    EXPECT_THROW(transact({}), std::bad_cast);
  }
  writeText(path, R"({"version": 1.9, "oldest_compatible_version": 0.5, "devices": {}})");
  EXPECT_NO_THROW(transact({})) << "versions are truncated toward zero";
}

TEST_F(ConfigurationStore, ChangesAreWrittenOnlyByCommit) {
  writeText(path, R"({"version": 1, "oldest_compatible_version": 1, "devices": {"tok": {"alias": "old"}}})");
  LockableFile file(path, true);
  {
    ListIterator none({});
    Configuration transaction(file, &none, &provider, nullptr);
    cJSON_ReplaceItemInObject(transaction.getData().getDevice("tok")->getSection(1), "alias",
                              cJSON_CreateString("dropped"));
  }
  EXPECT_EQ(aliasOf(readJson(), "tok"), "old");
  {
    ListIterator none({});
    Configuration transaction(file, &none, &provider, nullptr);
    cJSON_ReplaceItemInObject(transaction.getData().getDevice("tok")->getSection(1), "alias",
                              cJSON_CreateString("kept"));
    transaction.commit();
  }
  EXPECT_EQ(aliasOf(readJson(), "tok"), "kept");
}

// The shared file is written in place: a user who may write the file but
// not create files in its folder changes it, and the path keeps its file.
TEST_F(ConfigurationStore, AUserWhoCannotCreateFilesInTheFolderWritesTheSharedFile) {
  { LockableFile created(path, true); }
  writeText(path, R"({"version": 1, "oldest_compatible_version": 1, "devices": {"tok": {"alias": "old"}}})");
  const ino_t before = vqtest::inodeOf(path);
  ASSERT_EQ(::chmod(folder.path().c_str(), 0555), 0);
  const int result = vqtest::runInChild([&] {
    if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 2;
    const int32_t code = codeOf([&] {
      LockableFile file(path, false);
      ListIterator none({});
      Configuration transaction(file, &none, &provider, nullptr);
      cJSON_ReplaceItemInObject(transaction.getData().getDevice("tok")->getSection(1), "alias",
                                cJSON_CreateString("new"));
      transaction.commit();
    });
    return code == 0 ? 0 : 3;
  });
  ASSERT_EQ(::chmod(folder.path().c_str(), 0700), 0);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(aliasOf(readJson(), "tok"), "new");
  EXPECT_EQ(vqtest::inodeOf(path), before);
  EXPECT_EQ(vqtest::modeOf(path), 0666u);
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

// ---------------------------------------------------------------- the image

TEST(ConfigurationImage, AddingAKnownTokenOrRemovingAnUnknownOneChangesNothing) {
  ConfigurationData image;
  image.addDevice("tok", vqjsonlh::createObject(), vqjsonlh::createObject());
  EXPECT_EQ(codeOf([&] { image.addDevice("tok", vqjsonlh::createObject(), vqjsonlh::createObject()); }),
            vqerr::vqapalerr_objectNameCollision);
  EXPECT_EQ(codeOf([&] { image.removeDevice("other"); }), vqjsonconfig::kErrorDeviceEntryNotFound);
  EXPECT_EQ(codeOf([&] { image.getDevice("other"); }), vqjsonconfig::kErrorDeviceEntryNotFound);
  EXPECT_EQ(image.getDevices().size(), 1u);
  EXPECT_EQ(cJSON_GetArraySize(image.getSection(1)), 1);
  EXPECT_EQ(cJSON_GetArraySize(image.getSection(0)), 1);
  EXPECT_EQ(image.getSection(2), nullptr);
  image.removeDevice("tok");
  EXPECT_TRUE(image.getDevices().empty());
  EXPECT_EQ(cJSON_GetArraySize(image.getSection(1)), 0);
  EXPECT_EQ(cJSON_GetArraySize(image.getSection(0)), 0);
}

// A known device's persisted object is a copy of the file's member and
// carries that member's name until the image adds it under its token. When
// the token cannot be copied, for the persisted object or for the transient
// one, adding fails as out of memory and the image holds neither the entry
// nor either object. With the copies succeeding the device is added.
TEST(ConfigurationImage, ADeviceWhoseTokenCannotBeCopiedIsNotAdded) {
  const JsonItemPtr file(vqjsonlh::parse(R"({"tok": {"alias": "a"}})"));
  for (const int failing : {1, 2}) {
    SCOPED_TRACE(failing == 1 ? "persisted object" : "transient object");
    ConfigurationData image;
    const std::string persistedBefore = vqjsonlh::print(image.getSection(1));
    const std::string transientBefore = vqjsonlh::print(image.getSection(0));
    cJSON* persisted = vqjsonlh::duplicate(vqjsonlh::getObjectItem(file.get(), "tok"));
    cJSON* transient = vqjsonlh::createObject();
    {
      vqtest::CJsonAllocationFailure failure(failing);
      EXPECT_THROW(image.addDevice("tok", persisted, transient), std::bad_alloc);
      EXPECT_TRUE(failure.fired());
    }
    EXPECT_EQ(image.find("tok"), nullptr);
    EXPECT_EQ(vqjsonlh::print(image.getSection(1)), persistedBefore);
    EXPECT_EQ(vqjsonlh::print(image.getSection(0)), transientBefore);

    image.addDevice("tok", vqjsonlh::duplicate(vqjsonlh::getObjectItem(file.get(), "tok")), vqjsonlh::createObject());
    const auto entry = image.getDevice("tok");
    EXPECT_EQ(entry->getSection(1), cJSON_GetObjectItem(image.getSection(1), "tok"));
    EXPECT_EQ(entry->getSection(0), cJSON_GetObjectItem(image.getSection(0), "tok"));
    EXPECT_STREQ(cJSON_GetObjectItem(entry->getSection(1), "alias")->valuestring, "a");
  }
}

TEST(ConfigurationImage, ACopyIsDeepAndKeepsItsEntriesOnItsOwnTrees) {
  ConfigurationData image;
  cJSON* persisted = vqjsonlh::createObject();
  cJSON_AddStringToObject(persisted, "alias", "a");
  image.addDevice("tok", persisted, vqjsonlh::createObject());
  const auto copy = image.clone();
  cJSON_ReplaceItemInObject(image.getDevice("tok")->getSection(1), "alias", cJSON_CreateString("changed"));
  const auto entry = copy->getDevice("tok");
  EXPECT_STREQ(cJSON_GetObjectItem(entry->getSection(1), "alias")->valuestring, "a");
  EXPECT_EQ(entry->getSection(1), cJSON_GetObjectItem(copy->getSection(1), "tok"));
  EXPECT_EQ(entry->getSection(0), cJSON_GetObjectItem(copy->getSection(0), "tok"));
}

// Tokens that differ only in letter case keep their own objects in a copy:
// each entry of the copy sits on the members of exactly its token, in both
// sections (a look-up by name ignoring case would pair one with the other's).
TEST(ConfigurationImage, ACopyKeepsTokensThatDifferOnlyInCaseApart) {
  ConfigurationData image;
  for (const char* token : {"Model=a", "Model=A"}) {
    cJSON* persisted = vqjsonlh::createObject();
    cJSON_AddStringToObject(persisted, "alias", token);
    cJSON* transient = vqjsonlh::createObject();
    cJSON_AddStringToObject(transient, "name", token);
    image.addDevice(token, persisted, transient);
  }
  const auto copy = image.clone();
  for (const char* token : {"Model=a", "Model=A"}) {
    SCOPED_TRACE(token);
    const auto entry = copy->getDevice(token);
    EXPECT_STREQ(cJSON_GetObjectItem(entry->getSection(1), "alias")->valuestring, token);
    EXPECT_STREQ(cJSON_GetObjectItem(entry->getSection(0), "name")->valuestring, token);
    EXPECT_EQ(entry->getSection(1), cJSON_GetObjectItemCaseSensitive(copy->getSection(1), token));
    EXPECT_EQ(entry->getSection(0), cJSON_GetObjectItemCaseSensitive(copy->getSection(0), token));
  }
}

TEST(ConfigurationImage, ChangesAreFoundDeviceByDevice) {
  const auto make = [](std::initializer_list<std::pair<const char*, const char*>> devices) {
    auto image = std::make_unique<ConfigurationData>();
    for (const auto& [token, alias] : devices) {
      cJSON* persisted = vqjsonlh::createObject();
      cJSON_AddStringToObject(persisted, "alias", alias);
      image->addDevice(token, persisted, vqjsonlh::createObject());
    }
    return image;
  };
  const auto before = make({{"kept", "k"}, {"changed", "old"}, {"gone", "g"}});
  const auto after = make({{"changed", "new"}, {"added", "a"}, {"kept", "k"}});
  const vqjsonconfig::ChangeMap changes = vqjsonconfig::computeChanges(before->getDevices(), after->getDevices());
  EXPECT_EQ(changes, (vqjsonconfig::ChangeMap{{1, {"added"}}, {2, {"gone"}}, {3, {"changed"}}}));
  EXPECT_TRUE(vqjsonconfig::computeChanges(before->getDevices(), before->getDevices()).empty());

  vqjsonconfig::ChangeMap merged{{1, {"x"}}};
  vqjsonconfig::mergeChanges(merged, changes);
  EXPECT_EQ(merged, (vqjsonconfig::ChangeMap{{1, {"x", "added"}}, {2, {"gone"}}, {3, {"changed"}}}));
}

}  // namespace
