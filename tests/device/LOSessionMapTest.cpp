// The companion-LO session map: one entry per key, erasing by owner, and
// an erased entry's driver session closed at once, also while one of its
// users still watches it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "device/DeviceHALImpl/LOSessionMap.h"
#include "status/errors/Exception.h"

namespace {

using vq8217hal::LOSessionEntry;

const auto* const kFirstOwner = reinterpret_cast<const vq8217hal::DeviceSession*>(0x1000);
const auto* const kSecondOwner = reinterpret_cast<const vq8217hal::DeviceSession*>(0x2000);

// An entry whose generator-driver session and entry table record when they
// are released (after the name, when one is given).
std::shared_ptr<LOSessionEntry> entryOf(const vq8217hal::DeviceSession* owner, std::vector<std::string>& released,
                                        const std::string& name = "") {
  auto entry = std::make_shared<LOSessionEntry>();
  entry->entryTable = std::shared_ptr<vqgenrdynlib::vqGENR_API>(nullptr, [&released, name](auto) {
    released.push_back(name + "table");
  });
  entry->session = std::shared_ptr<vqGENRi::t57ProxyPolicy>(nullptr, [&released, name](auto) {
    released.push_back(name + "session");
  });
  entry->owner = owner;
  return entry;
}

class LOSessionMapTest : public ::testing::Test {
 protected:
  void TearDown() override {
    std::lock_guard lock(vq8217hal::loSessionMutex);
    vq8217hal::loSessionMap.clear();
  }
  std::vector<std::string> released;
};

TEST_F(LOSessionMapTest, OneEntryPerResourceAndSession) {
  std::lock_guard lock(vq8217hal::loSessionMutex);
  const std::string key = vq8217hal::loSessionKey("PXI1Slot3", "uid-1");
  EXPECT_EQ(key, "PXI1Slot3uid-1");
  auto first = entryOf(kFirstOwner, released);
  EXPECT_TRUE(vq8217hal::loSessionInsert(key, first));
  EXPECT_FALSE(vq8217hal::loSessionInsert(key, entryOf(kSecondOwner, released)));
  EXPECT_EQ(released, (std::vector<std::string>{"session", "table"}));  // the refused one, at once
  EXPECT_EQ(vq8217hal::loSessionFind(key), first);
  const std::string other = vq8217hal::loSessionKey("PXI1Slot3", "uid-2");
  EXPECT_TRUE(vq8217hal::loSessionInsert(other, entryOf(kSecondOwner, released)));
  EXPECT_EQ(vq8217hal::loSessionMap.size(), 2u);
}

TEST_F(LOSessionMapTest, ErasingByOwnerLeavesTheEntriesOfOthers) {
  std::lock_guard lock(vq8217hal::loSessionMutex);
  vq8217hal::loSessionInsert("a1", entryOf(kFirstOwner, released));
  vq8217hal::loSessionInsert("b1", entryOf(kSecondOwner, released));
  vq8217hal::loSessionInsert("c1", entryOf(kFirstOwner, released));
  vq8217hal::loSessionEraseByOwner(kFirstOwner);
  EXPECT_EQ(vq8217hal::loSessionMap.size(), 1u);
  EXPECT_NE(vq8217hal::loSessionFind("b1"), nullptr);
  EXPECT_EQ(released, (std::vector<std::string>{"session", "table", "session", "table"}));
}

TEST_F(LOSessionMapTest, ErasingClosesTheDriverSessionAWatcherUses) {
  std::weak_ptr<LOSessionEntry> watched;
  {
    std::lock_guard lock(vq8217hal::loSessionMutex);
    vq8217hal::loSessionInsert("lo", entryOf(kFirstOwner, released));
    watched = vq8217hal::loSessionFind("lo");
    EXPECT_TRUE(released.empty());
    vq8217hal::loSessionEraseByOwner(kFirstOwner);  // the device session closes
  }
  EXPECT_EQ(released, (std::vector<std::string>{"session", "table"}));
  EXPECT_TRUE(watched.expired());
}

// The library's end closes every entry left, last key first, also one that
// its device session still holds: calls through the entry are refused from
// then on, and that device session's later close closes nothing again.
TEST_F(LOSessionMapTest, TheEndClosesEveryEntryLeftAlsoOneItsDeviceSessionHolds) {
  std::lock_guard lock(vq8217hal::loSessionMutex);
  vq8217hal::loSessionInsert("a1", entryOf(kFirstOwner, released, "a "));
  vq8217hal::loSessionInsert("b1", entryOf(kSecondOwner, released, "b "));
  const std::shared_ptr<LOSessionEntry> held = vq8217hal::loSessionFind("a1");
  vq8217hal::loSessionCloseAtEnd();
  EXPECT_EQ(released, (std::vector<std::string>{"b session", "b table", "a session", "a table"}));
  EXPECT_TRUE(vq8217hal::loSessionMap.empty());
  EXPECT_FALSE(held->beginCall());
  try {
    held->driver()->commit();
    ADD_FAILURE() << "a call through a closed entry";
  } catch (const vqerr::Exception& refused) {
    EXPECT_EQ(refused.status.code, -52005);
  }
  vq8217hal::loSessionEraseByOwner(kFirstOwner);  // its device session closes later
  held->close();
  EXPECT_EQ(released.size(), 4u);
}

}  // namespace
