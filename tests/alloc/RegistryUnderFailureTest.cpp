// The type registry's registration of a record class with each of its
// allocations failing in turn.
#include <gtest/gtest.h>

#include <cstdint>
#include <typeinfo>

#include "caldata/CalDataC/RawBytes.h"
#include "dataserver/DataServer/ConfigDataUtilities.h"
#include "tests/alloc/FailingAllocator.h"

namespace {

using SdiDataServer::ConfigDataClassMapping;
using SdiDataServer::ConfigDataType;
namespace alloc = vqtest::alloc;

template <int32_t N>
using RegistryRawBytes = CalDataC::RawBytes<ConfigDataType(N)>;

// Memory running out for the creator or the name's entry fails the
// registration whole (the creator goes, the maps are as they were); for the
// record type's entry, the name's entry stays with its creator. An earlier
// registration is untouched either way; the sanitized run sees every creator
// deleted once.
TEST(RegistryUnderFailure, ARegistrationFailsWholeOrAfterItsNameEntry) {
  constexpr ConfigDataClassMapping::Table kNoRows{};
  bool nameEntryKept = false;
  bool failedWhole = false;
  for (uint64_t n = 1;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " failing");
    ConfigDataClassMapping mapping(kNoRows);
    mapping.registerClass<RegistryRawBytes<77>>("First.tbclass", ConfigDataType(77));
    const bool threw = alloc::outOfMemoryAt(n, alloc::Scope::kThisThread, [&] {
      mapping.registerClass<RegistryRawBytes<78>>("Second.tbclass", ConfigDataType(78));
    });
    EXPECT_EQ(threw, alloc::fired());
    EXPECT_EQ(mapping.classNames().at("First.tbclass").type, 77);
    EXPECT_EQ(mapping.types().at(typeid(RegistryRawBytes<77>)), 77);
    const auto second = mapping.classNames().find("Second.tbclass");
    if (!alloc::fired()) {
      // The ordinary registration: both entries.
      ASSERT_NE(second, mapping.classNames().end());
      EXPECT_EQ(second->second.type, 78);
      EXPECT_NE(second->second.creator, nullptr);
      EXPECT_EQ(mapping.types().at(typeid(RegistryRawBytes<78>)), 78);
      break;
    }
    EXPECT_EQ(mapping.types().count(typeid(RegistryRawBytes<78>)), 0u);
    if (second != mapping.classNames().end()) {
      nameEntryKept = true;
      EXPECT_EQ(second->second.type, 78);
      EXPECT_NE(second->second.creator, nullptr);
    } else {
      failedWhole = true;
      EXPECT_EQ(mapping.classNames().size(), 1u);
    }
  }
  EXPECT_TRUE(failedWhole);
  EXPECT_TRUE(nameEntryKept);
}

}  // namespace
