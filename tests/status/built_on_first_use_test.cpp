// An object of static storage built while the library loads, whose building
// may run out of memory: the load goes on, and its first use builds it.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <thread>
#include <vector>

#include "status/errors/HandlesAtUnload.h"

// Each holder is of static storage, as in the library: kept at the end of
// a process, which is not an unload, its object stays reachable there.
namespace {

using vqerr::boundary::KeptAtExitBuiltOnFirstUse;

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
  static const KeptAtExitBuiltOnFirstUse<const std::vector<std::string>> names{&makeNames};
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
  static const KeptAtExitBuiltOnFirstUse<const std::vector<std::string>> names{&makeNames};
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
  static const KeptAtExitBuiltOnFirstUse<const std::vector<std::string>> names{&makeNames};
  std::vector<std::thread> users;
  std::vector<const std::vector<std::string>*> seen(8, nullptr);
  for (size_t i = 0; i < seen.size(); ++i) {
    users.emplace_back([&, i] { seen[i] = &names.get(); });
  }
  for (std::thread& user : users) user.join();
  EXPECT_EQ(builds, 2);
  for (const auto* object : seen) EXPECT_EQ(object, &names.get());
}

}  // namespace
