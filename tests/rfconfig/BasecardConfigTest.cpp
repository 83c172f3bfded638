// The BasecardConfigV1_ family on the transceiver: the forms the driver reads
// for each setting, argument checks made before any request, messages with
// the PLL settle wait and its follow-up, the settle time, and the device
// context that builds the session.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "tests/rfconfig/ConfigHost.h"
#include "vq8217hal_basecardconfig.h"
#include "vqsim_basecard.h"

namespace vqtest {
namespace {

// Request codes the log is compared with: one for each message sent and one for each poll of the
// settle wait.
constexpr uint32_t kSendMessage = 0xC0204001;
constexpr uint32_t kPoll = 0xC0204005;

class BasecardTest : public ConfigHost {
 protected:
  // Puts the scripted clock back to rate 1, so a test that sped it up to 1000 leaves no faster
  // clock behind.
  void TearDown() override {
    vqsim_setClock(VQSIM_TIME_SCRIPTED, 1);
    ConfigHost::TearDown();
  }
  // A BasecardConfigV1 handle on a session of the given subsystem, ao/0 unless another is named.
  void* card(const char* subsystem = "ao/0") {
    return handleOn(BasecardConfigV1_open, subsystem, DEVICE_CONTEXT_BASECARD_CONFIG);
  }
  // The form the simulator recorded for a request. The first call passes no buffer to learn the
  // size; only a failure that also reports size 0 means nothing was recorded. Otherwise the second
  // call fills a buffer of that size.
  std::vector<uint8_t> kept(const char* request) const {
    size_t size = 0;
    if (vqsim_bcRecord(resourceName.c_str(), request, nullptr, 0, &size) != 0 && size == 0) {
      return {};
    }
    std::vector<uint8_t> bytes(size);
    EXPECT_EQ(vqsim_bcRecord(resourceName.c_str(), request, bytes.data(), size, &size), 0);
    return bytes;
  }
  // How many polls the simulator has answered for this resource so far.
  uint32_t polls() const {
    uint32_t count = 0;
    EXPECT_EQ(vqsim_bcPollCount(resourceName.c_str(), &count), 0);
    return count;
  }
};

// The value's bytes in memory order.
template <class T>
std::vector<uint8_t> bytesOfValue(const T& value) {
  std::vector<uint8_t> bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

// The 12-byte form recorded for setReferenceClockSource: source, qualifier and frequency as three
// 32-bit words in host order.
std::vector<uint8_t> clockForm(uint32_t source, uint32_t qualifier, uint32_t hertz) {
  const uint32_t words[3] = {source, qualifier, hertz};
  std::vector<uint8_t> bytes(12);
  std::memcpy(bytes.data(), words, 12);
  return bytes;
}

TEST_F(BasecardTest, ReferenceClockSourcesSendTheirFrequency) {
  void* h = card();
  struct Case {
    BasecardReferenceClock clock;
    uint32_t hertz;
  };
  // Source 1 sends its own frequency, up to 4294967295, the largest 32-bit value. Sources 0 and 2
  // ignore theirs: 123.0 is sent as 10000000 and -5.0 as 100000000.
  const Case cases[] = {
      {{0, 7, 123.0}, 10000000},
      {{1, 8, 10000000.0}, 10000000},
      {{1, 8, 4294967295.0}, 4294967295u},
      {{2, 9, -5.0}, 100000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clock.source);
    vqsim_clearRequestLog();
    ASSERT_EQ(BasecardConfigV1_setReferenceClockSource(h, 3, 4, &c.clock), 0);
    const auto log = requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].code, 0xC0204002u);
    // The two selector arguments, 3 and 4, arrive as the request's first two words.
    EXPECT_EQ(log[0].at<uint32_t>(0), 3u);
    EXPECT_EQ(log[0].at<uint32_t>(4), 4u);
    EXPECT_EQ(kept("setReferenceClockSource"), clockForm(c.clock.source, c.clock.qualifier, c.hertz));
  }
}

TEST_F(BasecardTest, AdcAndGainFormsCarryConvertedValues) {
  void* h = card();
  const BasecardGainItem gains[3] = {{1, 2, 3, 0xEE}, {4, 5, 6, 0xEE}, {7, 8, 9, 0xEE}};
  ASSERT_EQ(BasecardConfigV1_setGains(h, gains, 3), 0);
  // Each gain item takes 8 bytes, a 32-bit word and two 16-bit halves low byte first; the fourth
  // field, 0xEE, is not sent.
  EXPECT_EQ(kept("setGains"), bytesOf(1, 0, 0, 0, 2, 0, 3, 0, 4, 0, 0, 0, 5, 0, 6, 0, 7, 0, 0, 0, 8, 0, 9, 0));

  struct FullScaleCase {
    double value;
    uint32_t thousandths;
  };
  // Out of range thousandths keep their low 32 bits; NaN and +infinity pass
  // the sign check and truncate to the processor's 0x8000000000000000.
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // The value is sent in rounded thousandths: 1.2345 gives 1235, and 4294968.0 gives 4294968000,
  // whose low 32 bits are 4294968000 - 4294967296 = 704.
  for (const FullScaleCase& c : {FullScaleCase{0.5, 500}, {0.0, 0}, {1.2345, 1235}, {4294968.0, 704},
                                 {kNaN, 0}, {kInf, 0}, {1e300, 0}}) {
    // The 0x0102 field is sent first, low byte first, then 0x03 and a zero byte, then the
    // thousandths.
    const BasecardAdcFullScale fullScale{c.value, 0x0102, 0x03};
    ASSERT_EQ(BasecardConfigV1_setAdcFullScale(h, &fullScale), 0);
    // Views the expected number in host byte order, the same order the driver records.
    const uint8_t* t = reinterpret_cast<const uint8_t*>(&c.thousandths);
    EXPECT_EQ(kept("setAdcFullScale"), bytesOf(0x02, 0x01, 0x03, 0, t[0], t[1], t[2], t[3])) << c.value;
  }

  // A NaN current passes the range check and its code is the low byte of 0x80000000.
  const BasecardAdcInputBufferCurrents currents{{1260.0, 10.0, 9.99, kNaN}, 0x0A0B, 0x0C};
  ASSERT_EQ(BasecardConfigV1_setAdcInputBufferCurrents(h, &currents), 0);
  // After the two fields come four one-byte current codes, here 63, 1, 0 and 0; 1260 is the
  // largest value accepted.
  EXPECT_EQ(kept("setAdcInputBufferCurrents"), bytesOf(0x0B, 0x0A, 0x0C, 0, 63, 1, 0, 0));

  ASSERT_EQ(BasecardConfigV1_setReferenceClockOutputEnable(h, 1, 2, true), 0);
  // The enable flag is recorded as a single byte.
  EXPECT_EQ(kept("setReferenceClockOutputEnable"), bytesOf(1));

  const BasecardSettlingItem settling[2] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
  ASSERT_EQ(BasecardConfigV1_setSettlingAfterIO(h, settling, 2), 0);
  std::vector<uint8_t> expected(sizeof settling);
  std::memcpy(expected.data(), settling, sizeof settling);
  // Settling items are recorded byte for byte as given.
  EXPECT_EQ(kept("setSettlingAfterIO"), expected);

  const uint32_t ids[2] = {1, 2};
  uint32_t results[2] = {};
  vqsim_clearRequestLog();
  ASSERT_EQ(BasecardConfigV1_checkStatus(h, ids, 2, 8, results), 0);
  const auto log = requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].code, 0xC0204004u);
  // The status request holds the addresses of the caller's identifier and result buffers, not
  // copies: identifiers at 0, count at 8, size at 12, results at 16.
  EXPECT_EQ(log[0].address(0), addressOf(ids));
  EXPECT_EQ(log[0].at<uint32_t>(8), 2u);
  EXPECT_EQ(log[0].at<uint32_t>(12), 8u);
  EXPECT_EQ(log[0].address(16), addressOf(results));
}

// Each bad argument is answered with a code and no request sent. A null handle gives
// kInvalidParameter while a null argument pointer gives kNullForCApi. Null settling-after-IO items
// with count 0 are refused, although setSettlingAfterLock accepts them with count 0.
TEST_F(BasecardTest, BadArgumentsAreRefusedBeforeAnyRequest) {
  void* h = card();
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const BasecardGainItem gain{1, 2, 3, 0};
  const uint32_t ids[1] = {1};
  uint32_t results[1] = {};
  auto clock = [&](uint32_t source, double hertz) {
    const BasecardReferenceClock record{source, 0, hertz};
    return BasecardConfigV1_setReferenceClockSource(h, 0, 0, &record);
  };
  auto fullScale = [&](double value) {
    const BasecardAdcFullScale record{value, 0, 0};
    return BasecardConfigV1_setAdcFullScale(h, &record);
  };
  auto current = [&](double value) {
    const BasecardAdcInputBufferCurrents record{{0.0, value, 0.0, 0.0}, 0, 0};
    return BasecardConfigV1_setAdcInputBufferCurrents(h, &record);
  };
  struct Case {
    const char* what;
    std::function<int32_t()> call;
    int32_t code;
  };
  // Frequencies must be whole, finite and within 0 to 2^32 - 1, and sources above 2 are refused.
  // Full scale and currents refuse negatives and infinities, and currents also refuse values above
  // 1260; NaN passes both checks.
  const std::vector<Case> cases = {
      {"null handle", [&] { return BasecardConfigV1_setGains(nullptr, &gain, 1); }, kInvalidParameter},
      {"null clock", [&] { return BasecardConfigV1_setReferenceClockSource(h, 0, 0, nullptr); }, kNullForCApi},
      {"fractional hertz", [&] { return clock(1, 10000000.5); }, kInvalidParameter},
      {"negative hertz", [&] { return clock(1, -1.0); }, kInvalidParameter},
      {"hertz of 2^32", [&] { return clock(1, 4294967296.0); }, kInvalidParameter},
      {"NaN hertz", [&] { return clock(1, kNaN); }, kInvalidParameter},
      {"infinite hertz", [&] { return clock(1, kInf); }, kInvalidParameter},
      {"source 3", [&] { return clock(3, 0.0); }, kInvalidParameter},
      {"null gains", [&] { return BasecardConfigV1_setGains(h, nullptr, 1); }, kNullForCApi},
      {"no gains", [&] { return BasecardConfigV1_setGains(h, &gain, 0); }, kInvalidParameter},
      {"null status items", [&] { return BasecardConfigV1_checkStatus(h, nullptr, 1, 4, results); }, kNullForCApi},
      {"null status results", [&] { return BasecardConfigV1_checkStatus(h, ids, 1, 4, nullptr); }, kNullForCApi},
      {"no status items", [&] { return BasecardConfigV1_checkStatus(h, ids, 0, 4, results); }, kInvalidParameter},
      {"null full scale", [&] { return BasecardConfigV1_setAdcFullScale(h, nullptr); }, kNullForCApi},
      {"negative full scale", [&] { return fullScale(-0.001); }, kInvalidParameter},
      {"full scale of -infinity", [&] { return fullScale(-kInf); }, kInvalidParameter},
      {"null currents", [&] { return BasecardConfigV1_setAdcInputBufferCurrents(h, nullptr); }, kNullForCApi},
      {"current above 1260", [&] { return current(1260.5); }, kInvalidParameter},
      {"negative current", [&] { return current(-0.1); }, kInvalidParameter},
      {"infinite current", [&] { return current(kInf); }, kInvalidParameter},
      {"null settling items", [&] { return BasecardConfigV1_setSettlingAfterIO(h, nullptr, 0); }, kInvalidParameter},
      {"null lock items", [&] { return BasecardConfigV1_setSettlingAfterLock(h, nullptr, 1); }, kNullForCApi},
  };
  for (const Case& c : cases) {
    vqsim_clearRequestLog();
    EXPECT_EQ(c.call(), c.code) << c.what;
    // Proves the refusal comes before any request reaches the simulated device.
    EXPECT_EQ(vqsim_requestLogSize(), 0u) << c.what;
  }
}

TEST_F(BasecardTest, MessagesSendTheSideWordAndTriggerTheSettleWait) {
  struct Case {
    const char* what;
    std::vector<uint32_t> values;  // empty: a null pointer
    uint32_t type;
    std::vector<uint32_t> codes;
    uint32_t sentType;
  };
  // Only type 1 with a 0 among its values adds a follow-up message after the wait. Types 2 and 5
  // wait, and 5 is sent as 2; with null values there is no message at all.
  const std::vector<Case> cases = {
      {"lock with a 0: wait and follow-up", {5, 0}, 1, {kSendMessage, kPoll, kSendMessage}, 1},
      {"lock without a 0: message only", {5, 6}, 1, {kSendMessage}, 1},
      {"type 5 is sent as 2 and waits", {3}, 5, {kSendMessage, kPoll}, 2},
      {"type 2 waits", {3}, 2, {kSendMessage, kPoll}, 2},
      {"other types only send", {0}, 3, {kSendMessage}, 3},
      {"null values with type 5 only wait", {}, 5, {kPoll}, 0},
      {"null values with type 1 do nothing", {}, 1, {}, 0},
  };
  for (const char* subsystem : {"ai/0", "ao/0"}) {
    void* h = card(subsystem);
    // The side word is 0 for ai/0 and 1 otherwise, and every message starts with it.
    const uint32_t side = std::string(subsystem) == "ai/0" ? 0 : 1;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(subsystem) + ": " + c.what);
      vqsim_clearRequestLog();
      const uint32_t* values = c.values.empty() ? nullptr : c.values.data();
      ASSERT_EQ(BasecardConfigV1_sendMessage(h, values, static_cast<uint32_t>(c.values.size()), c.type), 0);
      const auto log = requests();
      EXPECT_EQ(codes(), c.codes);
      // A case that sends no message, such as a bare wait, has no message payload to check.
      if (log.empty() || log[0].code != kSendMessage) {
        continue;
      }
      EXPECT_EQ(log[0].at<uint32_t>(0), side);
      EXPECT_EQ(log[0].at<uint32_t>(16), c.values.size());
      EXPECT_EQ(log[0].at<uint32_t>(20), c.sentType);
      // Only the lock case with a 0 yields three requests. Its follow-up carries one value, 0,
      // with type 7.
      if (log.size() == 3) {
        EXPECT_EQ(log[1].at<uint32_t>(4), 500000u) << "the poll asks for the settle time";
        EXPECT_EQ(log[2].at<uint32_t>(0), side);
        EXPECT_EQ(log[2].at<uint32_t>(16), 1u);
        EXPECT_EQ(log[2].at<uint32_t>(20), 7u);
        EXPECT_EQ(pointee(2, "values"), bytesOf(0, 0, 0, 0));
      }
    }
    // Closes this subsystem's handle and device session so the next pass opens its own.
    BasecardConfigV1_close(h);
    device_close(device);
    device = nullptr;
  }
}

TEST_F(BasecardTest, SettleWaitPollsUntilTheLockAndTimesOutWhenItNeverComes) {
  void* h = card();
  // With the lock scripted at 3, the wait ends after 4 polls and then sends the follow-up.
  ASSERT_EQ(vqsim_setClock(VQSIM_TIME_SCRIPTED, 1000), 0);  // 10 s pass in 10 ms
  ASSERT_EQ(vqsim_bcSetLock(resourceName.c_str(), 3), 0);
  const uint32_t lockValues[1] = {0};
  ASSERT_EQ(BasecardConfigV1_sendMessage(h, lockValues, 1, 1), 0);
  EXPECT_EQ(polls(), 4u);
  EXPECT_EQ(codes().back(), kSendMessage) << "the follow-up comes after the lock";

  ASSERT_EQ(vqsim_bcSetLock(resourceName.c_str(), VQSIM_BC_NEVER), 0);
  vqsim_clearRequestLog();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(BasecardConfigV1_sendMessage(h, lockValues, 1, 1), kPllLock);
  // The scripted clock lets the 10 s wait run out in well under 5 real seconds; a time-out returns
  // kPllLock.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  const auto sent = codes();
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(sent.front(), kSendMessage);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), kSendMessage), 1) << "no follow-up after a time-out";
  // 10 s at a 125 ms step: at most 80 polls and the final one.
  EXPECT_GE(sent.size(), 10u);
  EXPECT_LE(sent.size(), 83u);
}

TEST_F(BasecardTest, PartlySettledPllIsPolledAgainWhenTheRestHasPassed) {
  void* h = card();
  ASSERT_EQ(vqsim_setClock(VQSIM_TIME_SCRIPTED, 1000), 0);
  // Settled for 100000 us, then 300000 (progress), then 300000 (none), then 0, then locked.
  for (uint32_t settled : {100000u, 300000u, 300000u, 0u, 500000u}) {
    const uint32_t reply[2] = {settled, 0};
    ASSERT_EQ(vqsim_queueReply(kPoll, reply, sizeof reply), 0);
  }
  vqsim_clearRequestLog();
  // Type 2 with null values only waits, so the log holds nothing but polls.
  ASSERT_EQ(BasecardConfigV1_sendMessage(h, nullptr, 0, 2), 0);
  EXPECT_EQ(codes(), (std::vector<uint32_t>{kPoll, kPoll, kPoll, kPoll, kPoll}));
}

TEST_F(BasecardTest, SettlingAfterLockSetsTheSettleTime) {
  void* h = card();
  // A pair of unequal times, or an item with 21 where the good one has 22, is answered with
  // kNotFound.
  const BasecardSettlingItem good{100000, 100000, 0x1000, 22};
  const BasecardSettlingItem uneven{1000, 2000, 0x1000, 22};
  const BasecardSettlingItem otherItem{1000, 1000, 0x1000, 21};
  // Null items with count 0 are accepted here, unlike setSettlingAfterIO.
  ASSERT_EQ(BasecardConfigV1_setSettlingAfterLock(h, nullptr, 0), 0);
  ASSERT_EQ(BasecardConfigV1_setSettlingAfterLock(h, &good, 1), 0);
  EXPECT_EQ(BasecardConfigV1_setSettlingAfterLock(h, &uneven, 1), kNotFound);
  const BasecardSettlingItem mixed[2] = {{200000, 200000, 0x1000, 22}, otherItem};
  EXPECT_EQ(BasecardConfigV1_setSettlingAfterLock(h, mixed, 2), kNotFound);
  // Neither accepted nor refused settling sends a request; the settle time is only stored.
  EXPECT_EQ(vqsim_requestLogSize(), 0u);
  // A bare wait shows the stored settle time in the poll's word at 4.
  ASSERT_EQ(BasecardConfigV1_sendMessage(h, nullptr, 0, 2), 0);
  const auto log = requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].at<uint32_t>(4), 200000u) << "the good item before the bad one stays";
}

TEST_F(BasecardTest, KernelFailuresEndTheOperation) {
  void* h = card();
  ASSERT_EQ(vqsim_setKernelStatus(kSendMessage, -1074118000), 0);
  const uint32_t values[1] = {0};
  // A failed message returns the device's code and skips the settle wait.
  EXPECT_EQ(BasecardConfigV1_sendMessage(h, values, 1, 1), -1074118000);
  EXPECT_EQ(codes(), (std::vector<uint32_t>{kSendMessage})) << "no settle wait after a failed message";
  ASSERT_EQ(vqsim_setKernelStatus(kSendMessage, 0), 0);
  ASSERT_EQ(vqsim_setKernelStatus(kPoll, -1074118001), 0);
  vqsim_clearRequestLog();
  // A failed poll ends the wait with its code, and the follow-up is not sent.
  EXPECT_EQ(BasecardConfigV1_sendMessage(h, values, 1, 1), -1074118001);
  EXPECT_EQ(codes(), (std::vector<uint32_t>{kSendMessage, kPoll}));
  ASSERT_EQ(vqsim_setKernelStatus(kPoll, 7), 0);
  // A positive status from the poll is dropped and the call returns 0.
  EXPECT_EQ(BasecardConfigV1_sendMessage(h, values, 1, 2), 0) << "warnings are dropped";
}

TEST_F(BasecardTest, OpenStoresTheHandleOnlyIntoAnEmptySlot) {
  void* session = context("ao/0", DEVICE_CONTEXT_BASECARD_CONFIG);
  ASSERT_EQ(lastCode, 0);
  ASSERT_NE(session, nullptr);
  void* again = nullptr;
  ASSERT_EQ(device_getContext(device, DEVICE_CONTEXT_BASECARD_CONFIG, 0, &again), 0);
  // The device context is built on the first request and returned again afterwards.
  EXPECT_EQ(again, session) << "built once";
  void* taken = reinterpret_cast<void*>(uintptr_t{0x1234});
  EXPECT_EQ(BasecardConfigV1_open(nullptr, session, &taken), kInvalidParameter);
  // A refused open leaves the caller's output as it was.
  EXPECT_EQ(taken, reinterpret_cast<void*>(uintptr_t{0x1234}));
  EXPECT_EQ(BasecardConfigV1_open(nullptr, session, nullptr), kInvalidParameter);
  void* h = nullptr;
  ASSERT_EQ(BasecardConfigV1_open(nullptr, session, &h), 0);
  BasecardConfigV1_close(h);
  // Closing a null handle is accepted.
  BasecardConfigV1_close(nullptr);
  const BasecardGainItem gain{1, 2, 3, 0};
  EXPECT_EQ(BasecardConfigV1_setGains(h, &gain, 1), 0) << "a close leaves the handle working";
  EXPECT_EQ(BasecardConfigV1_setGains(nullptr, &gain, 1), kInvalidParameter);
}

}  // namespace
}  // namespace vqtest
