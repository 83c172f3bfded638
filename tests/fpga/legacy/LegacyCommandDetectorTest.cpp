// The legacy command detector's state machine.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fpga/atomicfpxddk/user/legacy/LegacyCommandDetector.h"
#include "status/errors/Exception.h"
#include "tests/fpga/support/SyncCalls.h"

namespace {

using vqfpx::LegacyCommandDetector;

// One request of the traditional protocol, written as text: "C6" a command of
// kind 6, "S23=2" a setting, "Q:" a query.
void apply(LegacyCommandDetector& detector, const std::string& request) {
  const std::string rest = request.substr(1);
  switch (request[0]) {
    case 'C':
      detector.noteCommand(std::stoi(rest));
      break;
    case 'S':
      detector.noteSetting(std::stoi(rest), static_cast<uint32_t>(std::stoul(rest.substr(rest.find('=') + 1))));
      break;
    default:
      detector.noteQuery(rest[0]);
  }
}

int32_t stateAfter(const std::vector<std::string>& requests) {
  LegacyCommandDetector detector;
  for (const std::string& request : requests) apply(detector, request);
  return detector.state();
}

TEST(LegacyCommandDetectorTest, EveryTransition) {
  // From each state, reached by the shortest prefix of the sequence, every
  // kind of request and the state it leads to.
  const std::vector<std::vector<std::string>> reach = {
      {}, {"C6"}, {"C6", "S23=2"}, {"C6", "S23=2", "C1"}, {"C6", "S23=2", "C1", "Q:"}};
  struct Case {
    const char* request;
    int32_t next[5];
  };
  const Case cases[] = {
      {"C1", {0, 0, 3, 3, 0}},    {"C4", {0, 1, 0, 0, 0}},    {"C6", {1, 1, 2, 0, 0}},
      {"C2", {0, 0, 0, 0, 0}},    {"S23=2", {0, 2, 0, 0, 0}}, {"S23=3", {0, 0, 0, 0, 0}},
      {"S22=2", {0, 0, 0, 0, 0}}, {"Q:", {0, 0, 0, 4, 0}},    {"Q0", {0, 0, 0, 0, 5}},
      {"QR", {0, 1, 2, 3, 4}},    {"QA", {0, 0, 0, 0, 0}},
  };
  for (int32_t state = 0; state < 5; ++state) {
    ASSERT_EQ(stateAfter(reach[state]), state);
    for (const Case& c : cases) {
      std::vector<std::string> requests = reach[state];
      requests.push_back(c.request);
      EXPECT_EQ(stateAfter(requests), c.next[state]) << "state " << state << ", " << c.request;
    }
  }
}

TEST(LegacyCommandDetectorTest, SequenceWithAllowedRepeatsIsDetected) {
  LegacyCommandDetector detector;
  for (const char* request : {"C6", "QR", "C4", "C6", "QR", "S23=2", "C6", "QR", "C1", "C1", "QR", "Q:", "QR", "Q0"}) {
    EXPECT_FALSE(detector.isDetected()) << request;
    apply(detector, request);
  }
  EXPECT_TRUE(detector.isDetected());
  // Final: nothing moves it any more.
  for (const char* request : {"C2", "S23=3", "QA", "C6"}) {
    apply(detector, request);
    EXPECT_TRUE(detector.isDetected()) << request;
  }
}

TEST(LegacyCommandDetectorTest, ConcurrentNotesKeepAValidState) {
  LegacyCommandDetector detector;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&detector, t] {
      for (int i = 0; i < 2000; ++i) {
        apply(detector, (i + t) % 3 == 0 ? "C6" : (i + t) % 3 == 1 ? "S23=2" : "QR");
        const int32_t state = detector.state();
        if (state < 0 || state > 5) ADD_FAILURE() << state;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
}

// The detected sequence, request by request.
const char* const kDetectedSequence[] = {"C6", "S23=2", "C1", "Q:", "Q0"};

TEST(LegacyCommandDetectorTest, AFailingMutexIsThrown) {
  // The only failure: -52003 at the platform's mutex site, nothing left to
  // destroy. Built, the detector destroys its one mutex with itself.
  for (const unsigned failAt : {1u, 0u}) {
    SCOPED_TRACE(failAt);
    std::vector<vqtest::sync::Record> records;
    std::string text;
    int32_t code = 0;
    bool detected = false;
    {
      vqtest::sync::SyncCallWatch watch(vqtest::sync::Call::mutexInit, failAt);
      try {
        LegacyCommandDetector detector;
        for (const char* request : kDetectedSequence) apply(detector, request);
        detected = detector.isDetected();
      } catch (const vqerr::ExceptionBase& error) {
        code = error.status.code;
        text = error.status.text();
      }
      records = watch.records();
    }
    ASSERT_EQ(records.size(), failAt != 0 ? 1u : 2u);
    EXPECT_EQ(records[0].call, vqtest::sync::Call::mutexInit);
    if (failAt != 0) {
      EXPECT_EQ(code, -52003);
      EXPECT_NE(text.find(R"("file":"vqapal/quarks/synchronization")"), std::string::npos) << text;
      EXPECT_NE(text.find(R"("line":588)"), std::string::npos) << text;
      EXPECT_NE(text.find(R"("component":"internal_sdi_hal24u")"), std::string::npos) << text;
      EXPECT_FALSE(detected);
    } else {
      EXPECT_EQ(code, 0);
      EXPECT_TRUE(detected);
      EXPECT_EQ(records[1].call, vqtest::sync::Call::mutexDestroy);
      EXPECT_EQ(records[1].object, records[0].object);
    }
  }
}

// Builds a detector in its destructor, which runs while the exception that
// left its scope unwinds.
struct BuiltWhileUnwinding {
  std::optional<LegacyCommandDetector>& detector;
  bool failing;
  bool& injected;
  ~BuiltWhileUnwinding() {
    vqtest::sync::SyncCallWatch watch(vqtest::sync::Call::mutexInit, failing ? 1 : 0);
    detector.emplace();
    injected = watch.injected();
  }
};

TEST(LegacyCommandDetectorTest, AFailingMutexWhileAnotherExceptionUnwindsIsNotThrown) {
  // The construction's failure does not replace the exception in flight (which
  // would end the process); the detector works without its lock and still
  // latches, like one whose mutex was made.
  for (const bool failing : {true, false}) {
    SCOPED_TRACE(failing);
    std::optional<LegacyCommandDetector> detector;
    bool injected = false;
    try {
      BuiltWhileUnwinding builder{detector, failing, injected};
      throw std::runtime_error("in flight");
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "in flight");
    }
    EXPECT_EQ(injected, failing);
    ASSERT_TRUE(detector.has_value());
    EXPECT_EQ(detector->state(), 0);
    for (const char* request : kDetectedSequence) {
      EXPECT_FALSE(detector->isDetected()) << request;
      apply(*detector, request);
    }
    EXPECT_TRUE(detector->isDetected());
    apply(*detector, "QA");
    EXPECT_TRUE(detector->isDetected());
  }
}

}  // namespace
