// Run-time toggles: defaults, the file read once and cached, values set in
// memory, reset and reload, and sharing of the parsed file. The toggles file
// lies below the simulator's root.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sim/include/vqsim.h"
#include "tests/alloc/FailingAllocator.h"
#include "status/errors/codes.h"
#include "status/toggles/RuntimeToggles.h"
#include "status/toggles/ini.h"

namespace {

namespace fs = std::filesystem;
using nVQAPALS100::tStatus;
using runtime_toggles::IntRuntimeToggles;
using runtime_toggles::kUpperBoundOfThreadsInPool;
using runtime_toggles::SystemSettingsAccessor;

constexpr const char* kSection = "[vqrfUpperBoundValueOfThreadsInPool]\n";

class Toggles : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string folder = std::string(vqsim_rootDir()) + "/var/local/veltrac/systemsettings";
    fs::create_directories(folder);
    file_ = folder + "/vqrf_features.ini";
    fs::remove(file_);
    accessor_ = std::make_unique<SystemSettingsAccessor>(setupStatus_);
    toggles_ = make();
  }
  void TearDown() override {
    toggles_.reset();
    accessor_.reset();
    fs::remove(file_);
  }

  std::unique_ptr<IntRuntimeToggles> make(const char* product = runtime_toggles::kFeaturesProduct,
                                          const char* fileName = runtime_toggles::kFeaturesFileName) {
    auto toggles = std::make_unique<IntRuntimeToggles>(accessor_.get());
    tStatus status;
    toggles->initialize(product, fileName, runtime_toggles::kFeaturesVendor, status);
    EXPECT_EQ(status.code, 0);
    return toggles;
  }

  void write(const std::string& content) const { std::ofstream(file_, std::ios::binary) << content; }

  // The value handed out and the status code of one look-up.
  std::pair<int32_t, int64_t> get(IntRuntimeToggles& toggles, const char* name = kUpperBoundOfThreadsInPool,
                                  int32_t defaultValue = -1) {
    tStatus status;
    int32_t value = 12345;
    toggles.getValue(name, defaultValue, &value, status);
    return {value, status.code};
  }
  std::pair<int32_t, int64_t> get(const char* name = kUpperBoundOfThreadsInPool) { return get(*toggles_, name); }

  std::string file_;
  tStatus setupStatus_;
  std::unique_ptr<SystemSettingsAccessor> accessor_;
  std::unique_ptr<IntRuntimeToggles> toggles_;
};

using Result = std::pair<int32_t, int64_t>;

TEST_F(Toggles, MissingFileGivesTheDefaultAndIsNotLookedForAgainUntilReset) {
  EXPECT_EQ(get(), Result(-1, kIniErrorInvalidArgument));
  EXPECT_STREQ(accessor_->getFilePath(), "/var/local/veltrac/systemsettings/vqrf_features.ini");
  write(std::string(kSection) + "Value=4\n");
  EXPECT_EQ(get(), Result(-1, 0));
  // Another name finds the cached (empty) parse, not the new file.
  EXPECT_EQ(get("Other"), Result(-1, vqerr::vqapalerr_resourceNotFound));
  tStatus status;
  toggles_->reset(status);
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(get(), Result(4, 0));
}

TEST_F(Toggles, FileContentsAndWhatTheyGive) {
  const struct {
    std::string content;
    Result first;
  } cases[] = {
      {std::string(kSection) + "Value=4\n", {4, 0}},
      {"[ VQRFupperboundvalueofthreadsinpool ]\r\n  value = 4 \r\n", {4, 0}},
      {std::string(kSection) + "Value=-2147483648\n", {INT32_MIN, 0}},
      {std::string(kSection) + "Value=four\n", {-1, 0}},
      {std::string(kSection) + "Value=4 ; comment\n", {-1, 0}},
      {std::string(kSection) + "Value=2147483648\n", {-1, 0}},
      {std::string(kSection) + "Value=\"\"\n", {-1, vqerr::vqapalerr_softwareFaultAPALInternalUseOnly}},
      {std::string(kSection) + "Other=4\n", {-1, vqerr::vqapalerr_resourceNotFound}},
      {"[vqrfSomethingElse]\nValue=4\n", {-1, vqerr::vqapalerr_resourceNotFound}},
      {"\xFF\xFE[\0v\0", {-1, kIniErrorUnsupportedEncoding}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    write(c.content);
    tStatus status;
    toggles_->reset(status);
    EXPECT_EQ(get(), c.first);
    // Whatever the first look-up reported, the value handed out is kept.
    EXPECT_EQ(get(), Result(c.first.first, 0));
  }
}

TEST_F(Toggles, StatusCarriesTheLibraryComponentAndTheFixedLine) {
  const struct {
    const char* content;  // null: no file
    int64_t code;
    uint64_t line;
  } cases[] = {
      {nullptr, kIniErrorInvalidArgument, 1278},
      {"[vqrfOther]\nValue=4\n", vqerr::vqapalerr_resourceNotFound, 1226},
      {"[vqrfUpperBoundValueOfThreadsInPool]\nValue=\"\"\n", vqerr::vqapalerr_softwareFaultAPALInternalUseOnly, 1125},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    if (c.content != nullptr) write(c.content);
    tStatus status;
    toggles_->reset(status);
    int32_t value = 0;
    toggles_->getValue(kUpperBoundOfThreadsInPool, -1, &value, status);
    EXPECT_EQ(status.code, c.code);
    EXPECT_STREQ(status.component, "vq8217hal");
    EXPECT_NE(std::strstr(status.file, "RuntimeToggles"), nullptr);
    EXPECT_EQ(status.line, c.line);
  }
}

TEST_F(Toggles, ValuesStayUntilResetAndReloadReadsAtOnce) {
  write(std::string(kSection) + "Value=4\n[vqrfSecond]\nValue=5\n");
  EXPECT_EQ(get(), Result(4, 0));
  write(std::string(kSection) + "Value=6\n[vqrfSecond]\nValue=7\n");
  EXPECT_EQ(get(), Result(4, 0));
  EXPECT_EQ(get("Second"), Result(5, 0));  // read from the parse made at the first look-up

  tStatus status;
  toggles_->resetAndReload(status);
  EXPECT_EQ(status.code, 0);
  fs::remove(file_);  // the reload has read it already
  EXPECT_EQ(get(), Result(6, 0));
  EXPECT_EQ(get("Second"), Result(7, 0));

  toggles_->resetAndReload(status);  // now the file is missing
  EXPECT_EQ(status.code, kIniErrorInvalidArgument);
  // The failed read was reported by the reload; its empty parse has no such section.
  EXPECT_EQ(get(), Result(-1, vqerr::vqapalerr_resourceNotFound));
  EXPECT_EQ(get(), Result(-1, 0));
}

TEST_F(Toggles, SetValueBeforeAReadNeverTouchesTheFile) {
  tStatus status;
  toggles_->setValue(kUpperBoundOfThreadsInPool, 8, status);
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(get(), Result(8, 0));  // no file, yet no report
  toggles_->setValue(kUpperBoundOfThreadsInPool, 9, status);
  EXPECT_EQ(get(), Result(9, 0));

  write(std::string(kSection) + "Value=4\n");
  EXPECT_EQ(get(), Result(9, 0));
  toggles_->reset(status);
  EXPECT_EQ(get(), Result(4, 0));
  toggles_->setValue(kUpperBoundOfThreadsInPool, 10, status);  // replaces a value read from the file
  EXPECT_EQ(get(), Result(10, 0));
}

TEST_F(Toggles, LoadReadsTheFileOnce) {
  write(std::string(kSection) + "Value=4\n");
  tStatus status;
  toggles_->load(status);
  EXPECT_EQ(status.code, 0);
  write(std::string(kSection) + "Value=5\n");
  toggles_->load(status);
  EXPECT_EQ(get(), Result(4, 0));
}

TEST_F(Toggles, SecondObjectSharesTheParsedFileAndOutlivesTheFirst) {
  write("[vqrfA]\nValue=1\n[vqrfB]\nValue=2\n[vqrfC]\nValue=3\n");
  auto other = make();
  EXPECT_EQ(get(*toggles_, "A"), Result(1, 0));
  write("[vqrfA]\nValue=10\n[vqrfB]\nValue=20\n[vqrfC]\nValue=30\n");
  EXPECT_EQ(get(*other, "B"), Result(2, 0));  // the cached parse
  toggles_.reset();
  EXPECT_EQ(get(*other, "C"), Result(3, 0));  // still cached for the survivor
  EXPECT_EQ(get(*other, "A"), Result(1, 0));  // values are per object: A is new to this one

  // The last user's detach frees the parse: a new object reads the file again.
  other.reset();
  toggles_ = make();
  EXPECT_EQ(get("A"), Result(10, 0));
}

TEST_F(Toggles, AnObjectWhoseReadFailedIsNoUserOfTheCachedFile) {
  EXPECT_EQ(get(*toggles_, "A"), Result(-1, kIniErrorInvalidArgument));
  auto other = make();
  EXPECT_EQ(get(*other, "A"), Result(-1, vqerr::vqapalerr_resourceNotFound));  // the cached (empty) parse
  write("[vqrfA]\nValue=1\n[vqrfB]\nValue=2\n");
  // The other object was the file's only recorded user: its end drops the file,
  // and the next look-up of a new name reads it again.
  other.reset();
  EXPECT_EQ(get(*toggles_, "B"), Result(2, 0));
}

TEST_F(Toggles, ResetOfOneObjectDropsTheFileForAll) {
  write("[vqrfA]\nValue=1\n[vqrfB]\nValue=2\n");
  auto other = make();
  EXPECT_EQ(get(*toggles_, "A"), Result(1, 0));
  EXPECT_EQ(get(*other, "A"), Result(1, 0));
  write("[vqrfA]\nValue=10\n[vqrfB]\nValue=20\n");
  tStatus status;
  other->reset(status);
  EXPECT_EQ(get(*toggles_, "A"), Result(1, 0));   // its own value stays
  EXPECT_EQ(get(*toggles_, "B"), Result(20, 0));  // but the file is read anew
  EXPECT_EQ(get(*other, "A"), Result(10, 0));
}

TEST_F(Toggles, BadNamesAndPaths) {
  // Without a product the name follows the folder directly.
  const std::string unnamed = fs::path(file_).parent_path().string() + "_features.ini";
  std::ofstream(unnamed) << "[A]\nValue=1\n";
  auto noProduct = make("");
  EXPECT_STREQ(accessor_->getFilePath(), "");
  EXPECT_EQ(get(*noProduct, "A"), Result(-1, vqerr::vqapalerr_invalidParameter));
  // The path was built by that first object and now serves every object.
  EXPECT_STREQ(accessor_->getFilePath(), "/var/local/veltrac/systemsettings_features.ini");

  SystemSettingsAccessor separate(setupStatus_);
  IntRuntimeToggles noFile(&separate);
  tStatus status;
  noFile.initialize("vqrf", "", "veltrac", status);
  EXPECT_EQ(get(noFile), Result(-1, vqerr::vqapalerr_invalidParameter));
  EXPECT_STREQ(separate.getFilePath(), "");

  // Each initialize appends to the names it already holds.
  SystemSettingsAccessor appended(setupStatus_);
  IntRuntimeToggles twice(&appended);
  twice.initialize("vq", "features", "vel", status);
  twice.initialize("rf", ".ini", "trac", status);
  get(twice);
  EXPECT_STREQ(appended.getFilePath(), "/var/local/veltrac/systemsettings/vqrf_features.ini");

  int32_t value = 5;
  toggles_->getValue(runtime_toggles::TextRef(nullptr), -1, &value, status);
  EXPECT_EQ(status.code, vqerr::vqapalerr_invalidParameter);
  EXPECT_EQ(value, -1);
  // The default handed out for a null name is kept and handed out again
  // without an error.
  tStatus again;
  value = 5;
  toggles_->getValue(runtime_toggles::TextRef(nullptr), 7, &value, again);
  EXPECT_EQ(again.code, 0);
  EXPECT_EQ(value, -1);
  // A key without text is the empty name, in look-ups as in the stored copy,
  // so a null name meets the cached names without being read through.
  toggles_->setValue(runtime_toggles::TextRef(nullptr), 8, again);
  EXPECT_EQ(get(""), Result(8, 0));
  fs::remove(unnamed);
}

TEST_F(Toggles, ValueNamesCompareWholeAgainstTheirStoredCopy) {
  // A value node keeps 511 characters of its name; a longer name is not equal
  // to that copy, so it is looked up in the file again every time.
  const std::string name(600, 'n');
  EXPECT_EQ(get(name.c_str()), Result(-1, kIniErrorInvalidArgument));
  EXPECT_EQ(get(name.c_str()), Result(-1, vqerr::vqapalerr_resourceNotFound));
  tStatus status;
  toggles_->setValue(name.c_str(), 3, status);
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(get(name.c_str()), Result(-1, vqerr::vqapalerr_resourceNotFound));
}

TEST_F(Toggles, AnErrorBeforeOrAtSetupDisablesTheObject) {
  // A status failing on entry to initialize.
  IntRuntimeToggles failedEarly(accessor_.get());
  tStatus failed;
  failed.setCode(-9, "x", "y", 1);
  failedEarly.initialize("vqrf", "features.ini", "veltrac", failed);
  EXPECT_EQ(failedEarly.status().code, -9);

  // An accessor made under a failed status passes its error on.
  tStatus accessorFailed;
  accessorFailed.setCode(-11, "x", "y", 1);
  SystemSettingsAccessor brokenAccessor(accessorFailed);
  EXPECT_EQ(brokenAccessor.getStatus()->code, -11);
  IntRuntimeToggles failedAccessor(&brokenAccessor);
  tStatus status;
  failedAccessor.initialize("vqrf", "features.ini", "veltrac", status);
  EXPECT_EQ(status.code, -11);
  EXPECT_EQ(failedAccessor.status().code, -11);

  write(std::string(kSection) + "Value=4\n");
  for (IntRuntimeToggles* toggles : {&failedEarly, &failedAccessor}) {
    tStatus clean;
    int32_t value = 77;
    toggles->getValue(kUpperBoundOfThreadsInPool, -1, &value, clean);
    toggles->setValue(kUpperBoundOfThreadsInPool, 8, clean);
    toggles->load(clean);
    toggles->resetAndReload(clean);
    EXPECT_EQ(value, 77);
    EXPECT_EQ(clean.code, 0);
  }
}

TEST_F(Toggles, ConcurrentUseKeepsTheTreesConsistent) {
  write(std::string(kSection) + "Value=4\n[vqrfOther]\nValue=5\n");
  auto other = make();
  std::atomic<bool> wrong{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      try {
        IntRuntimeToggles& mine = t % 2 == 0 ? *toggles_ : *other;
        for (int i = 0; i < 300; ++i) {
          tStatus status;
          int32_t value = 0;
          const std::string name = "Name" + std::to_string(i % 17);
          mine.getValue(kUpperBoundOfThreadsInPool, -1, &value, status);
          if (value != 4 && value != 8) wrong = true;
          mine.getValue(name.c_str(), 0, &value, status);
          mine.setValue(name.c_str(), i, status);
          if (t == 3 && i % 50 == 0) mine.reset(status);
          if (t == 2 && i % 70 == 0) mine.setValue(kUpperBoundOfThreadsInPool, 8, status);
        }
      } catch (...) {
        wrong = true;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_FALSE(wrong);
}

// Each allocation of a first look-up fails in turn (the nodes on operator
// new, the INI reader and the C library's file on malloc). Whatever failed,
// the value handed out and the status follow the failure table, nothing is
// half-kept, and after a reset the same look-up finds the file's value.
TEST_F(Toggles, EachAllocationOfAFirstLookUpFailsInTurn) {
  namespace alloc = vqtest::alloc;
  write(std::string(kSection) + "Value=4\n[vqrfOther]\nValue=5\n");
  std::map<std::string, int> seen;
  for (uint64_t n = 1;; ++n) {
    SCOPED_TRACE(n);
    tStatus status;
    SystemSettingsAccessor accessor(status);
    auto toggles = std::make_unique<IntRuntimeToggles>(&accessor);
    toggles->initialize(runtime_toggles::kFeaturesProduct, runtime_toggles::kFeaturesFileName,
                        runtime_toggles::kFeaturesVendor, status);
    ASSERT_EQ(status.code, 0);

    int32_t value = 12345;
    alloc::failAt(n, alloc::Scope::kThisThread, alloc::Family::kWithMalloc);
    toggles->getValue(kUpperBoundOfThreadsInPool, -1, &value, status);
    alloc::disarm();
    if (!alloc::fired()) {
      EXPECT_EQ(Result(value, status.code), Result(4, 0));
      break;
    }
    const bool fileCached = accessor.getFileCache()->top != nullptr;
    const bool userKept = accessor.getFileUsers()->top != nullptr;

    if (status.code == vqerr::vqapalerr_memoryFull && !fileCached) {
      // The file node: neither it nor its handle is kept; the default is.
      ++seen["file node"];
      EXPECT_EQ(value, -1);
      EXPECT_FALSE(userKept);
      EXPECT_EQ(get(*toggles), Result(-1, 0));
      EXPECT_EQ(get(*toggles, "Other"), Result(5, 0)) << "the next new name reads the file";
    } else if (status.code == vqerr::vqapalerr_memoryFull && !userKept) {
      // The user node: the file stays cached, the default is kept.
      ++seen["user node"];
      EXPECT_EQ(value, -1);
      EXPECT_EQ(get(*toggles), Result(-1, 0));
      EXPECT_EQ(get(*toggles, "Other"), Result(5, 0));
      EXPECT_NE(accessor.getFileUsers()->top, nullptr) << "the next look-up records the user";
    } else if (status.code == vqerr::vqapalerr_memoryFull) {
      // The value node: the value as read, not kept. A second object drops the
      // parse; a changed file then shows that the name is read again.
      ++seen["value node"];
      EXPECT_EQ(value, 4);
      auto other = std::make_unique<IntRuntimeToggles>(&accessor);
      tStatus clean;
      other->initialize(runtime_toggles::kFeaturesProduct, runtime_toggles::kFeaturesFileName,
                        runtime_toggles::kFeaturesVendor, clean);
      other->reset(clean);
      write(std::string(kSection) + "Value=9\n");
      EXPECT_EQ(get(*toggles), Result(9, 0));
      write(std::string(kSection) + "Value=4\n[vqrfOther]\nValue=5\n");
    } else if (status.code == kIniErrorInvalidArgument && status.line == 1278) {
      EXPECT_EQ(value, -1);
      EXPECT_TRUE(fileCached) << "a failed read is cached";
      const Result other = get(*toggles, "Other");
      if (other.second == vqerr::vqapalerr_softwareFaultAPALInternalUseOnly) {
        // The reader's handle could not be made: the node keeps none, and
        // every later name gets the default with -52003.
        ++seen["no handle"];
        EXPECT_EQ(other.first, -1);
        tStatus later;
        int32_t third = 0;
        toggles->getValue("Third", 6, &third, later);
        EXPECT_EQ(Result(third, later.code), Result(6, vqerr::vqapalerr_softwareFaultAPALInternalUseOnly));
        EXPECT_EQ(later.line, 1229u);
      } else {
        // Where the file really lies could not be told: an empty parse.
        ++seen["path"];
        EXPECT_EQ(other, Result(-1, vqerr::vqapalerr_resourceNotFound));
      }
      EXPECT_EQ(get(*toggles), Result(-1, 0)) << "the default is kept";
    } else if (status.code == kIniErrorNoMemory || status.code == kIniErrorCannotOpen) {
      // Inside the reader, or the C library's file: the reader's code.
      ++seen["reader"];
      EXPECT_EQ(value, -1);
      EXPECT_EQ(status.line, 1278u);
      EXPECT_TRUE(fileCached);
      EXPECT_EQ(get(*toggles), Result(-1, 0));
    } else if (status.code == 0) {
      // An allocation that the C library does without (a stream's buffer).
      ++seen["absorbed"];
      EXPECT_EQ(value, 4);
      EXPECT_TRUE(fileCached && userKept);
    } else {
      ADD_FAILURE() << "unexpected outcome: value " << value << ", code " << status.code << " at line "
                    << status.line;
    }

    // Nothing half-made stays in the way: after a reset the look-up is whole.
    tStatus resetStatus;
    toggles->reset(resetStatus);
    EXPECT_EQ(get(*toggles), Result(4, 0));
    EXPECT_EQ(get(*toggles, "Other"), Result(5, 0));
    toggles.reset();
    EXPECT_EQ(accessor.getFileCache()->top, nullptr) << "the last user's end frees the file";
    EXPECT_EQ(accessor.getFileUsers()->top, nullptr);
  }
  for (const char* row : {"file node", "user node", "value node", "no handle", "reader"}) {
    EXPECT_GT(seen[row], 0) << row;
  }
}

}  // namespace
