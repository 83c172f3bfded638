// Text conversion for the FPGA interface library when memory runs out: the
// text is validated, and the ASCII-only refusal made, before anything is
// allocated for it, so only a text that is really converted can run out.
#include <gtest/gtest.h>

#include <string>

#include "fpga/HALUtilities/AutoFpgaSession.h"
#include "tests/alloc/FailingAllocator.h"

namespace {

using vqtest::alloc::Scope;

TEST(TextConversionUnderFailure, OnlyATextThatIsConvertedRunsOutOfMemory) {
  struct Case {
    const char* text;
    bool asciiOnly;
    int32_t code;
    const char* output;
  };
  // An ASCII text is copied as it is: one too long for the string's own
  // room runs out too; a short one needs no memory.
  for (const Case& c : {Case{"bad \xC3\x28 text", false, -52027, "kept"}, Case{"cut \xE2\x82", false, -52027, "kept"},
                        Case{"caf\xC3\xA9", true, -52002, "kept"}, Case{"caf\xC3\xA9", false, -52000, "kept"},
                        Case{"PXI1Slot2 vqsim0 RIO0", false, -52000, "kept"}, Case{"vqsim0", false, 0, "vqsim0"}}) {
    std::string output = "kept";
    vqtest::alloc::failAt(1, Scope::kThisThread);
    const int32_t code = utf8ToMbs(c.text, c.asciiOnly, output);
    vqtest::alloc::disarm();
    EXPECT_EQ(code, c.code) << c.text;
    EXPECT_EQ(output, c.output) << c.text;
  }
}

}  // namespace
