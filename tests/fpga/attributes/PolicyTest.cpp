// Attribute policies: the enumeration range, the read-only setter, and the
// FIFO's power-of-two, NUMA-node and acquired-count policies.
#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "fpga/atomicfpxddk/attributes/Attribute.h"
#include "fpga/atomicfpxddk/attributes/Policies.h"
#include "fpga/atomicfpxddk/dma/FifoPolicies.h"
#include "fpga/atomicfpxddk/dma/FifoTypes.h"
#include "tests/alloc/FailingAllocator.h"
#include "tests/fpga/attributes/Elaboration.h"

namespace {

using vqtest::idItem;
using vqtest::thrownStatus;

// The value is spliced in as raw JSON, so "[1,2]" becomes an array and a number stays a number.
// value_type is a nested object that carries the enumeration id.
std::string enumItem(const char* usage, const std::string& value, int enumerationId) {
  return std::string(R"({"type":"usage","usage":")") + usage + R"(","value":)" + value +
         R"(,"value_type":{"type":"enum","id":)" + std::to_string(enumerationId) + R"(,"value_type":"int32_t"}})";
}

// The range accepts 2 and 1 (listed in that order) and refuses with -52005. The attribute answers
// publicly as int even though its type is the enumeration.
template <class Enumeration>
void expectEnumerationRange(uint32_t id, int enumerationId) {
  atat::EnumRange<Enumeration> range(enumerationId, -52005, {static_cast<Enumeration>(2), static_cast<Enumeration>(1)});
  atat::Attribute<Enumeration> attribute(id, "", static_cast<Enumeration>(1), &range, nullptr, nullptr);
  iattr::PublicAPIAttributeInterface<int>& api = attribute;
  // Each refusal reports the request, the accepted values in ascending order as [1,2], and the
  // attribute id last, while the value in force stays 1.
  for (const int refused : {0, 3, -1}) {
    SCOPED_TRACE(refused);
    const vqtest::Thrown thrown = thrownStatus([&] { api.set(refused); });
    EXPECT_EQ(thrown.code, -52005);
    EXPECT_EQ(thrown.file, "atat/ranges/EnumRange");
    EXPECT_EQ(thrown.line, 165);
    const std::vector<std::string> items = {
        enumItem("kUsageTypeRequestedValue", std::to_string(refused), enumerationId),
        enumItem("kUsageTypePossibleValues", "[1,2]", enumerationId), idItem(id)};
    EXPECT_EQ(thrown.items, items);
    EXPECT_EQ(api.get(), 1);
  }
  // Both accepted values are put in force unchanged.
  for (const int accepted : {2, 1}) {
    api.set(accepted);
    EXPECT_EQ(api.get(), accepted);
  }
}

TEST(EnumRange, BufferTypeAndFlowControlAcceptOnlyOneAndTwo) {
  expectEnumerationRange<vqfpx::FifoBufferType>(5, vqfpx::kBufferTypeEnumerationId);
  expectEnumerationRange<vqfpx::FlowControlType>(7, vqfpx::kFlowControlEnumerationId);
}

// A refusal while memory has run out is still the enumeration's refusal:
// with the first allocation failing, the range's code and both items, never
// -52000 for a copy of the possible values.
template <class Enumeration>
void expectRefusalWithoutMemory(int enumerationId) {
  namespace alloc = vqtest::alloc;
  // Coerced directly on the range with no attribute around it, so the refusal carries no id item.
  const atat::EnumRange<Enumeration> range(enumerationId, -52005,
                                           {static_cast<Enumeration>(2), static_cast<Enumeration>(1)});
  std::exception_ptr refusal;
  const bool outOfMemory = alloc::outOfMemoryAt(1, alloc::Scope::kThisThread, [&] {
    try {
      range.coerce(static_cast<Enumeration>(3));
    } catch (const vqerr::ExceptionBase&) {
      refusal = std::current_exception();  // read after the plan: reading allocates
    }
  });
  EXPECT_FALSE(outOfMemory);
  ASSERT_TRUE(refusal);
  // Rethrows the captured refusal so that it is parsed only once the failing-allocation scope is
  // over.
  const vqtest::Thrown thrown = thrownStatus([&] { std::rethrow_exception(refusal); });
  EXPECT_EQ(thrown.code, -52005);
  EXPECT_EQ(thrown.file, "atat/ranges/EnumRange");
  const std::vector<std::string> items = {enumItem("kUsageTypeRequestedValue", "3", enumerationId),
                                          enumItem("kUsageTypePossibleValues", "[1,2]", enumerationId)};
  EXPECT_EQ(thrown.items, items);
}

TEST(EnumRange, RefusalWithoutMemoryKeepsTheEnumerationsCodeAndItems) {
  expectRefusalWithoutMemory<vqfpx::FifoBufferType>(vqfpx::kBufferTypeEnumerationId);
  expectRefusalWithoutMemory<vqfpx::FlowControlType>(vqfpx::kFlowControlEnumerationId);
}

TEST(EnumRange, FurtherAcceptedValuesPassButAreNotListed) {
  // The fourth argument adds values that are accepted but never listed: 9 passes unchanged, while
  // the refusal of 5 lists only the first set, sorted as [2,4].
  atat::EnumRange<int> range(3, -52005, {4, 2}, {9});
  EXPECT_EQ(range.coerce(9), 9);
  const vqtest::Thrown thrown = thrownStatus([&] { range.coerce(5); });
  ASSERT_EQ(thrown.items.size(), 2u);
  EXPECT_EQ(thrown.items[1], enumItem("kUsageTypePossibleValues", "[2,4]", 3));
}

// A code of 0 still throws, but the elaboration yields neither a code nor any items.
TEST(EnumRange, CodeZeroThrowsWithoutCodeOrItems) {
  atat::EnumRange<int> range(3, 0, {1});
  const vqtest::Thrown thrown = thrownStatus([&] { range.coerce(5); });
  EXPECT_TRUE(thrown.thrown);
  EXPECT_EQ(thrown.code, 0);
  EXPECT_TRUE(thrown.items.empty());
}

// With the read-only setter, even a write of the current value 4 is refused, and the flag stays
// clear. The owner's setDesired and a reset still get through, and reset brings back the default
// 4.
TEST(NotSettable, RefusesEveryPublicWriteButLetsResetThrough) {
  atat::NotSettable<unsigned int> readOnly(-63193);
  atat::Attribute<unsigned int> attribute(1, "", 4, nullptr, nullptr, &readOnly);
  attribute.setDirty(false);
  for (const unsigned int value : {4u, 5u}) {  // the current value too: the hook runs first
    const vqtest::Thrown thrown = thrownStatus([&] { attribute.set(value); });
    EXPECT_EQ(thrown.code, -63193);
    EXPECT_EQ(thrown.file, "atat/attributes/NotSettable");
    EXPECT_EQ(thrown.line, 62);
    EXPECT_EQ(thrown.items, std::vector<std::string>{idItem(1)});
  }
  EXPECT_FALSE(attribute.isDirty());
  attribute.setDesired(6);  // the owner still writes it
  attribute.reset();
  EXPECT_EQ(attribute.get(), 4u);
}

// Both hooks refuse, each from its own line; a named attribute adds its
// name after its identifier; a code of 0 throws with neither code nor items.
TEST(NotSettable, EachHookNamesItsLineAndTheAttribute) {
  const struct {
    int32_t code;
    const char* name;
    bool after;
    int32_t line;
  } cases[] = {{-63193, "", false, 62},
               {-63193, "", true, 70},
               {-63193, "fifo 3", false, 62},
               {-63193, "fifo 3", true, 70},
               {0, "fifo 3", false, 0},
               {0, "", true, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.code << " '" << c.name << "' " << (c.after ? "after" : "before"));
    atat::NotSettable<unsigned int> readOnly(c.code);
    atat::Attribute<unsigned int> attribute(9, c.name, 4, nullptr, nullptr, &readOnly);
    const vqtest::Thrown thrown = thrownStatus([&] {
      if (c.after) {
        // The hooks are called directly on the policy rather than through set, so each hook's own
        // refusal is observed.
        readOnly.afterSet(attribute);
      } else {
        readOnly.beforeSet(attribute);
      }
    });
    EXPECT_TRUE(thrown.thrown);
    EXPECT_EQ(thrown.code, c.code);
    std::vector<std::string> items;
    if (c.code != 0) {
      EXPECT_EQ(thrown.file, "atat/attributes/NotSettable");
      items.push_back(idItem(9));
      // A name item follows the id only for a non-empty name.
      if (*c.name != '\0') items.push_back(vqtest::nameItem(c.name));
    }
    EXPECT_EQ(thrown.line, c.line);
    EXPECT_EQ(thrown.items, items);
  }
}

// Rounds up to a power of two, with 0 giving 1 and 4097 giving 8192. Any request above 2^31 has no
// 32-bit answer and gives 0.
TEST(RangePowerOf2, GivesTheSmallestPowerOfTwoNotBelow) {
  const struct {
    uint32_t requested;
    uint32_t coerced;
  } cases[] = {{0, 1},          {1, 1},          {3, 4},          {4096, 4096}, {4097, 8192},
               {1u << 31, 1u << 31}, {(1u << 31) + 1, 0}, {0xFFFFFFFFu, 0}};  // above 2^31 wraps
  const vqfpx::RangePowerOf2 range;
  for (const auto& test : cases) {
    EXPECT_EQ(range.coerce(test.requested), test.coerced) << test.requested;
  }
}

// Built with 3, the range keeps 0 through 3 unchanged; negatives and 4 both become -1.
TEST(RangeNuma, OutsideTheNodesGivesNoPreference) {
  const vqfpx::RangeNuma range(3);
  const struct {
    int requested;
    int coerced;
  } cases[] = {{-5, -1}, {-1, -1}, {0, 0}, {3, 3}, {4, -1}};
  for (const auto& test : cases) {
    EXPECT_EQ(range.coerce(test.requested), test.coerced) << test.requested;
  }
}

// Only getAcquiredCount matters here: it answers count. Every other method does nothing.
class CountingStrategy : public vqfpx::IFifoDataAccessStrategy {
 public:
  void configure(uint64_t, uint64_t, uint64_t) override {}
  uint64_t getAcquiredCount() override { return count; }
  void read(void*, uint64_t, uint32_t, bool*, uint64_t*, nVQAPALS100::tStatus&, vqfpx::IFifoBeforeMove*) override {}
  void write(const void*, uint64_t, uint32_t, bool*, uint64_t*, nVQAPALS100::tStatus&,
             vqfpx::IFifoBeforeMove*) override {}
  void acquire(void**, uint64_t, uint32_t, bool*, uint64_t*, uint64_t*, nVQAPALS100::tStatus&,
               vqfpx::IFifoBeforeMove*) override {}
  void release(uint64_t, nVQAPALS100::tStatus&) override {}
  uint64_t count = 0;
};

// Each public get reads the strategy's live count (12, then 30). The desired value, the author and
// the clear dirty flag are untouched.
TEST(ElementsCurrentlyAcquiredGetter, EveryReadTellsTheLiveCount) {
  CountingStrategy strategy;
  vqfpx::ElementsCurrentlyAcquiredGetter getter(strategy);
  atat::Attribute<unsigned long> attribute(8, "", 0, nullptr, &getter, nullptr);
  attribute.setDirty(false);
  strategy.count = 12;
  EXPECT_EQ(attribute.get(), 12u);
  strategy.count = 30;
  EXPECT_EQ(attribute.get(), 30u);
  EXPECT_EQ(attribute.getDesired(), 0u);
  EXPECT_EQ(attribute.getAuthor(), 0);
  EXPECT_FALSE(attribute.isDirty());
}

}  // namespace
