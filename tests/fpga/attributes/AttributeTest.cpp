// Typed attributes: default, desired and coerced values, authorship, the
// dirty flag, the policy hooks and the roll-back of a failed write.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fpga/atomicfpxddk/attributes/Attribute.h"
#include "fpga/atomicfpxddk/bitfile/KitError.h"
#include "status/errors/codes.h"
#include "tests/fpga/attributes/Elaboration.h"

namespace {

using atat::Attribute;
using vqtest::idItem;
using vqtest::nameItem;
using vqtest::thrownStatus;

// Puts twice the request in force; refuses negative requests.
class DoublingRange : public atat::Range<int> {
 public:
  // Counts the call before checking the request, so tests can tell whether the range was consulted
  // at all. A negative request throws invalidParameter; any other request is doubled, so 5 is put
  // in force as 10 and the default 3 as 6.
  int coerce(const int& requested) const override {
    ++calls;
    if (requested < 0) vqfpx::throwError(vqerr::vqapalerr_invalidParameter);
    return 2 * requested;
  }
  // Plain equality. The tests expect an equal repeated public write not to be coerced again (see
  // RepeatedSetStoresNothingButRunsTheHooks).
  bool isEqual(const int& first, const int& second) const override { return first == second; }
  // Mutable so that the const coerce can still count its calls.
  mutable int calls = 0;
};

// Counts its hooks; can be told to refuse in one of them.
class RecordingSetter : public atat::Setter<int> {
 public:
  // kHooks is one past the last hook, so it sizes calls. refuseIn is compared against these
  // values.
  enum Hook { kBeforeSet, kBeforeReset, kAfterSet, kAfterReset, kHooks };
  void beforeSet(iattr::AttributeInterface<int>&) override { run(kBeforeSet); }
  void beforeReset(iattr::AttributeInterface<int>&) override { run(kBeforeReset); }
  void afterSet(iattr::AttributeInterface<int>&) override { run(kAfterSet); }
  void afterReset(iattr::AttributeInterface<int>&) override { run(kAfterReset); }

  int calls[kHooks] = {};
  // -1 matches no hook, so by default every hook passes.
  int refuseIn = -1;

 private:
  // The hook is counted before it may throw, so a refusing hook still shows as called.
  void run(Hook hook) {
    ++calls[hook];
    if (hook == refuseIn) vqfpx::throwError(-63193);
  }
};

// Publishes a value of its own after every read.
class RefreshingGetter : public atat::Getter<int> {
 public:
  void beforeGet(iattr::AttributeInterface<int>&) override { ++before; }
  // A non-zero refreshTo is written back with setCoerced, so the public get returns it. A refresh
  // to 0 cannot be expressed, because 0 means leave the value alone.
  void afterGet(iattr::AttributeInterface<int>& attribute) override {
    ++after;
    if (refreshTo != 0) attribute.setCoerced(refreshTo);
  }
  int before = 0;
  int after = 0;
  int refreshTo = 0;
};

class AttributeTest : public ::testing::Test {
 protected:
  DoublingRange range;
  RecordingSetter setter;
  RefreshingGetter getter;
  // Id 7, empty name, default 3, all three policies. The range is not run at construction
  // (range.calls stays 0), so the coerced value starts as the raw 3, not 6.
  Attribute<int> attribute{7, "", 3, &range, &getter, &setter};
};

TEST_F(AttributeTest, StartsDirtyWithTheInitialValueEverywhere) {
  EXPECT_EQ(attribute.getAuthor(), 0);
  EXPECT_FALSE(attribute.isSetByUser());
  EXPECT_FALSE(attribute.isSetInternally());
  EXPECT_TRUE(attribute.isDirty());
  EXPECT_EQ(attribute.getDefault(), 3);
  EXPECT_EQ(attribute.getDesired(), 3);
  EXPECT_EQ(attribute.getCoerced(), 3);
  EXPECT_EQ(range.calls, 0);
}

// Writes through the public interface. Author 1 marks a user write, and the request 5 is read back
// as the range's 10.
TEST_F(AttributeTest, PublicSetPutsTheRangesAnswerInForce) {
  iattr::PublicAPIAttributeInterface<int>& api = attribute;
  // Cleared first, so that the dirty assertion below shows set raised the flag again.
  attribute.setDirty(false);
  api.set(5);
  EXPECT_EQ(attribute.getAuthor(), 1);
  EXPECT_TRUE(attribute.isSetByUser());
  EXPECT_TRUE(attribute.isDirty());
  EXPECT_EQ(api.get(), 10);  // the coerced value, never the desired one
  EXPECT_EQ(api.getRequested(), 5);
  EXPECT_EQ(setter.calls[RecordingSetter::kBeforeSet], 1);
  EXPECT_EQ(setter.calls[RecordingSetter::kAfterSet], 1);
}

// The second set(5) equals the stored request. The range is not run again (calls stays 1) and the
// flag stays clear, yet beforeSet and afterSet run for both writes.
TEST_F(AttributeTest, RepeatedSetStoresNothingButRunsTheHooks) {
  attribute.set(5);
  attribute.setDirty(false);
  attribute.set(5);
  EXPECT_FALSE(attribute.isDirty());
  EXPECT_EQ(range.calls, 1);
  EXPECT_EQ(setter.calls[RecordingSetter::kBeforeSet], 2);
  EXPECT_EQ(setter.calls[RecordingSetter::kAfterSet], 2);
}

// setDesired is the owner's write: it is coerced (5 to 10) and marked internal, with no setter
// hooks. A later public set of the same 5 is not skipped: the author flips to user, the flag is
// raised and the range runs a second time.
TEST_F(AttributeTest, InternalWriteThenPublicWriteOfTheSameValueChangesTheAuthor) {
  attribute.setDesired(5);
  EXPECT_TRUE(attribute.isSetInternally());
  EXPECT_EQ(attribute.getCoerced(), 10);
  EXPECT_EQ(setter.calls[RecordingSetter::kBeforeSet], 0);  // no hooks for the owner's writes

  attribute.setDirty(false);
  attribute.set(5);
  EXPECT_TRUE(attribute.isSetByUser());
  EXPECT_TRUE(attribute.isDirty());
  EXPECT_EQ(range.calls, 2);
}

// A reset of a never-written attribute still runs both reset hooks but leaves the flag clear.
// After set(8) (coerced 16), reset puts back the request 3, coerces it through the range to 6,
// clears the author and raises the flag.
TEST_F(AttributeTest, ResetGoesBackToTheDefaultWithTheResetHooks) {
  attribute.setDirty(false);
  attribute.reset();  // never written: nothing to change
  EXPECT_FALSE(attribute.isDirty());
  EXPECT_EQ(setter.calls[RecordingSetter::kBeforeReset], 1);
  EXPECT_EQ(setter.calls[RecordingSetter::kAfterReset], 1);

  attribute.set(8);
  attribute.setDirty(false);
  attribute.reset();
  EXPECT_EQ(attribute.getAuthor(), 0);
  EXPECT_EQ(attribute.getDesired(), 3);
  EXPECT_EQ(attribute.getCoerced(), 6);
  EXPECT_TRUE(attribute.isDirty());
}

// setCoerced replaces only the value in force: get answers 42 while getRequested still gives the
// default 3.
TEST_F(AttributeTest, SetCoercedLeavesAuthorAndDirtyFlagAlone) {
  attribute.setDirty(false);
  attribute.setCoerced(42);
  EXPECT_EQ(attribute.getAuthor(), 0);
  EXPECT_FALSE(attribute.isDirty());
  EXPECT_EQ(attribute.get(), 42);
  EXPECT_EQ(attribute.getRequested(), 3);
}

// The public get runs beforeGet, then afterGet, and returns what afterGet put in force (99).
// getCoerced bypasses both hooks, as the unchanged after count shows.
TEST_F(AttributeTest, GetterHooksRunAroundEveryPublicRead) {
  getter.refreshTo = 99;
  EXPECT_EQ(attribute.get(), 99);
  EXPECT_EQ(getter.before, 1);
  EXPECT_EQ(getter.after, 1);
  EXPECT_EQ(attribute.getCoerced(), 99);  // plain reads run no hooks
  EXPECT_EQ(getter.after, 1);
}

// Each case builds its own attribute with no getter or setter. The unnamed one reports only its id
// item; the named one adds its name after the id.
TEST(AttributeRefusal, RangeRefusalRollsBackAndNamesTheAttribute) {
  struct Case {
    const char* name;
    std::vector<std::string> items;
  };
  const Case cases[] = {{"", {idItem(7)}}, {"Depth", {idItem(7), nameItem("Depth")}}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    DoublingRange range;
    Attribute<int> attribute(7, test.name, 3, &range, nullptr, nullptr);
    // The accepted write leaves desired 4, coerced 8 and author 1, which the refused write below
    // must keep.
    attribute.set(4);
    attribute.setDirty(false);

    // The range refuses -1. The state from set(4) survives, but the dirty flag that was cleared is
    // raised anyway.
    const vqtest::Thrown thrown = thrownStatus([&] { attribute.set(-1); });
    EXPECT_EQ(thrown.code, vqerr::vqapalerr_invalidParameter);
    EXPECT_EQ(thrown.translator, "mxlator_vq8217HAL");
    EXPECT_EQ(thrown.items, test.items);
    EXPECT_EQ(attribute.getDesired(), 4);
    EXPECT_EQ(attribute.getCoerced(), 8);
    EXPECT_EQ(attribute.getAuthor(), 1);
    EXPECT_TRUE(attribute.isDirty());  // a failed write leaves it dirty
  }
}

// A refusal in beforeSet comes before the range, so nothing is coerced and the flag stays clear. A
// refusal in afterSet comes after the write, and everything is rolled back to the raw default 3
// and author 0, with only the dirty flag left raised.
TEST_F(AttributeTest, RefusalBeforeTheWriteChangesNothingAfterItRollsBack) {
  attribute.setDirty(false);
  setter.refuseIn = RecordingSetter::kBeforeSet;
  EXPECT_EQ(vqtest::thrownStatus([&] { attribute.set(5); }).code, -63193);
  EXPECT_EQ(attribute.getDesired(), 3);
  EXPECT_FALSE(attribute.isDirty());
  EXPECT_EQ(range.calls, 0);

  setter.refuseIn = RecordingSetter::kAfterSet;
  EXPECT_EQ(vqtest::thrownStatus([&] { attribute.set(5); }).code, -63193);
  EXPECT_EQ(attribute.getDesired(), 3);
  EXPECT_EQ(attribute.getCoerced(), 3);
  EXPECT_EQ(attribute.getAuthor(), 0);
  EXPECT_TRUE(attribute.isDirty());
}

// One attribute is reached through its base, full, writer and public interfaces, and all of them
// see the same state.
TEST(AttributeViews, OneObjectAnswersThroughEveryInterface) {
  // With no range, setDesired(4) is put in force unchanged as 4.
  Attribute<unsigned long> attribute(9, "count", 1, nullptr, nullptr, nullptr);
  iattr::AttributeBaseInterface& base = attribute;
  iattr::AttributeInterface<unsigned long>& full = attribute.getAttributeInterface();
  iattr::DesiredWriterAccessibleInterface<unsigned long>& writer = attribute;
  EXPECT_EQ(base.getId(), 9u);
  EXPECT_STREQ(base.getName(), "count");
  writer.setDesired(4);
  EXPECT_TRUE(base.isSetInternally());
  EXPECT_EQ(full.getCoerced(), 4u);
  EXPECT_NE(dynamic_cast<iattr::PublicAPIAttributeInterface<unsigned long>*>(&base), nullptr);
  // The public interface exists only for the attribute's own value type, so asking for unsigned
  // int on an unsigned long attribute yields null.
  EXPECT_EQ(dynamic_cast<iattr::PublicAPIAttributeInterface<unsigned int>*>(&base), nullptr);
}

}  // namespace
