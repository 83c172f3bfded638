// Device interface enumeration when memory runs out, over the simulated
// driver's tree: every allocation of a listing (the C library's folder
// streams and pattern matching included) fails in turn. Each run gives
// either -52003 with the iterator's current entry as it was, or the whole
// listing; the process never aborts, nothing leaks (the sanitized twin
// checks), and a later listing on the same iterator is whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "status/vqapal/containers.h"
#include "status/vqapal/enumeration.h"
#include "tests/alloc/FailingAllocator.h"
#include "tests/sim/SimFixture.h"

namespace {

namespace alloc = vqtest::alloc;
namespace fs = std::filesystem;
using nVQAPALS100::tStatus;
using sdihal::nVQAPAL000::tBasicString;
using sdihal::nVQAPAL000::tDeviceInterfaceIterator;
using vqtest::kTransceiver;

constexpr int64_t kSoftwareFault = -52003;

class EnumerationUnderFailure : public vqtest::SimFixture {
 protected:
  void TearDown() override {
    alloc::disarm();
    std::error_code ignored;
    for (const fs::path& path : added_) fs::remove_all(path, ignored);
    SimFixture::TearDown();
  }

  // Three devices with four transceiver interfaces each: more entries than
  // the listing's first room holds.
  void makeTree() {
    ASSERT_EQ(vqsim_addDevice("vqsim1", 7), 0);
    ASSERT_EQ(vqsim_addDevice("vqsim2", 9), 0);
    const fs::path driver = fs::path(vqsim_rootDir()) / "proc/driver/vq";
    for (const char* device : {"vqsim0", "vqsim1", "vqsim2"}) {
      for (const char* instance : {"1", "2", "3"}) {
        const fs::path folder = driver / device / "deviceInterfaces" / (std::string(kTransceiver) + "\\" + instance);
        fs::create_directories(folder);
        added_.push_back(folder);
      }
    }
  }

  // The entries from the current one on: device and interface names.
  static std::vector<std::string> rest(tDeviceInterfaceIterator& iterator) {
    std::vector<std::string> entries;
    for (; !iterator.atEnd(); iterator.next()) {
      tBasicString device;
      tStatus status;
      iterator.getDeviceName(device, status);
      entries.push_back(std::string(device.c_str()) + "/" + iterator.getInterfaceName());
    }
    return entries;
  }

  std::vector<fs::path> added_;
};

TEST_F(EnumerationUnderFailure, EachAllocationFailsInTurn) {
  makeTree();
  std::vector<std::string> whole;
  {
    tDeviceInterfaceIterator iterator;
    tStatus status;
    iterator.find(kTransceiver, status);
    ASSERT_EQ(status.code, 0);
    whole = rest(iterator);
  }
  ASSERT_EQ(whole.size(), 12u);

  bool faulted = false;
  bool completed = false;
  for (uint64_t n = 1; !completed && n < 1000; ++n) {
    SCOPED_TRACE(n);
    // An iterator that already holds a listing, moved on to its second entry.
    tDeviceInterfaceIterator iterator;
    tStatus before;
    iterator.find(kTransceiver, before);
    iterator.next();
    const std::string second = iterator.getInterfaceName();

    tStatus status;
    alloc::failAt(n, alloc::Scope::kThisThread, alloc::Family::kWithMalloc);
    iterator.find(kTransceiver, status);
    const bool fired = alloc::fired();
    alloc::disarm();
    completed = !fired;

    if (status.code == kSoftwareFault) {
      faulted = true;
      EXPECT_TRUE(fired);
      ASSERT_FALSE(iterator.atEnd());
      EXPECT_EQ(iterator.getInterfaceName(), second);
      EXPECT_EQ(rest(iterator), std::vector<std::string>(whole.begin() + 1, whole.end()));
    } else {
      EXPECT_EQ(status.code, 0);
      EXPECT_EQ(rest(iterator), whole);
    }

    // A later listing on the same iterator is whole.
    tStatus later;
    iterator.find(kTransceiver, later);
    EXPECT_EQ(later.code, 0);
    EXPECT_EQ(rest(iterator), whole);
  }
  EXPECT_TRUE(completed);
  EXPECT_TRUE(faulted) << "no failure reached the listing";
}

// A first listing takes no memory beyond the listing itself; only a listing
// made again on the same iterator takes room to keep the one before.
TEST_F(EnumerationUnderFailure, OnlyAListingMadeAgainTakesRoomForTheOneBefore) {
  makeTree();
  const auto allocationsOfFind = [](tDeviceInterfaceIterator& iterator) {
    tStatus status;
    alloc::failAt(UINT64_MAX, alloc::Scope::kThisThread, alloc::Family::kWithMalloc);
    iterator.find(kTransceiver, status);
    const uint64_t counted = alloc::counted();
    alloc::disarm();
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(rest(iterator).size(), 12u);
    return counted;
  };
  tDeviceInterfaceIterator iterator;
  const uint64_t first = allocationsOfFind(iterator);
  const uint64_t again = allocationsOfFind(iterator);
  EXPECT_EQ(again, first + 1);
}

}  // namespace
