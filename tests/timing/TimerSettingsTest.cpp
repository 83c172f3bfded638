// The timer family and the 8277 LO module's settings family.
#include "status/errors/Status.h"
#include "tests/timing/TimingTestSupport.h"
#include "vq8217hal_settingshal.h"
#include "vq8217hal_timer.h"

namespace vqtest {
namespace {

// Request codes as the simulated kernel logs them, matched against codes() and onlyInput();
// kTimerAbsent is the status every timer call is expected to return once the traits answer says
// there is no timer.
constexpr uint32_t kTimerTraits = 0x00205400;
constexpr uint32_t kDeployTimer = 0x00205401;
constexpr uint32_t kTimerMessage = 0x00205402;
constexpr uint32_t kTimerSubSession = 0x00205403;
constexpr int32_t kTimerAbsent = -1074100464;
// Request codes of the LO module's settings family, reached through context 34.
constexpr uint32_t kSettingsDeploy = 0xC0205B00;
constexpr uint32_t kSettingsMessage = 0xC0205B01;

class TimerTest : public TimingFixture {};

TEST_F(TimerTest, TheSessionAsksOnceWhetherTheTimerIsThere) {
  // Each pair is a subsystem kind and the first id of the interface path its timer sub-session is
  // opened on: kind 1 gives 2401, kinds 2 and 3 give 2400, and every path ends in 2405.
  const std::pair<uint32_t, uint16_t> kinds[] = {{1, 2401}, {2, 2400}, {3, 2400}};
  for (const auto& [kind, id] : kinds) {
    auto device = openDevice(kind);
    void* object = nullptr;
    // Building context 23 sends two requests in a fixed order, the sub-session and then the traits
    // query; pathOf(0) reads the ids carried by the first of them.
    ASSERT_EQ(contextOf(*device, 23, &object), 0);
    EXPECT_EQ(codes(), (std::vector<uint32_t>{kTimerSubSession, kTimerTraits}));
    EXPECT_EQ(pathOf(0), pathBytes({id, 2405}));
  }
  // Answers 0, 1 and 7 show that any nonzero traits byte counts as present; `written` starts at
  // 0xEE, so a byte that getTraits left unwritten or passed through unnormalized would fail the
  // check against 1 or 0.
  for (const uint8_t present : {uint8_t{0}, uint8_t{1}, uint8_t{7}}) {
    // The answer must be in place before openDevice, because handleOf builds the context and sends
    // the traits query then.
    answer(kTimerTraits, uint32_t{present});
    auto device = openDevice(2);
    void* timer = handleOf(*device, 23, timer_open);
    uint8_t written = 0xEE;
    ASSERT_EQ(timer_getTraits(timer, reinterpret_cast<bool*>(&written)), 0);
    EXPECT_EQ(written, present != 0 ? 1 : 0);
    timer_Settings settings{};
    const int32_t expected = present != 0 ? 0 : kTimerAbsent;
    EXPECT_EQ(timer_deployTimerSettings(timer, &settings), expected);
    EXPECT_EQ(timer_sendMessage(timer, 3), expected);
    // With the timer present, deploy and message each send one request; with it absent, both
    // return kTimerAbsent and the kernel sees nothing.
    EXPECT_EQ(requestCount(), present != 0 ? 2u : 0u);
    // A null record: refused only once the timer is known to be there; an
    // absent timer answers as such.
    vqsim_clearRequestLog();
    // The absence check comes before the argument check, so an absent timer reports kTimerAbsent
    // even for a null record.
    EXPECT_EQ(timer_deployTimerSettings(timer, nullptr), present != 0 ? kInvalid : kTimerAbsent);
    EXPECT_EQ(requestCount(), 0u);
    timer_close(timer);
  }
}

TEST_F(TimerTest, SettingsAndMessagesPassThrough) {
  auto device = openDevice(1);
  void* timer = handleOf(*device, 23, timer_open);
  timer_Settings settings;
  // Filling with 0xAB first makes any stray copy of the caller's bytes past offset 35 show up in
  // the 5-byte zero check below.
  std::memset(&settings, 0xAB, sizeof settings);  // padding included
  for (size_t i = 0; i < 35; ++i) reinterpret_cast<uint8_t*>(&settings)[i] = static_cast<uint8_t>(i + 1);
  ASSERT_EQ(timer_deployTimerSettings(timer, &settings), 0);
  const auto input = onlyInput(kDeployTimer);
  // The block sent is 48 bytes: the caller's first 35 bytes, then bytes 35 to 39 as zeros rather
  // than the caller's 0xAB fill.
  ASSERT_EQ(input.size(), 48u);
  EXPECT_EQ(std::memcmp(input.data(), &settings, 35), 0);
  EXPECT_EQ(std::vector<uint8_t>(input.begin() + 35, input.begin() + 40), std::vector<uint8_t>(5, 0));
  ASSERT_EQ(timer_sendMessage(timer, 0x12345678), 0);
  EXPECT_EQ(kept<uint32_t>(kTimerMessage, "message"), 0x12345678u);
  vqsim_clearRequestLog();
  EXPECT_EQ(timer_deployTimerSettings(timer, nullptr), kInvalid);
  EXPECT_EQ(timer_getTraits(nullptr, nullptr), kInvalid);
  EXPECT_EQ(timer_getTraits(timer, nullptr), kInvalid);
  EXPECT_EQ(requestCount(), 0u);
  // A kernel status set on the message code comes back unchanged as the export's result.
  vqsim_setKernelStatus(kTimerMessage, kKernelFailure);
  EXPECT_EQ(timer_sendMessage(timer, 1), kKernelFailure);
  timer_close(timer);
  // A failed traits request fails the build; the next request starts over.
  vqsim_setKernelStatus(kTimerTraits, kKernelFailure);
  auto failing = openDevice(1);
  void* object = nullptr;
  // The failure is not cached: the second call repeats the sub-session and traits requests, as the
  // code list shows.
  EXPECT_EQ(contextOf(*failing, 23, &object), kKernelFailure);
  EXPECT_EQ(contextOf(*failing, 23, &object), kKernelFailure);
  EXPECT_EQ(codes(), (std::vector<uint32_t>{kTimerSubSession, kTimerTraits, kTimerSubSession, kTimerTraits}));
}

class SettingsHalTest : public TimingFixture {
 protected:
  // The "lo" object is inserted just before the last character of the options text, which places
  // it inside the top-level object.
  std::unique_ptr<vq8217hal::DeviceSession> openWithLO() {
    const std::string lo = ", \"lo\": {\"resourceName\": \"" + resourceName + "\", \"pid\": \"27474\", " +
                           "\"deviceInterfacePath\": " + jsonText(devicePath) + ", \"bitfilePath\": \"" + kBitfile +
                           "\"}";
    std::string text = options();
    text.insert(text.size() - 1, lo);
    auto device = std::make_unique<vq8217hal::AcqDeviceSession>(vq8217hal::makeSubsystemInstance(1, 0), text.c_str());
    vqsim_clearRequestLog();
    return device;
  }
  // Lets the test's vqerr::Status be passed where the C interface takes a vq8217hal_Status
  // pointer.
  static vq8217hal_Status* out(vqerr::Status& status) { return reinterpret_cast<vq8217hal_Status*>(&status); }
  // Needed between calls because the family keeps an error already held in the status, so a new
  // result would otherwise be hidden.
  static void clear(vqerr::Status& status) {
    status.releaseJson();
    status.code = 0;
  }
};

TEST_F(SettingsHalTest, WithoutThe8277LOTheHandleStaysNull) {
  auto device = openDevice(1);
  // Preset to a non-null value so the check below shows that contextOf itself writes null when no
  // LO module is configured.
  void* object = reinterpret_cast<void*>(1);
  ASSERT_EQ(contextOf(*device, 34, &object), 0);
  EXPECT_EQ(object, nullptr);
  vqerr::Status status;
  void* handle = nullptr;
  // A null object opens to a null handle without an error; deploy on that handle is then refused
  // and close accepts it.
  settingsHal_open(nullptr, object, &handle, out(status));
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(handle, nullptr);
  settingsHal_deploy(handle, nullptr, 0, out(status));
  EXPECT_EQ(status.code, kInvalid);
  settingsHal_close(handle);
  EXPECT_EQ(requestCount(), 0u);
}

TEST_F(SettingsHalTest, DeployAndMessagesReachTheLOModule) {
  auto device = openWithLO();
  void* object = nullptr;
  ASSERT_EQ(contextOf(*device, 34, &object), 0);
  ASSERT_NE(object, nullptr);
  // Fetching context 34 sends no request of its own.
  EXPECT_EQ(requestCount(), 0u);
  vqerr::Status status;
  void* handle = nullptr;
  settingsHal_open(nullptr, object, &handle, out(status));
  ASSERT_EQ(status.code, 0);
  ASSERT_NE(handle, nullptr);
  void* taken = handle;
  // An output slot that already holds a handle is refused.
  settingsHal_open(nullptr, object, &taken, out(status));
  EXPECT_EQ(status.code, kInvalid);
  clear(status);

  const uint8_t data[5] = {9, 8, 7, 6, 5};
  settingsHal_deploy(handle, data, sizeof data, out(status));
  ASSERT_EQ(status.code, 0);
  auto input = onlyInput(kSettingsDeploy);
  // The length sits at offset 8 of the block; the data itself is read back through the logged
  // pointer field named "data".
  EXPECT_EQ(at<uint32_t>(input, 8), 5u);
  uint8_t copy[8] = {};
  size_t size = 0;
  ASSERT_EQ(vqsim_requestLogPointee(0, "data", copy, sizeof copy, &size), 0);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(std::memcmp(copy, data, 5), 0);

  vqsim_clearRequestLog();
  settingsHal_deploy(handle, nullptr, 0, out(status));
  ASSERT_EQ(status.code, 0);
  input = onlyInput(kSettingsDeploy);
  // Null data with zero length is not refused: a zero pointer and a zero length are both sent.
  EXPECT_EQ(at<uint64_t>(input, 0), 0u);
  EXPECT_EQ(at<uint32_t>(input, 8), 0u);

  vqsim_clearRequestLog();
  // Argument-to-offset map checked below: the count at 12, the 64-bit value at 16, then 24, 32 and
  // 40.
  settingsHal_sendMessage(handle, nullptr, 0, 1, 0x1122334455667788ull, 3, 0x99, 5, out(status));
  ASSERT_EQ(status.code, 0);
  input = onlyInput(kSettingsMessage);
  EXPECT_EQ(at<uint32_t>(input, 12), 1u);
  EXPECT_EQ(at<uint64_t>(input, 16), 0x1122334455667788ull);
  EXPECT_EQ(at<uint32_t>(input, 24), 3u);
  EXPECT_EQ(at<uint64_t>(input, 32), 0x99u);
  EXPECT_EQ(at<uint32_t>(input, 40), 5u);

  // A length beyond 32 bits is sent as its low 32 bits.
  vqsim_clearRequestLog();
  // 2^32 + 3 keeps only its low word, so the length field reads 3.
  settingsHal_deploy(handle, data, (uint64_t{1} << 32) + 3, out(status));
  ASSERT_EQ(status.code, 0);
  EXPECT_EQ(at<uint32_t>(onlyInput(kSettingsDeploy), 8), 3u);

  // Refusals before anything is sent: a null data pointer with a length, a
  // null payload with a size.
  vqsim_clearRequestLog();
  settingsHal_deploy(handle, nullptr, 1, out(status));
  EXPECT_EQ(status.code, kInvalid);
  clear(status);
  settingsHal_sendMessage(handle, nullptr, 4, 0, 0, 0, 0, 0, out(status));
  EXPECT_EQ(status.code, kInvalid);
  // Without a status pointer the call sends nothing, so the count stays 0.
  settingsHal_deploy(handle, data, 1, nullptr);  // no status: nothing at all
  EXPECT_EQ(requestCount(), 0u);

  // An error already held stays; success leaves the status untouched.
  vqsim_setKernelStatus(kSettingsDeploy, kKernelFailure);
  settingsHal_deploy(handle, data, 1, out(status));
  // The status still holds kInvalid from the refused message, so the kernel failure does not
  // replace it.
  EXPECT_EQ(status.code, kInvalid);
  clear(status);
  settingsHal_deploy(handle, data, 1, out(status));
  EXPECT_EQ(status.code, kKernelFailure);
  // The status already holds kKernelFailure, so this call leaves it as it is.
  settingsHal_sendMessage(handle, data, 1, 0, 0, 0, 0, 0, out(status));
  EXPECT_EQ(status.code, kKernelFailure);
  // A close leaves the handle working until the device session closes.
  settingsHal_close(handle);
  // Clearing the kernel status shows the closed handle still reaches the kernel successfully.
  vqsim_setKernelStatus(kSettingsDeploy, 0);
  clear(status);
  settingsHal_deploy(handle, data, 1, out(status));
  EXPECT_EQ(status.code, 0);
}

}  // namespace
}  // namespace vqtest
