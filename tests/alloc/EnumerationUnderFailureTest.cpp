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

#include "status/errors/Exception.h"
#include "status/vqapal/containers.h"
#include "status/vqapal/enumeration.h"
#include "status/vqjsonconfig/APALDeviceIterator.h"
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

  // Three devices with three interfaces of the name each (the transceiver's
  // by default), beside any the simulated driver gives: more entries than
  // the listing's first room holds.
  void makeTree(const std::string& interfaceName = kTransceiver) {
    ASSERT_EQ(vqsim_addDevice("vqsim1", 7), 0);
    ASSERT_EQ(vqsim_addDevice("vqsim2", 9), 0);
    const fs::path driver = fs::path(vqsim_rootDir()) / "proc/driver/vq";
    for (const char* device : {"vqsim0", "vqsim1", "vqsim2"}) {
      for (const char* instance : {"1", "2", "3"}) {
        const fs::path folder = driver / device / "deviceInterfaces" / (interfaceName + "\\" + instance);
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
    const char* const secondName = iterator.getInterfaceName();
    const std::string second = secondName;

    tStatus status;
    alloc::failAt(n, alloc::Scope::kThisThread, alloc::Family::kWithMalloc);
    iterator.find(kTransceiver, status);
    const bool fired = alloc::fired();
    alloc::disarm();
    completed = !fired;

    if (status.code == kSoftwareFault) {
      faulted = true;
      EXPECT_TRUE(fired);
      // As glob's result, emptied before it is filled: no current entry;
      // the names handed out before stay readable.
      EXPECT_TRUE(iterator.atEnd());
      EXPECT_EQ(std::string(secondName), second);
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

// The device iterator over a long interface name (longer than a short text
// holds in place) when memory runs out: it enumerates with the name it is
// given, so each allocation failing in turn is the enumeration's, -52003,
// or none at all; a completed iterator lists every interface.
TEST_F(EnumerationUnderFailure, TheDeviceIteratorsAllocationsAreTheEnumerations) {
  const std::string name = "vq8217k_atomicfpxddktrx";
  ASSERT_GT(name.size(), std::string().capacity());
  makeTree(name);
  const size_t whole = [&] {
    size_t count = 0;
    for (vqjsonconfig::internal::APALDeviceIteratorPCI all(name.c_str()); !all.atEnd(); all.next()) ++count;
    return count;
  }();
  ASSERT_GE(whole, 9u);
  bool faulted = false;
  bool completed = false;
  for (uint64_t n = 1; !completed && n < 1000; ++n) {
    SCOPED_TRACE(n);
    int32_t code = 0;
    size_t listed = 0;
    alloc::failAt(n, alloc::Scope::kThisThread, alloc::Family::kWithMalloc);
    try {
      vqjsonconfig::internal::APALDeviceIteratorPCI iterator(name.c_str());
      completed = !alloc::fired();
      alloc::disarm();
      for (; !iterator.atEnd(); iterator.next()) ++listed;
    } catch (const std::bad_alloc&) {
      code = -52000;
    } catch (const vqerr::ExceptionBase& failure) {
      code = failure.status.code;
    }
    alloc::disarm();
    if (code != 0) {
      faulted = true;
      EXPECT_EQ(code, kSoftwareFault);
    } else {
      EXPECT_EQ(listed, whole);
    }
  }
  EXPECT_TRUE(completed);
  EXPECT_TRUE(faulted) << "no failure reached the enumeration";
}

// A listing made again on the same iterator takes no more memory than the
// first and is whole; the names handed out from the one before stay readable
// until the iterator goes (the sanitized twin sees a read of freed memory).
TEST_F(EnumerationUnderFailure, AListingMadeAgainTakesNoMoreRoomAndKeepsTheOneBefore) {
  makeTree();
  const auto allocationsOfFind = [](tDeviceInterfaceIterator& iterator) {
    tStatus status;
    alloc::failAt(UINT64_MAX, alloc::Scope::kThisThread, alloc::Family::kWithMalloc);
    iterator.find(kTransceiver, status);
    const uint64_t counted = alloc::counted();
    alloc::disarm();
    EXPECT_EQ(status.code, 0);
    return counted;
  };
  const std::vector<std::string> whole = [] {
    tDeviceInterfaceIterator all;
    tStatus status;
    all.find(kTransceiver, status);
    return rest(all);
  }();
  ASSERT_EQ(whole.size(), 12u);
  tDeviceInterfaceIterator iterator;
  const uint64_t first = allocationsOfFind(iterator);
  std::vector<const char*> handedOut;
  std::vector<std::string> names;
  for (; !iterator.atEnd(); iterator.next()) {
    handedOut.push_back(iterator.getInterfaceName());
    names.emplace_back(handedOut.back());
  }
  ASSERT_EQ(names.size(), whole.size());
  for (int again = 0; again < 2; ++again) {
    SCOPED_TRACE(again);
    EXPECT_EQ(allocationsOfFind(iterator), first);
    EXPECT_EQ(rest(iterator), whole);
  }
  // Nothing found leaves the listings made before as they are.
  tStatus none;
  iterator.find("vq8217k_none", none);
  EXPECT_EQ(none.code, 0);
  EXPECT_TRUE(iterator.atEnd());
  for (size_t i = 0; i < names.size(); ++i) EXPECT_STREQ(handedOut[i], names[i].c_str());
}

}  // namespace
