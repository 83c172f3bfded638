// The adaptor's answers when memory runs out while they are built.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "routing/vqarkra/ARKTerminalIterator.h"
#include "tests/alloc/FailingAllocator.h"
#include "tests/routing/adaptor/AdaptorSupport.h"

namespace {

using vqtest::Answer;
using vqtest::HostStatus;
namespace alloc = vqtest::alloc;

class AdaptorMemoryTest : public vqtest::AdaptorFixture {};

// Each allocation of the constraints answer fails in turn. A run that fails
// reports -52000 and writes no answer; where the failure left room for the
// elaboration, its constant is this call's own, "vqapalerr_memoryFull",
// whether the answer's buffer or the host's ran out. The first run that
// fails nothing answers in full.
TEST_F(AdaptorMemoryTest, TheConstraintsAnswerReportsEveryWantOfMemoryUnderItsOwnConstant) {
  void* session = create();
  bool answered = false;
  int withConstant = 0;
  for (uint64_t n = 1; n < 256 && !answered; ++n) {
    HostStatus status;
    Answer answer;
    alloc::failAt(n, alloc::Scope::kThisThread);
    vqroco_ra_vq8217hal_getHandledConstraints(session, &answer, &status);
    const bool fired = alloc::fired();
    alloc::disarm();
    if (!fired) {
      EXPECT_EQ(status.code(), 0) << status.text();
      EXPECT_EQ(answer.str(), "[\"inversionNeeded\"]");
      answered = true;
      break;
    }
    EXPECT_EQ(status.code(), -52000) << "allocation " << n;
    EXPECT_EQ(answer.text, nullptr) << "allocation " << n;
    const std::string constant = status.member("error_constant");
    if (!constant.empty()) {
      EXPECT_EQ(constant, "vqapalerr_memoryFull") << "allocation " << n;
      ++withConstant;
    }
  }
  EXPECT_TRUE(answered);
  EXPECT_GT(withConstant, 0);
  // The host's reallocation refusing is reported the same way.
  HostStatus refused;
  Answer answer;
  void* bare = nullptr;
  {
    HostStatus created;
    bare = vqroco_ra_vq8217hal_createSession(devicePath.c_str(), &vqtest::refusingRealloc, &created);
    ASSERT_EQ(created.code(), 0) << created.text();
  }
  vqroco_ra_vq8217hal_getHandledConstraints(bare, &answer, &refused);
  EXPECT_EQ(refused.code(), -52000);
  EXPECT_EQ(refused.member("error_constant"), "vqapalerr_memoryFull");
  vqroco_ra_vq8217hal_destroySession(bare);
}

// Terminal names and ids are resolved by walking the session's terminals
// through the plug-in's own entry points, each call with a status of its
// own whose error is raised. Each allocation of a calculation naming its
// terminals, and of a terminal path's answer, fails in turn: a run that
// fails reports -52000 under the constant of the adaptor's other wants of
// memory and writes no answer; a failure in the walk of the calculation
// comes before its request, which is then not sent. Some failures lie in the
// walk (the walk's iterator, told by its size, among them); the first run
// that fails nothing answers in full.
TEST_F(AdaptorMemoryTest, AnAllocationFailingInTheTerminalWalkIsMemoryFull) {
  void* session = create();
  // The library's own allocations (the simulated driver's vary from run to run).
  alloc::useLibraryScope(reinterpret_cast<const void*>(&vqroco_ra_vq8217hal_getAllTerminals));
  uint32_t ticket = 0;
  {
    HostStatus status;
    Answer answer;
    vqroco_ra_vq8217hal_calculateRoute(session, R"([{"terminal": "PFI0", "cost": 1, "constraints": {}}])",
                                       R"(["PXI_Trig5"])", "{}", &answer, &status);
    ASSERT_EQ(status.code(), 0) << status.text();
    cJSON* root = cJSON_Parse(answer.text);
    ticket = static_cast<uint32_t>(cJSON_GetObjectItem(cJSON_GetArrayItem(root, 0), "ticket")->valuedouble);
    cJSON_Delete(root);
  }
  struct Case {
    const char* name;
    uint32_t request;
    std::function<void(char**, vq8217hal_Status*)> call;
    const char* answered;  // the start of the full answer
  };
  const Case cases[] = {
      {"a calculation", vqtest::kCalculateRoute,
       [&](char** out, vq8217hal_Status* status) {
         vqroco_ra_vq8217hal_calculateRoute(session, R"([{"terminal": "pfi0", "cost": 1, "constraints": {}}])",
                                            R"(["PXI_Trig5"])", "{}", out, status);
       },
       R"([{"ticket":)"},
      {"a terminal path", vqtest::kGetRouteTerminalPath,
       [&](char** out, vq8217hal_Status* status) {
         vqroco_ra_vq8217hal_getRouteTerminalPath(session, ticket, out, status);
       },
       R"(["PFI0","PXI_Trig5"])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool answered = false;
    int inTheWalk = 0;
    for (uint64_t n = 1; n < 256 && !answered; ++n) {
      SCOPED_TRACE("allocation " + std::to_string(n));
      vqsim_clearRequestLog();
      HostStatus status;
      Answer answer;
      alloc::failAt(n, alloc::Scope::kLibrary);
      c.call(&answer, &status);
      const bool fired = alloc::fired();
      alloc::disarm();
      if (!fired) {
        EXPECT_EQ(status.code(), 0) << status.text();
        EXPECT_EQ(answer.str().substr(0, std::strlen(c.answered)), c.answered);
        answered = true;
        break;
      }
      EXPECT_EQ(status.code(), -52000) << status.text();
      EXPECT_EQ(answer.text, nullptr);
      const std::string constant = status.member("error_constant");
      if (!constant.empty()) {
        EXPECT_EQ(constant, "nVQAPALS100::tStatus::kMemoryFull");
      }
      if (alloc::failedAllocationSize() == sizeof(vqark::ARKTerminalIterator)) {
        ++inTheWalk;
        if (c.request == vqtest::kCalculateRoute) {
          EXPECT_TRUE(vqtest::loggedRequests(c.request).empty());
        }
      }
    }
    EXPECT_TRUE(answered);
    EXPECT_GT(inTheWalk, 0);
  }
}

// A reservation conflict lists its conflicts whether or not the host gave a
// place for them; only the hand-over needs the place. Each allocation of a
// reservation meeting conflicts (one, and ten, more than the array the
// request is made with) fails in turn, with no place, with a session without
// a reallocation function, and with a place: every failure, before the
// request or in listing the conflicts after it (their array, the text
// buffer), is -52000 with nothing written, in all three alike. The first run
// that fails nothing reports the conflict, with the list handed over where
// there is a place.
TEST_F(AdaptorMemoryTest, AConflictIsListedWithOrWithoutAPlaceForTheList) {
  void* session = create();
  void* bare = nullptr;
  {
    HostStatus created;
    bare = vqroco_ra_vq8217hal_createSession(devicePath.c_str(), nullptr, &created);
    ASSERT_NE(bare, nullptr) << created.text();
    sessions.push_back(bare);
  }
  alloc::useLibraryScope(reinterpret_cast<const void*>(&vqroco_ra_vq8217hal_reserveRoute));
  constexpr int32_t kConflict = -89137;
  enum class Place { kNone, kNoFunction, kGiven };
  for (const uint32_t count : {1u, 10u}) {
    SCOPED_TRACE("conflicts " + std::to_string(count));
    std::string listed = "[";
    for (uint32_t i = 0; i < count; ++i) listed += std::string(i > 0 ? "," : "") + R"({"sessionId":0,"ticket":0})";
    listed += "]";
    std::vector<int32_t> codes[3];
    for (const Place place : {Place::kNone, Place::kNoFunction, Place::kGiven}) {
      SCOPED_TRACE("place " + std::to_string(static_cast<int>(place)));
      std::vector<int32_t>& seen = codes[static_cast<int>(place)];
      bool reported = false;
      bool queued = false;
      int afterTheRequest = 0;
      for (uint64_t n = 1; n < 256 && !reported; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        // A reply that a run did not ask for is left for the next.
        if (!queued) {
          uint8_t reply[8] = {};
          std::memcpy(reply, &count, 4);
          std::memcpy(reply + 4, &kConflict, 4);
          ASSERT_EQ(vqsim_queueReply(vqtest::kReserveRoute, reply, sizeof reply), 0);
        }
        vqsim_clearRequestLog();
        HostStatus status;
        Answer answer;
        char** out = place == Place::kNone ? nullptr : &answer;
        alloc::failAt(n, alloc::Scope::kLibrary);
        vqroco_ra_vq8217hal_reserveRoute(place == Place::kNoFunction ? bare : session, 1, out, &status);
        const bool fired = alloc::fired();
        alloc::disarm();
        queued = vqtest::loggedRequests(vqtest::kReserveRoute).empty();
        seen.push_back(status.code());
        if (!fired) {
          EXPECT_EQ(status.code(), kConflict) << status.text();
          EXPECT_EQ(answer.str(), place == Place::kGiven ? listed : "<null>");
          reported = true;
          break;
        }
        if (!queued) ++afterTheRequest;
        EXPECT_EQ(status.code(), -52000) << status.text() << alloc::failureSite();
        EXPECT_EQ(answer.text, nullptr);
      }
      EXPECT_TRUE(reported);
      EXPECT_GT(afterTheRequest, 0);
    }
    // The same codes, run for run, with and without a place.
    EXPECT_EQ(codes[0], codes[2]);
    EXPECT_EQ(codes[1], codes[2]);
  }
}

}  // namespace
