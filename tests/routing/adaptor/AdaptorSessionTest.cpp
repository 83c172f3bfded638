// An adaptor session's routes from calculation to destruction, its answers
// and its failures, against the simulated routing engine.
#include <cjson/cJSON.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "routing/vqarkra/ARKRoutingAdaptorSession.h"
#include "tests/routing/adaptor/AdaptorSupport.h"

namespace {

using vqtest::Answer;
using vqtest::HostStatus;

constexpr const char* kSeeds = R"([{"terminal": "PFI0", "cost": 4, "constraints": {"inversionNeeded": true}},
                                   {"terminal": "DIO1", "cost": 1, "constraints": {}}])";

// A host's reallocation function that keeps the size it was last asked for.
uint64_t lastReallocatedSize = 0;
void* sizedRealloc(void* current, uint64_t size) {
  lastReallocatedSize = size;
  return std::realloc(current, size);
}

// The last answer was handed over as the whole text buffer of the given
// size: the text, its terminating zero, zero bytes, and the writer's sentinel
// in the last byte.
void expectTextBuffer(const Answer& answer, uint64_t size, const std::string& text) {
  ASSERT_EQ(std::exchange(lastReallocatedSize, 0), size);
  ASSERT_NE(answer.text, nullptr);
  ASSERT_LT(text.size() + 1, size);
  std::string expected = text;
  expected.resize(size, '\0');
  expected.back() = 'J';
  const std::string handed(answer.text, size);
  const auto differ = std::mismatch(handed.begin(), handed.end(), expected.begin());
  EXPECT_TRUE(differ.first == handed.end()) << "first difference at byte " << (differ.first - handed.begin());
}

class AdaptorSessionTest : public vqtest::AdaptorFixture {
 protected:
  // A session whose host keeps the size of each answer buffer.
  void* createSized() {
    HostStatus status;
    void* session = vqroco_ra_vq8217hal_createSession(devicePath.c_str(), &sizedRealloc, &status);
    EXPECT_EQ(status.code(), 0) << status.text();
    if (session != nullptr) sessions.push_back(session);
    return session;
  }

  // One route to destination; returns its ticket.
  uint32_t route(void* session, const char* destination) {
    HostStatus status;
    const std::string destinations = std::string("[\"") + destination + "\"]";
    const std::string answer = calculate(session, kSeeds, destinations.c_str(), "{}", status);
    EXPECT_EQ(status.code(), 0) << status.text();
    cJSON* root = cJSON_Parse(answer.c_str());
    const cJSON* ticket = cJSON_GetObjectItem(cJSON_GetArrayItem(root, 0), "ticket");
    const auto value = cJSON_IsNumber(ticket) ? static_cast<uint32_t>(ticket->valuedouble) : 0u;
    cJSON_Delete(root);
    return value;
  }
};

TEST_F(AdaptorSessionTest, CreationAsksForTheTopographyAndRegistersForDemotions) {
  void* session = create();
  const auto names = vqtest::loggedRequests(vqtest::kGetTopographyName);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].at<uint32_t>(8), 128u);
  const auto registrations = vqtest::loggedRequests(vqtest::kRegisterNotification);
  ASSERT_EQ(registrations.size(), 1u);
  EXPECT_EQ(registrations[0].at<uint32_t>(12), 0x80000000u);
  EXPECT_EQ(vqroco_ra_vq8217hal_getAPIVersion(), 3);

  HostStatus status;
  Answer constraints;
  vqroco_ra_vq8217hal_getHandledConstraints(session, &constraints, &status);
  EXPECT_EQ(constraints.str(), "[\"inversionNeeded\"]");

  destroy(session);
  const auto unregistrations = vqtest::loggedRequests(vqtest::kUnregisterNotification);
  ASSERT_EQ(unregistrations.size(), 1u);
  EXPECT_EQ(unregistrations[0].at<uint64_t>(0), 0x80000000u);
  EXPECT_EQ(vqsim_openFileCount(), 0u);
}

TEST_F(AdaptorSessionTest, FailedCreationsLeaveNothingBehind) {
  const vqtest::ThreadIds before = vqtest::threadsRunningOrWaiting();
  struct Case {
    const char* name;
    std::string path;
    int32_t code;
    const char* debug;
  };
  ASSERT_EQ(vqsim_routingSetTopographyName(resourceName.c_str(), "otherFpga"), 0);
  const Case cases[] = {
      {"unknown topography", devicePath, -50003, "Topography not found: otherFpga"},
      {"no device file", devicePath + "-missing", -52006, ""},
      {"path too long", std::string(300, 'x'), -52005, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostStatus status;
    EXPECT_EQ(vqroco_ra_vq8217hal_createSession(c.path.c_str(), &vqtest::hostRealloc, &status), nullptr);
    EXPECT_EQ(status.code() < 0, true) << status.text();
    if (c.code == -50003 || c.code == -52005) {
      EXPECT_EQ(status.code(), c.code);
    }
    if (*c.debug != '\0') {
      EXPECT_EQ(status.member("vqark_debug"), c.debug);
    }
    EXPECT_TRUE(vqtest::threadsBackTo(before));
    EXPECT_EQ(vqsim_openFileCount(), 0u);
  }
  vqsim_routingSetTopographyName(resourceName.c_str(), "topTrxReferenceFpga");
  vqsim_injectErrno(vqtest::kRegisterNotification, EPERM);
  HostStatus refused;
  EXPECT_EQ(vqroco_ra_vq8217hal_createSession(devicePath.c_str(), &vqtest::hostRealloc, &refused), nullptr);
  EXPECT_EQ(refused.code(), -52008);
  EXPECT_TRUE(vqtest::threadsBackTo(before));
  EXPECT_EQ(vqsim_openFileCount(), 0u);
}

// The device path is read when the device file is opened, after the reader
// is set up: a reader that cannot be made reports its own fault, with a path
// or without one.
TEST_F(AdaptorSessionTest, AMissingPathIsRefusedWhereTheDeviceFileIsOpened) {
  HostStatus noPath;
  EXPECT_EQ(vqroco_ra_vq8217hal_createSession(nullptr, &vqtest::hostRealloc, &noPath), nullptr);
  EXPECT_EQ(noPath.code(), -52005);

  // No descriptor is left for the reader's wake-up pipe. The lowest free
  // one, found by opening one of the test's own (standard input may be
  // closed).
  const int lowest = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_NE(lowest, -1);
  close(lowest);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(lowest);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  HostStatus withPath;
  HostStatus withoutPath;
  void* made = vqroco_ra_vq8217hal_createSession(devicePath.c_str(), &vqtest::hostRealloc, &withPath);
  void* unnamed = vqroco_ra_vq8217hal_createSession(nullptr, &vqtest::hostRealloc, &withoutPath);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_EQ(made, nullptr);
  EXPECT_EQ(unnamed, nullptr);
  EXPECT_EQ(withPath.code(), -52000) << withPath.text();
  EXPECT_EQ(withoutPath.code(), withPath.code());
}

TEST_F(AdaptorSessionTest, CalculatedRoutesAreAnsweredWithNamesAndConstraints) {
  void* session = create();
  HostStatus status;
  uint32_t result = 0;
  // PXI_Trig3 (id 5) is first in the table; its per-instance alias shares the id.
  const std::string answer =
      calculate(session, kSeeds, R"(["ai/0/PXI_Trig3", "NoSuchTerminal", "PFI0"])", "{}", status, &result);
  ASSERT_EQ(status.code(), 0) << status.text();
  EXPECT_EQ(result, 2u);
  const auto requests = vqtest::loggedRequests(vqtest::kCalculateRoute);
  ASSERT_EQ(requests.size(), 1u);
  // The session is known to the kernel by its address, the host's handle.
  EXPECT_EQ(requests[0].at<uint64_t>(0), reinterpret_cast<uintptr_t>(session));
  // The engine starts from the cheaper seed (DIO1, index 1, no inversion).
  EXPECT_EQ(answer,
            R"([{"ticket":1,"destination":"PXI_Trig3","cost":2,"indexOfStartingSeed":1,"constraints":{}},)"
            R"({"ticket":2,"destination":"PFI0","cost":2,"indexOfStartingSeed":1,"constraints":{}}])");

  // A route whose destination id names no terminal, with inversion.
  // The kernel counts three results for a capacity of two: the ones it did
  // not write are listed as zero.
  const uint8_t reply[12] = {9, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0};
  uint8_t record[20] = {3, 0, 0, 0, 0xEE, 0xEE, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
  const vqsim_PointeeBytes results{"results", record, sizeof record};
  ASSERT_EQ(vqsim_queueReplyWithPointees(vqtest::kCalculateRoute, reply, sizeof reply, &results, 1), 0);
  HostStatus odd;
  EXPECT_EQ(calculate(session, kSeeds, R"(["PFI0"])", "{}", odd, &result),
            R"([{"ticket":3,"destination":"","cost":5,"indexOfStartingSeed":0,"constraints":{"inversionNeeded":true}},)"
            R"({"ticket":0,"destination":"","cost":0,"indexOfStartingSeed":0,"constraints":{}},)"
            R"({"ticket":0,"destination":"","cost":0,"indexOfStartingSeed":0,"constraints":{}}])");
  EXPECT_EQ(result, 9u);
}

TEST_F(AdaptorSessionTest, AKernelFailureWhileCalculatingLeavesAnEmptyAnswer) {
  void* session = create();
  vqsim_setKernelStatus(vqtest::kCalculateRoute, -52010);
  HostStatus status;
  uint32_t result = 5;
  EXPECT_EQ(calculate(session, kSeeds, R"(["PFI0"])", "{}", status, &result), "[]");
  EXPECT_EQ(status.code(), -52010);
  EXPECT_EQ(status.member("component"), "vq8217hal");
  EXPECT_EQ(result, 0u);
}

TEST_F(AdaptorSessionTest, RoutesAreReservedProgrammedAndTornDownByTicket) {
  void* session = create();
  const uint32_t ticket = route(session, "PXI_Trig0");
  HostStatus status;
  Answer conflicts;
  vqroco_ra_vq8217hal_reserveRoute(session, ticket, &conflicts, &status);
  vqroco_ra_vq8217hal_programRoute(session, ticket, &status);
  ASSERT_EQ(status.code(), 0) << status.text();
  EXPECT_EQ(conflicts.text, nullptr);
  uint8_t reserved = 0;
  uint8_t programmed = 0;
  ASSERT_EQ(vqsim_routingRoute(resourceName.c_str(), ticket, nullptr, &reserved, &programmed), 0);
  EXPECT_EQ(reserved + programmed, 2);

  Answer path;
  vqroco_ra_vq8217hal_getRouteTerminalPath(session, ticket, &path, &status);
  EXPECT_EQ(path.str(), R"(["DIO1","PXI_Trig0"])");

  vqroco_ra_vq8217hal_unprogramRoute(session, ticket);
  vqroco_ra_vq8217hal_unreserveRoute(session, ticket);
  ASSERT_EQ(vqsim_routingRoute(resourceName.c_str(), ticket, nullptr, &reserved, &programmed), 0);
  EXPECT_EQ(reserved + programmed, 0);
  vqroco_ra_vq8217hal_beginExceptionalRouteDestruction(session, 1, 2);
  vqroco_ra_vq8217hal_destroyRoute(session, ticket);
  EXPECT_EQ(vqsim_routingRoute(resourceName.c_str(), ticket, nullptr, nullptr, nullptr), -ENOENT);

  // Failures of the calls without a status are dropped; with one, reported.
  vqroco_ra_vq8217hal_destroyRoute(session, ticket);
  vqroco_ra_vq8217hal_programRoute(session, ticket, &status);
  EXPECT_EQ(status.code(), -52006);
}

TEST_F(AdaptorSessionTest, ReservationConflictsListTheHoldersBeforeTheError) {
  void* first = create();
  void* second = createSized();
  const uint32_t held = route(first, "PXI_Trig1");
  HostStatus status;
  Answer none;
  vqroco_ra_vq8217hal_reserveRoute(first, held, &none, &status);
  ASSERT_EQ(status.code(), 0);

  const uint32_t wanted = route(second, "PXI_Trig1");
  HostStatus conflict;
  Answer conflicts;
  vqroco_ra_vq8217hal_reserveRoute(second, wanted, &conflicts, &conflict);
  EXPECT_EQ(conflict.code(), -89137);
  // The holder is named by the handle its host holds.
  const auto holder = reinterpret_cast<uintptr_t>(first);
  EXPECT_EQ(conflicts.str(), "[{\"sessionId\":" + std::to_string(holder) + ",\"ticket\":" + std::to_string(held) + "}]");
  // The host gets the text buffer whole, not the text's length.
  expectTextBuffer(conflicts, 256, conflicts.str());
  // The kernel was given the ticket and room for eight zeroed conflicts,
  // with no status of the caller's.
  const auto reservations = vqtest::loggedRequests(vqtest::kReserveRoute);
  ASSERT_EQ(reservations.size(), 2u);
  EXPECT_EQ(reservations[1].at<uint32_t>(0), wanted);
  EXPECT_EQ(reservations[1].at<uint32_t>(16), 8u);
  EXPECT_EQ(reservations[1].at<int32_t>(20), 0);
  EXPECT_EQ(reservations[1].pointee("conflicts"), std::vector<uint8_t>(8 * 16, 0));

  // The kernel may count more conflicts than it had room for: all are
  // listed, those it did not write as zero.
  vqroco_ra_vq8217hal_unreserveRoute(first, held);
  uint8_t reply[8] = {10, 0, 0, 0};
  const int32_t code = -89137;
  std::memcpy(reply + 4, &code, 4);
  std::vector<uint8_t> records(8 * 16, 0);
  for (uint32_t i = 0; i < 8; ++i) records[i * 16 + 8] = static_cast<uint8_t>(i + 1);
  const vqsim_PointeeBytes written{"conflicts", records.data(), records.size()};
  ASSERT_EQ(vqsim_queueReplyWithPointees(vqtest::kReserveRoute, reply, sizeof reply, &written, 1), 0);
  HostStatus many;
  vqroco_ra_vq8217hal_reserveRoute(second, wanted, &conflicts, &many);
  EXPECT_EQ(many.code(), -89137);
  cJSON* list = cJSON_Parse(conflicts.text);
  EXPECT_EQ(cJSON_GetArraySize(list), 10);
  EXPECT_EQ(cJSON_GetObjectItem(cJSON_GetArrayItem(list, 7), "ticket")->valueint, 8);
  for (int i : {8, 9}) {
    EXPECT_EQ(cJSON_GetObjectItem(cJSON_GetArrayItem(list, i), "ticket")->valueint, 0);
    EXPECT_EQ(cJSON_GetObjectItem(cJSON_GetArrayItem(list, i), "sessionId")->valueint, 0);
  }
  cJSON_Delete(list);
  // 271 characters do not fit 256 bytes: the buffer doubled once.
  std::string tenConflicts = "[";
  for (uint32_t i = 0; i < 10; ++i) {
    if (i > 0) tenConflicts += ",";
    tenConflicts += R"({"sessionId":0,"ticket":)" + std::to_string(i < 8 ? i + 1 : 0) + "}";
  }
  tenConflicts += "]";
  ASSERT_EQ(tenConflicts.size(), 271u);
  expectTextBuffer(conflicts, 512, tenConflicts);

  // Another failure leaves the host's text alone.
  const std::string before = conflicts.str();
  vqsim_setKernelStatus(vqtest::kReserveRoute, -52010);
  HostStatus other;
  vqroco_ra_vq8217hal_reserveRoute(second, wanted, &conflicts, &other);
  EXPECT_EQ(other.code(), -52010);
  EXPECT_EQ(conflicts.str(), before);
  EXPECT_EQ(lastReallocatedSize, 0u);
}

TEST_F(AdaptorSessionTest, LongTerminalPathsAreAskedForAgainWithRoomForThem) {
  void* session = create();
  const uint32_t ticket = route(session, "PXI_Trig2");
  // Longer than any path asked for before in this process.
  const uint32_t before = vqark::terminalPathCapacity();
  const uint32_t length = before + 8;
  std::vector<uint32_t> ids(length);
  for (uint32_t i = 0; i < length; ++i) ids[i] = 2 + (i % 8);  // PXI_Trig0..7
  ASSERT_EQ(vqsim_routingSetPath(resourceName.c_str(), ticket, ids.data(), ids.size()), 0);
  vqsim_clearRequestLog();
  HostStatus status;
  Answer path;
  vqroco_ra_vq8217hal_getRouteTerminalPath(session, ticket, &path, &status);
  ASSERT_EQ(status.code(), 0) << status.text();
  cJSON* list = cJSON_Parse(path.text);
  ASSERT_EQ(cJSON_GetArraySize(list), static_cast<int>(length));
  EXPECT_STREQ(cJSON_GetArrayItem(list, static_cast<int>(length) - 1)->valuestring,
               ("PXI_Trig" + std::to_string((length - 1) % 8)).c_str());
  cJSON_Delete(list);
  auto requests = vqtest::loggedRequests(vqtest::kGetRouteTerminalPath);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].at<uint32_t>(16), before);
  EXPECT_EQ(requests[1].at<uint32_t>(16), length);

  // Later requests start with room for it.
  vqsim_clearRequestLog();
  vqroco_ra_vq8217hal_getRouteTerminalPath(session, ticket, &path, &status);
  requests = vqtest::loggedRequests(vqtest::kGetRouteTerminalPath);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].at<uint32_t>(16), length);

  // A count beyond what is ever allocated from the kernel's word is not asked for again.
  ids.assign((1u << 16) + 1, 2);
  ASSERT_EQ(vqsim_routingSetPath(resourceName.c_str(), ticket, ids.data(), ids.size()), 0);
  vqsim_clearRequestLog();
  HostStatus tooLong;
  vqroco_ra_vq8217hal_getRouteTerminalPath(session, ticket, &path, &tooLong);
  EXPECT_EQ(tooLong.code(), -52019);
  EXPECT_EQ(vqtest::loggedRequests(vqtest::kGetRouteTerminalPath).size(), 1u);
  EXPECT_EQ(vqark::terminalPathCapacity(), length);
}

// The repeat after "too small" has its failure reported as any other: the
// host's answer stays as it was, and the larger capacity is kept.
TEST_F(AdaptorSessionTest, AFailedRepeatOfATerminalPathRequestIsReported) {
  void* session = createSized();
  const uint32_t ticket = route(session, "PXI_Trig2");
  HostStatus status;
  Answer path;
  vqroco_ra_vq8217hal_getRouteTerminalPath(session, ticket, &path, &status);
  ASSERT_EQ(status.code(), 0) << status.text();
  const std::string before = path.str();
  ASSERT_EQ(before, R"(["DIO1","PXI_Trig2"])");

  const uint32_t larger = vqark::terminalPathCapacity() + 4;
  uint8_t tooSmall[8] = {};
  uint8_t failed[8] = {};
  const int32_t tooSmallCode = -52019;
  const int32_t failedCode = -52010;
  std::memcpy(tooSmall, &larger, 4);
  std::memcpy(tooSmall + 4, &tooSmallCode, 4);
  std::memcpy(failed, &larger, 4);
  std::memcpy(failed + 4, &failedCode, 4);
  ASSERT_EQ(vqsim_queueReply(vqtest::kGetRouteTerminalPath, tooSmall, sizeof tooSmall), 0);
  ASSERT_EQ(vqsim_queueReply(vqtest::kGetRouteTerminalPath, failed, sizeof failed), 0);
  vqsim_clearRequestLog();
  lastReallocatedSize = 0;
  HostStatus repeatFailed;
  vqroco_ra_vq8217hal_getRouteTerminalPath(session, ticket, &path, &repeatFailed);
  EXPECT_EQ(repeatFailed.code(), -52010);
  EXPECT_EQ(repeatFailed.member("component"), "vq8217hal");
  EXPECT_EQ(path.str(), before);
  EXPECT_EQ(lastReallocatedSize, 0u);
  const auto requests = vqtest::loggedRequests(vqtest::kGetRouteTerminalPath);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].at<uint32_t>(0), ticket);
  EXPECT_EQ(requests[1].at<uint32_t>(16), larger);
  EXPECT_EQ(vqark::terminalPathCapacity(), larger);
}

// Counts the kernel reports for route results and reservation conflicts are
// followed up to 65536 entries (those it did not write are zero); a larger
// count, which would size an allocation from one word of the kernel's answer,
// gives the 65536 entries that a count of exactly 65536 gives.
constexpr uint32_t kLargestList = 1u << 16;
struct ReportedCount {
  const char* name;
  uint32_t count;
};
constexpr ReportedCount kReportedCounts[] = {{"at the largest", kLargestList}, {"the largest word", UINT32_MAX}};

TEST_F(AdaptorSessionTest, ReportedResultCountsAreFollowedUpToTheLargestListTaken) {
  void* session = create();
  // The first written by the kernel, the others zero.
  const std::string written = R"({"ticket":3,"destination":"PFI0","cost":5,"indexOfStartingSeed":0,)"
                              R"("constraints":{"inversionNeeded":true}})";
  const std::string zero = R"({"ticket":0,"destination":"","cost":0,"indexOfStartingSeed":0,"constraints":{}})";
  std::string results = "[" + written;
  for (uint32_t i = 1; i < kLargestList; ++i) results += "," + zero;
  results += "]";
  for (const ReportedCount& c : kReportedCounts) {
    SCOPED_TRACE(c.name);
    uint8_t reply[12] = {9};
    std::memcpy(reply + 4, &c.count, 4);
    const uint8_t record[20] = {3, 0, 0, 0, 14, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};  // destination PFI0
    const vqsim_PointeeBytes pointee{"results", record, sizeof record};
    ASSERT_EQ(vqsim_queueReplyWithPointees(vqtest::kCalculateRoute, reply, sizeof reply, &pointee, 1), 0);
    HostStatus status;
    uint32_t result = 0;
    EXPECT_TRUE(calculate(session, kSeeds, R"(["PFI0"])", "{}", status, &result) == results);
    EXPECT_EQ(status.code(), 0) << status.text();
    EXPECT_EQ(result, 9u);
  }
}

TEST_F(AdaptorSessionTest, ReportedConflictCountsAreFollowedUpToTheLargestListTaken) {
  void* session = createSized();
  // The first written by the kernel, the others zero.
  std::string conflicts = R"([{"sessionId":7,"ticket":8})";
  for (uint32_t i = 1; i < kLargestList; ++i) conflicts += R"(,{"sessionId":0,"ticket":0})";
  conflicts += "]";
  for (const ReportedCount& c : kReportedCounts) {
    SCOPED_TRACE(c.name);
    uint8_t reply[8] = {};
    const int32_t code = -89137;
    std::memcpy(reply, &c.count, 4);
    std::memcpy(reply + 4, &code, 4);
    const uint8_t record[16] = {7, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0};
    const vqsim_PointeeBytes pointee{"conflicts", record, sizeof record};
    ASSERT_EQ(vqsim_queueReplyWithPointees(vqtest::kReserveRoute, reply, sizeof reply, &pointee, 1), 0);
    HostStatus status;
    Answer answer;
    vqroco_ra_vq8217hal_reserveRoute(session, 1, &answer, &status);
    EXPECT_EQ(status.code(), -89137);
    EXPECT_TRUE(answer.str() == conflicts);
    // 1769473 characters: 256 bytes doubled thirteen times.
    expectTextBuffer(answer, 2097152, conflicts);
  }
}

// The kernel writes the topography name into a 128-byte field: a name that
// fills the field without a terminator is read as its first 127 characters,
// never past the field; a shorter name is read up to its terminator.
TEST_F(AdaptorSessionTest, TheTopographyNameIsReadWithinItsField) {
  struct Case {
    const char* name;
    std::string field;
    bool found;
    std::string debug;
  };
  const Case cases[] = {
      {"filling the field", std::string(128, 'x'), false, "Topography not found: " + std::string(127, 'x')},
      {"127 characters", std::string(127, 'y') + '\0', false, "Topography not found: " + std::string(127, 'y')},
      {"the registered name", std::string("topTrxReferenceFpga") + '\0' + std::string(108, 'z'), true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.field.size(), 128u);
    const uint8_t reply[4] = {};
    const vqsim_PointeeBytes pointee{"buffer", c.field.data(), c.field.size()};
    ASSERT_EQ(vqsim_queueReplyWithPointees(vqtest::kGetTopographyName, reply, sizeof reply, &pointee, 1), 0);
    HostStatus status;
    void* session = vqroco_ra_vq8217hal_createSession(devicePath.c_str(), &vqtest::hostRealloc, &status);
    if (c.found) {
      EXPECT_NE(session, nullptr);
      EXPECT_EQ(status.code(), 0) << status.text();
      if (session != nullptr) sessions.push_back(session);
    } else {
      EXPECT_EQ(session, nullptr);
      EXPECT_EQ(status.code(), -50003);
      EXPECT_EQ(status.member("vqark_debug"), c.debug);
    }
  }
}

TEST_F(AdaptorSessionTest, EntriesDoNothingWhenTheStatusHoldsAnErrorOrTheHandleIsBad) {
  void* session = create();
  HostStatus failed;
  failed.record.code = -1;
  Answer answer;
  EXPECT_EQ(vqroco_ra_vq8217hal_createSession(devicePath.c_str(), &vqtest::hostRealloc, &failed), nullptr);
  EXPECT_EQ(vqroco_ra_vq8217hal_calculateRoute(session, kSeeds, "[\"PFI0\"]", "{}", &answer, &failed), 0u);
  vqroco_ra_vq8217hal_getHandledConstraints(session, &answer, &failed);
  EXPECT_EQ(vqroco_ra_vq8217hal_getAllTerminals(session, &failed), nullptr);
  EXPECT_EQ(failed.code(), -1);
  EXPECT_EQ(answer.text, nullptr);
  EXPECT_TRUE(vqtest::loggedRequests(vqtest::kCalculateRoute).empty());

  HostStatus nullText;
  vqroco_ra_vq8217hal_calculateRoute(session, nullptr, "[]", "{}", &answer, &nullText);
  EXPECT_EQ(nullText.code(), -52005);
  // A missing text is refused where it comes to be read: the fault of a text
  // read before it is the one reported, and no request is made.
  HostStatus seedsFirst;
  vqroco_ra_vq8217hal_calculateRoute(session, "[{}]", nullptr, nullptr, &answer, &seedsFirst);
  EXPECT_EQ(seedsFirst.code(), -52005);
  EXPECT_EQ(vqtest::elaborationMember(seedsFirst.text(), {"vqroco_debug", "msg"}), "terminal field missing");
  HostStatus noModifiers;
  vqroco_ra_vq8217hal_calculateRoute(session, kSeeds, "[\"PFI0\"]", nullptr, &answer, &noModifiers);
  EXPECT_EQ(noModifiers.code(), -52005);
  EXPECT_EQ(noModifiers.member("vqroco_debug"), "");
  EXPECT_TRUE(vqtest::loggedRequests(vqtest::kCalculateRoute).empty());
  EXPECT_EQ(answer.text, nullptr);
  HostStatus nullOut;
  vqroco_ra_vq8217hal_getHandledConstraints(session, nullptr, &nullOut);
  EXPECT_EQ(nullOut.code(), -52005);

  HostStatus refused;
  void* other = vqroco_ra_vq8217hal_createSession(devicePath.c_str(), &vqtest::refusingRealloc, &refused);
  vqroco_ra_vq8217hal_getHandledConstraints(other, &answer, &refused);
  EXPECT_EQ(refused.code(), -52000);
  EXPECT_EQ(refused.member("error_constant"), "vqapalerr_memoryFull");
  HostStatus refusedPath;
  vqroco_ra_vq8217hal_calculateRoute(other, "[]", "[]", "{}", &answer, &refusedPath);
  EXPECT_EQ(refusedPath.code(), -52000);
  EXPECT_EQ(refusedPath.member("error_constant"), "nVQAPALS100::tStatus::kMemoryFull");
  vqroco_ra_vq8217hal_destroySession(other);

  destroy(session);
  HostStatus closed;
  vqroco_ra_vq8217hal_programRoute(session, 1, &closed);
  EXPECT_EQ(closed.code(), -52005);
  EXPECT_TRUE(vqroco_ra_vq8217hal_TerminalIterator_isEnd(session));
  vqroco_ra_vq8217hal_destroySession(session);  // once more: ignored
  vqroco_ra_vq8217hal_destroySession(nullptr);
  vqroco_ra_vq8217hal_TerminalIterator_destroy(nullptr);
}

TEST_F(AdaptorSessionTest, AMissingAnswerPlaceIsRefusedOnlyWhereAnAnswerIsHandedOver) {
  void* session = create();
  const uint32_t ticket = route(session, "PXI_Trig2");

  // A reservation without conflicts writes nothing: no place is needed.
  HostStatus reserved;
  vqroco_ra_vq8217hal_reserveRoute(session, ticket, nullptr, &reserved);
  EXPECT_EQ(reserved.code(), 0) << reserved.text();

  // A malformed request reports its own fault first.
  HostStatus malformed;
  vqroco_ra_vq8217hal_calculateRoute(session, "[{}]", R"(["PFI0"])", "{}", nullptr, &malformed);
  EXPECT_EQ(malformed.code(), -52005);
  EXPECT_EQ(vqtest::elaborationMember(malformed.text(), {"vqroco_debug", "msg"}), "terminal field missing");

  // A session without a reallocation function serves every request that
  // hands no text over.
  HostStatus created;
  void* bare = vqroco_ra_vq8217hal_createSession(devicePath.c_str(), nullptr, &created);
  ASSERT_NE(bare, nullptr) << created.text();
  sessions.push_back(bare);
  HostStatus programmed;
  vqroco_ra_vq8217hal_programRoute(bare, ticket, &programmed);
  EXPECT_EQ(programmed.code(), 0) << programmed.text();
  HostStatus text;
  Answer answer;
  vqroco_ra_vq8217hal_getHandledConstraints(bare, &answer, &text);
  EXPECT_EQ(text.code(), -52005);
  EXPECT_EQ(answer.text, nullptr);

  // Where the request succeeds, the missing place or function is refused
  // where the answer is handed over, after the request. Where the request
  // has already failed (the driver's failure of a calculation, a reservation
  // conflict), that failure is what is reported, and nothing is written; with
  // a place, the same failure comes with its answer.
  enum class Place { kNone, kNoFunction, kGiven };
  struct Case {
    const char* name;
    bool reserve;  // reserveRoute, else calculateRoute
    Place place;
    int32_t kernel;  // the driver's status
    int32_t code;
    const char* written;  // null: nothing
  };
  const Case cases[] = {
      {"calculation, no place", false, Place::kNone, 0, -52005, nullptr},
      {"calculation, no function", false, Place::kNoFunction, 0, -52005, nullptr},
      {"failed calculation, no place", false, Place::kNone, -52010, -52010, nullptr},
      {"failed calculation, no function", false, Place::kNoFunction, -52010, -52010, nullptr},
      {"failed calculation, a place", false, Place::kGiven, -52010, -52010, "[]"},
      {"conflict, no place", true, Place::kNone, -89137, -89137, nullptr},
      {"conflict, no function", true, Place::kNoFunction, -89137, -89137, nullptr},
      {"conflict, a place", true, Place::kGiven, -89137, -89137, R"([{"sessionId":0,"ticket":0}])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vqsim_clearRequestLog();
    void* target = c.place == Place::kNoFunction ? bare : session;
    Answer given;
    char** out = c.place == Place::kNone ? nullptr : &given;
    HostStatus status;
    if (c.reserve) {
      uint8_t reply[8] = {1};
      std::memcpy(reply + 4, &c.kernel, 4);
      ASSERT_EQ(vqsim_queueReply(vqtest::kReserveRoute, reply, sizeof reply), 0);
      vqroco_ra_vq8217hal_reserveRoute(target, ticket, out, &status);
    } else {
      vqsim_setKernelStatus(vqtest::kCalculateRoute, c.kernel);
      EXPECT_EQ(vqroco_ra_vq8217hal_calculateRoute(target, kSeeds, R"(["PFI0"])", "{}", out, &status), 0u);
      vqsim_setKernelStatus(vqtest::kCalculateRoute, 0);
    }
    EXPECT_EQ(status.code(), c.code) << status.text();
    if (c.kernel == -52010) {
      EXPECT_EQ(status.member("component"), "vq8217hal");
    }
    EXPECT_EQ(vqtest::loggedRequests(c.reserve ? vqtest::kReserveRoute : vqtest::kCalculateRoute).size(), 1u);
    EXPECT_EQ(given.str(), c.written != nullptr ? c.written : "<null>");
  }
  // The twin with a place gets the answer.
  vqsim_clearRequestLog();
  HostStatus placed;
  uint32_t result = 0;
  const std::string answered = calculate(session, kSeeds, R"(["PFI0"])", "{}", placed, &result);
  EXPECT_EQ(answered.substr(0, 11), R"([{"ticket":)");
  EXPECT_NE(answered.find(R"(,"destination":"PFI0","cost":2,"indexOfStartingSeed":1,"constraints":{}}])"),
            std::string::npos)
      << answered;
  EXPECT_EQ(placed.code(), 0) << placed.text();
  EXPECT_EQ(result, 1u);
  EXPECT_EQ(vqtest::loggedRequests(vqtest::kCalculateRoute).size(), 1u);

  HostStatus noPath;
  vqroco_ra_vq8217hal_getRouteTerminalPath(session, ticket, nullptr, &noPath);
  EXPECT_EQ(noPath.code(), -52005);
}

// A host whose reallocation function holds the call that makes it until
// released.
struct HeldReallocation {
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false;
  bool released = false;

  static HeldReallocation* current;
  static void* reallocate(void* buffer, uint64_t size) {
    HeldReallocation& self = *current;
    std::unique_lock lock(self.mutex);
    self.entered = true;
    self.changed.notify_all();
    self.changed.wait(lock, [&] { return self.released; });
    return std::realloc(buffer, size);
  }
  bool waitEntered() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(5), [&] { return entered; });
  }
  void release() {
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  }
};
HeldReallocation* HeldReallocation::current = nullptr;

TEST_F(AdaptorSessionTest, TheHandleIsTheSessionsAddress) {
  void* session = create();
  const auto* object = static_cast<const vqark::ARKRoutingAdaptorSession*>(session);
  EXPECT_EQ(object->sessionId(), reinterpret_cast<uintptr_t>(session));
  EXPECT_GT(object->topography().terminalCount, 0u);
  // An address that is no live session is refused.
  int notASession = 0;
  HostStatus forged;
  vqroco_ra_vq8217hal_programRoute(&notASession, 1, &forged);
  EXPECT_EQ(forged.code(), -52005);
  vqroco_ra_vq8217hal_destroySession(&notASession);  // ignored
  HostStatus still;
  Answer answer;
  vqroco_ra_vq8217hal_getHandledConstraints(session, &answer, &still);
  EXPECT_EQ(still.code(), 0) << still.text();
}

// Many sessions at once: each live one is served, each destroyed one is
// refused, also after sessions came and went around it.
TEST_F(AdaptorSessionTest, EveryLiveSessionIsServedAndEveryDestroyedOneRefused) {
  const auto answers = [](void* session) {
    HostStatus status;
    Answer answer;
    vqroco_ra_vq8217hal_getHandledConstraints(session, &answer, &status);
    return status.code() == 0 && answer.str() == "[\"inversionNeeded\"]" ? 0 : status.code();
  };
  std::vector<void*> live;
  std::vector<void*> gone;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 40; ++i) live.push_back(create());
    for (size_t i = 0; i < live.size(); i += 2) {
      destroy(live[i]);
      gone.push_back(live[i]);
      live[i] = nullptr;
    }
    std::erase(live, nullptr);
    for (void* session : live) EXPECT_EQ(answers(session), 0);
    for (void* session : gone) {
      // A session made later may have taken the address again.
      if (std::find(live.begin(), live.end(), session) == live.end()) {
        EXPECT_EQ(answers(session), -52005);
      }
    }
  }
}

// Destruction returns once the reader thread has ended and the device file is
// closed; only a call that another thread has in the session at that moment
// keeps it until that call returns.
TEST_F(AdaptorSessionTest, DestructionEndsTheSessionUnlessAnotherThreadsCallIsInIt) {
  const size_t readers = vqtest::threadsNamed("vq8217hal");
  const vqtest::ThreadIds before = vqtest::threadsRunningOrWaiting();
  void* session = create();
  destroy(session);
  EXPECT_TRUE(vqtest::threadsBackTo(before));
  EXPECT_EQ(vqsim_openFileCount(), 0u);
  EXPECT_EQ(vqtest::loggedRequests(vqtest::kUnregisterNotification).size(), 1u);

  HeldReallocation held;
  HeldReallocation::current = &held;
  HostStatus created;
  void* busy = vqroco_ra_vq8217hal_createSession(devicePath.c_str(), &HeldReallocation::reallocate, &created);
  ASSERT_NE(busy, nullptr) << created.text();
  HostStatus inFlight;
  Answer answer;
  std::thread caller([&] { vqroco_ra_vq8217hal_getHandledConstraints(busy, &answer, &inFlight); });
  ASSERT_TRUE(held.waitEntered());
  vqroco_ra_vq8217hal_destroySession(busy);
  // The handle is refused at once; the session stays for the call in it.
  HostStatus afterwards;
  vqroco_ra_vq8217hal_programRoute(busy, 1, &afterwards);
  EXPECT_EQ(afterwards.code(), -52005);
  // A reader thread names itself once it runs.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (vqtest::threadsNamed("vq8217hal") != readers + 1 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(vqtest::threadsNamed("vq8217hal"), readers + 1);
  EXPECT_EQ(vqsim_openFileCount(), 1u);
  held.release();
  caller.join();
  EXPECT_EQ(inFlight.code(), 0) << inFlight.text();
  EXPECT_EQ(answer.str(), "[\"inversionNeeded\"]");
  EXPECT_TRUE(vqtest::threadsBackTo(before));
  EXPECT_EQ(vqsim_openFileCount(), 0u);
}

// Without a status nothing can be reported: nothing is done.
TEST_F(AdaptorSessionTest, AMissingStatusGetsNothingDone) {
  const size_t readers = vqtest::threadsNamed("vq8217hal");
  EXPECT_EQ(vqroco_ra_vq8217hal_createSession(devicePath.c_str(), &vqtest::hostRealloc, nullptr), nullptr);
  EXPECT_EQ(vqroco_ra_vq8217hal_createSessionWithDemotionFunc(devicePath.c_str(), &vqtest::hostRealloc, nullptr,
                                                              nullptr, nullptr),
            nullptr);
  EXPECT_EQ(vqsim_requestLogSize(), 0u);
  EXPECT_EQ(vqsim_openFileCount(), 0u);
  EXPECT_EQ(vqtest::threadsNamed("vq8217hal"), readers);

  void* session = create();  // with a status
  vqsim_clearRequestLog();
  Answer answer;
  EXPECT_EQ(vqroco_ra_vq8217hal_calculateRoute(session, kSeeds, R"(["PFI0"])", "{}", &answer, nullptr), 0u);
  vqroco_ra_vq8217hal_getHandledConstraints(session, &answer, nullptr);
  EXPECT_EQ(vqroco_ra_vq8217hal_getAllTerminals(session, nullptr), nullptr);
  EXPECT_EQ(answer.text, nullptr);
  EXPECT_EQ(vqsim_requestLogSize(), 0u);

  // The same calls with a status are made.
  HostStatus status;
  vqroco_ra_vq8217hal_calculateRoute(session, kSeeds, R"(["PFI0"])", "{}", &answer, &status);
  EXPECT_EQ(status.code(), 0) << status.text();
  EXPECT_EQ(vqtest::loggedRequests(vqtest::kCalculateRoute).size(), 1u);
  EXPECT_NE(answer.text, nullptr);
}

}  // namespace
