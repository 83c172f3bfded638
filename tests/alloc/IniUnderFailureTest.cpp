// The INI reader's file read with each of its allocations failing in turn,
// on a handle that holds the content of an earlier read.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "status/toggles/ini.h"
#include "tests/alloc/FailingAllocator.h"

namespace {

namespace alloc = vqtest::alloc;
namespace fs = std::filesystem;

using Items = std::vector<std::pair<std::string, std::string>>;
using Content = std::vector<std::pair<std::string, Items>>;

Content contentOf(const IniHandle* handle) {
  Content sections;
  for (int32_t s = 1; s <= dynarray_count(handle->sections); ++s) {
    const IniSection* section = *static_cast<IniSection**>(dynarray_at(handle->sections, s));
    sections.push_back({section->name, {}});
    for (int32_t i = 1; i <= dynarray_count(section->items); ++i) {
      const IniItem* item = *static_cast<IniItem**>(dynarray_at(section->items, i));
      sections.back().second.emplace_back(item->key, item->value);
    }
  }
  return sections;
}

// What a parse of whole that stopped part-way can have read: its sections in
// order, the last one possibly without its later items.
bool readPartOf(const Content& part, const Content& whole) {
  if (part.size() > whole.size()) return false;
  for (size_t s = 0; s < part.size(); ++s) {
    const auto& [name, items] = part[s];
    if (name != whole[s].first || items.size() > whole[s].second.size()) return false;
    if (s + 1 < part.size() && items.size() != whole[s].second.size()) return false;
    for (size_t i = 0; i < items.size(); ++i) {
      if (items[i] != whole[s].second[i]) return false;
    }
  }
  return true;
}

class IniUnderFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vq_ini_alloc_XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string write(const char* name, const std::string& bytes) const {
    const std::string path = (folder_ / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  fs::path folder_;
};

// Opening the file keeps the old content when it fails (fopen's own memory:
// the file exists, -5001). Once the file is open, the parse discards the old
// content before it allocates anything, so every later failure is -12 with
// only what the parse read before it: the first one leaves the handle empty.
// Joining a run of continued values at the end makes its key and its value
// before it changes the run: when either fails, every item of the file is
// there as read, none half-joined. An allocation the C library does without
// (the stream's buffer) changes nothing.
TEST_F(IniUnderFailure, AFileReadDiscardsTheOldContentBeforeItsParseAllocates) {
  const std::string oldPath = write("old.ini", "[Old]\nk=v\n");
  const std::string newPath = write("new.ini", "[New]\na=1\nb=2\n[Next]\nc=3\nj Line1=ab\nj Line2=cd\n");
  const Content oldContent = {{"Old", {{"k", "v"}}}};
  const Content newContent = {{"New", {{"a", "1"}, {"b", "2"}}}, {"Next", {{"c", "3"}, {"j", "abcd"}}}};
  const Content unjoined = {{"New", {{"a", "1"}, {"b", "2"}}},
                            {"Next", {{"c", "3"}, {"j Line1", "ab"}, {"j Line2", "cd"}}}};

  bool openFailed = false;
  bool firstParseFailureEmpty = false;
  bool partRead = false;
  bool joinFailed = false;
  bool parseFailed = false;
  for (uint64_t n = 1;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " failing");
    IniHandle* handle = ini_create(0);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(ini_readFile(handle, oldPath.c_str()), 0);
    ASSERT_EQ(contentOf(handle), oldContent);
    handle->firstIgnoredLine = 7;

    alloc::failAt(n, alloc::Scope::kThisThread, alloc::Family::kWithMalloc);
    const int32_t code = ini_readFile(handle, newPath.c_str());
    alloc::disarm();
    const Content content = contentOf(handle);
    const std::string recordedPath = handle->filePath;
    const int32_t firstIgnored = handle->firstIgnoredLine;
    ini_destroy(handle);

    if (!alloc::fired()) {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(content, newContent);
      EXPECT_EQ(recordedPath, newPath);
      break;
    }
    if (code == kIniErrorCannotOpen) {
      // The stream could not be made: nothing was parsed.
      openFailed = true;
      EXPECT_EQ(n, 1u);
      EXPECT_EQ(content, oldContent);
      EXPECT_EQ(firstIgnored, 7);
    } else if (code == 0) {
      EXPECT_EQ(content, newContent) << "an allocation the C library does without";
      EXPECT_EQ(recordedPath, newPath);
      continue;
    } else {
      ASSERT_EQ(code, kIniErrorNoMemory);
      const bool joinFailure = content == unjoined;
      joinFailed = joinFailed || joinFailure;
      EXPECT_TRUE(joinFailure || readPartOf(content, unjoined)) << "the old content is discarded first";
      EXPECT_EQ(firstIgnored, -1);
      if (!parseFailed) firstParseFailureEmpty = content.empty();
      parseFailed = true;
      partRead = partRead || !content.empty();
    }
    EXPECT_EQ(recordedPath, oldPath) << "a failed read records no path";
  }
  EXPECT_TRUE(openFailed);
  EXPECT_TRUE(firstParseFailureEmpty) << "the parse's first allocation comes after the discard";
  EXPECT_TRUE(partRead);
  EXPECT_TRUE(joinFailed);
}

}  // namespace
