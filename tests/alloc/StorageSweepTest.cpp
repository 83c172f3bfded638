// Stored data while memory runs out: a rewrite and a delete of a stored
// partition (the data-access family's file accessor) and a rewrite of the LO
// input power table fail each allocation of the call in turn, on the
// simulated platform. After every run the stored partition reads back as
// one of the states the call's steps pass through (as before the call, its
// sequence number started, or as the completed call: bytes, length and
// sequence number, no byte lost); and the same call repeated without
// failures then stores what it stores from the state the failure left.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "fpga/HALUtilities/CalibrationPaths.h"
#include "platform/DataAccessHALImpl/FileDataAccessor.h"
#include "status/errors/Exception.h"
#include "tests/alloc/FailingAllocator.h"
#include "vq8217hal_loinpower.h"
#include "vqsim.h"

namespace {

namespace alloc = vqtest::alloc;
namespace fs = std::filesystem;

constexpr int32_t kOutOfMemory = -52000;

// How a call ended: 0, its status code, or -52000 for bad_alloc. (A
// template: wrapping the call would allocate.)
template <class Call>
int32_t endOf(Call&& call) {
  try {
    call();
    return 0;
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  } catch (const vqerr::ExceptionBase& failure) {
    return failure.status.code;
  }
}

std::string bytesOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What a store holds of one partition: the data file (absent: "<none>"),
// the sequence file, and the partitions listed.
struct Stored {
  std::string data;
  std::string sequence;
  uint64_t listed = 0;
  bool operator==(const Stored&) const = default;
};

Stored storedOf(dataaccesshal::FileDataAccessor& files, uint32_t partition) {
  Stored stored;
  const fs::path data = files.dataFilePath(partition);
  stored.data = fs::exists(data) ? bytesOf(data) : "<none>";
  stored.sequence = bytesOf(files.sequenceFilePath(partition));
  files.getPartitionList(nullptr, &stored.listed);
  return stored;
}

// Runs attempt(n) for n = 1, 2, ... until an attempt makes no more
// allocations than n - 1. (The calls make a few dozen.)
void sweepAllocations(const std::function<void(uint64_t)>& attempt) {
  for (uint64_t n = 1;; ++n) {
    attempt(n);
    const bool failedOne = alloc::fired();
    alloc::disarm();
    if (!failedOne || ::testing::Test::HasFatalFailure()) return;
  }
}

class StorageSweep : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(vqsim_reset(), 0);
    root = fs::path(vqsim_rootDir()) / "var/lib/storage-sweep";
    fs::remove_all(root);
  }
  void TearDown() override {
    alloc::disarm();
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  fs::path root;
};

// A stored partition of 346 bytes rewritten with shorter and with longer
// bytes, and a new partition written for the first time (the size query
// that starts its sequence, then the write).
TEST_F(StorageSweep, APartitionWriteLeavesThePartitionAsBeforeOrAsWritten) {
  constexpr uint32_t kPartition = 0x60005;
  const std::string old(346, 'o');
  const struct {
    const char* name;
    bool stored;  // a partition stored before the call
    std::string bytes;
  } cases[] = {
      {"shorter", true, std::string(100, 's')},
      {"longer", true, std::string(600, 'l')},
      {"new partition", false, std::string(346, 'n')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The call: the sequence number a reader sees (a new partition's
    // sequence file starts there), then the write with it.
    const auto query = [&](dataaccesshal::FileDataAccessor& files) {
      uint64_t size = 0;
      uint32_t sequence = 0;
      files.readPartition(kPartition, nullptr, &size, &sequence);
      return sequence;
    };
    const auto call = [&](dataaccesshal::FileDataAccessor& files) {
      uint32_t sequence = query(files);
      files.writePartition(kPartition, true, c.bytes.data(), c.bytes.size(), &sequence);
    };
    const auto prepare = [&](const fs::path& folder) {
      dataaccesshal::FileDataAccessor files(folder.string(), "");
      uint64_t size = 0;
      uint32_t sequence = 0;
      if (c.stored) {
        files.readPartition(kPartition, nullptr, &size, &sequence);
        files.writePartition(kPartition, true, old.data(), old.size(), &sequence);
      }
    };
    // The states the call's steps pass through, without failures: before
    // the call, after its query, after the call and after a second call;
    // and what the call stores from each of them (`next`), each on a
    // store of its own.
    const fs::path reference = root / "reference";
    prepare(reference);
    dataaccesshal::FileDataAccessor withoutFailures(reference.string(), "");
    const Stored before = storedOf(withoutFailures, kPartition);
    query(withoutFailures);
    const Stored queried = storedOf(withoutFailures, kPartition);
    call(withoutFailures);
    const Stored once = storedOf(withoutFailures, kPartition);
    call(withoutFailures);
    const Stored twice = storedOf(withoutFailures, kPartition);
    const fs::path afterQuery = root / "after query";
    prepare(afterQuery);
    dataaccesshal::FileDataAccessor queriedFirst(afterQuery.string(), "");
    query(queriedFirst);
    ASSERT_EQ(storedOf(queriedFirst, kPartition), queried);
    call(queriedFirst);
    const Stored fromQueried = storedOf(queriedFirst, kPartition);
    const auto next = [&](const Stored& left) { return left == once ? twice : left == queried ? fromQueried : once; };

    int failed = 0;
    sweepAllocations([&](uint64_t n) {
      SCOPED_TRACE(n);
      const fs::path folder = root / std::to_string(n);
      prepare(folder);
      dataaccesshal::FileDataAccessor files(folder.string(), "");
      ASSERT_EQ(storedOf(files, kPartition), before);
      alloc::failAt(n, alloc::Scope::kThisThread, alloc::Family::kWithMalloc);
      const int32_t outcome = endOf([&] { call(files); });
      alloc::disarm();
      const Stored after = storedOf(files, kPartition);
      if (outcome == 0) {
        EXPECT_EQ(after, once);
      } else {
        ++failed;
        // Missing memory, or a file or mutex that could not be set up for it.
        EXPECT_TRUE(outcome == kOutOfMemory || outcome == -52003 || outcome == -52006) << outcome;
        EXPECT_TRUE(after == before || after == queried || after == once)
            << "a failed write left " << after.data.size() << " bytes";
      }
      // The call again, without failures, from the state the failure left.
      call(files);
      EXPECT_EQ(storedOf(files, kPartition), next(after));
      std::error_code ignored;
      fs::remove_all(folder, ignored);
    });
    EXPECT_GT(failed, 0);
    fs::remove_all(reference);
    fs::remove_all(afterQuery);
  }
}

// A stored partition deleted: every run leaves the partition as before the
// call (its data file, sequence number and listing, and nothing else in the
// folder) or deleted as the completed call leaves it; the delete repeated
// without failures then deletes from the state the failure left, which
// leaves it deleted with the number advanced once.
TEST_F(StorageSweep, APartitionDeleteLeavesThePartitionAsBeforeOrDeleted) {
  constexpr uint32_t kPartition = 0x60005;
  const std::string old(346, 'o');
  const auto prepare = [&](const fs::path& folder) {
    dataaccesshal::FileDataAccessor files(folder.string(), "");
    uint64_t size = 0;
    uint32_t sequence = 0;
    files.readPartition(kPartition, nullptr, &size, &sequence);
    files.writePartition(kPartition, true, old.data(), old.size(), &sequence);
  };
  const auto entries = [](const fs::path& folder) {
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
  };
  const fs::path reference = root / "reference";
  prepare(reference);
  dataaccesshal::FileDataAccessor withoutFailures(reference.string(), "");
  const Stored before = storedOf(withoutFailures, kPartition);
  uint32_t sequence = 0;
  withoutFailures.deletePartition(kPartition, &sequence);
  const Stored once = storedOf(withoutFailures, kPartition);
  ASSERT_EQ(once.data, "<none>");
  uint32_t deletedAgain = 0;
  withoutFailures.deletePartition(kPartition, &deletedAgain);
  const Stored twice = storedOf(withoutFailures, kPartition);
  const auto next = [&](const Stored& left) { return left == once ? twice : once; };

  int failed = 0;
  sweepAllocations([&](uint64_t n) {
    SCOPED_TRACE(n);
    const fs::path folder = root / std::to_string(n);
    prepare(folder);
    dataaccesshal::FileDataAccessor files(folder.string(), "");
    ASSERT_EQ(storedOf(files, kPartition), before);
    uint32_t out = 0;
    alloc::failAt(n, alloc::Scope::kThisThread, alloc::Family::kWithMalloc);
    const int32_t outcome = endOf([&] { files.deletePartition(kPartition, &out); });
    alloc::disarm();
    const Stored after = storedOf(files, kPartition);
    if (outcome == 0) {
      EXPECT_EQ(after, once);
      EXPECT_EQ(out, sequence);
    } else {
      ++failed;
      EXPECT_TRUE(outcome == kOutOfMemory || outcome == -52003 || outcome == -52006) << outcome;
      EXPECT_EQ(after, before);
      EXPECT_EQ(out, 0u);
      EXPECT_EQ(entries(folder), 2u);
    }
    files.deletePartition(kPartition, &out);
    EXPECT_EQ(storedOf(files, kPartition), next(after));
    EXPECT_EQ(entries(folder), 1u);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  });
  EXPECT_GT(failed, 0);
  fs::remove_all(reference);
}

// The LO input power table over a stored one, written with fewer values:
// every failed write leaves the partition file and its sequence number as
// before the call (the table reads back as before) or as the completed
// write; the write made again then stores what it stores from that state.
TEST_F(StorageSweep, AnLOInputPowerWriteLeavesTheTableAsBeforeOrAsWritten) {
  constexpr int32_t kProduct = 0x7A1D;
  const fs::path folder = vq8217hal::buildCalibrationFilePath(kProduct, "RevB", "00001A2B");
  const fs::path data = folder / "00050060.bin";
  const fs::path sequenceFile = folder / "seq_00050060";
  const double stored[] = {1.0, 2.0};
  const double next[] = {7.0};
  const auto prepare = [&] {
    fs::remove_all(folder);
    ASSERT_EQ(vq8217_WriteLOInPowerDeviceData(kProduct, "1A2B", 1, 2.5, 7, stored, stored, 2), 0);
  };
  const auto call = [&] { return vq8217_WriteLOInPowerDeviceData(kProduct, "1A2B", 1, 3.5, 8, next, next, 1); };
  const auto files = [&] { return std::make_pair(bytesOf(data), bytesOf(sequenceFile)); };
  const auto valueRead = [&] {
    int32_t exists = 0;
    double value = 0;
    int64_t integer = 0;
    double array1[2] = {};
    double array2[2] = {};
    uint64_t count = 0;
    const int32_t code = vq8217_ReadLOInPowerDeviceData(kProduct, "1A2B", 1, &exists, &value, &integer, array1, array2,
                                                        2, &count);
    return code == 0 ? value : -1.0;
  };

  prepare();
  const auto before = files();
  ASSERT_EQ(call(), 0);
  const auto once = files();
  ASSERT_EQ(call(), 0);
  const auto twice = files();

  int failed = 0;
  sweepAllocations([&](uint64_t n) {
    SCOPED_TRACE(n);
    prepare();
    alloc::failAt(n, alloc::Scope::kThisThread, alloc::Family::kWithMalloc);
    const int32_t outcome = call();
    alloc::disarm();
    const auto after = files();
    if (outcome == 0) {
      EXPECT_EQ(after, once);
    } else {
      ++failed;
      EXPECT_TRUE(after == before || after == once) << outcome;
      if (after == before) {
        EXPECT_EQ(valueRead(), 2.5);
      }
    }
    EXPECT_EQ(call(), 0);
    EXPECT_EQ(files(), after == once ? twice : once);
    EXPECT_EQ(valueRead(), 3.5);
  });
  EXPECT_GT(failed, 0);
  fs::remove_all(folder);
}

}  // namespace
