// An object of static storage built while the library loads, whose building
// may run out of memory: the load goes on, and its first use builds it.
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "status/errors/HandlesAtUnload.h"

namespace {

using vqerr::boundary::KeptAtExitBuiltOnFirstUse;
using vqerr::boundary::libraryUnloading;

// A holder of the library's kind, made afresh by each run of a test, as the
// library makes its own once per load. Its object is let go of when the run
// ends: the holder keeps it at a process's end, which is not an unload, and
// so never destroys it outside an unload.
template <class T>
class HolderOfThisRun {
 public:
  explicit HolderOfThisRun(typename KeptAtExitBuiltOnFirstUse<T>::Make make) : holder_(make) {}
  ~HolderOfThisRun() {
    if (holder_.built() && !libraryUnloading()) {
      std::destroy_at(&holder_.get());
    }
  }
  HolderOfThisRun(const HolderOfThisRun&) = delete;
  HolderOfThisRun& operator=(const HolderOfThisRun&) = delete;

  const KeptAtExitBuiltOnFirstUse<T>& operator*() const noexcept { return holder_; }

 private:
  const KeptAtExitBuiltOnFirstUse<T> holder_;
};

using NamesOfThisRun = HolderOfThisRun<const std::vector<std::string>>;

// How many times the next builds fail for memory, and how many were tried.
int failingBuilds = 0;
int builds = 0;

std::vector<std::string> makeNames() {
  ++builds;
  if (failingBuilds > 0) {
    --failingBuilds;
    throw std::bad_alloc();
  }
  return {"StartTrigger", "ReferenceTrigger"};
}

TEST(BuiltOnFirstUse, BuiltWhenMadeTheObjectIsThereAtOnce) {
  failingBuilds = 0;
  builds = 0;
  const NamesOfThisRun holder{&makeNames};
  const auto& names = *holder;
  EXPECT_EQ(builds, 1);
  EXPECT_TRUE(names.built());
  EXPECT_EQ(names->size(), 2u);
  EXPECT_EQ((*names)[1], "ReferenceTrigger");
  EXPECT_EQ(builds, 1) << "a use builds nothing more";
}

TEST(BuiltOnFirstUse, AFailedBuildingIsLeftToTheFirstUseThatCanBuildIt) {
  failingBuilds = 2;
  builds = 0;
  // Made without raising, though its building failed.
  const NamesOfThisRun holder{&makeNames};
  const auto& names = *holder;
  EXPECT_EQ(builds, 1);
  EXPECT_FALSE(names.built());
  // A use that cannot build it either raises what the building raised.
  EXPECT_THROW(static_cast<void>(names.get()), std::bad_alloc);
  EXPECT_FALSE(names.built());
  EXPECT_EQ(names->front(), "StartTrigger");
  EXPECT_TRUE(names.built());
  EXPECT_EQ(builds, 3);
  EXPECT_EQ(names->size(), 2u);
  EXPECT_EQ(builds, 3);
}

TEST(BuiltOnFirstUse, ThreadsThatUseItAtOnceBuildItOnce) {
  failingBuilds = 1;
  builds = 0;
  const NamesOfThisRun holder{&makeNames};
  const auto& names = *holder;
  std::vector<std::thread> users;
  std::vector<const std::vector<std::string>*> seen(8, nullptr);
  std::vector<std::string> read(seen.size());
  for (size_t i = 0; i < seen.size(); ++i) {
    users.emplace_back([&, i] {
      seen[i] = &names.get();
      read[i] = names->back();
    });
  }
  for (std::thread& user : users) user.join();
  EXPECT_EQ(builds, 2);
  for (const auto* object : seen) EXPECT_EQ(object, &names.get());
  for (const std::string& name : read) EXPECT_EQ(name, "ReferenceTrigger");
}

}  // namespace
