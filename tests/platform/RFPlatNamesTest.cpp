// Module names, sensor names, version words and revision letters.
#include <gtest/gtest.h>

#include "platform/RFPlatImpl/RFPlatNames.h"
#include "tests/platform/PlatformTestSupport.h"

namespace {

using vqtest::codeOf;

// The expected texts read each word as major in the top byte, then two 4-bit fields, then a 2-bit
// phase and a 14-bit build. For example, 0x1230C00A gives 0x12 = 18, then 3 and 0, then phase 3 =
// 'f' and build 0x00A = 10. Phases 0, 1 and 2 show as 'd', 'a' and 'b', and a zero word gives an
// empty text.
TEST(RFPlatNamesTest, VersionWords) {
  const std::pair<uint32_t, const char*> cases[] = {
      {0, ""},                       // not 0.0.0d0
      {0x1230C00Au, "18.3.0f10"},    // phase 3
      {0x01000001u, "1.0.0d1"},      // phase 0
      {0x02104001u, "2.1.0a1"},      // phase 1
      {0xFFFFBFFFu, "255.15.15b16383"},
  };
  for (const auto& [word, text] : cases) {
    EXPECT_EQ(rfplat::formatVersion(word), text) << std::hex << word;
  }
}

// Revisions 0 to 9 are digits, 10 to 35 are single letters, and from 36 on they are two letters
// counted in base 26. So 62 = 36 + 26 gives "BA", and 711 = 36 + 26·26 − 1 is the last one, "ZZ".
// 712 and 0xFFFFFFFE fail, while 0xFFFFFFFF gives an empty text.
TEST(RFPlatNamesTest, RevisionLetters) {
  const std::pair<uint32_t, const char*> cases[] = {{0, "0"},   {9, "9"},   {10, "A"},  {35, "Z"},          {36, "AA"},
                                                    {61, "AZ"}, {62, "BA"}, {711, "ZZ"}, {0xFFFFFFFFu, ""}};
  for (const auto& [revision, text] : cases) {
    EXPECT_EQ(rfplat::convertModuleRevision(revision), text) << revision;
  }
  EXPECT_EQ(codeOf([] { rfplat::convertModuleRevision(712); }), -52003);
  EXPECT_EQ(codeOf([] { rfplat::convertModuleRevision(0xFFFFFFFEu); }), -52003);
}

// A null name, an empty name and "module" all give module 0, and "rf0" and "rmm0" share 3.
// Matching is case-sensitive, so "Module" fails with -52005.
TEST(RFPlatNamesTest, ModuleNumbers) {
  const std::pair<const char*, uint32_t> cases[] = {
      {nullptr, 0}, {"", 0},          {"module", 0},       {"basecard", 1}, {"daughtercard", 2}, {"rf0", 3},
      {"rmm0", 3},  {"rmm1", 4},      {"rf1switch1", 8},   {"dotRevision", 9}, {"auxSwitch_daughtercard", 10}};
  for (const auto& [name, number] : cases) {
    EXPECT_EQ(rfplat::getModuleId(name), number) << (name ? name : "null");
  }
  EXPECT_EQ(codeOf([] { rfplat::getModuleId("Module"); }), -52005);
}

// Several names map to one sensor number, such as the three "dds0" forms all giving 24. Lookup is
// case-sensitive, and an empty name fails.
TEST(RFPlatNamesTest, SensorNumbers) {
  const std::pair<const char*, uint32_t> cases[] = {
      {"rfIn", 1},     {"rxLo", 1},     {"dds0", 24},   {"dds0LO1", 24},   {"dds0LO2", 24},  {"rf0Lo", 48},
      {"rmm0Lo", 48},  {"conv2", 73},   {"convFpga0", 39}, {"rmm1RfSenA", 100}, {"rmm1RfSenB", 101},
      {"lo1_1", 17},   {"rf0switch0", 20}, {"auxSwitchRxInt1", 78}, {"rmm0G10Fem1Rflc1", 95}};
  for (const auto& [name, number] : cases) {
    EXPECT_EQ(rfplat::getSensorNumber(name), number) << name;
  }
  EXPECT_EQ(codeOf([] { rfplat::getSensorNumber("RFIN"); }), -52005);
  EXPECT_EQ(codeOf([] { rfplat::getSensorNumber(""); }), -52005);
}

}  // namespace
