// The instruction-framework target as its host sees it: entry points looked
// up by name in the loaded library, over the simulated driver's target.
#include <array>
#include <cerrno>
#include <functional>
#include <string>

#include "PluginHost.h"
#include "vq8217hal_ifw.h"
#include "vqsim_ifw.h"

namespace plugintest {
namespace {

// Request codes as recorded in the simulated driver's request log; tests compare logged codes
// against these and filter the log with requestsWithCode.
constexpr uint32_t kOpenTarget = 0x00205A00u;
constexpr uint32_t kReadValue = 0x00205A01u;
constexpr uint32_t kReadValues = 0x00205A02u;
constexpr uint32_t kWriteValue = 0x00205A03u;
constexpr uint32_t kWriteValues = 0x00205A04u;
// Write mask with every bit set. A write record's third field selects which bits change: with this
// mask the whole register takes the new value.
constexpr uint64_t kAllBits = ~uint64_t{0};

// Each member is filled when the struct is built, by looking its name up in the loaded library
// through entry. A missing symbol leaves that pointer null instead of failing at once.
struct Ifw {
  decltype(&vqIFW_Target_libvq8217hal_GetPluginVersion) version =
      entry<decltype(vqIFW_Target_libvq8217hal_GetPluginVersion)>("vqIFW_Target_libvq8217hal_GetPluginVersion");
  decltype(&vqIFW_Target_libvq8217hal_Open) open =
      entry<decltype(vqIFW_Target_libvq8217hal_Open)>("vqIFW_Target_libvq8217hal_Open");
  decltype(&vqIFW_Target_libvq8217hal_Close) close =
      entry<decltype(vqIFW_Target_libvq8217hal_Close)>("vqIFW_Target_libvq8217hal_Close");
  decltype(&vqIFW_Target_libvq8217hal_Reset) reset =
      entry<decltype(vqIFW_Target_libvq8217hal_Reset)>("vqIFW_Target_libvq8217hal_Reset");
  decltype(&vqIFW_Target_libvq8217hal_Read) read =
      entry<decltype(vqIFW_Target_libvq8217hal_Read)>("vqIFW_Target_libvq8217hal_Read");
  decltype(&vqIFW_Target_libvq8217hal_ReadArray) readArray =
      entry<decltype(vqIFW_Target_libvq8217hal_ReadArray)>("vqIFW_Target_libvq8217hal_ReadArray");
  decltype(&vqIFW_Target_libvq8217hal_Write) write =
      entry<decltype(vqIFW_Target_libvq8217hal_Write)>("vqIFW_Target_libvq8217hal_Write");
  decltype(&vqIFW_Target_libvq8217hal_WriteArray) writeArray =
      entry<decltype(vqIFW_Target_libvq8217hal_WriteArray)>("vqIFW_Target_libvq8217hal_WriteArray");

  // True only when all eight lookups found their symbol. SetUp asserts this before any test calls
  // through a pointer.
  bool complete() const { return version && open && close && reset && read && readArray && write && writeArray; }
};

// The static is built on the first call, in the first test's SetUp. That runs after SetUpTestSuite
// has asserted the library loaded, and the lookups are then kept for the rest of the executable.
const Ifw& ifw() {
  static const Ifw entries;
  return entries;
}

class IfwPlugin : public SimulatedDriver {
 protected:
  // The entry points are checked before the simulated driver starts. jsonPath is then built by
  // escaping each backslash or double quote with a preceding backslash, so a\b becomes a\\b and
  // the path can sit inside a JSON string. gtest creates a new fixture per test, so jsonPath
  // starts empty each time.
  void SetUp() override {
    ASSERT_TRUE(ifw().complete());
    SimulatedDriver::SetUp();
    // The device file's name holds backslashes.
    for (const char c : devicePath) {
      if (c == '\\' || c == '"') jsonPath += '\\';
      jsonPath += c;
    }
  }

  // type and instance are pasted in unquoted, so callers pass JSON number text. The defaults give
  // {"deviceInterfacePath": "<path>", "type": 1, "instance": 2}.
  std::string descriptor(const char* type = "1", const char* instance = "2") const {
    return std::string("{\"deviceInterfacePath\": \"") + jsonPath + "\", \"type\": " + type +
           ", \"instance\": " + instance + "}";
  }

  // Uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
  // void. On failure the returned handle, possibly null, still goes back to the test.
  vqIFW_TargetHandle openTarget() {
    HostStatus status;
    vqIFW_TargetHandle target = ifw().open(descriptor().c_str(), &status);
    EXPECT_EQ(status.code(), 0) << status.member("error_constant");
    EXPECT_NE(target, nullptr);
    return target;
  }

  void closeTarget(vqIFW_TargetHandle target) {
    HostStatus status;
    ifw().close(target, &status);
    EXPECT_EQ(status.code(), 0);
  }

  // Reads the register straight from the simulator under resourceName, bypassing the plug-in, so
  // tests can see what writes did. Returns 0 after a failed expectation if that read fails.
  uint64_t registerAt(uint64_t address) {
    uint64_t value = 0;
    EXPECT_EQ(vqsim_ifwReadRegister(resourceName.c_str(), address, &value), 0);
    return value;
  }

  std::string jsonPath;  // the device file's path as JSON text
};

// what labels each failure message, so the failing case in a loop can be identified.
void expectInvalidParameter(const HostStatus& status, const char* what) {
  EXPECT_EQ(status.code(), VQ8217HAL_ERROR_INVALID_PARAMETER) << what;
  EXPECT_EQ(status.member("error_constant"), "vqapalerr_invalidParameter") << what;
  EXPECT_EQ(status.member("file"), "HALUtilities/ErrorHandling") << what;
  EXPECT_EQ(status.member("component"), "vq8217hal") << what;
}

// Each out pointer may be null on its own and the other is still filled. Zeroing before each call
// makes sure the value comes from that call; the call with both null must simply return.
TEST_F(IfwPlugin, PluginVersionIsOneOne) {
  int32_t major = 0;
  int32_t minor = 0;
  ifw().version(&major, &minor);
  EXPECT_EQ(major, 1);
  EXPECT_EQ(minor, 1);
  major = 0;
  ifw().version(&major, nullptr);
  EXPECT_EQ(major, 1);
  minor = 0;
  ifw().version(nullptr, &minor);
  EXPECT_EQ(minor, 1);
  ifw().version(nullptr, nullptr);
}

TEST_F(IfwPlugin, OpensTheTargetNamedByTheDescriptor) {
  const size_t filesBefore = vqsim_openFileCount();
  // type and instance are what the open request must carry as 32-bit fields at offsets 0 and 4 of
  // its block.
  struct Case {
    std::string text;
    uint32_t type;
    uint32_t instance;
  };
  // A missing instance also gives 0, the number 6.9 is sent as 6, and the unknown member "other"
  // is ignored.
  const Case cases[] = {
      {descriptor("3", "4"), 3, 4},
      // Names in any letter case; a member that is no number counts as 0.
      {"{\"DEVICEINTERFACEPATH\": \"" + jsonPath + "\", \"TyPe\": 7}", 7, 0},
      {"{\"deviceinterfacepath\": \"" + jsonPath + "\", \"type\": \"5\", \"instance\": 6.9, \"other\": 1}", 0, 6},
  };
  for (const Case& c : cases) {
    // Clearing the log per case leaves exactly this open's request in sent. Expecting filesBefore
    // + 1 on every pass shows that the previous pass's close released its file.
    ASSERT_EQ(vqsim_clearRequestLog(), 0);
    HostStatus status;
    vqIFW_TargetHandle target = ifw().open(c.text.c_str(), &status);
    ASSERT_NE(target, nullptr) << c.text;
    EXPECT_EQ(status.code(), 0) << c.text;
    EXPECT_EQ(vqsim_openFileCount(), filesBefore + 1);
    const auto sent = requestLog();
    ASSERT_EQ(sent.size(), 1u) << c.text;
    EXPECT_EQ(sent[0].code, kOpenTarget);
    EXPECT_EQ(fieldAt<uint32_t>(sent[0].input, 0), c.type) << c.text;
    EXPECT_EQ(fieldAt<uint32_t>(sent[0].input, 4), c.instance) << c.text;
    uint8_t opened = 0;
    uint32_t type = 99;
    // Cross-checks the simulator's own view: the target is marked opened with the type that was
    // sent. The last out pointer is not needed, so it is null.
    ASSERT_EQ(vqsim_ifwTarget(resourceName.c_str(), &opened, &type, nullptr), 0);
    EXPECT_EQ(opened, 1u);
    EXPECT_EQ(type, c.type);

    // Closing sends nothing and closes the file.
    closeTarget(target);
    // Still one logged request, the open, after closing.
    EXPECT_EQ(vqsim_requestLogSize(), 1u);
    EXPECT_EQ(vqsim_openFileCount(), filesBefore);
  }
}

TEST_F(IfwPlugin, BadDescriptorsAreInvalidParameters) {
  const size_t filesBefore = vqsim_openFileCount();
  // Each text must be rejected before anything reaches the driver: null, unparsable, truncated, no
  // path member, an array instead of an object, or a path that is a number, null or empty.
  const char* const texts[] = {
      nullptr,
      "not json",
      "{\"deviceInterfacePath\": ",
      "{}",
      "[\"deviceInterfacePath\"]",
      "{\"deviceInterfacePath\": 5}",
      "{\"deviceInterfacePath\": null}",
      "{\"deviceInterfacePath\": \"\"}",
  };
  for (const char* text : texts) {
    HostStatus status;
    // Null text is printed as "null" because streaming a null char pointer is undefined behaviour.
    EXPECT_EQ(ifw().open(text, &status), nullptr) << (text ? text : "null");
    expectInvalidParameter(status, text ? text : "null");
  }
  EXPECT_EQ(vqsim_openFileCount(), filesBefore);
  EXPECT_EQ(vqsim_requestLogSize(), 0u);
}

// Both failures must leave the open-file count unchanged. A missing device file fails without
// sending a request, and a failing open request must not leave its file open.
TEST_F(IfwPlugin, OpenFailuresLeaveNothingOpen) {
  const size_t filesBefore = vqsim_openFileCount();
  {
    HostStatus status;
    const std::string missing = "{\"deviceInterfacePath\": \"" + jsonPath + "-missing\"}";
    EXPECT_EQ(ifw().open(missing.c_str(), &status), nullptr);
    EXPECT_LT(status.code(), 0);
    EXPECT_EQ(vqsim_requestLogSize(), 0u);
  }
  {
    // Makes the simulated driver answer the open request with this status; the test expects that
    // code unchanged in the returned status.
    ASSERT_EQ(vqsim_setKernelStatus(kOpenTarget, -52006), 0);
    HostStatus status;
    EXPECT_EQ(ifw().open(descriptor().c_str(), &status), nullptr);
    EXPECT_EQ(status.code(), -52006);
    EXPECT_EQ(status.member("component"), "vq8217hal");
  }
  EXPECT_EQ(vqsim_openFileCount(), filesBefore);
}

// With a null status, open returns null without opening a file, close does nothing (the file stays
// open) and read sends no request. The later closeTarget restores the count.
TEST_F(IfwPlugin, NullStatusDoesNothing) {
  const size_t filesBefore = vqsim_openFileCount();
  EXPECT_EQ(ifw().open(descriptor().c_str(), nullptr), nullptr);
  EXPECT_EQ(vqsim_openFileCount(), filesBefore);
  vqIFW_TargetHandle target = openTarget();
  ifw().close(target, nullptr);
  EXPECT_EQ(vqsim_openFileCount(), filesBefore + 1);
  uint64_t value = 0;
  ifw().read(target, vqIFW_Location{{0, 0}}, &value, 0, nullptr);
  EXPECT_EQ(requestsWithCode(kReadValue).size(), 0u);
  closeTarget(target);
  EXPECT_EQ(vqsim_openFileCount(), filesBefore);
}

// Each case nulls one pointer or the target in an otherwise valid call. Every case must report
// invalid parameter without sending a request. block stands in for request and result memory
// alike.
TEST_F(IfwPlugin, NullArgumentsAreInvalidParameters) {
  vqIFW_TargetHandle target = openTarget();
  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  uint64_t value = 0;
  uint8_t block[48] = {};
  const vqIFW_Location location{{0, 0}};
  const vqIFW_WriteRecord record{{0, 0, 0}};
  struct Case {
    const char* what;
    std::function<void(vq8217hal_Status*)> call;
  };
  const Case cases[] = {
      {"close: null target", [&](vq8217hal_Status* s) { ifw().close(nullptr, s); }},
      {"read: null value", [&](vq8217hal_Status* s) { ifw().read(target, location, nullptr, 0, s); }},
      {"read: null target", [&](vq8217hal_Status* s) { ifw().read(nullptr, location, &value, 0, s); }},
      {"readArray: null requests", [&](vq8217hal_Status* s) { ifw().readArray(target, nullptr, 1, block, 0, s); }},
      {"readArray: null results", [&](vq8217hal_Status* s) { ifw().readArray(target, block, 1, nullptr, 0, s); }},
      {"readArray: null target", [&](vq8217hal_Status* s) { ifw().readArray(nullptr, block, 1, block, 0, s); }},
      {"write: null target", [&](vq8217hal_Status* s) { ifw().write(nullptr, record, true, 0, s); }},
      {"writeArray: null requests", [&](vq8217hal_Status* s) { ifw().writeArray(target, nullptr, 1, true, 0, s); }},
      {"writeArray: null target", [&](vq8217hal_Status* s) { ifw().writeArray(nullptr, block, 1, true, 0, s); }},
  };
  for (const Case& c : cases) {
    HostStatus status;
    c.call(&status);
    expectInvalidParameter(status, c.what);
  }
  EXPECT_EQ(vqsim_requestLogSize(), 0u);

  // Counts travel in 32 bits: the low half of a larger one is sent.
  HostStatus wide;
  // 0x100000001 arrives as count 1 and 0x100000002 as 2, at offset 8 of each block. Both calls
  // share one status, and an error once recorded stays, so code 0 shows neither failed.
  ifw().readArray(target, block, 0x100000001u, block, 0, &wide);
  ifw().writeArray(target, block, 0x100000002u, false, 0, &wide);
  EXPECT_EQ(wide.code(), 0);
  const auto wideReads = requestsWithCode(kReadValues);
  const auto wideWrites = requestsWithCode(kWriteValues);
  ASSERT_EQ(wideReads.size(), 1u);
  ASSERT_EQ(wideWrites.size(), 1u);
  EXPECT_EQ(fieldAt<uint32_t>(wideReads[0].input, 8), 1u);
  EXPECT_EQ(fieldAt<uint32_t>(wideWrites[0].input, 8), 2u);

  // A count of 0 returns at once, whatever else is given.
  HostStatus untouched;
  // A count of 0 with every pointer null still reports success. No JSON is attached to the record
  // either, so the status is not touched at all.
  ifw().readArray(nullptr, nullptr, 0, nullptr, 0, &untouched);
  ifw().writeArray(nullptr, nullptr, 0, false, 0, &untouched);
  EXPECT_EQ(untouched.code(), 0);
  EXPECT_EQ(untouched.record.json, nullptr);
  closeTarget(target);
}

// Both a live target and a null handle get feature unsupported. This error names a different
// source file than the invalid-parameter errors, and nothing is sent.
TEST_F(IfwPlugin, ResetIsUnsupported) {
  vqIFW_TargetHandle target = openTarget();
  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  for (vqIFW_TargetHandle handle : {target, vqIFW_TargetHandle{nullptr}}) {
    HostStatus status;
    ifw().reset(handle, &status);
    EXPECT_EQ(status.code(), VQ8217HAL_ERROR_FEATURE_UNSUPPORTED);
    EXPECT_EQ(status.member("error_constant"), "vqapalerr_featureUnsupported");
    EXPECT_EQ(status.member("file"), "IFWHALImpl/IFWPluginImpl");
    EXPECT_EQ(status.member("component"), "vq8217hal");
  }
  EXPECT_EQ(vqsim_requestLogSize(), 0u);
  closeTarget(target);
}

// A closed target's handle is refused for good, also once a later target
// takes the closed one's memory: it neither reaches nor closes that target.
TEST_F(IfwPlugin, AClosedTargetHandleNeverReachesALaterTarget) {
  vqIFW_TargetHandle first = openTarget();
  closeTarget(first);
  // Each round reopens after the previous close, so later targets may take the freed memory. Read
  // and a second close on first must fail, while next reads with code 0. next is closed so the
  // following round can reuse its memory too.
  for (int round = 0; round < 3; ++round) {
    vqIFW_TargetHandle next = openTarget();
    EXPECT_NE(next, first);
    HostStatus refused;
    uint64_t value = 0;
    ifw().read(first, vqIFW_Location{{0x10, 0}}, &value, 0, &refused);
    expectInvalidParameter(refused, "read on a closed target");
    HostStatus closing;
    ifw().close(first, &closing);
    expectInvalidParameter(closing, "second close");
    HostStatus status;
    ifw().read(next, vqIFW_Location{{0x10, 0}}, &value, 0, &status);
    EXPECT_EQ(status.code(), 0);
    closeTarget(next);
  }
}

TEST_F(IfwPlugin, InstructionsReadAndWriteTheTarget) {
  vqIFW_TargetHandle target = openTarget();
  HostStatus status;
  // The first write sets register 0x10 to 0xAABBCCDD. The second, masked to 0xFFFF0000, changes
  // only the upper half of the low word, giving 0x1111CCDD. The bool and the last argument appear
  // in the logged block at offsets 24 and 28.
  ifw().write(target, vqIFW_WriteRecord{{0x10, 0xAABBCCDDu, kAllBits}}, true, 0x77, &status);
  ifw().write(target, vqIFW_WriteRecord{{0x10, 0x11110000u, 0xFFFF0000u}}, false, 0x78, &status);
  // One check after both writes suffices because a recorded error is never overwritten.
  ASSERT_EQ(status.code(), 0);
  EXPECT_EQ(registerAt(0x10), 0x1111CCDDu);

  uint64_t value = 0;
  // The location's second field (0x5151) and the 0x99 argument appear in the read block at offsets
  // 8 and 16.
  ifw().read(target, vqIFW_Location{{0x10, 0x5151}}, &value, 0x99, &status);
  ASSERT_EQ(status.code(), 0);
  EXPECT_EQ(value, 0x1111CCDDu);

  // Array instructions: the memory behind the pointers is the driver's.
  const std::array<vqIFW_WriteRecord, 3> records{{{{0x20, 1, kAllBits}}, {{0x28, 2, kAllBits}}, {{0x30, 3, kAllBits}}}};
  // const_cast is needed because the array entry points take non-const pointers. The block carries
  // the caller's pointer itself, as the checks below confirm.
  ifw().writeArray(target, const_cast<vqIFW_WriteRecord*>(records.data()), records.size(), true, 0x55, &status);
  ASSERT_EQ(status.code(), 0);
  EXPECT_EQ(registerAt(0x28), 2u);
  // Prefilling with 0xEEEE forces every slot to be overwritten. Results follow the order of
  // locations: 0x30→3, 0x20→1, 0x10→0x1111CCDD, and never-written 0x99→0.
  const std::array<vqIFW_Location, 4> locations{{{{0x30, 0}}, {{0x20, 0}}, {{0x10, 0}}, {{0x99, 0}}}};
  std::array<uint64_t, 4> values{};
  values.fill(0xEEEE);
  ifw().readArray(target, const_cast<vqIFW_Location*>(locations.data()), locations.size(), values.data(), 0x66,
                  &status);
  ASSERT_EQ(status.code(), 0);
  EXPECT_EQ(values, (std::array<uint64_t, 4>{3, 1, 0x1111CCDDu, 0}));

  // The blocks as the driver received them.
  const auto writes = requestsWithCode(kWriteValue);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(fieldAt<uint64_t>(writes[0].input, 8), 0xAABBCCDDu);
  EXPECT_EQ(fieldAt<uint32_t>(writes[0].input, 24), 1u);
  EXPECT_EQ(fieldAt<uint32_t>(writes[0].input, 28), 0x77u);
  EXPECT_EQ(fieldAt<uint32_t>(writes[1].input, 24), 0u);
  const auto reads = requestsWithCode(kReadValue);
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(fieldAt<uint64_t>(reads[0].input, 8), 0x5151u);
  EXPECT_EQ(fieldAt<uint32_t>(reads[0].input, 16), 0x99u);
  const auto arrayWrites = requestsWithCode(kWriteValues);
  ASSERT_EQ(arrayWrites.size(), 1u);
  EXPECT_EQ(fieldAt<uint64_t>(arrayWrites[0].input, 0), reinterpret_cast<uintptr_t>(records.data()));
  EXPECT_EQ(fieldAt<uint32_t>(arrayWrites[0].input, 8), 3u);
  // The bool true travels as 1 at offset 12, the last argument at offset 16.
  EXPECT_EQ(fieldAt<uint32_t>(arrayWrites[0].input, 12), 1u);
  EXPECT_EQ(fieldAt<uint32_t>(arrayWrites[0].input, 16), 0x55u);
  const auto arrayReads = requestsWithCode(kReadValues);
  ASSERT_EQ(arrayReads.size(), 1u);
  // Read arrays carry the count at offset 8, the results pointer at 16 and the last argument at
  // 24.
  EXPECT_EQ(fieldAt<uint32_t>(arrayReads[0].input, 8), 4u);
  EXPECT_EQ(fieldAt<uint64_t>(arrayReads[0].input, 16), reinterpret_cast<uintptr_t>(values.data()));
  EXPECT_EQ(fieldAt<uint32_t>(arrayReads[0].input, 24), 0x66u);
  closeTarget(target);
}

TEST_F(IfwPlugin, FailedInstructionsReportIntoTheStatus) {
  vqIFW_TargetHandle target = openTarget();
  // The driver answers with an error: the value it sent is still written.
  std::array<uint8_t, 16> answer{};
  const uint64_t answered = 0x4242;
  const int32_t failure = -1074097800;
  std::memcpy(answer.data(), &answered, sizeof answered);
  std::memcpy(answer.data() + 8, &failure, sizeof failure);
  ASSERT_EQ(vqsim_queueReply(kReadValue, answer.data(), answer.size()), 0);
  uint64_t value = 0;
  {
    HostStatus status;
    ifw().read(target, vqIFW_Location{{0, 0}}, &value, 0, &status);
    EXPECT_EQ(status.code(), failure);
    EXPECT_EQ(status.member("component"), "vq8217hal");
    EXPECT_EQ(value, answered);
  }
  // A failed transport leaves the value alone.
  ASSERT_EQ(vqsim_injectErrno(kReadValue, EIO), 0);
  {
    HostStatus status;
    value = 7;
    ifw().read(target, vqIFW_Location{{0, 0}}, &value, 0, &status);
    EXPECT_LT(status.code(), 0);
    EXPECT_EQ(value, 7u);
  }
  // An error already in the status stays; the instruction still runs.
  {
    // The driver is set to fail the write, yet the preset -9 survives. The write is still sent
    // once, and register 0x40 ends up holding 5.
    ASSERT_EQ(vqsim_setKernelStatus(kWriteValue, -1234), 0);
    HostStatus status;
    status.record.code = -9;
    ifw().write(target, vqIFW_WriteRecord{{0x40, 5, kAllBits}}, false, 0, &status);
    EXPECT_EQ(status.code(), -9);
    const auto writes = requestsWithCode(kWriteValue);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(registerAt(0x40), 5u);
  }
  closeTarget(target);
}

}  // namespace
}  // namespace plugintest
