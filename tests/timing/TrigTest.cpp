// The trigger family: terminal ids, the requests each export sends, the
// fixed-point types asked for once, holdoff arithmetic and refusals.
#include <cmath>
#include <functional>
#include <limits>

#include "tests/timing/TimingTestSupport.h"
#include "vq8217hal_trig.h"

namespace vqtest {
namespace {

// Request codes of the trigger family as logged by the simulated kernel; the three Type codes and
// kCountingMode are queries whose answers the session keeps.
constexpr uint32_t kProgramTrigger = 0x00205900;
constexpr uint32_t kSoftwareTrigger = 0x00205901;
constexpr uint32_t kExportPulseWidth = 0x00205902;
constexpr uint32_t kMarkerBehavior = 0x00205903;
constexpr uint32_t kBlankingMask = 0x00205904;
constexpr uint32_t kTriggerDelay = 0x00205905;
constexpr uint32_t kAdditionalGroupDelay = 0x00205907;
constexpr uint32_t kBypassRecovery = 0x00205908;
constexpr uint32_t kBlankingOffset = 0x00205909;
constexpr uint32_t kUnblankingOffset = 0x0020590A;
constexpr uint32_t kBlankingDelay = 0x0020590B;
constexpr uint32_t kBlankingType = 0x0020590C;
constexpr uint32_t kUnblankingType = 0x0020590D;
constexpr uint32_t kSettledGates = 0x0020590E;
constexpr uint32_t kTrigSubSession = 0x0020590F;
constexpr uint32_t kPulseWidthType = 0x00205910;
constexpr uint32_t kApplyHoldoff = 0x00205911;
constexpr uint32_t kCountingMode = 0x00205912;

class TrigTest : public TimingFixture {
 protected:
  // Each test starts with a kind-1 device and a trigger handle on context 10.
  void SetUp() override {
    TimingFixture::SetUp();
    device = openDevice(1);
    handle = handleOf(*device, 10, trig_open);
  }
  void TearDown() override {
    trig_close(handle);
    device.reset();
    TimingFixture::TearDown();
  }

  // Only the first holdoff and first minimum vary. At 1 MHz, the fixed 4 us second holdoff is 4
  // ticks and its minimum is 1 us.
  trig_HoldoffRequest holdoff(double first, double firstMinimum, uint8_t record = 0, uint8_t keep = 0) const {
    trig_HoldoffRequest request{};
    request.firstHoldoffSeconds = first;
    request.secondHoldoffSeconds = 4.0e-6;
    request.firstMinimumSeconds = firstMinimum;
    request.secondMinimumSeconds = 1.0e-6;
    request.tickRate = 1.0e6;
    request.recordFlag = record;
    request.keepCounts = keep;
    return request;
  }

  std::unique_ptr<vq8217hal::DeviceSession> device;
  void* handle = nullptr;
};

TEST_F(TrigTest, TerminalNamesGiveTheirIds) {
  // ao names map to positive ids, triggers from 1 and events from 101; ai names map to the
  // matching negative ids, with user sources from -110.
  const std::pair<const char*, int32_t> rows[] = {
      {"ao/0/StartTrigger", 1}, {"ao/0/ScriptTrigger0", 2}, {"ao/0/ScriptTrigger1", 3},
      {"ao/0/ScriptTrigger2", 4}, {"ao/0/ScriptTrigger3", 5}, {"ao/0/ConfigurationListStepTrigger", 6},
      {"ao/0/TimerStartTrigger", 7}, {"ao/0/StartedEvent", 101}, {"ao/0/DoneEvent", 102},
      {"ao/0/Marker0Event", 103}, {"ao/0/Marker1Event", 104}, {"ao/0/Marker2Event", 105},
      {"ao/0/Marker3Event", 106}, {"ao/0/ConfigurationSettledEvent", 107}, {"ao/0/TimerEvent", 108},
      {"ai/0/StartTrigger", -1}, {"ai/0/ReferenceTrigger", -2}, {"ai/0/RecordAdvanceTrigger", -3},
      {"ai/0/ConfigurationListStepTrigger", -4}, {"ai/0/TimerStartTrigger", -5},
      {"ai/0/ReadyForStartEvent", -101}, {"ai/0/ReadyForAdvanceEvent", -102},
      {"ai/0/ReadyForReferenceEvent", -103}, {"ai/0/EndOfRecordEvent", -104}, {"ai/0/DoneEvent", -105},
      {"ai/0/ConfigurationSettledEvent", -106}, {"ai/0/TimerEvent", -107}, {"ai/0/UserSource0", -110},
      {"ai/0/UserSource1", -111}, {"ai/0/UserSource2", -112}, {"ai/0/UserSource3", -113},
      {"ai/0/UserSource4", -114}, {"ai/0/UserSource5", -115}, {"ai/0/UserSource6", -116},
      {"ai/0/UserSource7", -117}};
  for (const auto& [name, id] : rows) {
    int32_t found = 0;
    EXPECT_EQ(trig_getTriggerID(handle, name, &found), 0) << name;
    EXPECT_EQ(found, id) << name;
  }
  // Matching is exact: case, a trailing space, an unknown name, empty text, a bare prefix and null
  // are all refused, and `found` is left as it was.
  for (const char* name : {"ai/0/timerevent", "ai/0/TimerEvent ", "ai/0/ArmReferenceTrigger", "", "ai/0/",
                           static_cast<const char*>(nullptr)}) {
    int32_t found = 12345;
    EXPECT_EQ(trig_getTriggerID(handle, name, &found), kInvalid) << (name ? name : "null");
    EXPECT_EQ(found, 12345);
  }
  // With a null handle the output pointer is never reached.
  EXPECT_EQ(trig_getTriggerID(nullptr, "ai/0/DoneEvent", nullptr), kInvalid);
  EXPECT_EQ(requestCount(), 0u);
}

TEST_F(TrigTest, EachSubsystemOpensItsTriggerPathOnce) {
  const std::pair<uint32_t, std::vector<uint8_t>> cases[] = {
      {1, pathBytes({2401, 2403})}, {2, pathBytes({2400, 2402})}, {3, pathBytes({2400, 2402})}};
  for (const auto& [kind, path] : cases) {
    auto session = openDevice(kind);
    void* object = nullptr;
    ASSERT_EQ(contextOf(*session, 10, &object), 0);
    // A kind's first contextOf sends only the sub-session request, carrying that kind's path; a
    // repeat returns the same object, and the count stays at one.
    ASSERT_EQ(codes(), std::vector<uint32_t>{kTrigSubSession}) << kind;
    EXPECT_EQ(pathOf(0), path) << kind;
    void* again = nullptr;
    ASSERT_EQ(contextOf(*session, 10, &again), 0);
    EXPECT_EQ(again, object);
    EXPECT_EQ(requestCount(), 1u);
  }
  vqsim_setKernelStatus(kTrigSubSession, kKernelFailure);
  auto failing = openDevice(1);
  void* object = nullptr;
  // The kernel's failure on the sub-session is what contextOf returns.
  EXPECT_EQ(contextOf(*failing, 10, &object), kKernelFailure);
}

TEST_F(TrigTest, PassThroughRequestsCarryTheirArguments) {
  trig_TriggerConfiguration configuration{{1, 2, 3, 4, 0xDEADBEEF}};
  trig_MarkerBehavior behavior{{7, 0x01020304}};
  struct Case {
    std::function<int32_t()> call;
    uint32_t code;
    std::vector<uint8_t> prefix;  // the in-block before the caller's code
  };
  // Concatenates the raw bytes of each value in order, padding included; pad32 fills the 4 bytes
  // before the 8-byte delay value.
  auto bytesOf = [](const auto&... values) {
    std::vector<uint8_t> bytes;
    (bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(&values),
                  reinterpret_cast<const uint8_t*>(&values) + sizeof values), ...);
    return bytes;
  };
  const uint32_t pad32 = 0;
  const Case cases[] = {
      {[&] { return trig_programTrigger(handle, 5, &configuration); }, kProgramTrigger, bytesOf(5u, configuration)},
      {[&] { return trig_sendSoftwareTrigger(handle, 3); }, kSoftwareTrigger, bytesOf(3u)},
      {[&] { return trig_programMarkerBehavior(handle, 104, &behavior); }, kMarkerBehavior, bytesOf(104u, behavior)},
      {[&] { return trig_programRFBlankingMarkerMask(handle, 0xA5); }, kBlankingMask, {0xA5}},
      {[&] { return trig_programTriggerDelay(handle, uint32_t(-2), 0x1122334455667788ull); }, kTriggerDelay,
       bytesOf(uint32_t(-2), pad32, 0x1122334455667788ull)},
      {[&] { return trig_programAdditionalGroupDelay(handle, 9, 200); }, kAdditionalGroupDelay, bytesOf(9u, uint8_t{200})},
      {[&] { return trig_programBypassTriggerTimestampRecovery(handle, 9, true); }, kBypassRecovery,
       bytesOf(9u, uint8_t{1})},
      {[&] { return trig_programRFBlankingDelayInDataClockTicks(handle, 0xBEEF); }, kBlankingDelay,
       bytesOf(uint16_t{0xBEEF})},
      {[&] { return trig_programSettledGatesReadyForAdvance(handle, 7); }, kSettledGates, bytesOf(1u)},
      {[&] { return trig_programSettledGatesReadyForAdvance(handle, 0); }, kSettledGates, bytesOf(0u)},
  };
  for (const Case& c : cases) {
    vqsim_clearRequestLog();
    ASSERT_EQ(c.call(), 0) << std::hex << c.code;
    const auto input = onlyInput(c.code);
    ASSERT_GE(input.size(), c.prefix.size());
    // Only the leading bytes are compared; whatever the block carries after the prefix is not
    // checked.
    EXPECT_TRUE(std::equal(c.prefix.begin(), c.prefix.end(), input.begin())) << std::hex << c.code;
  }
  // Null records are refused before anything is sent.
  vqsim_clearRequestLog();
  EXPECT_EQ(trig_programTrigger(handle, 5, nullptr), kInvalid);
  EXPECT_EQ(trig_programMarkerBehavior(handle, 5, nullptr), kInvalid);
  EXPECT_EQ(trig_applyHoldoffSettings(handle, nullptr), kInvalid);
  EXPECT_EQ(requestCount(), 0u);
  // A kernel failure is the export's code.
  vqsim_setKernelStatus(kSoftwareTrigger, kKernelFailure);
  EXPECT_EQ(trig_sendSoftwareTrigger(handle, 3), kKernelFailure);
}

TEST_F(TrigTest, FixedPointTypesAreAskedForOncePerSession) {
  // The first offset call fetches both offset types before sending, in the order blanking,
  // unblanking.
  ASSERT_EQ(trig_programRFUnblankingMarkerOffsetInDACSamples(handle, 2.5), 0);
  EXPECT_EQ(codes(), (std::vector<uint32_t>{kBlankingType, kUnblankingType, kUnblankingOffset}));
  // {1, 24, 16}: 2.5 is 640 in units of 2^-8.
  EXPECT_EQ(at<uint64_t>(requests()[2].input, 0), 640u);
  vqsim_clearRequestLog();
  ASSERT_EQ(trig_programRFBlankingMarkerOffsetInDACSamples(handle, -1.0), 0);
  EXPECT_EQ(codes(), std::vector<uint32_t>{kBlankingOffset});
  // -1.0 is -256, whose low 24 bits are 0xFFFF00.
  EXPECT_EQ(at<int64_t>(requests()[0].input, 0) & 0xFFFFFF, 0xFFFF00);
  // Offsets that are not finite quantize like any other: NaN is bits 0, the
  // infinities saturate to the limits of the type.
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // Bit patterns in the 24-bit type: NaN gives 0, +infinity the largest value 0x7FFFFF, -infinity
  // the smallest 0x800000.
  const std::pair<double, int64_t> odd[] = {
      {std::numeric_limits<double>::quiet_NaN(), 0}, {kInf, 0x7FFFFF}, {-kInf, 0x800000}};
  for (const auto& [offset, bits] : odd) {
    using Program = int32_t (*)(void*, double);
    const std::pair<Program, uint32_t> programs[] = {
        {trig_programRFBlankingMarkerOffsetInDACSamples, kBlankingOffset},
        {trig_programRFUnblankingMarkerOffsetInDACSamples, kUnblankingOffset}};
    for (const auto& [program, code] : programs) {
      vqsim_clearRequestLog();
      ASSERT_EQ(program(handle, offset), 0) << offset;
      // The types are already fetched, so each call sends only its own request.
      ASSERT_EQ(codes(), std::vector<uint32_t>{code});
      EXPECT_EQ(at<int64_t>(requests()[0].input, 0) & 0xFFFFFF, bits) << offset;
    }
  }

  // A failed type request leaves the type unfetched: the next call asks again.
  vqsim_setKernelStatus(kPulseWidthType, kKernelFailure);
  vqsim_clearRequestLog();
  // The failure ends the call before the width is sent, and the type is not kept as fetched.
  EXPECT_EQ(trig_programExportPulseWidth(handle, 2, 300), kKernelFailure);
  EXPECT_EQ(codes(), std::vector<uint32_t>{kPulseWidthType});
  vqsim_setKernelStatus(kPulseWidthType, 0);
  vqsim_clearRequestLog();
  ASSERT_EQ(trig_programExportPulseWidth(handle, 2, 300), 0);
  ASSERT_EQ(codes(), (std::vector<uint32_t>{kPulseWidthType, kExportPulseWidth}));
  const auto input = requests()[1].input;
  EXPECT_EQ(at<uint32_t>(input, 0), 2u);
  // Under {0, 16, 16} the width 300 is sent as 300.
  EXPECT_EQ(at<uint64_t>(input, 8), 300u);  // {0, 16, 16}: whole units
  vqsim_clearRequestLog();
  ASSERT_EQ(trig_programExportPulseWidth(handle, 2, 301), 0);
  // Once fetched, the type is not asked for again.
  EXPECT_EQ(codes(), std::vector<uint32_t>{kExportPulseWidth});
}

TEST_F(TrigTest, HoldoffsFollowTheCountingMode) {
  struct Case {
    uint32_t mode;
    double requested;
    uint64_t count;
    double coerced;
  };
  // Rate 1 MHz, first minimum 2 us.
  const Case cases[] = {{2, 8.0e-6, 8, 8.0e-6}, {1, 8.0e-6, 6, 8.0e-6}, {2, 2.5e-6, 3, 3.0e-6},
                        {1, 2.5e-6, 1, 3.0e-6}, {1, 1.0e-6, 0, 2.0e-6}, {2, 1.0e-6, 2, 2.0e-6},
                        {0, 8.0e-6, 6, 8.0e-6}};
  for (const Case& c : cases) {
    auto session = openDevice(1);
    void* trig = handleOf(*session, 10, trig_open);
    // The mode answer is set after the handle opens; the mode is queried only at the first
    // compute.
    answer(kCountingMode, c.mode);
    const trig_HoldoffRequest request = holdoff(c.requested, 2.0e-6);
    trig_HoldoffRequest coerced{};
    trig_HoldoffSettings* settings = nullptr;
    ASSERT_EQ(trig_computeHoldoffSettings(trig, &request, &coerced, &settings), 0);
    EXPECT_EQ(settings->firstCount, c.count) << c.mode << " " << c.requested;
    EXPECT_NEAR(coerced.firstHoldoffSeconds, c.coerced, 1e-15) << c.mode << " " << c.requested;
    EXPECT_EQ(coerced.tickRate, request.tickRate);
    EXPECT_EQ(coerced.firstMinimumSeconds, request.firstMinimumSeconds);
    EXPECT_EQ(trig_destroyHoldoffSettings(trig, settings), 0);
    trig_close(trig);
  }
}

TEST_F(TrigTest, HoldoffFlagsAndCountsAndTheModeAskedOnce) {
  struct Case {
    uint8_t record, keep;
    bool flags;
    uint64_t first, second;
  };
  // The record flag sets both flags; without keep it zeroes both counts, and with keep it leaves 8
  // and 4.
  const Case cases[] = {{0, 0, false, 8, 4}, {0, 1, false, 8, 4}, {1, 0, true, 0, 0}, {1, 1, true, 8, 4}};
  for (const Case& c : cases) {
    vqsim_clearRequestLog();
    trig_HoldoffRequest request = holdoff(8.0e-6, 2.0e-6, c.record, c.keep);
    trig_HoldoffSettings* settings = nullptr;
    // The request is its own coerced record.
    ASSERT_EQ(trig_computeHoldoffSettings(handle, &request, &request, &settings), 0);
    EXPECT_EQ(settings->firstFlag, c.flags);
    EXPECT_EQ(settings->secondFlag, c.flags);
    EXPECT_EQ(settings->firstCount, c.first);
    EXPECT_EQ(settings->secondCount, c.second);
    EXPECT_DOUBLE_EQ(request.firstHoldoffSeconds, 8.0e-6);
    EXPECT_DOUBLE_EQ(request.secondHoldoffSeconds, 4.0e-6);
    // Only the first computation of the session asks for the mode.
    EXPECT_EQ(codes(), &c == cases ? std::vector<uint32_t>{kCountingMode} : std::vector<uint32_t>{});

    vqsim_clearRequestLog();
    ASSERT_EQ(trig_applyHoldoffSettings(handle, settings), 0);
    ASSERT_EQ(trig_applyHoldoffSettings(handle, settings), 0);
    const auto applied = requests();
    ASSERT_EQ(applied.size(), 2u);
    EXPECT_EQ(applied[1].code, kApplyHoldoff);
    // The second of the two applies sends the settings record byte for byte.
    EXPECT_EQ(std::memcmp(applied[1].input.data(), settings, sizeof *settings), 0);
    EXPECT_EQ(trig_destroyHoldoffSettings(handle, settings), 0);
  }
}

TEST_F(TrigTest, HoldoffRequestsThatCannotBeCountedAreRefused) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  // Each edit makes the request uncountable: a negative or NaN time, an infinite minimum, a rate
  // that is zero, negative or NaN, or a holdoff of 1e300 seconds.
  const std::function<void(trig_HoldoffRequest&)> edits[] = {
      [](auto& r) { r.firstHoldoffSeconds = -1.0e-6; }, [](auto& r) { r.secondHoldoffSeconds = nan; },
      [](auto& r) { r.firstMinimumSeconds = inf; },     [](auto& r) { r.secondMinimumSeconds = -0.5; },
      [](auto& r) { r.tickRate = 0.0; },                [](auto& r) { r.tickRate = -1.0e6; },
      [](auto& r) { r.tickRate = nan; },                [](auto& r) { r.firstHoldoffSeconds = 1.0e300; },
  };
  // A failing mode request leaves the coerced record untouched and is asked again.
  {
    const trig_HoldoffRequest request = holdoff(8.0e-6, 2.0e-6);
    trig_HoldoffSettings* settings = nullptr;
    vqsim_setKernelStatus(kCountingMode, kKernelFailure);
    trig_HoldoffRequest coerced{};
    EXPECT_EQ(trig_computeHoldoffSettings(handle, &request, &coerced, &settings), kKernelFailure);
    // The coerced record keeps its zero-initialized tickRate, so nothing was written to it.
    EXPECT_EQ(coerced.tickRate, 0.0);
    vqsim_setKernelStatus(kCountingMode, 0);
    vqsim_clearRequestLog();
    ASSERT_EQ(trig_computeHoldoffSettings(handle, &request, &coerced, &settings), 0);
    EXPECT_EQ(codes(), std::vector<uint32_t>{kCountingMode});
    EXPECT_EQ(trig_destroyHoldoffSettings(handle, settings), 0);
    vqsim_clearRequestLog();
  }
  for (const auto& edit : edits) {
    trig_HoldoffRequest request = holdoff(8.0e-6, 2.0e-6);
    edit(request);
    const trig_HoldoffRequest before = request;
    trig_HoldoffRequest coerced = request;
    trig_HoldoffSettings* settings = nullptr;
    // A refusal writes neither the settings pointer nor the coerced record.
    EXPECT_EQ(trig_computeHoldoffSettings(handle, &request, &coerced, &settings), kInvalid);
    EXPECT_EQ(settings, nullptr);
    EXPECT_TRUE(sameBytes(coerced, before));
  }
  // The first computation of a session asks for the mode also when it
  // refuses its request; the next one does not ask again.
  {
    // A fresh session, so this compute is the first one to need the mode.
    auto session = openDevice(1);
    void* trig = handleOf(*session, 10, trig_open);
    vqsim_clearRequestLog();
    trig_HoldoffRequest refused = holdoff(-1.0e-6, 2.0e-6);
    trig_HoldoffSettings* none = nullptr;
    EXPECT_EQ(trig_computeHoldoffSettings(trig, &refused, &refused, &none), kInvalid);
    EXPECT_EQ(codes(), std::vector<uint32_t>{kCountingMode});
    vqsim_clearRequestLog();
    trig_HoldoffRequest valid = holdoff(8.0e-6, 2.0e-6);
    ASSERT_EQ(trig_computeHoldoffSettings(trig, &valid, &valid, &none), 0);
    EXPECT_EQ(requestCount(), 0u);
    EXPECT_EQ(trig_destroyHoldoffSettings(trig, none), 0);
    trig_close(trig);
    vqsim_clearRequestLog();
  }
  trig_HoldoffRequest request = holdoff(8.0e-6, 2.0e-6);
  trig_HoldoffSettings* settings = nullptr;
  // Null coerced, null settings and null request pointers are each refused without a request being
  // sent.
  EXPECT_EQ(trig_computeHoldoffSettings(handle, &request, nullptr, &settings), kInvalid);
  EXPECT_EQ(trig_computeHoldoffSettings(handle, &request, &request, nullptr), kInvalid);
  EXPECT_EQ(trig_computeHoldoffSettings(handle, nullptr, &request, &settings), kInvalid);
  EXPECT_EQ(requestCount(), 0u);
}

// A minimum that is not a number is dropped by the comparison with its
// holdoff: when the whole holdoff is counted (mode 2) the request is computed
// exactly as with an ordinary minimum below the holdoff, and the coerced
// request carries the minimum as given. Only where such a minimum (or an
// infinite one) would reach the count is the request refused; a minimum
// of minus infinity is a negative time like any other.
TEST_F(TrigTest, AMinimumThatIsNotANumberIsRefusedOnlyWhereItWouldBeCounted) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    uint32_t mode;
    bool second;  // the second minimum, else the first
    double minimum;
    int32_t code;
  };
  const Case cases[] = {
      {2, false, nan, 0},         {2, true, nan, 0},          {3, false, nan, 0},
      {1, false, nan, kInvalid},  {1, true, nan, kInvalid},   {0, false, nan, kInvalid},
      {0, true, nan, kInvalid},   {2, false, inf, kInvalid},  {2, true, inf, kInvalid},
      {1, false, inf, kInvalid},  {0, true, inf, kInvalid},   {2, false, -inf, kInvalid},
      {1, true, -inf, kInvalid},
  };
  for (const Case& c : cases) {
    // Used only to label failure messages.
    const std::string label = std::to_string(c.mode) + (c.second ? " second " : " first ") + std::to_string(c.minimum);
    auto session = openDevice(1);
    void* trig = handleOf(*session, 10, trig_open);
    answer(kCountingMode, c.mode);
    // The nearest ordinary request: a finite minimum below the holdoff.
    const trig_HoldoffRequest ordinary = holdoff(8.0e-6, 2.0e-6);
    trig_HoldoffRequest expected{};
    trig_HoldoffSettings* reference = nullptr;
    // The reference computation also fetches the mode, so the altered request below is computed
    // without sending anything.
    ASSERT_EQ(trig_computeHoldoffSettings(trig, &ordinary, &expected, &reference), 0) << label;

    trig_HoldoffRequest request = ordinary;
    (c.second ? request.secondMinimumSeconds : request.firstMinimumSeconds) = c.minimum;
    trig_HoldoffRequest coerced = request;
    const trig_HoldoffRequest before = coerced;
    trig_HoldoffSettings* settings = nullptr;
    vqsim_clearRequestLog();
    EXPECT_EQ(trig_computeHoldoffSettings(trig, &request, &coerced, &settings), c.code) << label;
    EXPECT_EQ(requestCount(), 0u) << label;
    if (c.code != 0) {
      EXPECT_EQ(settings, nullptr) << label;
      EXPECT_TRUE(sameBytes(coerced, before)) << label;
    } else {
      ASSERT_NE(settings, nullptr) << label;
      // A non-number minimum that is accepted gives settings byte-identical to the ordinary
      // request's.
      EXPECT_TRUE(sameBytes(*settings, *reference)) << label;
      EXPECT_EQ(settings->firstCount, 8u) << label;
      EXPECT_EQ(settings->secondCount, 4u) << label;
      EXPECT_EQ(coerced.firstHoldoffSeconds, expected.firstHoldoffSeconds) << label;
      EXPECT_EQ(coerced.secondHoldoffSeconds, expected.secondHoldoffSeconds) << label;
      EXPECT_TRUE(std::isnan(c.second ? coerced.secondMinimumSeconds : coerced.firstMinimumSeconds)) << label;
      EXPECT_EQ(c.second ? coerced.firstMinimumSeconds : coerced.secondMinimumSeconds,
                c.second ? ordinary.firstMinimumSeconds : ordinary.secondMinimumSeconds) << label;
      EXPECT_EQ(coerced.tickRate, ordinary.tickRate) << label;
      EXPECT_EQ(trig_destroyHoldoffSettings(trig, settings), 0);
    }
    EXPECT_EQ(trig_destroyHoldoffSettings(trig, reference), 0);
    trig_close(trig);
  }
}

TEST_F(TrigTest, OpenAndClosedHandles) {
  void* object = nullptr;
  ASSERT_EQ(contextOf(*device, 10, &object), 0);
  void* held = handle;
  // An output slot that already holds a handle is refused, as is a null output.
  EXPECT_EQ(trig_open(nullptr, object, &held), kInvalid);  // the address holds a handle
  EXPECT_EQ(trig_open(nullptr, object, nullptr), kInvalid);
  // The same object opened again gives the same handle; a close leaves it
  // working until the device session closes.
  void* second = nullptr;
  ASSERT_EQ(trig_open(nullptr, object, &second), 0);
  // The object already has a handle, so opening it again returns that same handle.
  EXPECT_EQ(second, handle);
  trig_close(second);
  // A null handle and a null close are handled without sending anything.
  EXPECT_EQ(trig_sendSoftwareTrigger(nullptr, 1), kInvalid);
  trig_close(nullptr);
  EXPECT_EQ(requestCount(), 0u);
  // After its close, the handle still sends its request.
  EXPECT_EQ(trig_sendSoftwareTrigger(second, 1), 0);
  EXPECT_EQ(requestCount(), 1u);
}

}  // namespace
}  // namespace vqtest
