// Partition files: their formats, the sequence rules, partition 0, the
// listing, and that no failure loses a stored partition.
#include <gtest/gtest.h>
#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/DataAccessHALImpl/FileDataAccessor.h"
#include "status/vqjsonconfig/LockableFile.h"
#include "tests/platform/PlatformTestSupport.h"
#include "vqsim_files.h"

namespace {

using dataaccesshal::FileDataAccessor;
using namespace vqtest;
namespace fs = std::filesystem;

using vqtest::kDataAccessSoftwareFault;
constexpr int32_t kOutOfRange = -1074097810;
constexpr int32_t kInvalidStorage = -1074098144;
using vqtest::kStaleSequence;
using vqtest::kReadBufferTooSmall;
using vqtest::kBufferTooSmallForString;

std::string contents(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

void put(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string sequenceText(uint32_t sequence) {
  char text[11];
  std::snprintf(text, sizeof text, "%.10u", sequence);
  return std::string(text, sizeof text);
}

// The names in a folder, other than the ones given.
std::vector<std::string> othersIn(const fs::path& folder, const std::vector<std::string>& known) {
  std::error_code error;
  std::vector<std::string> others;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (std::find(known.begin(), known.end(), name) == known.end()) others.push_back(name);
  }
  return others;
}

ino_t inodeOf(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// The body's result as the exit code of a child process; -1 when the child
// did not exit normally.
int inChild(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    int result = 100;
    try {
      result = body();
    } catch (...) {
    }
    ::_exit(result);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A folder that every user may enter, removed with all it holds.
struct SharedFolder {
  SharedFolder() {
    char name[] = "/tmp/vq-partitions-XXXXXX";
    path = ::mkdtemp(name) != nullptr ? fs::path(name) : fs::path();
    if (!path.empty()) ::chmod(path.c_str(), 0755);
  }
  ~SharedFolder() {
    std::error_code error;
    if (!path.empty()) fs::remove_all(path, error);
  }
  fs::path path;
};

class FileDataAccessorTest : public PlatformFixture {
 protected:
  void SetUp() override {
    PlatformFixture::SetUp();
    accessor = std::make_unique<FileDataAccessor>(folder.string(), "Common");
  }

  // Reads the sequence number of a partition (creating it when new).
  uint32_t sequenceOf(uint32_t partition) {
    uint64_t size = 0;
    uint32_t sequence = 0;
    accessor->readPartition(partition, nullptr, &size, &sequence);
    return sequence;
  }
  std::string read(uint32_t partition) {
    uint64_t size = 0;
    uint32_t sequence = 0;
    accessor->readPartition(partition, nullptr, &size, &sequence);
    std::string bytes(size, '\0');
    accessor->readPartition(partition, bytes.data(), &size, &sequence);
    return bytes;
  }
  void write(uint32_t partition, const std::string& bytes) {
    uint32_t sequence = sequenceOf(partition);
    accessor->writePartition(partition, true, bytes.data(), bytes.size(), &sequence);
  }

  std::unique_ptr<FileDataAccessor> accessor;
};

TEST_F(FileDataAccessorTest, TheFirstSizeQueryStartsTheSequence) {
  uint64_t size = 0;
  uint32_t sequence = 0;
  accessor->readPartition(26, nullptr, &size, &sequence);
  EXPECT_EQ(sequence, 1u);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(contents(folder / "seq_0000001a"), sequenceText(1));
  EXPECT_FALSE(fs::exists(folder / "0000001a.bin"));

  size = 16;
  const std::string text = textOf([&] { accessor->readPartition(27, nullptr, &size, &sequence); });
  EXPECT_EQ(codeOf([&] { accessor->readPartition(27, nullptr, &size, &sequence); }), kInvalidStorage);
  EXPECT_NE(text.find("Partition does not exist - Create it by calling readPartition() first querying the size to "
                      "obtain a sequence number."),
            std::string::npos);
  EXPECT_TRUE(fs::exists(folder / "seq_0000001b"));
}

TEST_F(FileDataAccessorTest, AWriteNeedsTheCurrentSequenceAndAdvancesIt) {
  uint32_t sequence = sequenceOf(26);
  accessor->writePartition(26, true, "12345", 5, &sequence);
  EXPECT_EQ(sequence, 2u);
  EXPECT_EQ(contents(folder / "0000001a.bin"), "12345");
  EXPECT_EQ(contents(folder / "seq_0000001a"), sequenceText(2));

  uint32_t stale = 1;
  const std::string text = textOf([&] { accessor->writePartition(26, true, "abc", 3, &stale); });
  EXPECT_NE(text.find("Incorrect Sequence Number"), std::string::npos);
  EXPECT_EQ(codeOf([&] { accessor->writePartition(26, true, "abc", 3, &stale); }), kStaleSequence);
  EXPECT_EQ(stale, 1u);
  EXPECT_EQ(contents(folder / "0000001a.bin"), "12345");
  EXPECT_EQ(contents(folder / "seq_0000001a"), sequenceText(2));

  // Bytes that are not there: the sequence number is checked first; with the
  // current one they are refused before the data file changes.
  EXPECT_EQ(codeOf([&] { accessor->writePartition(26, true, nullptr, 3, &stale); }), kStaleSequence);
  EXPECT_EQ(codeOf([&] { accessor->writePartition(26, true, nullptr, 3, &sequence); }), kInvalidParameter);
  EXPECT_EQ(sequence, 2u);
  EXPECT_EQ(contents(folder / "0000001a.bin"), "12345");
  EXPECT_EQ(contents(folder / "seq_0000001a"), sequenceText(2));

  // An empty write leaves an empty data file and advances the number.
  accessor->writePartition(26, true, nullptr, 0, &sequence);
  EXPECT_EQ(sequence, 3u);
  EXPECT_EQ(contents(folder / "0000001a.bin"), "");
  EXPECT_TRUE(fs::exists(folder / "0000001a.bin"));
}

TEST_F(FileDataAccessorTest, ReadsReportTheLengthAndRefuseASmallBuffer) {
  write(5, "abcdef");
  uint64_t size = 0;
  uint32_t sequence = 0;
  accessor->readPartition(5, nullptr, &size, &sequence);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(sequence, 2u);
  char buffer[6];
  size = 5;
  EXPECT_EQ(codeOf([&] { accessor->readPartition(5, buffer, &size, &sequence); }), kReadBufferTooSmall);
  EXPECT_EQ(size, 5u);
  size = 6;
  accessor->readPartition(5, buffer, &size, &sequence);
  EXPECT_EQ(std::string(buffer, 6), "abcdef");
}

TEST_F(FileDataAccessorTest, SoftCopiesAndPartitionZeroAreRefusedBeforeAnythingIsTouched) {
  uint32_t sequence = 1;
  const std::string soft = textOf([&] { accessor->writePartition(3, false, "x", 1, &sequence); });
  EXPECT_NE(soft.find("File data accessor does not support soft copies"), std::string::npos);
  // Bytes that are not there: the soft copy is refused first, as before any
  // byte is read.
  EXPECT_NE(textOf([&] { accessor->writePartition(3, false, nullptr, 1, &sequence); })
                .find("File data accessor does not support soft copies"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(folder));

  uint64_t size = 0;
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"Cannot write partition", [&] { accessor->writePartition(0, true, "x", 1, &sequence); }},
      {"Cannot delete partition", [&] { accessor->deletePartition(0, &sequence); }},
      {"Cannot read partition", [&] { accessor->readPartition(0, nullptr, &size, &sequence); }},
  };
  for (const auto& [item, call] : cases) {
    EXPECT_EQ(codeOf(call), kOutOfRange) << item;
    const std::string text = textOf(call);
    EXPECT_NE(text.find(item), std::string::npos) << text;
    EXPECT_NE(text.find("\"usage\":\"kUsageTypeRequestedValue\""), std::string::npos) << text;
  }
  EXPECT_FALSE(fs::exists(folder));

  uint64_t length = 0;
  accessor->getPartitionPath(0, nullptr, &length);
  EXPECT_EQ(length, folder.string().size() + 1);
}

TEST_F(FileDataAccessorTest, SequenceNumbersWrapAndBadSequenceFilesStartAgain) {
  put(folder / "seq_00000007", sequenceText(4294967295u));
  EXPECT_EQ(sequenceOf(7), 4294967295u);
  write(7, "w");
  EXPECT_EQ(contents(folder / "seq_00000007"), sequenceText(0));
  EXPECT_EQ(sequenceOf(7), 0u);

  for (const std::string& bad : {std::string("not a number"), std::string(), std::string("99999999999999999999999")}) {
    put(folder / "seq_00000008", bad);
    EXPECT_EQ(sequenceOf(8), 1u) << bad;
    EXPECT_EQ(contents(folder / "seq_00000008"), sequenceText(1));
  }
  put(folder / "seq_00000008", "  42 and more");
  EXPECT_EQ(sequenceOf(8), 42u);
}

TEST_F(FileDataAccessorTest, DeleteRemovesOnlyTheDataAndAFailedRemoveIsAnError) {
  uint32_t sequence = 55;
  accessor->deletePartition(9, &sequence);
  EXPECT_EQ(sequence, 55u);
  EXPECT_EQ(contents(folder / "seq_00000009"), sequenceText(1));

  write(9, "data");
  accessor->deletePartition(9, &sequence);
  EXPECT_EQ(sequence, 3u);
  EXPECT_FALSE(fs::exists(folder / "00000009.bin"));
  EXPECT_EQ(contents(folder / "seq_00000009"), sequenceText(3));
  EXPECT_EQ(othersIn(folder, {"seq_00000009"}), std::vector<std::string>{});

  // An empty folder under the data file's name goes, as remove() takes it.
  fs::create_directories(folder / "00000002.bin");
  sequence = 0;
  accessor->deletePartition(2, &sequence);
  EXPECT_EQ(sequence, 2u);
  EXPECT_FALSE(fs::exists(folder / "00000002.bin"));
  EXPECT_EQ(contents(folder / "seq_00000002"), sequenceText(2));

  // A data path that cannot be removed: the error is reported and the
  // sequence number stays.
  fs::create_directories(folder / "0000000a.bin" / "inside");
  sequence = 0;
  const std::string text = textOf([&] { accessor->deletePartition(10, &sequence); });
  EXPECT_EQ(codeOf([&] { accessor->deletePartition(10, &sequence); }), kDataAccessSoftwareFault);
  EXPECT_NE(text.find("File Delete failure: "), std::string::npos);
  EXPECT_EQ(sequence, 0u);
  EXPECT_EQ(contents(folder / "seq_0000000a"), sequenceText(1));
}

// A delete whose next sequence number cannot be stored (its write, cut or
// forcing to storage fails) reports the failure and leaves the partition as
// it was: the same data file with its bytes, the same number, nothing else
// in the folder. The delete tried again goes through and advances the
// number, so that a writer still holding the old one is refused.
TEST_F(FileDataAccessorTest, ADeleteWhoseSequenceNumberCannotBeStoredKeepsThePartition) {
  const fs::path data = folder / "00000003.bin";
  const fs::path sequenceFile = folder / "seq_00000003";
  const struct {
    const char* name;
    std::function<void()> inject;
    const char* text;
  } cases[] = {
      {"the write fails", [] { ASSERT_EQ(vqsim_injectFileWriteFailure(0, EIO), 0); }, "Failed to flush file"},
      {"the cut fails",
       [&] { ASSERT_EQ(vqsim_injectFileStepFailure(VQSIM_FILE_TRUNCATE, sequenceFile.c_str(), EIO), 0); },
       "Failed to truncate file"},
      {"the forcing to storage fails",
       [&] { ASSERT_EQ(vqsim_injectFileStepFailure(VQSIM_FILE_SYNC, sequenceFile.c_str(), EIO), 0); },
       "Failed to fsync file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write(3, "partition three");
    const uint32_t before = sequenceOf(3);
    const ino_t inode = inodeOf(data);
    c.inject();
    uint32_t sequence = 77;
    int32_t code = 0;
    std::string text;
    try {
      accessor->deletePartition(3, &sequence);
    } catch (const vqerr::ExceptionBase& error) {
      code = error.status.code;
      text = error.status.text();
    }
    vqsim_clearFileFaults();
    ASSERT_EQ(vqsim_injectFileWriteFailure(0, 0), 0);
    EXPECT_EQ(code, -52012);
    EXPECT_NE(text.find(c.text), std::string::npos) << text;
    EXPECT_EQ(sequence, 77u);
    EXPECT_EQ(contents(sequenceFile), sequenceText(before));
    EXPECT_EQ(contents(data), "partition three");
    EXPECT_EQ(inodeOf(data), inode);
    uint64_t count = 0;
    accessor->getPartitionList(nullptr, &count);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(othersIn(folder, {"00000003.bin", "seq_00000003"}), std::vector<std::string>{});

    accessor->deletePartition(3, &sequence);
    EXPECT_EQ(sequence, before + 1);
    EXPECT_FALSE(fs::exists(data));
    EXPECT_EQ(contents(sequenceFile), sequenceText(before + 1));
    EXPECT_EQ(othersIn(folder, {"seq_00000003"}), std::vector<std::string>{});
    uint32_t stale = before;
    EXPECT_EQ(codeOf([&] { accessor->writePartition(3, true, "stale", 5, &stale); }), kStaleSequence);
    EXPECT_FALSE(fs::exists(data));
  }
}

// An empty folder under the data file's name holds no bytes: a delete
// whose next number cannot be stored has removed it, as its steps run, and
// reports the failure with the number unchanged. (A data file under the same
// failure keeps its bytes: the test above.) Tried again, the delete finds no
// data file and leaves the number.
TEST_F(FileDataAccessorTest, AnEmptyFolderStaysRemovedWhenTheDeletesNumberCannotBeStored) {
  const fs::path data = folder / "00000003.bin";
  const fs::path sequenceFile = folder / "seq_00000003";
  fs::create_directories(data);
  const uint32_t before = sequenceOf(3);
  ASSERT_EQ(vqsim_injectFileStepFailure(VQSIM_FILE_SYNC, sequenceFile.c_str(), EIO), 0);
  uint32_t sequence = 77;
  std::string text;
  const int32_t code = codeOf([&] {
    try {
      accessor->deletePartition(3, &sequence);
    } catch (const vqerr::ExceptionBase& error) {
      text = error.status.text();
      throw;
    }
  });
  vqsim_clearFileFaults();
  EXPECT_EQ(code, -52012);
  EXPECT_NE(text.find("Failed to fsync file"), std::string::npos) << text;
  EXPECT_EQ(sequence, 77u);
  EXPECT_EQ(contents(sequenceFile), sequenceText(before));
  EXPECT_FALSE(fs::exists(data));
  EXPECT_EQ(othersIn(folder, {"seq_00000003"}), std::vector<std::string>{});

  accessor->deletePartition(3, &sequence);
  EXPECT_EQ(sequence, 77u);
  EXPECT_EQ(contents(sequenceFile), sequenceText(before));
}

// A delete that ended between holding its data file aside and storing the
// next number (the process was stopped) is settled by the next read, write
// or delete of the partition: not done (the number is still the old one),
// the data file comes back; done, or a new data file written since, the
// held one goes. The list never shows a held file.
TEST_F(FileDataAccessorTest, ADeleteCutShortIsSettledByTheNextCallAndNeverListed) {
  const fs::path data = folder / "00000004.bin";
  const auto listed = [&] {
    uint64_t count = 0;
    accessor->getPartitionList(nullptr, &count);
    return count;
  };
  write(4, "kept");
  ASSERT_EQ(sequenceOf(4), 2u);

  // Not done: the held file marks number 3, the stored one is 2.
  fs::rename(data, folder / "00000004.bin.deleted-0000000003");
  EXPECT_EQ(listed(), 0u);
  EXPECT_EQ(read(4), "kept");
  EXPECT_EQ(sequenceOf(4), 2u);
  EXPECT_EQ(othersIn(folder, {"00000004.bin", "seq_00000004"}), std::vector<std::string>{});

  // Not done, and a data file written since: the new one stays.
  put(folder / "00000004.bin.deleted-0000000003", "older");
  write(4, "newer");
  EXPECT_EQ(read(4), "newer");
  EXPECT_EQ(sequenceOf(4), 3u);
  EXPECT_EQ(othersIn(folder, {"00000004.bin", "seq_00000004"}), std::vector<std::string>{});

  // Done: the stored number is the one the held file marks.
  uint32_t sequence = 0;
  accessor->deletePartition(4, &sequence);
  ASSERT_EQ(sequence, 4u);
  put(folder / "00000004.bin.deleted-0000000004", "newer");
  EXPECT_EQ(listed(), 0u);
  uint64_t size = 5;
  EXPECT_EQ(codeOf([&] { accessor->readPartition(4, nullptr, &size, &sequence); }), kInvalidStorage);
  EXPECT_EQ(othersIn(folder, {"seq_00000004"}), std::vector<std::string>{});

  // Other numbers are not this partition's business: left alone, unlisted.
  put(folder / "00000004.bin.deleted-0000000009", "unknown");
  accessor->deletePartition(4, &sequence);
  EXPECT_EQ(sequenceOf(4), 4u);
  EXPECT_EQ(listed(), 0u);
  EXPECT_TRUE(fs::exists(folder / "00000004.bin.deleted-0000000009"));
}

// A store whose folder's path leaves no room for a held name's full path (a
// path may hold 4095 characters): a delete keeps the data file when the
// number cannot be stored, and removes it and advances the number otherwise.
TEST_F(FileDataAccessorTest, ADataFileInADeepFolderIsDeletedOnlyWithItsNumber) {
  // Folders of 100 characters, then one that brings the data file's path to
  // 4095 characters.
  fs::path deep = folder;
  const auto room = [&] { return static_cast<size_t>(PATH_MAX - 1) - deep.string().size() - 13; };
  while (room() > 200) deep /= std::string(100, 'd');
  deep /= std::string(room() - 1, 'e');
  FileDataAccessor store(deep.string(), "");
  ASSERT_EQ(store.dataFilePath(1).size(), static_cast<size_t>(PATH_MAX - 1));
  uint64_t size = 0;
  uint32_t sequence = 0;
  store.readPartition(1, nullptr, &size, &sequence);
  store.writePartition(1, true, "long", 4, &sequence);
  // The number cannot be stored: the data file is held aside within its
  // folder and comes back whole.
  const std::string sequenceFile = store.sequenceFilePath(1);
  ASSERT_EQ(vqsim_injectFileStepFailure(VQSIM_FILE_SYNC, sequenceFile.c_str(), EIO), 0);
  uint32_t kept = 77;
  EXPECT_EQ(codeOf([&] { store.deletePartition(1, &kept); }), -52012);
  vqsim_clearFileFaults();
  EXPECT_EQ(kept, 77u);
  EXPECT_EQ(contents(store.dataFilePath(1)), "long");
  EXPECT_EQ(contents(sequenceFile), sequenceText(2));
  EXPECT_EQ(othersIn(deep, {"00000001.bin", "seq_00000001"}), std::vector<std::string>{});
  store.deletePartition(1, &sequence);
  EXPECT_EQ(sequence, 3u);
  EXPECT_FALSE(fs::exists(store.dataFilePath(1)));
  EXPECT_EQ(othersIn(deep, {"seq_00000001"}), std::vector<std::string>{});
}

// A rewrite changes nothing of the data file before its first byte: while
// that byte waits, the file has its old length and bytes. A rewrite that
// fails leaves the file with its old blocks, none past the old end.
TEST_F(FileDataAccessorTest, ARewriteLeavesTheDataFileAsItWasUntilItsFirstByte) {
  const fs::path data = folder / "00000021.bin";
  const fs::path sequenceFile = folder / "seq_00000021";
  const std::string old(4096, 'o');
  const std::string longer(64 * 4096, 'n');
  const auto blocksOf = [](const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_blocks : -1;
  };
  write(0x21, old);
  const blkcnt_t blocks = blocksOf(data);

  ASSERT_EQ(vqsim_holdFileOperation(VQSIM_FILE_WRITE, data.c_str(), 0), 0);
  uint32_t sequence = sequenceOf(0x21);
  std::thread writer([&] { accessor->writePartition(0x21, true, longer.data(), longer.size(), &sequence); });
  ASSERT_EQ(vqsim_waitForHeldFileOperation(5000), 0);
  EXPECT_EQ(fs::file_size(data), old.size());
  EXPECT_TRUE(contents(data) == old);
  ASSERT_EQ(vqsim_releaseFileOperation(), 0);
  writer.join();
  EXPECT_EQ(sequence, 3u);
  EXPECT_TRUE(contents(data) == longer);

  write(0x21, old);
  const struct {
    const char* name;
    std::function<void()> inject;
  } failures[] = {
      {"the first byte cannot be written", [] { ASSERT_EQ(vqsim_injectFileWriteFailure(0, ENOSPC), 0); }},
      {"the number cannot be stored",
       [&] { ASSERT_EQ(vqsim_injectFileStepFailure(VQSIM_FILE_SYNC, sequenceFile.c_str(), EIO), 0); }},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.name);
    const uint32_t before = sequenceOf(0x21);
    f.inject();
    sequence = before;
    EXPECT_NE(codeOf([&] { accessor->writePartition(0x21, true, longer.data(), longer.size(), &sequence); }), 0);
    vqsim_clearFileFaults();
    ASSERT_EQ(vqsim_injectFileWriteFailure(0, 0), 0);
    EXPECT_EQ(sequence, before);
    EXPECT_TRUE(contents(data) == old);
    EXPECT_EQ(blocksOf(data), blocks);
  }
}

// A data file's name that is a symbolic link to a missing file: a write
// creates the link's target, as a plain open for writing does; a write that
// fails removes that target again and leaves the link as it was.
TEST_F(FileDataAccessorTest, AWriteThroughALinkToAMissingFileCreatesItOnlyWhenItSucceeds) {
  const fs::path data = folder / "00000022.bin";
  const fs::path sequenceFile = folder / "seq_00000022";
  fs::create_directories(folder / "elsewhere");
  for (const fs::path& link : {fs::path(folder / "elsewhere" / "real.bin"), fs::path("elsewhere/real.bin")}) {
    SCOPED_TRACE(link);
    const fs::path target = folder / "elsewhere" / "real.bin";
    fs::create_symlink(link, data);
    const uint32_t before = sequenceOf(0x22);

    ASSERT_EQ(vqsim_injectFileStepFailure(VQSIM_FILE_SYNC, sequenceFile.c_str(), EIO), 0);
    uint32_t sequence = before;
    EXPECT_EQ(codeOf([&] { accessor->writePartition(0x22, true, "new", 3, &sequence); }), -52012);
    vqsim_clearFileFaults();
    EXPECT_EQ(sequence, before);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(fs::read_symlink(data), link);
    uint64_t size = 3;
    char buffer[3];
    EXPECT_EQ(codeOf([&] { accessor->readPartition(0x22, buffer, &size, &sequence); }), kInvalidStorage);
    EXPECT_EQ(othersIn(folder / "elsewhere", {}), std::vector<std::string>{});

    accessor->writePartition(0x22, true, "new", 3, &sequence);
    EXPECT_EQ(sequence, before + 1);
    EXPECT_EQ(fs::read_symlink(data), link);
    EXPECT_EQ(contents(target), "new");
    EXPECT_EQ(read(0x22), "new");
    fs::remove(target);
    fs::remove(data);
  }
}

// A null buffer with a size is refused where its bytes would first be read:
// after the data file's open, so a data file that cannot be opened for
// writing fails as that open does; an open one is left as it was, and one
// the write created goes again. A null buffer of 0 bytes is an empty write.
TEST_F(FileDataAccessorTest, ANullBufferIsRefusedWhereItsBytesWouldBeRead) {
  fs::create_directories(folder / "00000005.bin");
  uint32_t sequence = sequenceOf(5);
  const auto nullWrite = [&](uint32_t partition) {
    return [&, partition] { accessor->writePartition(partition, true, nullptr, 3, &sequence); };
  };
  EXPECT_EQ(codeOf(nullWrite(5)), kDataAccessSoftwareFault);
  EXPECT_NE(textOf(nullWrite(5)).find("File path may not have permission to write."), std::string::npos);
  EXPECT_EQ(sequence, 1u);

  write(6, "old");
  sequence = sequenceOf(6);
  const ino_t inode = inodeOf(folder / "00000006.bin");
  EXPECT_EQ(codeOf(nullWrite(6)), kInvalidParameter);
  EXPECT_EQ(sequence, 2u);
  EXPECT_EQ(contents(folder / "00000006.bin"), "old");
  EXPECT_EQ(inodeOf(folder / "00000006.bin"), inode);
  EXPECT_EQ(contents(folder / "seq_00000006"), sequenceText(2));

  sequence = sequenceOf(7);
  EXPECT_EQ(codeOf(nullWrite(7)), kInvalidParameter);
  EXPECT_EQ(sequence, 1u);
  EXPECT_FALSE(fs::exists(folder / "00000007.bin"));
  EXPECT_EQ(contents(folder / "seq_00000007"), sequenceText(1));

  accessor->writePartition(7, true, nullptr, 0, &sequence);
  EXPECT_EQ(sequence, 2u);
  EXPECT_EQ(contents(folder / "00000007.bin"), "");
}

// A new partition whose write fails, part-way or before its first byte:
// the error names the failing call's error, the data file the write made
// goes again and the sequence number stays, so the partition reads and lists
// as it did before. The fault is used up: the next write goes through.
TEST_F(FileDataAccessorTest, AFailedWriteOfANewPartitionLeavesNoDataFile) {
  const std::string bytes(4096, 'n');
  for (const auto& [accepted, error] : {std::pair<uint64_t, int>{1000, EIO}, {0, ENOSPC}}) {
    SCOPED_TRACE(accepted);
    const uint32_t before = sequenceOf(12);
    uint32_t sequence = before;
    ASSERT_EQ(vqsim_injectFileWriteFailure(accepted, error), 0);
    const auto attempt = [&] { accessor->writePartition(12, true, bytes.data(), bytes.size(), &sequence); };
    const std::string text = textOf(attempt);
    EXPECT_NE(text.find("File Write failure: "), std::string::npos);
    EXPECT_NE(text.find(std::strerror(error)), std::string::npos) << text;
    ASSERT_EQ(vqsim_injectFileWriteFailure(0, error), 0);
    ASSERT_EQ(vqsim_injectFileWriteFailure(accepted, error), 0);
    EXPECT_EQ(codeOf(attempt), kDataAccessSoftwareFault);
    EXPECT_EQ(sequence, before);
    EXPECT_EQ(sequenceOf(12), before);
    EXPECT_FALSE(fs::exists(folder / "0000000c.bin"));
    uint64_t count = 0;
    accessor->getPartitionList(nullptr, &count);
    EXPECT_EQ(count, 0u);
    uint64_t size = 1;
    EXPECT_EQ(codeOf([&] { accessor->readPartition(12, nullptr, &size, &sequence); }), kInvalidStorage);
  }
  uint32_t sequence = sequenceOf(12);
  accessor->writePartition(12, true, bytes.data(), bytes.size(), &sequence);
  EXPECT_EQ(read(12), bytes);
  EXPECT_EQ(sequence, 2u);
}

// A stored partition of 346 bytes, also reached under a second name: a write
// that fails, at any step of the data file's rewrite or of the sequence
// number that goes with it, reports the failure and leaves the partition as
// it was (bytes, length, sequence number, the same file under both names).
// Writes that succeed, shorter and longer, are seen under both names.
TEST_F(FileDataAccessorTest, AFailedRewriteLeavesTheStoredPartitionAsItWas) {
  constexpr uint32_t kPartition = 0x60005;
  const fs::path data = accessor->dataFilePath(kPartition);
  const fs::path sequenceFile = accessor->sequenceFilePath(kPartition);
  const fs::path link = folder / "elsewhere" / "linked.bin";
  std::string old(346, '\0');
  for (size_t i = 0; i < old.size(); ++i) old[i] = static_cast<char>('a' + i % 26);
  write(kPartition, old);
  fs::create_directories(link.parent_path());
  fs::create_hard_link(data, link);
  const ino_t inode = inodeOf(data);
  const std::string same(346, 'S');
  const std::string shorter(100, 's');
  const std::string longer(600, 'L');

  struct Case {
    const char* name;
    const std::string* bytes;
    std::function<void()> inject;
    int32_t code;
    const char* text;  // in the elaboration
  };
  const auto writeFault = [](uint64_t accepted, int error) {
    return [=] { ASSERT_EQ(vqsim_injectFileWriteFailure(accepted, error), 0); };
  };
  const auto stepFault = [](uint32_t step, const fs::path& path, int error) {
    return [=] { ASSERT_EQ(vqsim_injectFileStepFailure(step, path.c_str(), error), 0); };
  };
  // The old bytes read for holding fail or end early, alone or with a write
  // fault after them.
  const auto readFault = [](const fs::path& path, uint64_t delivered, int error,
                            std::function<void()> then = [] {}) {
    return [=] {
      ASSERT_EQ(vqsim_injectFileReadFailure(path.c_str(), delivered, error), 0);
      then();
    };
  };
  const Case cases[] = {
      {"the write fails after 50 bytes", &same, writeFault(50, EIO), kDataAccessSoftwareFault, std::strerror(EIO)},
      {"the write fails before its first byte", &same, writeFault(0, ENOSPC), kDataAccessSoftwareFault,
       std::strerror(ENOSPC)},
      {"a longer write fails past the old end", &longer, writeFault(400, EIO), kDataAccessSoftwareFault,
       std::strerror(EIO)},
      {"a longer write fails within the old bytes", &longer, writeFault(50, ENOSPC), kDataAccessSoftwareFault,
       std::strerror(ENOSPC)},
      {"the cut of a shorter write fails", &shorter, stepFault(VQSIM_FILE_TRUNCATE, data, EIO),
       kDataAccessSoftwareFault, std::strerror(EIO)},
      {"the sequence number cannot be written", &shorter, writeFault(100, EIO), -52012, "Failed to flush file"},
      {"the sequence file cannot be cut", &longer, stepFault(VQSIM_FILE_TRUNCATE, sequenceFile, EIO), -52012,
       "Failed to truncate file"},
      {"the sequence file cannot be forced to storage", &shorter, stepFault(VQSIM_FILE_SYNC, sequenceFile, EIO),
       -52012, "Failed to fsync file"},
      {"the old bytes cannot be read", &same, readFault(data, 0, EIO), kDataAccessSoftwareFault, std::strerror(EIO)},
      {"the old bytes cannot be read and the write fails after 50 bytes", &same,
       readFault(data, 0, EIO, writeFault(50, EIO)), kDataAccessSoftwareFault, std::strerror(EIO)},
      {"the old bytes end after 100 of them", &longer, readFault(data, 100, VQSIM_SHORT_READ),
       kDataAccessSoftwareFault, std::strerror(EIO)},
      {"the old bytes end after 100 of them and the write fails after 50 bytes", &same,
       readFault(data, 100, VQSIM_SHORT_READ, writeFault(50, EIO)), kDataAccessSoftwareFault, std::strerror(EIO)},
      // The sequence number is read whole (its 11 bytes, then the end); the copy held for
      // its rewrite is not: the new number is refused, the data file put back.
      {"the sequence file's old bytes cannot be read", &shorter, readFault(sequenceFile, 22, EIO), -52012,
       "Failed to write file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t before = sequenceOf(kPartition);
    const std::string sequenceBefore = contents(sequenceFile);
    uint32_t sequence = before;
    c.inject();
    std::string text;
    int32_t code = 0;
    try {
      accessor->writePartition(kPartition, true, c.bytes->data(), c.bytes->size(), &sequence);
    } catch (const vqerr::ExceptionBase& error) {
      code = error.status.code;
      text = error.status.text();
    }
    EXPECT_EQ(code, c.code);
    EXPECT_NE(text.find(c.text), std::string::npos) << text;
    EXPECT_EQ(sequence, before);
    EXPECT_EQ(contents(sequenceFile), sequenceBefore);
    EXPECT_EQ(read(kPartition), old);
    EXPECT_EQ(contents(link), old);
    EXPECT_EQ(inodeOf(data), inode);
    EXPECT_EQ(fs::hard_link_count(data), 2u);
    EXPECT_EQ(othersIn(folder, {"00060005.bin", "seq_00060005", "elsewhere"}), std::vector<std::string>{});
    vqsim_clearFileFaults();
    ASSERT_EQ(vqsim_injectFileWriteFailure(0, 0), 0);
  }
  for (const std::string* bytes : {&shorter, &longer, static_cast<const std::string*>(&old)}) {
    SCOPED_TRACE(bytes->size());
    const uint32_t before = sequenceOf(kPartition);
    write(kPartition, *bytes);
    EXPECT_EQ(read(kPartition), *bytes);
    EXPECT_EQ(contents(link), *bytes);
    EXPECT_EQ(inodeOf(data), inode);
    EXPECT_EQ(sequenceOf(kPartition), before + 1);
  }
  // Reads of the old bytes that end where the file ends hold them whole: the
  // rewrite goes on (for the sequence file, after the 11 bytes of the
  // number's own read).
  for (const auto& [file, delivered] : {std::pair<fs::path, uint64_t>{data, old.size()}, {sequenceFile, 2 * 11}}) {
    SCOPED_TRACE(file.filename().string());
    const std::string before = read(kPartition);
    const std::string& bytes = before == shorter ? old : shorter;
    uint32_t sequence = sequenceOf(kPartition);
    ASSERT_EQ(vqsim_injectFileReadFailure(file.c_str(), delivered, VQSIM_SHORT_READ), 0);
    accessor->writePartition(kPartition, true, bytes.data(), bytes.size(), &sequence);
    EXPECT_EQ(read(kPartition), bytes);
    EXPECT_EQ(sequenceOf(kPartition), sequence);
    EXPECT_EQ(contents(sequenceFile), sequenceText(sequence));
    vqsim_clearFileFaults();
  }
}

// A data file is rewritten where it is: the same file, new bytes, and
// nothing else appears in the folder, for longer and for shorter content.
TEST_F(FileDataAccessorTest, ARewriteKeepsTheDataFileAndAddsNoOtherFile) {
  const fs::path data = folder / "0000000f.bin";
  write(15, std::string(5000, 'a'));
  const ino_t inode = inodeOf(data);
  for (const std::string& bytes : {std::string(9000, 'b'), std::string("short"), std::string()}) {
    SCOPED_TRACE(bytes.size());
    const uint32_t before = sequenceOf(15);
    write(15, bytes);
    EXPECT_EQ(contents(data), bytes);
    EXPECT_EQ(inodeOf(data), inode);
    EXPECT_EQ(sequenceOf(15), before + 1);
    EXPECT_EQ(othersIn(folder, {"0000000f.bin", "seq_0000000f"}), std::vector<std::string>{});
  }
}

// Outcomes of a rewrite in place for a writer that is not privileged: a data
// file it may not write fails before anything changes; one it may write is
// written, also in a folder where it may create nothing, through a symbolic
// link, under another name it has, and when it belongs to another user, who
// keeps it.
TEST_F(FileDataAccessorTest, OrdinaryWritesHaveTheOutcomeOfARewriteInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs a second user";
  constexpr uid_t kUser = 65534;
  constexpr int kWritten = 0;
  constexpr int kNoPermission = 1;
  const SharedFolder shared;
  ASSERT_FALSE(shared.path.empty());
  const auto own = [&](const fs::path& path) { ASSERT_EQ(::chown(path.c_str(), kUser, kUser), 0); };
  struct Case {
    const char* name;
    // Turns the user's stored partition (data "old", sequence 2) into the case.
    std::function<void(const fs::path& store, const fs::path& data)> arrange;
    int outcome;
    std::function<void(const fs::path& store, const fs::path& data)> check;
  };
  const std::vector<Case> cases = {
      {"read-only data file",
       [](const fs::path&, const fs::path& data) { fs::permissions(data, fs::perms(0444)); }, kNoPermission,
       [](const fs::path& store, const fs::path& data) {
         EXPECT_EQ(contents(data), "old");
         EXPECT_EQ(contents(store / "seq_00000001"), sequenceText(2));
       }},
      {"writable data file in a read-only folder",
       [](const fs::path& store, const fs::path&) { fs::permissions(store, fs::perms(0555)); }, kWritten,
       [](const fs::path&, const fs::path& data) { EXPECT_EQ(contents(data), "new"); }},
      {"data file behind a symbolic link",
       [&](const fs::path& store, const fs::path& data) {
         const fs::path elsewhere = store.string() + "-target";
         fs::create_directories(elsewhere);
         own(elsewhere);
         fs::rename(data, elsewhere / "real.bin");
         fs::create_symlink(elsewhere / "real.bin", data);
       },
       kWritten,
       [](const fs::path& store, const fs::path& data) {
         EXPECT_TRUE(fs::is_symlink(data));
         EXPECT_EQ(fs::read_symlink(data), fs::path(store.string() + "-target") / "real.bin");
         EXPECT_EQ(contents(fs::path(store.string() + "-target") / "real.bin"), "new");
       }},
      {"data file with a second name",
       [&](const fs::path& store, const fs::path& data) {
         const fs::path elsewhere = store.string() + "-other";
         fs::create_directories(elsewhere);
         fs::create_hard_link(data, elsewhere / "other.bin");
       },
       kWritten,
       [](const fs::path& store, const fs::path& data) {
         EXPECT_EQ(contents(data), "new");
         EXPECT_EQ(contents(fs::path(store.string() + "-other") / "other.bin"), "new");
         EXPECT_EQ(fs::hard_link_count(data), 2u);
       }},
      {"another user's data file",
       [](const fs::path&, const fs::path& data) {
         ASSERT_EQ(::chown(data.c_str(), 0, 0), 0);
         fs::permissions(data, fs::perms(0666));
       },
       kWritten,
       [](const fs::path&, const fs::path& data) {
         EXPECT_EQ(contents(data), "new");
         struct stat info {};
         ASSERT_EQ(::stat(data.c_str(), &info), 0);
         EXPECT_EQ(info.st_uid, 0u);
         EXPECT_EQ(info.st_mode & 07777, 0666u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path store = shared.path / std::to_string(&c - cases.data());
    const fs::path data = store / "00000001.bin";
    FileDataAccessor user(store.string(), "");
    uint64_t size = 0;
    uint32_t sequence = 0;
    user.readPartition(1, nullptr, &size, &sequence);
    user.writePartition(1, true, "old", 3, &sequence);
    ASSERT_EQ(sequence, 2u);
    for (const fs::path& path : {store, store / "seq_00000001", data}) own(path);
    c.arrange(store, data);
    const ino_t inode = inodeOf(data);

    const int outcome = inChild([&] {
      if (::setgid(kUser) != 0 || ::setuid(kUser) != 0) return 10;
      uint32_t current = 2;
      const auto write = [&] { user.writePartition(1, true, "new", 3, &current); };
      const std::string text = textOf(write);
      if (text.empty()) return current == 3 ? kWritten : 11;
      if (codeOf(write) != kDataAccessSoftwareFault || current != 2) return 12;
      return text.find("File path may not have permission to write.") != std::string::npos ? kNoPermission : 13;
    });
    EXPECT_EQ(outcome, c.outcome);
    c.check(store, data);
    // The file itself (a link's target) is rewritten, and nothing is added.
    EXPECT_EQ(inodeOf(data), inode);
    EXPECT_EQ(contents(store / "seq_00000001"), sequenceText(c.outcome == kWritten ? 3 : 2));
    EXPECT_EQ(othersIn(store, {"00000001.bin", "seq_00000001"}), std::vector<std::string>{});
    fs::permissions(store, fs::perms(0755));
  }
}

// The process may not write beyond 1000 bytes: new content beyond that fails
// with the error its write would get, before the old bytes are touched, also
// where the data file is reached through a symbolic link; content within the
// limit is written in place. A process that leaves SIGXFSZ as it comes (a
// write past the limit would end it, the partition half written) goes on.
TEST_F(FileDataAccessorTest, AWriteCutShortByTheFileSizeLimitKeepsTheOldPartition) {
  const std::string old(4096, 'o');
  const std::string replacement(4096, 'n');
  const struct {
    const char* name;
    bool linked;
    bool signalIgnored;
  } cases[] = {
      {"plain file", false, true},
      {"through a link", true, true},
      {"plain file, SIGXFSZ as it comes", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool linked = c.linked;
    const bool signalIgnored = c.signalIgnored;
    const uint32_t partition = linked ? 31 : 30;
    write(partition, old);
    const fs::path data = accessor->dataFilePath(partition);
    const fs::path target = folder / "elsewhere" / "real.bin";
    if (linked) {
      fs::create_directories(target.parent_path());
      fs::rename(data, target);
      fs::create_symlink(target, data);
    }
    const ino_t inode = inodeOf(data);
    const uint32_t before = sequenceOf(partition);
    const int result = inChild([&] {
      ::signal(SIGXFSZ, signalIgnored ? SIG_IGN : SIG_DFL);
      const rlimit limit{1000, RLIM_INFINITY};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
      uint32_t sequence = before;
      const auto attempt = [&] {
        accessor->writePartition(partition, true, replacement.data(), replacement.size(), &sequence);
      };
      if (codeOf(attempt) != kDataAccessSoftwareFault || sequence != before) return 11;
      const std::string text = textOf(attempt);
      if (text.find("File Write failure: ") == std::string::npos) return 12;
      if (text.find(std::strerror(EFBIG)) == std::string::npos) return 13;
      if (contents(data) != old || contents(accessor->sequenceFilePath(partition)) != sequenceText(before)) return 14;
      const std::string within(1000, 'w');
      accessor->writePartition(partition, true, within.data(), within.size(), &sequence);
      return sequence == before + 1 ? 0 : 15;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(read(partition), std::string(1000, 'w'));
    EXPECT_EQ(sequenceOf(partition), before + 1);
    EXPECT_EQ(inodeOf(data), inode);
    EXPECT_EQ(fs::is_symlink(data), linked);
    EXPECT_EQ(othersIn(folder, {"0000001e.bin", "seq_0000001e", "0000001f.bin", "seq_0000001f", "elsewhere"}),
              std::vector<std::string>{});
    EXPECT_EQ(othersIn(target.parent_path(), {"real.bin"}), std::vector<std::string>{});
  }
}

// On a volume of 16 blocks of 4 KiB holding a partition of 10 blocks (and a
// sequence file of one): new content of the same size fits over the old and
// is written in place; content of 25 blocks has no room: its write fails
// with a full volume's error and the old bytes come back, and the partition
// stays. No room is looked for ahead of the write: with the write failing
// otherwise (an I/O error after its first block), that failure is the one
// reported.
TEST_F(FileDataAccessorTest, ANearlyFullVolumeTakesWhatARewriteInPlaceHasRoomFor) {
  const fs::path volume = folder / "volume";
  fs::create_directories(volume);
  constexpr int kNoPrivateVolume = 20;
  const int result = inChild([&] {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", volume.c_str(), "tmpfs", 0, "size=64k") != 0) {
      return kNoPrivateVolume;
    }
    FileDataAccessor small(volume.string(), "");
    uint64_t size = 0;
    uint32_t sequence = 0;
    small.readPartition(1, nullptr, &size, &sequence);
    const std::string old(40960, 'o');
    small.writePartition(1, true, old.data(), old.size(), &sequence);
    const ino_t inode = inodeOf(volume / "00000001.bin");

    const std::string same(40960, 'n');
    small.writePartition(1, true, same.data(), same.size(), &sequence);
    if (sequence != 3 || contents(volume / "00000001.bin") != same) return 1;
    if (inodeOf(volume / "00000001.bin") != inode) return 2;

    const std::string larger(102400, 'x');
    const auto attempt = [&] { small.writePartition(1, true, larger.data(), larger.size(), &sequence); };
    if (codeOf(attempt) != kDataAccessSoftwareFault || sequence != 3) return 3;
    if (textOf(attempt).find(std::strerror(ENOSPC)) == std::string::npos) return 6;
    if (contents(volume / "00000001.bin") != same || contents(volume / "seq_00000001") != sequenceText(3)) return 4;
    if (inodeOf(volume / "00000001.bin") != inode) return 7;

    if (vqsim_injectFileWriteFailure(4096, EIO) != 0) return 8;
    const std::string text = textOf(attempt);
    (void)vqsim_injectFileWriteFailure(0, 0);
    if (text.find(std::strerror(EIO)) == std::string::npos || sequence != 3) return 9;
    if (contents(volume / "00000001.bin") != same || contents(volume / "seq_00000001") != sequenceText(3)) return 10;
    if (inodeOf(volume / "00000001.bin") != inode) return 11;
    return othersIn(volume, {"00000001.bin", "seq_00000001"}).empty() ? 0 : 5;
  });
  if (result == kNoPrivateVolume) GTEST_SKIP() << "no private volume can be mounted here";
  EXPECT_EQ(result, 0);
}

TEST_F(FileDataAccessorTest, AShortReadIsAnError) {
  // A file whose reported length is more than can be read from it.
  const char* source = "/sys/devices/system/cpu/online";
  std::error_code error;
  if (!fs::exists(source, error) || fs::file_size(source, error) == 0) {
    GTEST_SKIP() << "no sysfs file to stand in for a short read";
  }
  fs::create_directories(folder);
  fs::create_symlink(source, folder / "0000000d.bin");
  uint64_t size = 0;
  uint32_t sequence = 0;
  accessor->readPartition(13, nullptr, &size, &sequence);
  std::vector<char> buffer(size);
  const std::string text = textOf([&] { accessor->readPartition(13, buffer.data(), &size, &sequence); });
  EXPECT_EQ(codeOf([&] { accessor->readPartition(13, buffer.data(), &size, &sequence); }), kDataAccessSoftwareFault);
  EXPECT_NE(text.find("File Read failure: "), std::string::npos);
}

TEST_F(FileDataAccessorTest, TheListHoldsTheRegularBinFilesInFolderOrder) {
  uint64_t count = 7;
  accessor->getPartitionList(nullptr, &count);
  EXPECT_EQ(count, 0u);  // no folder yet

  put(folder / "0000000a.bin", "a");
  put(folder / "0000000B.BIN", "b");
  put(folder / "seq_0000000a", "1");
  put(folder / "notes.txt", "n");
  fs::create_directories(folder / "x.bin");
  count = 0;
  accessor->getPartitionList(nullptr, &count);
  ASSERT_EQ(count, 2u);
  uint32_t ids[4] = {};
  accessor->getPartitionList(ids, &count);
  std::vector<uint32_t> listed(ids, ids + count);
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<uint32_t>{10, 11}));

  put(folder / "bin", "");
  put(folder / "zz.bin", "");
  put(folder / "123456789.bin", "");
  count = 4;
  EXPECT_EQ(codeOf([&] { accessor->getPartitionList(ids, &count); }), kReadBufferTooSmall);
  EXPECT_EQ(count, 5u);
  uint32_t all[5] = {};
  accessor->getPartitionList(all, &count);
  std::vector<uint32_t> every(all, all + 5);
  std::sort(every.begin(), every.end());
  EXPECT_EQ(every, (std::vector<uint32_t>{0, 10, 11, 11, 0xFFFFFFFFu}));
}

TEST_F(FileDataAccessorTest, PathsAreTheDataFiles) {
  const std::string expected = folder.string() + "/0000001a.bin";
  uint64_t length = 0;
  accessor->getPartitionPath(26, nullptr, &length);
  EXPECT_EQ(length, expected.size() + 1);
  std::vector<char> path(length, 'x');
  length -= 1;
  EXPECT_EQ(codeOf([&] { accessor->getPartitionPath(26, path.data(), &length); }), kBufferTooSmallForString);
  length += 1;
  accessor->getPartitionPath(26, path.data(), &length);
  EXPECT_EQ(std::string(path.data()), expected);
  FileDataAccessor slashed(folder.string() + "/", "");
  EXPECT_EQ(slashed.sequenceFilePath(26), folder.string() + "/seq_0000001a");
}

TEST_F(FileDataAccessorTest, ConcurrentWritersWithOneSequenceNumberCannotBothWin) {
  write(20, "start");
  const uint32_t current = sequenceOf(20);
  std::atomic<int> accepted{0};
  std::atomic<int> refused{0};
  std::vector<std::thread> writers;
  for (int i = 0; i < 4; ++i) {
    writers.emplace_back([&, i] {
      try {
        FileDataAccessor own(folder.string(), "");
        uint32_t sequence = current;
        const std::string bytes(1000, static_cast<char>('a' + i));
        own.writePartition(20, true, bytes.data(), bytes.size(), &sequence);
        ++accepted;
      } catch (const vqerr::ExceptionBase& error) {
        if (error.status.code == kStaleSequence) ++refused;
      } catch (...) {
      }
    });
  }
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(accepted.load(), 1);
  EXPECT_EQ(refused.load(), 3);
  const std::string stored = read(20);
  EXPECT_EQ(stored, std::string(1000, stored.front()));
}

TEST_F(FileDataAccessorTest, LockableFilesReadAndReplaceTheWholeContent) {
  const std::string path = (folder / "store.json").string();
  fs::create_directories(folder);
  EXPECT_EQ(codeOf([&] { vqjsonconfig::LockableFile missing(path, false); }), -52006);
  vqjsonconfig::LockableFile file(path, true);
  file.lock();
  const std::string big(1000, 'b');
  file.writeAll(big.data(), big.size());
  file.writeAll("short", 5);
  std::string text;
  file.readAll(text);
  file.unlock();
  EXPECT_EQ(text, "short");
  EXPECT_EQ(contents(path), "short");
}

// Reads of a lockable file that end before its length are a failed read:
// -52012 "Failed to read file" with EIO, at once or past the first 128-byte
// block, in a file that holds bytes; nothing is written. Reads that end where
// the file ends give the whole content, and an empty file gives the empty
// text.
TEST_F(FileDataAccessorTest, ALockableFileReadThatEndsBeforeTheFileEndsFails) {
  const std::string path = (folder / "store.json").string();
  const std::string stored = std::string(200, 'x') + "end";
  struct Case {
    const char* name;
    std::string content;
    uint64_t delivered;
    bool fails;
  };
  for (const Case& c : {Case{"ends at once", stored, 0, true}, Case{"ends past the first block", stored, 130, true},
                        Case{"ends where the file ends", stored, stored.size(), false},
                        Case{"an empty file ends at once", "", 0, false}}) {
    SCOPED_TRACE(c.name);
    put(path, c.content);
    vqjsonconfig::LockableFile file(path, false);
    ASSERT_EQ(vqsim_injectFileReadFailure(path.c_str(), c.delivered, VQSIM_SHORT_READ), 0);
    std::string text;
    int32_t code = 0;
    std::string elaboration;
    file.lock();
    try {
      file.readAll(text);
    } catch (const vqerr::ExceptionBase& error) {
      code = error.status.code;
      elaboration = error.status.text();
    }
    file.unlock();
    vqsim_clearFileFaults();
    if (c.fails) {
      EXPECT_EQ(code, -52012);
      EXPECT_NE(elaboration.find("Failed to read file"), std::string::npos) << elaboration;
      EXPECT_NE(elaboration.find(std::strerror(EIO)), std::string::npos) << elaboration;
    } else {
      EXPECT_EQ(code, 0) << elaboration;
      EXPECT_EQ(text, c.content);
    }
    EXPECT_EQ(contents(path), c.content);
  }
}

// A lockable file whose old content cannot be read whole for holding is not
// written over: -52012 "Failed to write file" with the read's error (EIO for
// reads that end early) and the content as it was, also where a write fault
// would have let the first bytes of the new content in. Reads that end where
// the file ends hold it whole, and the content is replaced.
TEST_F(FileDataAccessorTest, ALockableFileWhoseOldContentCannotBeHeldIsNotWrittenOver) {
  const std::string path = (folder / "seq_00000063").string();
  put(path, sequenceText(99999));
  vqjsonconfig::LockableFile file(path, false);
  const std::string next = sequenceText(100000);
  struct Case {
    const char* name;
    uint64_t delivered;
    int error;
    uint64_t accepted;  // by the write that then fails; 0: no write fault
  };
  for (const Case& c : {Case{"the read fails", 0, EIO, 0}, Case{"the read fails, the write after 5 bytes", 0, EIO, 5},
                        Case{"the reads end after 4 bytes", 4, VQSIM_SHORT_READ, 0},
                        Case{"the reads end after 4 bytes, the write after 5 bytes", 4, VQSIM_SHORT_READ, 5},
                        Case{"the reads end where the file ends", 11, VQSIM_SHORT_READ, 0}}) {
    SCOPED_TRACE(c.name);
    const bool whole = c.delivered == next.size();
    ASSERT_EQ(vqsim_injectFileReadFailure(path.c_str(), c.delivered, c.error), 0);
    if (c.accepted != 0) {
      ASSERT_EQ(vqsim_injectFileWriteFailure(c.accepted, EIO), 0);
    }
    int32_t code = 0;
    std::string text;
    file.lock();
    try {
      file.writeAll(next.data(), next.size());
    } catch (const vqerr::ExceptionBase& error) {
      code = error.status.code;
      text = error.status.text();
    }
    file.unlock();
    vqsim_clearFileFaults();
    ASSERT_EQ(vqsim_injectFileWriteFailure(0, 0), 0);
    if (whole) {
      EXPECT_EQ(code, 0) << text;
      EXPECT_EQ(contents(path), next);
      continue;
    }
    EXPECT_EQ(code, -52012);
    EXPECT_NE(text.find("Failed to write file"), std::string::npos) << text;
    EXPECT_NE(text.find(std::strerror(EIO)), std::string::npos) << text;
    EXPECT_EQ(contents(path), sequenceText(99999));
  }
}

// A reset replaces content its owner found unreadable: it is written over
// even when it cannot be held, as a sequence file that cannot be read starts
// again at 1; the ordinary write of the same file is still refused.
TEST_F(FileDataAccessorTest, AResetWritesOverContentThatCannotBeHeld) {
  const std::string path = (folder / "seq_00000064").string();
  for (const bool reset : {true, false}) {
    SCOPED_TRACE(reset ? "reset" : "ordinary write");
    put(path, sequenceText(99999));
    vqjsonconfig::LockableFile file(path, false);
    ASSERT_EQ(vqsim_injectFileReadFailure(path.c_str(), 0, EIO), 0);
    const std::string first = sequenceText(1);
    int32_t code = 0;
    file.lock();
    try {
      file.writeAll(first.data(), first.size(), reset);
    } catch (const vqerr::ExceptionBase& error) {
      code = error.status.code;
    }
    file.unlock();
    vqsim_clearFileFaults();
    EXPECT_EQ(code, reset ? 0 : -52012);
    EXPECT_EQ(contents(path), reset ? first : sequenceText(99999));
  }
}

}  // namespace
