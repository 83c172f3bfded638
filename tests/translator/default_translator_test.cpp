// The default translator: static descriptions from an errors folder with
// language fallback, written into the host's buffer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "status/vqhtl/allocator.h"
#include "support.h"
#include "translator/vqxlator/Translator.h"

namespace {

using xltest::explanationFile;
using xltest::TempDir;

// A host allocator that records its calls and can refuse.
struct Host {
  int calls = 0;
  size_t lastSize = 0;
  int32_t codeAtCall = 0;  // the status code the last call was given
  bool refuse = false;
  std::vector<std::unique_ptr<char[]>> buffers;

  static void* allocate(void* previous, size_t n, void* context, vq8217hal_Status* record) {
    vqerr::Status* status = vqxlator::statusOf(record);
    auto* host = static_cast<Host*>(context);
    EXPECT_EQ(previous, nullptr);
    ++host->calls;
    host->lastSize = n;
    host->codeAtCall = status->code;
    if (host->refuse) {
      status->setCode(-52000);
      return nullptr;
    }
    host->buffers.emplace_back(new char[n]);
    return host->buffers.back().get();
  }
};

struct Result {
  std::string text;
  bool null = true;
  int32_t code = 0;
  std::string elaboration;
};

Result describe(const std::string& folder, int32_t code, uint32_t languageWord, Host& host) {
  vqerr::Status status;
  const char* text = vqxlator::DefaultTranslator::describeFromErrorsDir(folder.c_str(), code, languageWord,
                                                                        &Host::allocate, &host, status);
  return {text != nullptr ? text : "", text == nullptr, status.code, status.text()};
}

// Counts the text buffers' allocations and refuses the one numbered
// refuseAt (0: none); cleared with the object.
class BufferAllocations {
 public:
  explicit BufferAllocations(uint64_t refuseAt) {
    count_ = 0;
    refuseAt_ = refuseAt;
    vqhtl::allocationGate = &gate;
  }
  ~BufferAllocations() { vqhtl::allocationGate = nullptr; }
  BufferAllocations(const BufferAllocations&) = delete;
  BufferAllocations& operator=(const BufferAllocations&) = delete;
  uint64_t count() const { return count_; }

 private:
  static bool gate(uint64_t) noexcept { return ++count_ != refuseAt_; }
  static inline uint64_t count_ = 0;
  static inline uint64_t refuseAt_ = 0;
};

std::string entry(int32_t code, const std::string& text) {
  return explanationFile("<vqerror code=\"" + std::to_string(code) + "\">\n" + text + "\n</vqerror>\n");
}

TEST(DefaultTranslator, RecordHasOnlyTheStaticEntry) {
  vqerr::Status status;
  vqxlator::Translator* translator = vqxlator::DefaultTranslator::create("any", "{}", &status);
  ASSERT_NE(translator, nullptr);
  EXPECT_EQ(translator->size, 32u);
  EXPECT_NE(translator->destroy, nullptr);
  EXPECT_NE(translator->getStaticDesc, nullptr);
  EXPECT_EQ(translator->getDynamicDesc, nullptr);
  EXPECT_EQ(vqxlator::DefaultTranslator::create("other", nullptr, &status), translator);
  translator->destroy(translator);

  vqerr::Status failed;
  failed.setCode(-52003);
  EXPECT_EQ(vqxlator::DefaultTranslator::create("any", "{}", &failed), nullptr);
  EXPECT_EQ(failed.code, -52003);
}

TEST(DefaultTranslator, RequestedLanguageThenTheFolderThenEnglish) {
  TempDir dir;
  dir.write("French/fr.txt", entry(1, "un"));
  dir.write("shared.txt", entry(2, "two, shared"));
  dir.write("English/en.txt", entry(3, "three") + "");
  dir.write("English/more.err", entry(1, "one"));
  Host host;
  // French word with environment 2 in bits 8 to 11 and noise above.
  const uint32_t french = 1 | (2u << 8) | 0xFF000000u;
  EXPECT_EQ(describe(dir.str(), 1, french, host).text, "un");
  EXPECT_EQ(describe(dir.str(), 2, french, host).text, "two, shared");
  EXPECT_EQ(describe(dir.str(), 3, french, host).text, "three");
  // A missing German folder is dropped and English is searched.
  EXPECT_EQ(describe(dir.str(), 1, 2, host).text, "one");
  // Language 9 fails its own search and ends in English.
  const Result nine = describe(dir.str(), 3, 9, host);
  EXPECT_EQ(nine.text, "three");
  EXPECT_EQ(nine.code, 0);
}

TEST(DefaultTranslator, DescriptionFillsOneBufferOfItsLengthPlusOne) {
  TempDir dir;
  dir.write("English/en.txt", entry(-52000, "The memory is full."));
  Host host;
  const Result found = describe(dir.str(), -52000, 0, host);
  EXPECT_FALSE(found.null);
  EXPECT_EQ(found.text, "The memory is full.");
  EXPECT_EQ(host.calls, 1);
  EXPECT_EQ(host.lastSize, std::string("The memory is full.").size() + 1);

  Host refusing;
  refusing.refuse = true;
  const Result refused = describe(dir.str(), -52000, 0, refusing);
  EXPECT_TRUE(refused.null);
  EXPECT_EQ(refused.code, -52000);
  EXPECT_EQ(refusing.calls, 1);
  EXPECT_EQ(refusing.lastSize, std::string("The memory is full.").size() + 1);
  EXPECT_EQ(refusing.codeAtCall, 0);
}

TEST(DefaultTranslator, FailedCopyStillAsksTheHostWithTheFailedStatus) {
  TempDir dir;
  dir.write("English/en.txt", entry(-52000, "The memory is full."));
  // The last buffer allocation of a description is its copy.
  uint64_t allocations = 0;
  {
    BufferAllocations counting(0);
    Host host;
    ASSERT_EQ(describe(dir.str(), -52000, 0, host).text, "The memory is full.");
    allocations = counting.count();
  }
  ASSERT_GT(allocations, 0u);
  BufferAllocations failing(allocations);
  Host host;
  const Result failed = describe(dir.str(), -52000, 0, host);
  EXPECT_TRUE(failed.null);
  EXPECT_EQ(failed.code, -52000);
  EXPECT_NE(failed.elaboration.find("\"file\":\"vqhtl/err/Allocator\""), std::string::npos) << failed.elaboration;
  // Asked once, for the copy as it stands (empty), with the failed status.
  EXPECT_EQ(host.calls, 1);
  EXPECT_EQ(host.lastSize, 1u);
  EXPECT_EQ(host.codeAtCall, -52000);
}

TEST(DefaultTranslator, NothingFoundSetsResourceNotFound) {
  TempDir dir;
  dir.mkdir("French");
  dir.write("English/en.txt", entry(1, "one"));
  Host host;
  const Result missing = describe(dir.str(), 77, 1 | (3u << 8), host);
  EXPECT_TRUE(missing.null);
  EXPECT_EQ(missing.code, -52006);
  EXPECT_EQ(missing.elaboration,
            "{\"error_constant\":\"vqapalerr_resourceNotFound\",\"file\":\"vqxlator/vqxlator\",\"line\":95,"
            "\"component\":\"vq8217hal\",\"vqxlator_debug\":{\"vqxlator_defaultTranslator\":\"couldn't find "
            "description for code\",\"code\":77,\"lang\":0,\"ade\":3}}");
  EXPECT_EQ(host.calls, 0);
}

TEST(DefaultTranslator, EnglishSearchFailureReachesTheCaller) {
  TempDir dir;
  Host host;
  const Result failed = describe(dir.str(), 1, 1, host);
  EXPECT_TRUE(failed.null);
  EXPECT_EQ(failed.code, -52006);
  EXPECT_NE(failed.elaboration.find("\"path\":\"" + dir.str() + "/English\""), std::string::npos) << failed.elaboration;
  EXPECT_EQ(failed.elaboration.find("French"), std::string::npos) << failed.elaboration;

  dir.write("English/bad.txt", explanationFile("<vqerror code=\"1\">\nunterminated\n"));
  const Result malformed = describe(dir.str(), 1, 0, host);
  EXPECT_EQ(malformed.code, -52006);
  EXPECT_NE(malformed.elaboration.find("Could not find the end"), std::string::npos);
}

// The entry point finds the shared errors folder through the platform's
// share.dir file, below the test's system root.
class SharedErrorsFolder : public ::testing::Test {
 protected:
  void SetUp() override { xltest::setSystemRoot(root.str()); }
  void TearDown() override { xltest::setSystemRoot(""); }

  std::string errorsDir() {
    vqerr::Status status;
    vqhtl::basic_string<char> text;
    vqxlator::standardErrorsDir(text, status);
    EXPECT_EQ(status.code, 0);
    return text.c_str();
  }

  TempDir root;
  TempDir shared;
};

TEST_F(SharedErrorsFolder, ShareDirFileNamesTheSharedDirectory) {
  EXPECT_EQ(errorsDir(), root.str() + "/usr/local/veltrac/share/errors");
  root.write("etc/veltrac/share/share.dir", " \t" + shared.str() + "//\n\n");
  EXPECT_EQ(errorsDir(), shared.str() + "/errors");

  vqerr::Status failed;
  failed.setCode(-1);
  vqhtl::basic_string<char> untouched;
  vqxlator::standardErrorsDir(untouched, failed);
  EXPECT_EQ(std::string(untouched.c_str()), "");
}

TEST_F(SharedErrorsFolder, EntryPointDescribesFromTheSharedErrorsFolder) {
  root.write("etc/veltrac/share/share.dir", shared.str());
  shared.write("errors/English/a.txt", entry(-52005, "A parameter is not valid."));
  vqxlator::Translator* translator = &vqxlator::DefaultTranslator::record;
  Host host;
  vqerr::Status status;
  char* text = translator->getStaticDesc(translator, -52005, 4, &Host::allocate, &host, status.record());
  ASSERT_NE(text, nullptr) << status.text();
  EXPECT_STREQ(text, "A parameter is not valid.");

  vqerr::Status failed;
  failed.setCode(-52003);
  EXPECT_EQ(translator->getStaticDesc(translator, -52005, 0, &Host::allocate, &host, failed.record()), nullptr);
  EXPECT_EQ(failed.code, -52003);
  EXPECT_EQ(host.calls, 1);
}

}  // namespace
