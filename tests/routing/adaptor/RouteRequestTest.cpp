// Route requests as the host writes them: what reaches the kernel's route
// calculation, and how malformed requests are refused.
#include <string>

#include "tests/routing/adaptor/AdaptorSupport.h"

namespace {

using vqtest::HostStatus;

constexpr const char* kPfiSeed = R"([{"terminal": "pfi0", "cost": 3, "constraints": {}}])";
constexpr const char* kOneDestination = R"(["PXI_Trig0"])";

class RouteRequestTest : public vqtest::AdaptorFixture {
 protected:
  void SetUp() override {
    AdaptorFixture::SetUp();
    session = create();
    vqsim_clearRequestLog();
  }
  void* session = nullptr;
};

TEST_F(RouteRequestTest, SeedsDestinationsAndModifiersReachTheKernel) {
  struct Case {
    const char* seeds;
    const char* destinations;
    const char* modifiers;
    uint32_t seedId;
    uint32_t cost;
    uint8_t inversion;
    uint32_t destinationId;
    uint32_t flags;
  };
  const Case cases[] = {
      // Names match in any case; an unknown name is terminal 0.
      {kPfiSeed, R"(["ai/0/pxi_trig3"])", "{}", 14, 3, 0, 5, 0},
      {R"([{"terminal": "NoSuchTerminal", "cost": 1.9, "constraints": {"inversionNeeded": true}}])", kOneDestination,
       "{}", 0, 1, 1, 2, 0},
      // The last of a repeated key wins; other keys and constraints are ignored.
      {R"([{"terminal": "DIO0", "terminal": "PFI0", "cost": 2, "srcDeviceToken": "x", "extra": [1],
            "constraints": {"inversionNeeded": true, "other": 5, "nested": {}, "inversionNeeded": false}}])",
       kOneDestination, "{}", 14, 2, 0, 2, 0},
      {kPfiSeed, kOneDestination, R"({"required": {"calculateIgnoresReservations": true}})", 14, 3, 0, 2, 1},
      {kPfiSeed, kOneDestination,
       R"({"optional": {"calculateIgnoresReservations": true, "unknown": 1, "other": "x"},
           "required": {"calculateIgnoresReservations": false}})",
       14, 3, 0, 2, 0},
      // A text that is no object carries no modifiers.
      {kPfiSeed, kOneDestination, "[1]", 14, 3, 0, 2, 0},
      // The modifiers end at the first member that cannot be read: what was
      // read before still counts, and nothing is refused.
      {kPfiSeed, kOneDestination, R"({"required": {"calculateIgnoresReservations": true},})", 14, 3, 0, 2, 1},
      {kPfiSeed, kOneDestination, R"({"required": {"calculateIgnoresReservations": true})", 14, 3, 0, 2, 1},
      {kPfiSeed, kOneDestination, R"({"required": {"calculateIgnoresReservations": true} "optional": 1})", 14, 3, 0,
       2, 1},
      {kPfiSeed, kOneDestination, "{tru}", 14, 3, 0, 2, 0},
      // A number the reader takes but that does not convert (a lone minus)
      // is still the cost: it leaves the cost as it was.
      {R"([{"terminal": "PFI0", "cost": -, "constraints": {}}])", kOneDestination, "{}", 14, 0, 0, 2, 0},
      {R"([{"terminal": "PFI0", "cost": -., "constraints": {}}])", kOneDestination, "{}", 14, 0, 0, 2, 0},
      {R"([{"terminal": "PFI0", "cost": -e5, "constraints": {}}])", kOneDestination, "{}", 14, 0, 0, 2, 0},
      {R"([{"terminal": "PFI0", "cost": 1, "cost": -, "constraints": {}}])", kOneDestination, "{}", 14, 1, 0, 2, 0},
      {R"([{"terminal": "PFI0", "cost": 1, "cost": 7, "constraints": {}}])", kOneDestination, "{}", 14, 7, 0, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seeds + std::string(" ") + c.modifiers);
    vqsim_clearRequestLog();
    HostStatus status;
    calculate(session, c.seeds, c.destinations, c.modifiers, status);
    ASSERT_EQ(status.code(), 0) << status.text();
    const auto requests = vqtest::loggedRequests(vqtest::kCalculateRoute);
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_EQ(request.at<uint32_t>(16), 1u);  // seeds
    EXPECT_EQ(request.at<uint32_t>(32), 1u);  // destinations
    EXPECT_EQ(request.at<uint32_t>(36), c.flags);
    EXPECT_EQ(request.at<uint32_t>(48), 2u);  // two results per destination
    const auto seed = request.pointee("seeds");
    ASSERT_EQ(seed.size(), 12u);
    uint32_t words[2];
    std::memcpy(words, seed.data(), sizeof words);
    EXPECT_EQ(words[0], c.seedId);
    EXPECT_EQ(words[1], c.cost);
    EXPECT_EQ(seed[8], c.inversion);
    const auto destination = request.pointee("destinations");
    ASSERT_EQ(destination.size(), 4u);
    uint32_t destinationId = 0;
    std::memcpy(&destinationId, destination.data(), 4);
    EXPECT_EQ(destinationId, c.destinationId);
  }
}

TEST_F(RouteRequestTest, EmptyOrUnhandledRequestsAnswerAnEmptyListWithoutAsking) {
  struct Case {
    const char* seeds;
    const char* destinations;
    const char* modifiers;
  };
  const Case cases[] = {
      {"[]", kOneDestination, "{}"},
      {kPfiSeed, "[]", "{}"},
      {"not an array", kOneDestination, "{}"},
      {kPfiSeed, kOneDestination, R"({"required": {"somethingElse": true}})"},
      {kPfiSeed, kOneDestination, R"({"required": {"pathStyle": "short"}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.seeds) + c.destinations + c.modifiers);
    HostStatus status;
    uint32_t result = 7;
    EXPECT_EQ(calculate(session, c.seeds, c.destinations, c.modifiers, status, &result), "[]");
    EXPECT_EQ(status.code(), 0);
    EXPECT_EQ(result, 0u);
  }
  EXPECT_TRUE(vqtest::loggedRequests(vqtest::kCalculateRoute).empty());
}

TEST_F(RouteRequestTest, MalformedRequestsAreInvalidParametersNamingTheFault) {
  struct Case {
    const char* seeds;
    const char* destinations;
    const char* modifiers;
    const char* message;
  };
  const Case cases[] = {
      {R"([{"cost": 1, "constraints": {}}])", kOneDestination, "{}", "terminal field missing"},
      {"[{}]", kOneDestination, "{}", "terminal field missing"},
      {R"([{"terminal": 5, "cost": 1, "constraints": {}}])", kOneDestination, "{}", "terminal name must be a string"},
      {R"([{"terminal": "PFI0", "srcDeviceToken": 1, "cost": 1, "constraints": {}}])", kOneDestination, "{}",
       "srcDeviceToken name must be a string"},
      {R"([{"terminal": "PFI0", "cost": "1", "constraints": {}}])", kOneDestination, "{}", "cost must be a number"},
      {R"([{"terminal": "PFI0", "constraints": {}}])", kOneDestination, "{}", "cost field missing or invalid"},
      {R"([{"terminal": "PFI0", "cost": 1}])", kOneDestination, "{}", "constraints field missing"},
      {R"([{"terminal": "PFI0", "cost": 1, "constraints": {"inversionNeeded": "yes"}}])", kOneDestination, "{}",
       "Unexpected constraint type"},
      {R"([{"terminal": "PFI0", "cost": 1, "constraints": 4}])", kOneDestination, "{}", "malformed JSON"},
      {R"([{"terminal": "PFI0", "cost": 1, "constraints": {"a" 1}}])", kOneDestination, "{}", "malformed JSON"},
      // A seed's members end at the first one that cannot be read; the
      // fields are checked before the missing end of the object is refused.
      {R"([{"terminal": "PFI0", "cost": 1 "constraints": {}}])", kOneDestination, "{}", "constraints field missing"},
      {R"([{"extra": tru, "terminal": "PFI0", "cost": 1, "constraints": {}}])", kOneDestination, "{}",
       "terminal field missing"},
      {R"([{"terminal": "PFI0", "cost": 1, "constraints": {} "x": 1}])", kOneDestination, "{}", "malformed JSON"},
      {R"([{"terminal": "PFI0", "cost": 1, "constraints": {},}])", kOneDestination, "{}", "malformed JSON"},
      {R"([{"terminal": "PFI0", "cost": 1, "constraints": {}, "extra": tru}])", kOneDestination, "{}",
       "malformed JSON"},
      {R"([{"terminal": "PFI0", "cost": 1, "constraints": {"inversionNeeded": tru}}])", kOneDestination, "{}",
       "malformed JSON"},
      // A value that does not parse is of no kind a field asks for.
      {R"([{"terminal": tru, "cost": 1, "constraints": {}}])", kOneDestination, "{}", "terminal name must be a string"},
      {R"([{"terminal": "PFI0", "srcDeviceToken": fals, "cost": 1, "constraints": {}}])", kOneDestination, "{}",
       "srcDeviceToken name must be a string"},
      {R"([{"terminal": "PFI0", "cost": nul, "constraints": {}}])", kOneDestination, "{}", "cost must be a number"},
      {"[3]", kOneDestination, "{}", "seed must be an object"},
      {kPfiSeed, R"(["PFI0", 3])", "{}", "Terminals must be strings"},
      {kPfiSeed, R"(["PFI0", "unterminated])", "{}", "Terminals must be strings"},
      {kPfiSeed, kOneDestination, R"({"anything": 1})", "modifiers type must be object"},
      // A member value that does not parse is no object, whatever its key.
      {kPfiSeed, kOneDestination, R"({"x": tru})", "modifiers type must be object"},
      {kPfiSeed, kOneDestination, R"({"required": tru})", "modifiers type must be object"},
      {kPfiSeed, kOneDestination, R"({"required": {"calculateIgnoresReservations": tru}})",
       "modifiers type must be object"},
      {kPfiSeed, kOneDestination, R"({"required": {"calculateIgnoresReservations": true}, "optional": [1,]})",
       "modifiers type must be object"},
      {kPfiSeed, kOneDestination, R"({"required": {"hops": 2}})", "Required route modifier has unrecognized type"},
      // Seeds are read before destinations, destinations before modifiers.
      {"[{}]", "[1]", R"({"x": 1})", "terminal field missing"},
      {kPfiSeed, "[1]", R"({"x": 1})", "Terminals must be strings"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.seeds) + c.destinations + c.modifiers);
    HostStatus status;
    vqtest::Answer answer;
    EXPECT_EQ(vqroco_ra_vq8217hal_calculateRoute(session, c.seeds, c.destinations, c.modifiers, &answer, &status), 0u);
    EXPECT_EQ(status.code(), -52005);
    EXPECT_EQ(answer.text, nullptr);  // nothing handed over
    const std::string elaboration = status.text();
    const std::string plain = vqtest::elaborationMember(elaboration, {"vqroco_debug"});
    EXPECT_EQ(plain.empty() ? vqtest::elaborationMember(elaboration, {"vqroco_debug", "msg"}) : plain, c.message)
        << elaboration;
    EXPECT_EQ(status.member("error_constant"), "vqapalerr_invalidParameter");
  }
  EXPECT_TRUE(vqtest::loggedRequests(vqtest::kCalculateRoute).empty());
}

TEST_F(RouteRequestTest, ElaborationsCarryTheRequestText) {
  // The seed text runs on to the end of the seeds array, so it is never one
  // JSON value: inserted as it stands it would break the elaboration, and it
  // goes in as a string.
  const std::string seeds = R"([{"terminal": "PFI0\"}]", "cost": 1}])";
  HostStatus status;
  calculate(session, seeds.c_str(), kOneDestination, "{}", status);
  ASSERT_EQ(status.code(), -52005);
  EXPECT_EQ(vqtest::elaborationMember(status.text(), {"vqroco_debug", "msg"}), "constraints field missing");
  EXPECT_EQ(vqtest::elaborationMember(status.text(), {"vqroco_debug", "json"}), seeds.substr(1));

  // Destinations and modifiers texts that are one JSON value go in as they
  // stand; a malformed one as a string.
  struct Case {
    const char* destinations;
    const char* modifiers;
    const char* json;  // the "json" member as compact JSON
  };
  const Case cases[] = {
      {R"( ["PFI0", 3] )", "{}", R"(["PFI0",3])"},
      {kOneDestination, R"({"anything": 1})", R"({"anything":1})"},
      {kOneDestination, R"({"x": tru})", R"("{\"x\": tru}")"},
      {R"(["PFI0", "unterminated])", "{}", R"("[\"PFI0\", \"unterminated]")"},
      {R"(["PFI0", 3] x)", "{}", R"("[\"PFI0\", 3] x")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.destinations) + c.modifiers);
    HostStatus refused;
    calculate(session, kPfiSeed, c.destinations, c.modifiers, refused);
    ASSERT_EQ(refused.code(), -52005);
    EXPECT_EQ(vqtest::elaborationMemberJson(refused.text(), {"vqroco_debug", "json"}), c.json);
  }

  // The reader takes numbers and escapes that JSON does not (a lone minus,
  // leading zeros, a fraction or exponent without digits, surrogate escapes
  // out of pairs): such a text goes in as a string too, while its JSON twin
  // goes in as it stands.
  struct Verbatim {
    const char* seeds;
    const char* destinations;
    const char* modifiers;
    bool asString;
  };
  const Verbatim verbatim[] = {
      {kPfiSeed, R"(["PFI0", -])", "{}", true},
      {kPfiSeed, R"(["PFI0", -1.5e3])", "{}", false},
      {kPfiSeed, R"([5, "\ud800"])", "{}", true},
      {kPfiSeed, R"([5, "\udc00"])", "{}", true},
      {kPfiSeed, R"([5, "\ud800\u0041"])", "{}", true},
      {kPfiSeed, R"([5, "\ud83d\ude00"])", "{}", false},
      {kPfiSeed, R"([5, "\u00e9\n"])", "{}", false},
      {kPfiSeed, R"([5, 01])", "{}", true},
      {kPfiSeed, R"([5, -01])", "{}", true},
      {kPfiSeed, R"([5, 0, -0.5])", "{}", false},
      {kPfiSeed, R"([5, 1.])", "{}", true},
      {kPfiSeed, R"([5, 1.e5])", "{}", true},
      {kPfiSeed, R"([5, 1e+])", "{}", true},
      {kPfiSeed, R"([5, 1.0e5, 2E-3])", "{}", false},
      {kPfiSeed, kOneDestination, R"({"required": -})", true},
      {kPfiSeed, kOneDestination, R"({"required": -2})", false},
      {kPfiSeed, kOneDestination, R"({"x": "\ud800"})", true},
      {kPfiSeed, kOneDestination, R"({"x": "\udbff\udfff"})", false},
  };
  for (const Verbatim& c : verbatim) {
    const std::string text = c.destinations != kOneDestination ? c.destinations : c.modifiers;
    SCOPED_TRACE(text);
    HostStatus refused;
    calculate(session, c.seeds, c.destinations, c.modifiers, refused);
    ASSERT_EQ(refused.code(), -52005);
    const std::string elaboration = refused.text();
    cJSON* root = cJSON_Parse(elaboration.c_str());
    EXPECT_NE(root, nullptr) << "not JSON: " << elaboration;
    if (root == nullptr) continue;
    const cJSON* json = cJSON_GetObjectItemCaseSensitive(cJSON_GetObjectItemCaseSensitive(root, "vqroco_debug"), "json");
    if (c.asString) {
      EXPECT_TRUE(cJSON_IsString(json)) << elaboration;
      if (cJSON_IsString(json)) {
        EXPECT_EQ(std::string(json->valuestring), text);
      }
    } else {
      EXPECT_NE(elaboration.find("\"json\":" + text), std::string::npos) << elaboration;
    }
    cJSON_Delete(root);
  }
  // A seed text is a string in any case, also one that ends inside a number.
  HostStatus unterminated;
  calculate(session, R"([{"cost":-})", kOneDestination, "{}", unterminated);
  ASSERT_EQ(unterminated.code(), -52005);
  EXPECT_EQ(vqtest::elaborationMember(unterminated.text(), {"vqroco_debug", "json"}), R"({"cost":-})");

  HostStatus typed;
  calculate(session, R"([{"terminal": "PFI0", "cost": 1, "constraints": {"inversionNeeded": 1}}])",
            kOneDestination, "{}", typed);
  EXPECT_EQ(vqtest::elaborationMember(typed.text(), {"vqroco_debug", "constraint"}), "inversionNeeded");
  EXPECT_EQ(vqtest::elaborationMember(typed.text(), {"vqroco_debug", "expected_type"}), "2");
  EXPECT_EQ(vqtest::elaborationMember(typed.text(), {"vqroco_debug", "actual_type"}), "3");
}

}  // namespace
