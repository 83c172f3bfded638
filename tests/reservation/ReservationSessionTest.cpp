// The kernel reservation session over the simulated driver: the requests it
// sends, the checks made before any request, and two clients contending for
// the device's policies.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "proxies/tInterfaceProxy_vq8217k.h"
#include "reservation/ReservationHALImpl/ReservationSession.h"
#include "tests/reservation/ReservationTestSupport.h"
#include "tests/sim/SimFixture.h"
#include "vqsim_reservation.h"

namespace {

using reservationhal::ReservationSession;
using vqtest::codeOf;
using vqtest::kInvalidParameter;

constexpr int32_t kNullForCApi = -1074097937;
constexpr int32_t kAlreadyReserved = -1074097852;

class KernelSessionTest : public vqtest::SimFixture {
 protected:
  // A session on a device file of its own, as each device session has.
  std::unique_ptr<ReservationSession> open(const char* name = "client", uint32_t clientID = 0) {
    auto proxy = std::make_shared<sdihal::tInterfaceProxy_vq8217k>();
    nVQAPALS100::tStatus status;
    proxy->openInterface(devicePath.c_str(), status);
    EXPECT_EQ(status.code, 0);
    ReservationSession::Proxy api(proxy, proxy.get());
    return std::make_unique<ReservationSession>(std::move(api), name, clientID);
  }
  uint32_t policy(ReservationSession& session, const char* descriptor) {
    uint32_t id = 0;
    session.findReservationPolicyID(descriptor, std::strlen(descriptor), &id);
    return id;
  }
  static std::vector<uint32_t> codes() {
    std::vector<uint32_t> all;
    for (size_t i = 0; i < vqsim_requestLogSize(); ++i) {
      uint32_t code = 0;
      vqsim_requestLogEntry(i, &code, nullptr, 0, nullptr, nullptr);
      all.push_back(code);
    }
    return all;
  }
  static std::string pointee(size_t index, const char* field) {
    char bytes[512];
    size_t size = 0;
    EXPECT_EQ(vqsim_requestLogPointee(index, field, bytes, sizeof bytes, &size), 0);
    return std::string(bytes, std::min(size, sizeof bytes));
  }
};

TEST_F(KernelSessionTest, AClientRegistersOrAttachesOnce) {
  vqsim_clearRequestLog();
  const std::string longest(256, 'n');
  auto session = open(longest.c_str());
  EXPECT_EQ(codes(), (std::vector<uint32_t>{0x20550A, 0x205504}));
  EXPECT_EQ(pointee(0, "clientName"), longest);
  uint32_t client = 0;
  session->getReservationClientID(&client);
  EXPECT_EQ(client, 0x100u);
  session->getReservationClientID(&client);
  EXPECT_EQ(codes().size(), 4u);  // asked each time

  // One character more is refused before any request.
  vqsim_clearRequestLog();
  const std::string tooLong(257, 'n');
  EXPECT_EQ(codeOf([&] { open(tooLong.c_str()); }), kInvalidParameter);
  EXPECT_EQ(vqsim_requestLogSize(), 0u);

  // Attaching sends only the attach request; the file acts for that client.
  auto attached = open("companion", client);
  EXPECT_EQ(codes(), (std::vector<uint32_t>{0x20550F}));
  uint32_t same = 0;
  attached->getReservationClientID(&same);
  EXPECT_EQ(same, client);
  char name[16] = {};
  uint64_t size = sizeof name;
  attached->findReservationClientIDDescriptor(client, name, &size);
  EXPECT_EQ(size, 256u);
}

// The driver keeps a client while any file acts for it, and nothing once the
// last one is closed.
TEST_F(KernelSessionTest, AClientIsForgottenWithItsLastFile) {
  auto first = open("first");
  uint32_t client = 0;
  first->getReservationClientID(&client);
  auto attached = open("companion", client);
  first.reset();
  char name[16] = {};
  uint64_t size = sizeof name;
  attached->findReservationClientIDDescriptor(client, name, &size);
  EXPECT_EQ(std::string(name), "first");

  attached.reset();
  auto other = open("other");
  EXPECT_NE(codeOf([&] { other->findReservationClientIDDescriptor(client, name, &size); }), 0);
}

TEST_F(KernelSessionTest, ArgumentsAreCheckedBeforeAnyRequest) {
  constexpr int32_t kSoftwareFault = -52003;
  constexpr uint64_t kTooLarge = 0x100000000ull;
  auto session = open();
  vqsim_clearRequestLog();
  uint32_t id = 0;
  uint64_t size = kTooLarge;
  uint64_t info = 0;
  char buffer[8];
  int32_t flag = 0;
  const struct {
    std::function<void()> call;
    int32_t code;
  } cases[] = {
      {[&] { session->findReservationPolicyIDDescriptor(1, buffer, nullptr); }, kNullForCApi},
      {[&] { session->findReservationPolicyIDDescriptor(1, buffer, &size); }, kSoftwareFault},
      {[&] { session->findReservationClientIDDescriptor(1, buffer, &size); }, kSoftwareFault},
      {[&] { session->findReservationPolicyID("x", 1, nullptr); }, kNullForCApi},
      {[&] { session->findReservationPolicyID("x", kTooLarge, &id); }, kSoftwareFault},
      {[&] { session->findDeviceActivityContextID("x", kTooLarge, &id); }, kSoftwareFault},
      {[&] { session->getReservationClientID(nullptr); }, kNullForCApi},
      {[&] { session->getNumOfReservableChildIDs(1, nullptr); }, kNullForCApi},
      {[&] { session->findReservableChildIDs(1, &size, &id); }, kSoftwareFault},
      {[&] { session->reserve(1, &id, &flag, nullptr); }, kNullForCApi},
      {[&] { session->reserve(kTooLarge, &id, &flag, &info); }, kSoftwareFault},
      {[&] { session->release(kTooLarge, &id); }, kSoftwareFault},
      {[&] { session->deferReleaseUntilIdle(1, kTooLarge, &id); }, kSoftwareFault},
      {[&] { session->setReservationCache(kTooLarge, &id); }, kSoftwareFault},
      {[&] { session->reserveCache(&flag, nullptr); }, kNullForCApi},
      {[&] { session->reserveCache(nullptr, &size); }, kNullForCApi},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(codeOf(cases[i].call), cases[i].code) << i;
  }
  EXPECT_EQ(vqsim_requestLogSize(), 0u);

  // An empty list with null arrays is the driver's to judge.
  session->reserve(0, nullptr, nullptr, &info);
  ASSERT_EQ(codes(), (std::vector<uint32_t>{0x205507}));
  uint8_t block[40];
  size_t inSize = 0;
  vqsim_requestLogEntry(0, nullptr, block, sizeof block, &inSize, nullptr);
  EXPECT_EQ(inSize, 40u);
}

// Null buffers and texts with a non-zero size go to the driver by address,
// which checks the caller's memory itself and decides.
TEST_F(KernelSessionTest, NullBuffersGoToTheDriver) {
  auto session = open();
  uint32_t id = 0;
  uint64_t size = 8;
  uint64_t info = 0;
  const struct {
    std::function<void()> call;
    uint32_t request;
    size_t address;  // offset of the buffer's address in the request
  } cases[] = {
      {[&] { session->findReservationPolicyIDDescriptor(1, nullptr, &size); }, 0x205500, 8},
      {[&] { session->findReservationClientIDDescriptor(0x100, nullptr, &size); }, 0x205501, 8},
      {[&] { session->findReservationPolicyID(nullptr, 1, &id); }, 0x205502, 0},
      {[&] { session->findDeviceActivityContextID(nullptr, 3, &id); }, 0x205503, 0},
      {[&] { session->findReservableChildIDs(1, &size, nullptr); }, 0x205506, 8},
      {[&] { session->reserve(2, nullptr, nullptr, &info); }, 0x205507, 8},
      {[&] { session->release(2, nullptr); }, 0x205508, 8},
      {[&] { session->deferReleaseUntilIdle(1, 2, nullptr); }, 0x205509, 8},
      {[&] { session->setReservationCache(2, nullptr); }, 0x20550B, 8},
  };
  for (const auto& c : cases) {
    vqsim_clearRequestLog();
    size = 8;
    codeOf(c.call);  // the simulated driver's answer is not the point here
    ASSERT_EQ(codes(), std::vector<uint32_t>{c.request}) << std::hex << c.request;
    uint8_t block[40];
    size_t inSize = 0;
    vqsim_requestLogEntry(0, nullptr, block, sizeof block, &inSize, nullptr);
    ASSERT_GE(inSize, c.address + 8);
    uint64_t address = 1;
    std::memcpy(&address, block + c.address, sizeof address);
    EXPECT_EQ(address, 0u) << std::hex << c.request;
  }
}

TEST_F(KernelSessionTest, TwoClientsContendForThePolicies) {
  auto first = open("first");
  auto second = open("second");
  uint32_t firstID = 0, secondID = 0;
  first->getReservationClientID(&firstID);
  second->getReservationClientID(&secondID);
  const uint32_t ids[2] = {policy(*first, "LO Switch"), policy(*first, "IF0 Switch")};
  EXPECT_EQ(ids[0], 1u);

  int32_t dirty[2] = {7, 7};
  uint64_t info = 0;
  vqsim_clearRequestLog();
  first->reserve(2, ids, dirty, &info);
  EXPECT_EQ(dirty[0], 1);  // nobody held them for this client before
  EXPECT_EQ(pointee(0, "policyIDsArray"), std::string(reinterpret_cast<const char*>(ids), sizeof ids));
  first->reserve(2, ids, dirty, &info);
  EXPECT_EQ(dirty[1], 0);

  // The second client finds the first one holding them.
  EXPECT_EQ(codeOf([&] { second->reserve(1, &ids[1], dirty, &info); }), kAlreadyReserved);
  EXPECT_EQ(info, reservationhal::makeReserveErrorInfo(ids[1], firstID));
  char name[32] = {};
  uint64_t size = sizeof name;
  second->findReservationClientIDDescriptor(reservationhal::holderOf(info), name, &size);
  EXPECT_STREQ(name, "first");
  EXPECT_EQ(size, 5u);

  // Released once the activity is idle; then the other client gets it, dirty.
  uint32_t context = 0;
  first->findDeviceActivityContextID("acquisition", 11, &context);
  ASSERT_EQ(vqsim_reservationSetContextBusy(resourceName.c_str(), "acquisition", 1), 0);
  first->deferReleaseUntilIdle(context, 2, ids);
  EXPECT_EQ(codeOf([&] { second->reserve(1, &ids[1], dirty, &info); }), kAlreadyReserved);
  ASSERT_EQ(vqsim_reservationSetContextBusy(resourceName.c_str(), "acquisition", 0), 0);
  second->reserve(1, &ids[1], dirty, &info);
  EXPECT_EQ(dirty[0], 1);

  // The cache: the first client's reservation of it fails on the held policy.
  first->setReservationCache(2, ids);
  int32_t isDirty = 0;
  EXPECT_EQ(codeOf([&] { first->reserveCache(&isDirty, &info); }), kAlreadyReserved);
  EXPECT_EQ(info, reservationhal::makeReserveErrorInfo(ids[1], secondID));
  // Closing the second client's file lets go of what it held.
  second.reset();
  first->reserveCache(&isDirty, &info);
  EXPECT_EQ(isDirty, 1);
  uint32_t holder = 0;
  ASSERT_EQ(vqsim_reservationHolder(resourceName.c_str(), "IF0 Switch", &holder), 0);
  EXPECT_EQ(holder, firstID);
  first->releaseCache();
  ASSERT_EQ(vqsim_reservationHolder(resourceName.c_str(), "IF0 Switch", &holder), 0);
  EXPECT_EQ(holder, 0u);
}

TEST_F(KernelSessionTest, DescriptorsAndChildrenComeFromTheDriver) {
  auto session = open();
  const uint32_t parent = policy(*session, "RF Path");
  uint64_t count = 0;
  session->getNumOfReservableChildIDs(parent, &count);
  EXPECT_EQ(count, 2u);
  uint32_t children[5] = {};  // room for the count the failed request below passes
  session->findReservableChildIDs(parent, &count, children);
  EXPECT_EQ(children[0], policy(*session, "RF In Switch"));
  char name[8];
  uint64_t size = sizeof name;
  session->findReservationPolicyIDDescriptor(children[1], name, &size);
  EXPECT_EQ(size, 13u);  // "RF Out Switch", cut to the buffer
  EXPECT_EQ(std::string(name, sizeof name), "RF Out S");

  // A failed request leaves the caller's count as it was.
  count = 5;
  EXPECT_EQ(codeOf([&] { session->findReservableChildIDs(999, &count, children); }), kInvalidParameter);
  EXPECT_EQ(count, 5u);
  uint32_t id = 0;
  EXPECT_EQ(codeOf([&] { session->findReservationPolicyID("Nothing", 7, &id); }), kInvalidParameter);
  // A warning from the driver is no failure.
  ASSERT_EQ(vqsim_setKernelStatus(0x205511, 12), 0);
  session->releaseIdleResources();
}

}  // namespace
