// The terminal topography as a host walks it through the iterator exports.
#include <map>
#include <string>

#include "routing/vqarkra/Topography.h"
#include "status/errors/Exception.h"
#include "tests/routing/adaptor/AdaptorSupport.h"

namespace {

using vqtest::HostStatus;

class TerminalIteratorTest : public vqtest::AdaptorFixture {
 protected:
  void SetUp() override {
    AdaptorFixture::SetUp();
    session = create();
    HostStatus status;
    iterator = vqroco_ra_vq8217hal_getAllTerminals(session, &status);
    ASSERT_EQ(status.code(), 0);
  }
  void TearDown() override {
    vqroco_ra_vq8217hal_TerminalIterator_destroy(iterator);
    AdaptorFixture::TearDown();
  }

  // Moves the iterator to the terminal of that name.
  void seek(const char* name) {
    HostStatus status;
    // seek starts from wherever the iterator stands and only moves forward, so a terminal already
    // passed is never found again without a fresh iterator. If the end is reached, FAIL records a
    // fatal failure and returns from seek only, leaving the iterator at its end.
    while (!vqroco_ra_vq8217hal_TerminalIterator_isEnd(iterator)) {
      const char* current = vqroco_ra_vq8217hal_TerminalIterator_getStringAttribute(iterator, "name", &status);
      if (std::string(current) == name) return;
      vqroco_ra_vq8217hal_TerminalIterator_next(iterator, &status);
    }
    FAIL() << name << " not found";
  }

  // Any nonzero status becomes a nonfatal failure, and a null value becomes the text "<null>", so
  // the tests compare absent attributes such as busName as ordinary strings.
  std::string text(const char* attribute) {
    HostStatus status;
    const char* value = vqroco_ra_vq8217hal_TerminalIterator_getStringAttribute(iterator, attribute, &status);
    EXPECT_EQ(status.code(), 0);
    return value != nullptr ? value : "<null>";
  }
  // number and flag check the status the same way as text but pass the value through with no
  // substitute.
  uint32_t number(const char* attribute) {
    HostStatus status;
    const uint32_t value = vqroco_ra_vq8217hal_TerminalIterator_getU32Attribute(iterator, attribute, &status);
    EXPECT_EQ(status.code(), 0);
    return value;
  }
  bool flag(const char* attribute) {
    HostStatus status;
    const bool value = vqroco_ra_vq8217hal_TerminalIterator_getBoolAttribute(iterator, attribute, &status);
    EXPECT_EQ(status.code(), 0);
    return value;
  }

  // The fixture owns the iterator and TearDown destroys it; a test that replaces it must destroy
  // the old one first.
  void* session = nullptr;
  void* iterator = nullptr;
};

// Walks every terminal once and checks rules that hold for each: unique names, exactly one of
// isExternal and isOwned, never masked out, no busName, a missing busType exactly when busLine is
// 0xFFFFFFFF, and aliases whose canonical name was already seen.
TEST_F(TerminalIteratorTest, WalksAllTerminalsWithConsistentAttributes) {
  HostStatus status;
  std::map<std::string, uint32_t> idOfName;
  std::vector<std::string> names;
  while (!vqroco_ra_vq8217hal_TerminalIterator_isEnd(iterator)) {
    const std::string name = text("name");
    names.push_back(name);
    // emplace fails for a name already in the map, which then keeps its first id.
    EXPECT_TRUE(idOfName.emplace(name, number("id")).second) << "repeated " << name;
    EXPECT_NE(flag("isExternal"), flag("isOwned")) << name;
    EXPECT_FALSE(flag("isMaskedOut"));
    EXPECT_EQ(text("busName"), "<null>");
    const std::string busType = text("busType");
    EXPECT_EQ(busType == "<null>", number("busLine") == 0xFFFFFFFFu) << name;
    const std::string canonical = text("canonicalName");
    if (flag("isAlias")) {
      // ASSERT stops the walk here so that idOfName[canonical] below never inserts a missing name
      // with id 0.
      ASSERT_TRUE(idOfName.count(canonical)) << name << " -> " << canonical;
    } else {
      EXPECT_EQ(canonical, name);
    }
    // Ids count up through the table; the per-instance names that close it
    // carry the id of the terminal they name.
    const uint32_t expectedId = names.size() <= 319 ? static_cast<uint32_t>(names.size()) : idOfName[canonical];
    EXPECT_EQ(number("id"), expectedId) << name;
    vqroco_ra_vq8217hal_TerminalIterator_next(iterator, &status);
  }
  // One status object is passed to every next call, and it is checked only after the loop.
  ASSERT_EQ(status.code(), 0);
  ASSERT_EQ(names.size(), 393u);
  EXPECT_EQ(names.front(), "FLOAT");
  EXPECT_EQ(names.back(), "ao/0/DIO/PFI7");
  EXPECT_EQ(idOfName["PFI0"], 14u);
  EXPECT_EQ(idOfName["ao/0/TimerEvent"], 319u);
  EXPECT_EQ(idOfName["ai/0/UserSource0"], idOfName["UserSource0"]);
}

// The expected values agree with the walk test's rules: each "<null>" busType pairs with busLine
// 0xFFFFFFFF, and each non-alias is its own canonical name.
TEST_F(TerminalIteratorTest, ReportsTheAttributesOfOneTerminal) {
  struct Case {
    const char* terminal;
    uint32_t id;
    const char* busType;
    uint32_t busLine;
    bool isAlias;
    const char* canonicalName;
    const char* visibility;
    bool isExternal;
  };
  const Case cases[] = {
      {"ai/0/PXI_Trig3", 5, "PXI_Trig", 3, true, "PXI_Trig3", "private", true},
      {"PFI0", 14, "<null>", 0xFFFFFFFFu, false, "PFI0", "public", false},
      {"GpioDest10", 67, "PXIe_DStar", 2, true, "PXIe_DStarC", "private", true},
      {"AppDest7", 206, "<null>", 0xFFFFFFFFu, true, "AppSrc3", "private", false},
      {"ai/0/ConfigurationListTrigger1", 310, "<null>", 0xFFFFFFFFu, true, "AppDest23", "advanced", false},
      {"ao/0/DIO/PFI2", 19, "<null>", 0xFFFFFFFFu, true, "DIO2", "private", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.terminal);
    HostStatus status;
    // The cases are not in table order (ids 5, 14, 67, 206, 310, then 19). Since seek only moves
    // forward, each case rebuilds the iterator so it starts again from the first terminal.
    vqroco_ra_vq8217hal_TerminalIterator_destroy(iterator);
    iterator = vqroco_ra_vq8217hal_getAllTerminals(session, &status);
    seek(c.terminal);
    EXPECT_EQ(number("id"), c.id);
    EXPECT_EQ(text("busType"), c.busType);
    EXPECT_EQ(number("busLine"), c.busLine);
    EXPECT_EQ(flag("isAlias"), c.isAlias);
    EXPECT_EQ(text("canonicalName"), c.canonicalName);
    EXPECT_EQ(text("visibility"), c.visibility);
    EXPECT_EQ(flag("isExternal"), c.isExternal);
  }
}

// Attribute names are matched case-sensitively, and a name read through a getter of the wrong kind
// is refused. A null name is refused too. Each refusal gives -50003 with a false, zero or null
// result.
TEST_F(TerminalIteratorTest, UnknownAttributesAndReadsPastTheEndAreBadSelectors) {
  HostStatus wrongName;
  EXPECT_FALSE(vqroco_ra_vq8217hal_TerminalIterator_getBoolAttribute(iterator, "IsAlias", &wrongName));
  EXPECT_EQ(wrongName.code(), -50003);
  HostStatus wrongKind;
  EXPECT_EQ(vqroco_ra_vq8217hal_TerminalIterator_getU32Attribute(iterator, "name", &wrongKind), 0u);
  EXPECT_EQ(wrongKind.code(), -50003);
  HostStatus nullName;
  EXPECT_EQ(vqroco_ra_vq8217hal_TerminalIterator_getStringAttribute(iterator, nullptr, &nullName), nullptr);
  EXPECT_EQ(nullName.code(), -50003);

  HostStatus status;
  // 393 next calls step past the last of the 393 terminals.
  for (int i = 0; i < 393; ++i) vqroco_ra_vq8217hal_TerminalIterator_next(iterator, &status);
  ASSERT_TRUE(vqroco_ra_vq8217hal_TerminalIterator_isEnd(iterator));
  HostStatus atEnd;
  EXPECT_EQ(vqroco_ra_vq8217hal_TerminalIterator_getStringAttribute(iterator, "name", &atEnd), nullptr);
  EXPECT_EQ(atEnd.code(), -50003);
  HostStatus resetAtEnd;
  vqroco_ra_vq8217hal_TerminalIterator_resetTerminal(iterator, "default", &resetAtEnd);
  EXPECT_EQ(resetAtEnd.code(), -50003);
  HostStatus calculateAtEnd;
  EXPECT_EQ(vqroco_ra_vq8217hal_TerminalIterator_calculateResetTerminal(session, iterator, "default", &calculateAtEnd),
            0u);
  EXPECT_EQ(calculateAtEnd.code(), -50003);
  // Neither refused call at the end sends a request to the driver, so the check comes before any
  // request is made.
  EXPECT_TRUE(vqtest::loggedRequests(vqtest::kResetTerminal).empty());
  EXPECT_TRUE(vqtest::loggedRequests(vqtest::kCalculateResetTerminal).empty());
}

TEST_F(TerminalIteratorTest, ResetsTheCurrentTerminalByKind) {
  seek("PFI0");
  HostStatus capitalised;
  // Reset kinds are matched case-sensitively: "Default" is refused before any request.
  vqroco_ra_vq8217hal_TerminalIterator_resetTerminal(iterator, "Default", &capitalised);
  EXPECT_EQ(capitalised.code(), -50003);
  EXPECT_TRUE(vqtest::loggedRequests(vqtest::kResetTerminal).empty());

  HostStatus floating;
  vqroco_ra_vq8217hal_TerminalIterator_resetTerminal(iterator, "floating", &floating);
  EXPECT_EQ(floating.code(), 0);
  auto resets = vqtest::loggedRequests(vqtest::kResetTerminal);
  ASSERT_EQ(resets.size(), 1u);
  // The request holds the terminal's id at offset 0 (PFI0 is 14) and the kind at offset 4:
  // "floating" is sent as 1, and "default" as 0 below.
  EXPECT_EQ(resets[0].at<uint32_t>(0), 14u);
  EXPECT_EQ(resets[0].at<uint32_t>(4), 1u);

  // A warning the host holds travels with the request and stays.
  HostStatus warned;
  // A positive code already held by the host is sent at offset 8 and comes back unchanged when the
  // driver reports nothing.
  warned.record.code = 7;
  vqroco_ra_vq8217hal_TerminalIterator_resetTerminal(iterator, "default", &warned);
  EXPECT_EQ(warned.code(), 7);
  resets = vqtest::loggedRequests(vqtest::kResetTerminal);
  ASSERT_EQ(resets.size(), 2u);
  EXPECT_EQ(resets[1].at<uint32_t>(4), 0u);
  EXPECT_EQ(resets[1].at<int32_t>(8), 7);

  // A kernel error replaces it.
  vqsim_setKernelStatus(vqtest::kResetTerminal, -52010);
  vqroco_ra_vq8217hal_TerminalIterator_resetTerminal(iterator, "default", &warned);
  EXPECT_EQ(warned.code(), -52010);
  EXPECT_EQ(warned.member("component"), "vq8217hal");

  // Unlike resetTerminal, this call also takes the session. Its request carries the session
  // pointer as 64 bits at offset 0 and the terminal id at offset 8, and the call returns a nonzero
  // ticket.
  HostStatus calculated;
  const uint32_t ticket =
      vqroco_ra_vq8217hal_TerminalIterator_calculateResetTerminal(session, iterator, "default", &calculated);
  EXPECT_EQ(calculated.code(), 0);
  EXPECT_NE(ticket, 0u);
  const auto requests = vqtest::loggedRequests(vqtest::kCalculateResetTerminal);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].at<uint64_t>(0), reinterpret_cast<uintptr_t>(session));  // the host's handle
  EXPECT_EQ(requests[0].at<uint32_t>(8), 14u);
}

// After the session is destroyed, the iterator still reads its current terminal, FLOAT.
// resetTerminal and getAllTerminals on the closed session both give -52005. TearDown still
// destroys the iterator.
TEST_F(TerminalIteratorTest, AnIteratorOutlivingItsSessionStillWalksButCannotReset) {
  destroy(session);
  HostStatus status;
  EXPECT_EQ(std::string(vqroco_ra_vq8217hal_TerminalIterator_getStringAttribute(iterator, "name", &status)), "FLOAT");
  vqroco_ra_vq8217hal_TerminalIterator_resetTerminal(iterator, "default", &status);
  EXPECT_EQ(status.code(), -52005);
  HostStatus closed;
  vqroco_ra_vq8217hal_getAllTerminals(session, &closed);
  EXPECT_EQ(closed.code(), -52005);
}

// extra is static because the registry hands back its address later. Registering it more times
// than the capacity leaves the returned value at kTopographyCapacity. Lookup is exact: a name
// differing only in case throws ExceptionBase with -50003 and a "Topography not found"
// elaboration.
TEST(TopographyRegistry, RefusesRegistrationsBeyondItsCapacityAndFindsByExactName) {
  static const vqark::TopographyInfo extra{"extraTopography", 0, nullptr};
  size_t last = 0;
  for (size_t i = 0; i < vqark::kTopographyCapacity + 2; ++i) last = vqark::registerTopographyInfo(&extra);
  EXPECT_EQ(last, vqark::kTopographyCapacity);
  EXPECT_EQ(&vqark::findTopographyInfo("topTrxReferenceFpga"), &vqark::referenceTopography());
  EXPECT_EQ(&vqark::findTopographyInfo("extraTopography"), &extra);
  try {
    vqark::findTopographyInfo("TopTrxReferenceFpga");
    FAIL() << "found";
  } catch (const vqerr::ExceptionBase& error) {
    EXPECT_EQ(error.status.code, -50003);
    EXPECT_EQ(vqtest::elaborationMember(error.status.text(), {"vqark_debug"}),
              "Topography not found: TopTrxReferenceFpga");
  }
}

}  // namespace
