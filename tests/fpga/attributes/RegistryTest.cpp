// The attribute registry: lookups by id and case-folded name, typed
// lookups, refusals and the registry-wide dirty flag.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fpga/atomicfpxddk/attributes/Attribute.h"
#include "fpga/atomicfpxddk/attributes/AttributeRegistry.h"
#include "fpga/atomicfpxddk/dma/FifoTypes.h"
#include "tests/fpga/attributes/Elaboration.h"

namespace {

using vqtest::idItem;
using vqtest::nameItem;
using vqtest::thrownStatus;

// Six attributes are registered. depth and unnamedDepth share id 5 and differ only by name, so the
// key is the id together with the name.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (iattr::AttributeBaseInterface* attribute :
         std::vector<iattr::AttributeBaseInterface*>{&depth, &unnamedDepth, &flags, &highId, &flowControl, &node}) {
      registry.add(*attribute);
    }
  }

  // The codes the tests expect, in order: an unknown key gives -63196, a wrong typed lookup
  // -63087, a duplicate add -52003.
  atat::AttributeRegistry registry{-63196, -63087, -52003};
  atat::Attribute<unsigned long> depth{5, "depth", 1, nullptr, nullptr, nullptr};
  atat::Attribute<unsigned long> unnamedDepth{5, "", 2, nullptr, nullptr, nullptr};
  atat::Attribute<unsigned int> flags{1, "Straße", 3, nullptr, nullptr, nullptr};
  atat::Attribute<unsigned int> highId{0x80000000u, "", 4, nullptr, nullptr, nullptr};
  atat::Attribute<vqfpx::FlowControlType> flowControl{7, "", vqfpx::FlowControlType::kOn, nullptr, nullptr, nullptr};
  atat::Attribute<int> node{9, "", -1, nullptr, nullptr, nullptr};
};

// Names compare without regard to case, and an empty name and null are the same key. "Straße"
// matches "STRASSE", so ß folds to ss. An id with the top bit set is found as well.
TEST_F(RegistryTest, FindsByIdAndNameWithoutRegardToCase) {
  EXPECT_EQ(&registry.find(5, "Depth"), &depth);
  EXPECT_EQ(&registry.find(5, "DEPTH"), &depth);
  EXPECT_EQ(&registry.find(5, ""), &unnamedDepth);
  EXPECT_EQ(&registry.find(5, nullptr), &unnamedDepth);
  EXPECT_EQ(&registry.find(1, "STRASSE"), &flags);  // full case folding
  EXPECT_EQ(&registry.find(0x80000000u, nullptr), &highId);
  EXPECT_EQ(registry.size(), 6u);
}

// The refusal names the requested id, followed by a name item only for a non-empty name.
TEST_F(RegistryTest, LookupOfAnUnknownKeyNamesIt) {
  const struct {
    uint32_t id;
    const char* name;
    std::vector<std::string> items;
  } cases[] = {
      {11, nullptr, {idItem(11)}},
      {11, "", {idItem(11)}},
      {5, "width", {idItem(5), nameItem("width")}},
  };
  for (const auto& test : cases) {
    const vqtest::Thrown thrown = thrownStatus([&] { registry.find(test.id, test.name); });
    EXPECT_EQ(thrown.code, -63196);
    EXPECT_EQ(thrown.file, "atat/attributes/AttributeRegistry");
    EXPECT_EQ(thrown.line, 78);
    EXPECT_EQ(thrown.items, test.items);
  }
}

// Re-adding the same object, or another whose name differs only in case, is refused with the id
// first and a comment third. The registry keeps its six entries and the original depth.
TEST_F(RegistryTest, AddingAKeyTwiceIsRefusedAndKeepsOneEntry) {
  atat::Attribute<unsigned long> sameKey{5, "DEPTH", 1, nullptr, nullptr, nullptr};
  for (iattr::AttributeBaseInterface* again : {static_cast<iattr::AttributeBaseInterface*>(&depth),
                                               static_cast<iattr::AttributeBaseInterface*>(&sameKey)}) {
    const vqtest::Thrown thrown = thrownStatus([&] { registry.add(*again); });
    EXPECT_EQ(thrown.code, -52003);
    EXPECT_EQ(thrown.line, 37);
    ASSERT_EQ(thrown.items.size(), 3u);
    EXPECT_EQ(thrown.items[0], idItem(5));
    EXPECT_EQ(thrown.items[2],
              R"({"type":"comment","comment":"The attribute id was already added to the attribute registry."})");
  }
  EXPECT_EQ(registry.size(), 6u);
  EXPECT_EQ(&registry.find(5, "depth"), &depth);
}

// A typed lookup succeeds only for the attribute's public type, and an enumeration answers as int.
// Convertible types such as long for int, or unsigned int for unsigned long, are refused.
TEST_F(RegistryTest, TypedLookupAnswersOnlyTheAttributesApiType) {
  EXPECT_EQ(registry.getTypedAttribute<int>(7, nullptr).get(), 2);  // enumerations answer int
  EXPECT_EQ(registry.getTypedAttribute<int>(9, nullptr).get(), -1);
  EXPECT_EQ(registry.getTypedAttribute<unsigned long>(5, "depth").get(), 1u);
  EXPECT_EQ(registry.getTypedAttribute<unsigned int>(1, "strasse").get(), 3u);

  // Reduces a lookup to the code it throws.
  const auto code = [](auto&& lookup) { return thrownStatus(lookup).code; };
  EXPECT_EQ(code([&] { registry.getTypedAttribute<long>(5, "depth"); }), -63087);
  EXPECT_EQ(code([&] { registry.getTypedAttribute<long>(9, nullptr); }), -63087);
  EXPECT_EQ(code([&] { registry.getTypedAttribute<unsigned int>(5, ""); }), -63087);
  EXPECT_EQ(code([&] { registry.getTypedAttribute<void*>(7, nullptr); }), -63087);
  const vqtest::Thrown thrown = thrownStatus([&] { registry.getTypedAttribute<long>(5, "depth"); });
  EXPECT_EQ(thrown.line, 104);
  EXPECT_EQ(thrown.items, (std::vector<std::string>{idItem(5), nameItem("depth")}));
}

// An empty registry is clean; a filled one is dirty while any attribute is. setDirty applies to
// every attribute, and a write through a typed lookup makes the registry dirty again.
TEST_F(RegistryTest, DirtyFlagCoversEveryAttribute) {
  atat::AttributeRegistry empty(-1, -2, -3);
  EXPECT_FALSE(empty.isDirty());
  EXPECT_TRUE(registry.isDirty());  // attributes start dirty
  registry.setDirty(false);
  EXPECT_FALSE(registry.isDirty());
  EXPECT_FALSE(depth.isDirty());
  registry.getTypedAttribute<int>(9, nullptr).set(0);
  EXPECT_TRUE(registry.isDirty());
  registry.setDirty(true);
  EXPECT_TRUE(highId.isDirty());
}

// With code 0, a failed lookup still throws, but with no code and no items.
TEST(Registry, CodeZeroThrowsWithoutCode) {
  atat::AttributeRegistry registry(0, 0, 0);
  const vqtest::Thrown thrown = thrownStatus([&] { registry.find(1, "x"); });
  EXPECT_TRUE(thrown.thrown);
  EXPECT_EQ(thrown.code, 0);
  EXPECT_TRUE(thrown.items.empty());
}

}  // namespace
