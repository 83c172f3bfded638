// The target-class check: the comparison rule, and the check that reads the
// device's list from its attribute source.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fpga/atomicfpxddk/bitfile/KitError.h"
#include "fpga/atomicfpxddk/user/targetclass/TargetClassChecker.h"
#include "tests/fpga/support/FpgaTestSupport.h"

namespace {

using vqfpx::matchTargetClass;
using vqtest::thrownCode;

// The cases fix the rule: pieces split at ';' are compared after trimming outer whitespace. "A"
// against "B;a" shows the comparison is case-sensitive. "A B" against "A  B" shows inner
// whitespace must match exactly. "A" against "AB;BA" shows whole pieces are compared, never
// substrings.
TEST(TargetClassMatchTest, OneCommonTrimmedPieceIsEnough) {
  struct Case {
    const char* targetClass;
    const char* deviceList;
    bool matches;
  };
  const Case cases[] = {
      {"", "", true},          {"", "A", true},          {"A", "A", true},
      {"A", "B; A", true},     {"A", "B;a", false},      {"A", "", false},
      {"A;B", "D;B", true},    {";", "A", false},        {";", "", false},
      {" ", "A; ", true},      {"A B", "A  B", false},   {"A B", " A B\t;C", true},
      {";;A;;", ";A", true},   {"\tA\r\n", "A", true},   {"A", "AB;BA", false},
  };
  // The message names both strings, so a failing case can be told apart from the rest of the
  // table.
  for (const Case& c : cases) {
    EXPECT_EQ(matchTargetClass(c.targetClass, c.deviceList), c.matches)
        << "\"" << c.targetClass << "\" against \"" << c.deviceList << "\"";
  }
}

// An attribute source that knows the string attributes it was given.
class FakeAttributes final : public vqfpx::IAttributeHandler {
 public:
  // Attributes missing from the map are reported as not handled.
  std::map<uint32_t, std::string> strings;
  // Counts the string requests, so a test can check how many requests one check makes.
  int calls = 0;

  // Knows no U32 attributes; every query reports that it was not handled.
  uint32_t getU32Attribute(uint32_t, bool* handled) override {
    *handled = false;
    return 0xFFFFFFFFu;
  }
  void getStringAttribute(uint32_t attribute, char* buffer, uint32_t size, int32_t* length, bool* handled) override {
    ++calls;
    const auto found = strings.find(attribute);
    *handled = found != strings.end();
    // Only a known attribute fills the buffer and the reported length.
    if (*handled) vqfpx::copyStringToBuffer(found->second, buffer, size, length);
  }
  void setU32Attribute(uint32_t, uint32_t, bool* handled) override { *handled = false; }
  void setStringAttribute(uint32_t, const char*, bool* handled) override { *handled = false; }
};

class TargetClassCheckerTest : public ::testing::Test {
 protected:
  // The minimal bitfile with the target class replaced.
  std::unique_ptr<vqfpx::Bitfile> bitfile(const std::string& targetClass) {
    const std::string text =
        vqtest::replaced(vqtest::readFixture("minimal.xml"), "<TargetClass>PXIe-8217</TargetClass>",
                         "<TargetClass>" + targetClass + "</TargetClass>");
    return std::make_unique<vqfpx::Bitfile>(text.c_str(), false, false);
  }

  // Shared with the checker, so a test can change the strings after the checker is built and a
  // later check sees the change.
  std::shared_ptr<FakeAttributes> attributes = std::make_shared<FakeAttributes>();
};

TEST_F(TargetClassCheckerTest, ReadsTheDeviceListAtEveryCheck) {
  vqfpx::TargetClassCheckerDefault checker(attributes);
  const auto bitfile8217 = bitfile("PXIe-8217");
  // Attribute 6 holds the device's list; the next test shows that knowing only 5 is a fault.
  attributes->strings[6] = "PXIe-8216; PXIe-8217";
  EXPECT_TRUE(checker.check(*bitfile8217));
  EXPECT_EQ(attributes->calls, 2);  // the length, then the text
  attributes->strings[6] = "PXIe-8216";
  // The same checker now fails, so it re-reads the list on each check rather than keeping the
  // first one.
  EXPECT_FALSE(checker.check(*bitfile8217));
  // A target class of several pieces matches when any one of them is in the list.
  EXPECT_TRUE(checker.check(*bitfile("PXIe-8216;PXIe-8217")));
}

TEST_F(TargetClassCheckerTest, SourceWithoutTheAttributeIsAFault) {
  vqfpx::TargetClassCheckerDefault checker(attributes);
  attributes->strings[5] = "PXIe-8217";
  // Attribute 6 goes unhandled here, which the check turns into the thrown code -52003.
  EXPECT_EQ(thrownCode([&] { checker.check(*bitfile("PXIe-8217")); }), -52003);
}

TEST_F(TargetClassCheckerTest, ReportedLengthSizesTheSecondRequest) {
  // A source that reports the length -1: the text is then asked for with
  // room for 0 bytes and read as the empty list.
  class ShortSource final : public vqfpx::IAttributeHandler {
   public:
    std::vector<uint32_t> sizes;
    uint32_t getU32Attribute(uint32_t, bool* handled) override {
      *handled = false;
      return 0;
    }
    void getStringAttribute(uint32_t, char*, uint32_t size, int32_t* length, bool* handled) override {
      // Keeps the buffer size of each request, so the test can compare both sizes afterwards.
      sizes.push_back(size);
      *length = -1;
      *handled = true;
    }
    void setU32Attribute(uint32_t, uint32_t, bool* handled) override { *handled = false; }
    void setStringAttribute(uint32_t, const char*, bool* handled) override { *handled = false; }
  };
  auto source = std::make_shared<ShortSource>();
  vqfpx::TargetClassCheckerDefault checker(source);
  // The empty list shares no piece with PXIe-8217, so the check fails.
  EXPECT_FALSE(checker.check(*bitfile("PXIe-8217")));
  EXPECT_EQ(source->sizes, (std::vector<uint32_t>{0, 0}));
}

}  // namespace
