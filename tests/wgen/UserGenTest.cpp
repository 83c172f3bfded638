// The user generation family: its own device file, one request per call, the
// two values both ways, and the refusals before anything is opened or sent.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/wgen/GenerationSupport.h"
#include "vq8217hal_usergen.h"

namespace {

// Fixture from vqtest::SimFixture that provides the simulated device's path, devicePath; calls
// that touch the device are logged by the simulator so the tests can read them back.
class UserGen : public vqtest::SimFixture {
 protected:
  // Builds the open options JSON. The path goes through vqtest::jsonText so that it is quoted and
  // escaped as a JSON string.
  std::string options() const { return "{\"deviceInterfacePath\": " + vqtest::jsonText(devicePath) + "}"; }
};

TEST_F(UserGen, EachCallIsOneRequestAndTheValuesTravelBothWays) {
  void* handle = nullptr;
  ASSERT_EQ(usergen_open(options().c_str(), "", &handle), 0);
  ASSERT_NE(handle, nullptr);
  // Clears the requests that opening sent, so the log holds only the three calls below.
  vqsim_clearRequestLog();
  EXPECT_EQ(usergen_initiate(handle), 0);
  EXPECT_EQ(usergen_abort(handle), 0);
  const int32_t answer[3] = {7, -9, 0};
  // The reply to the status request carries three int32 values. Only the first two are read back
  // (7 and -9), and the third is left over.
  ASSERT_EQ(vqsim_queueReply(0x00205102, answer, sizeof answer), 0);
  // 3 and 4 are the values sent with the request. The queued reply then overwrites them with 7 and
  // -9.
  int32_t first = 3, second = 4;
  EXPECT_EQ(usergen_checkGenerationStatus(handle, &first, &second), 0);
  EXPECT_EQ(first, 7);
  EXPECT_EQ(second, -9);
  ASSERT_EQ(vqsim_requestLogSize(), 3u);
  const uint32_t codes[] = {0x00205100, 0x00205101, 0x00205102};
  for (size_t i = 0; i < 3; ++i) {
    uint32_t code = 0;
    uint8_t in[16];
    size_t inSize = 0, outSize = 0;
    // Copies up to 16 bytes of the request's input and reports the input and output sizes. Eight
    // bytes are enough for the two int32 values checked below.
    ASSERT_EQ(vqsim_requestLogEntry(i, &code, in, sizeof in, &inSize, &outSize), 0);
    EXPECT_EQ(code, codes[i]);
    if (i == 2) {
      int32_t sent[2];
      std::memcpy(sent, in, sizeof sent);
      EXPECT_EQ(sent[0], 3);
      EXPECT_EQ(sent[1], 4);
    }
  }
  // A kernel status comes back unchanged, warnings included.
  ASSERT_EQ(vqsim_setKernelStatus(0x00205100, 1234), 0);
  EXPECT_EQ(usergen_initiate(handle), 1234);
  usergen_close(handle);
  // A closed handle is refused with invalid parameter rather than reused.
  EXPECT_EQ(usergen_initiate(handle), vqtest::kInvalidParameter) << "a closed handle";
  // Closing a null handle must return without effect.
  usergen_close(nullptr);
}

TEST_F(UserGen, BadArgumentsAreRefusedBeforeAnythingIsOpened) {
  void* sentinel = reinterpret_cast<void*>(0x1);
  struct Case {
    std::string options;
    const char* reserved;
    bool handleNull;  // after the call
  };
  // Empty options and a non-null reserved argument leave the caller's handle untouched. Options
  // that fail to parse, or that lack a string device path, set it to null.
  const Case cases[] = {
      {"", nullptr, false},
      {options(), "x", false},
      {"{\"other\": 1}", nullptr, true},
      {"{\"deviceInterfacePath\": 5}", nullptr, true},
      {"not json", nullptr, true},
  };
  for (const Case& c : cases) {
    void* handle = sentinel;
    EXPECT_EQ(usergen_open(c.options.c_str(), c.reserved, &handle), vqtest::kInvalidParameter) << c.options;
    EXPECT_EQ(handle, c.handleNull ? nullptr : sentinel) << c.options;
  }
  EXPECT_EQ(usergen_open(options().c_str(), nullptr, nullptr), vqtest::kInvalidParameter);
  void* handle = nullptr;
  // A path that opens no device fails with some nonzero code and leaves the handle null.
  EXPECT_NE(usergen_open("{\"deviceInterfacePath\": \"/no/such/device\"}", nullptr, &handle), 0);
  EXPECT_EQ(handle, nullptr);
  ASSERT_EQ(usergen_open(options().c_str(), nullptr, &handle), 0);
  vqsim_clearRequestLog();
  int32_t value = 0;
  // One null output pointer is enough to refuse the call.
  EXPECT_EQ(usergen_checkGenerationStatus(handle, &value, nullptr), vqtest::kInvalidParameter);
  EXPECT_EQ(usergen_initiate(nullptr), vqtest::kInvalidParameter);
  // The refused calls sent nothing to the device.
  EXPECT_EQ(vqsim_requestLogSize(), 0u);
  usergen_close(handle);
}

}  // namespace
