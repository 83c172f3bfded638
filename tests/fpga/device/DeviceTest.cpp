// The device object over the real session factory and the simulated
// platform: FPGA sessions by interface version, the device number through
// a traditional session, and aliases through the alias manager.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "fpga/atomicfpxddk/bitfile/KitError.h"
#include "fpga/atomicfpxddk/user/Device.h"
#include "fpga/atomicfpxddk/user/session/FpgaSession.h"
#include "tests/fpga/device/KitStackFixture.h"
#include "tests/fpga/support/VirtualSlot.h"

namespace {

using vqtest::kGetAttributeRequest;
using vqtest::kSetAttributeRequest;

// The all-ones value stands for an unknown device number and also for an out-of-range interface
// version.
constexpr uint32_t kUnknown = 0xFFFFFFFFu;
// The resolver maps this token to a second Device, so a conflict with it comes back as that
// device's pointer.
constexpr const char* kOtherToken = "Model=VQ-8217;Chassis=1;Slot=3";
// This token holds an alias in the manager but is absent from the resolver, so a conflict with it
// resolves to nullptr.
constexpr const char* kUnlistedToken = "Model=VQ-8217;Chassis=1;Slot=9";

// Aliases by persistent token, with the conflict rules of the alias file.
class ScriptedAliasManager final : public vqfpx::IAliasManager {
 public:
  void registerChangeHandler(vqfpx::IChangeNotificationHandler*) override {}
  void unregisterChangeHandler(vqfpx::IChangeNotificationHandler*) override {}
  std::string getAlias(const vqfpx::DeviceInfo& device) override {
    // A preset failWith makes the read throw before the map is consulted, standing in for a
    // failing alias file.
    if (failWith != 0) vqfpx::throwError(failWith);
    // operator[] inserts an empty entry for an unknown token, so an unknown device reads as ""
    // rather than failing.
    return aliases[device.persistentToken];
  }
  // Conflicts are returned through the conflicting reference, which this method only ever assigns
  // and never clears.
  void setAlias(const vqfpx::DeviceInfo& device, const std::string& alias, int32_t mode,
                std::string& conflicting) override {
    // The write count and mode are recorded before any failure is thrown, so a test can see that
    // the call was attempted.
    ++writes;
    lastMode = mode;
    if (failWith != 0) vqfpx::throwError(failWith);
    // Every other token holding the same alias is checked. If several match, the last one in the
    // map's token order is the one reported.
    for (const auto& [token, held] : aliases) {
      if (token != device.persistentToken && held == alias) conflicting = token;
    }
    if (!conflicting.empty()) {
      // Without take-over mode a conflict leaves both entries unchanged. With it, the other
      // holder's alias is emptied before this device takes it.
      if (mode != vqfpx::kAliasModeTakeOver) return;
      aliases[conflicting].clear();
    }
    aliases[device.persistentToken] = alias;
  }

  std::map<std::string, std::string> aliases;
  int32_t failWith = 0;
  int writes = 0;
  int32_t lastMode = -1;
};

// Turns a persistent token into a device pointer for conflict reports, and gives nullptr for any
// token not entered in devices.
class MapResolver final : public vqfpx::IDeviceResolver {
 public:
  vqfpx::IDevice* resolve(const char* token) override {
    const auto found = devices.find(token);
    return found == devices.end() ? nullptr : found->second;
  }
  std::map<std::string, vqfpx::IDevice*> devices;
};

class DeviceObjectTest : public vqtest::KitStackFixture {
 protected:
  // Each call builds a fresh Device over the fixture's record, factory, alias manager and
  // resolver. A new device therefore starts with no cached number or alias.
  std::unique_ptr<vqfpx::Device> makeDevice() {
    return std::make_unique<vqfpx::Device>(device, factory.get(), &aliasManager, &resolver);
  }
  // Attribute requests of the device number (attribute 1) in the log.
  static size_t deviceNumberRequests(uint32_t code) {
    // A logged request counts only if its first 32-bit field is 1, so requests for other
    // attributes are ignored.
    size_t count = 0;
    for (const auto& request : requestsWithCode(code)) count += request.field<uint32_t>(0) == 1 ? 1 : 0;
    return count;
  }
  static void kernelAnswersRead(uint32_t value) {
    // The queued reply is the value followed by a zero word. It answers a later get-attribute
    // request.
    const uint32_t reply[2] = {value, 0};
    ASSERT_EQ(vqsim_queueReply(kGetAttributeRequest, reply, sizeof reply), 0);
  }

  ScriptedAliasManager aliasManager;
  MapResolver resolver;
};

// The host calls devices, resolvers and factories through their virtual
// tables: each operation sits in its slot (counted from 0).
TEST(DeviceInterfaces, OperationsSitInTheHostsSlots) {
  using vqtest::virtualSlot;
  using Device = vqfpx::IDevice;
  // Each row compares a method's vtable slot index with the slot where the host expects to find
  // it.
  const struct {
    const char* name;
    ptrdiff_t slot;
    ptrdiff_t expected;
  } table[] = {
      {"getInterfaceVersion", virtualSlot(&Device::getInterfaceVersion), 0},
      {"getPersistentToken", virtualSlot(&Device::getPersistentToken), 1},
      {"getLocationCode", virtualSlot(&Device::getLocationCode), 2},
      {"setDeviceNumber", virtualSlot(&Device::setDeviceNumber), 3},
      {"getDeviceNumber", virtualSlot(&Device::getDeviceNumber), 4},
      {"isPresent", virtualSlot(&Device::isPresent), 5},
      {"getDeviceName", virtualSlot(&Device::getDeviceName), 6},
      {"getAlias", virtualSlot(&Device::getAlias), 7},
      {"setAlias", virtualSlot(&Device::setAlias), 8},
      {"createFpgaSession", virtualSlot(&Device::createFpgaSession), 9},
      // The two destructor slots come first.
      {"resolve", virtualSlot(&vqfpx::IDeviceResolver::resolve), 2},
      {"createSession", virtualSlot(&vqfpx::ISessionFactory::createSession), 0},
      {"createTraditionalSession", virtualSlot(&vqfpx::ISessionFactory::createTraditionalSession), 1},
  };
  for (const auto& row : table) EXPECT_EQ(row.slot, row.expected) << row.name;
}

TEST_F(DeviceObjectTest, FpgaSessionsUpToInterfaceVersion6) {
  struct Case {
    uint32_t version;
    int64_t presetCode;
    bool session;
    int64_t code;
  };
  // Versions 0 and 6 give a session, while 7 and kUnknown give nullptr with -63193. A preset -50
  // refuses even version 6 and leaves -50 in place.
  const Case cases[] = {
      {0, 0, true, 0}, {6, 0, true, 0}, {7, 0, false, -63193}, {kUnknown, 0, false, -63193}, {6, -50, false, -50},
  };
  // One device serves every row, so a refusal in one row must not affect the rows after it.
  const auto subject = makeDevice();
  for (const Case& row : cases) {
    SCOPED_TRACE(row.version);
    nVQAPALS100::tStatus status;
    status.code = row.presetCode;
    vqfpx::IFpgaSession240* session = subject->createFpgaSession(row.version, &status);
    EXPECT_EQ(session != nullptr, row.session);
    EXPECT_EQ(status.code, row.code);
    // Sessions are released through their own release method, not deleted.
    if (session != nullptr) session->release();
  }
}

TEST_F(DeviceObjectTest, ASessionOfTheDeviceOpensItsFpgaThroughTheFactory) {
  const auto subject = makeDevice();
  nVQAPALS100::tStatus status;
  vqfpx::IFpgaSession240* session = subject->createFpgaSession(6, &status);
  ASSERT_NE(session, nullptr);
  // The session was not opened by the device.
  EXPECT_TRUE(requestsWithCode(vqtest::kPersonalityRequest).empty());
  // Bit 30 of the open attribute is set, as the constant's name says, to mark the bitfile as text.
  constexpr uint32_t kBitfileIsText = 1u << 30;
  // Only open sends the personality request, and it sends exactly one.
  session->open(bitfile.c_str(), vqtest::kSignature, kBitfileIsText, &status);
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(requestsWithCode(vqtest::kPersonalityRequest).size(), 1u);
  session->release();
}

TEST_F(DeviceObjectTest, TheDeviceNumberIsReadOnceAndKept) {
  const auto subject = makeDevice();
  kernelAnswersRead(5);
  EXPECT_EQ(subject->getDeviceNumber(), 5u);
  // The second call is answered from what the first one stored. The log shows a single
  // get-attribute request, even though the simulator would answer another.
  EXPECT_EQ(subject->getDeviceNumber(), 5u);
  EXPECT_EQ(deviceNumberRequests(kGetAttributeRequest), 1u);
}

TEST_F(DeviceObjectTest, AFailedReadOfTheDeviceNumberIsAskedAgain) {
  // An unsupported attribute and an ordinary kernel failure are treated alike: nothing is cached,
  // so each call asks the kernel again.
  const int32_t kernelCodes[] = {vqfpx::kErrorAttributeNotSupported, -50103};
  for (const int32_t kernelCode : kernelCodes) {
    SCOPED_TRACE(kernelCode);
    // The log is cleared in every iteration so that the count of 2 covers only this device's two
    // reads.
    ASSERT_EQ(vqsim_clearRequestLog(), 0);
    ASSERT_EQ(vqsim_setKernelStatus(kGetAttributeRequest, kernelCode), 0);
    const auto subject = makeDevice();
    EXPECT_EQ(subject->getDeviceNumber(), kUnknown);
    EXPECT_EQ(subject->getDeviceNumber(), kUnknown);
    EXPECT_EQ(deviceNumberRequests(kGetAttributeRequest), 2u);
    // Once the kernel answers, the number is there.
    ASSERT_EQ(vqsim_setKernelStatus(kGetAttributeRequest, 0), 0);
    kernelAnswersRead(8);
    EXPECT_EQ(subject->getDeviceNumber(), 8u);
  }
}

TEST_F(DeviceObjectTest, OnlyAWrittenDeviceNumberIsKept) {
  struct Case {
    const char* what;
    int64_t presetCode;
    int32_t kernelStatus;
    int64_t code;
    size_t writes;
    uint32_t numberAfterwards;  // 9 kept, else read from the kernel (4)
  };
  // A kernel refusal still logs the one write but does not keep 9. A preset failure sends no write
  // at all, and the status keeps its -7.
  const Case cases[] = {
      {"written", 0, 0, 0, 1, 9},
      {"refused by the kernel", 0, -50103, -50103, 1, 4},
      {"status already failing", -7, 0, -7, 0, 4},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.what);
    ASSERT_EQ(vqsim_clearRequestLog(), 0);
    ASSERT_EQ(vqsim_setKernelStatus(kSetAttributeRequest, row.kernelStatus), 0);
    const auto subject = makeDevice();
    nVQAPALS100::tStatus status;
    status.code = row.presetCode;
    subject->setDeviceNumber(9, &status);
    EXPECT_EQ(status.code, row.code);
    const auto writes = requestsWithCode(kSetAttributeRequest);
    ASSERT_EQ(writes.size(), row.writes);
    if (!writes.empty()) {
      // A write request carries the attribute number 1 in its first field and the new value in its
      // second.
      EXPECT_EQ(writes.front().field<uint32_t>(0), 1u);
      EXPECT_EQ(writes.front().field<uint32_t>(4), 9u);
    }
    // Writes are reset to succeed so that later rows and the following read see a working kernel.
    ASSERT_EQ(vqsim_setKernelStatus(kSetAttributeRequest, 0), 0);
    const bool kept = row.numberAfterwards == 9;
    // A read is queued only when the number was not kept. When 9 was kept, the test expects no
    // get-attribute request at all.
    if (!kept) kernelAnswersRead(row.numberAfterwards);
    EXPECT_EQ(subject->getDeviceNumber(), row.numberAfterwards);
    EXPECT_EQ(deviceNumberRequests(kGetAttributeRequest), kept ? 0u : 1u);
  }
}

TEST_F(DeviceObjectTest, TheAliasComesFromTheAliasManagerAndFailuresKeepTheLastOne) {
  const auto subject = makeDevice();
  aliasManager.aliases[device->persistentToken] = "bench";
  // The first successful read stores "bench" in the device.
  EXPECT_STREQ(subject->getAlias(), "bench");
  aliasManager.failWith = -52006;
  // -52006 from the manager falls back to the stored alias, while -63193 yields nullptr, so the
  // two codes are handled differently.
  EXPECT_STREQ(subject->getAlias(), "bench");
  aliasManager.failWith = -63193;
  EXPECT_EQ(subject->getAlias(), nullptr);
  aliasManager.failWith = 0;
  aliasManager.aliases[device->persistentToken] = "";
  // An empty alias is returned as an empty string, not as nullptr.
  EXPECT_STREQ(subject->getAlias(), "");
}

TEST_F(DeviceObjectTest, SetAliasReportsConflictsAndTakesOverOnlyWhenAsked) {
  struct Case {
    const char* what;
    const char* alias;
    uint32_t mode;
    int64_t presetCode;
    int64_t code;
    uint64_t line;
    bool conflictingIsOther;
    const char* ownAlias;    // in the alias manager afterwards
    const char* otherAlias;  // likewise
    const char* cached;      // what the device keeps
  };
  // A rejected conflict reports -52013 and leaves both aliases as they were. A null alias is
  // refused with -52005 before the manager is asked.
  const Case cases[] = {
      {"free alias", "rack", 0, 0, 0, 0, false, "rack", "taken", "rack"},
      {"held by a listed device", "taken", 0, 0, -52013, 121, true, "old", "taken", "old"},
      {"taken over", "taken", 1, 0, 0, 0, true, "taken", "", "taken"},
      {"held by an unlisted device", "elsewhere", 0, 0, -52013, 121, false, "old", "taken", "old"},
      {"null alias", nullptr, 0, 0, -52005, 105, false, "old", "taken", "old"},
      {"status already failing", "rack", 0, -7, -7, 0, false, "old", "taken", "old"},
  };
  // The second device, entered under kOtherToken, is what a conflict with that token must come
  // back as.
  std::unique_ptr<vqfpx::Device> other = makeDevice();
  resolver.devices[kOtherToken] = other.get();
  for (const Case& row : cases) {
    SCOPED_TRACE(row.what);
    // The aliases are reset in every row, because the take-over row empties the other device's
    // entry.
    aliasManager.aliases = {{device->persistentToken, "old"}, {kOtherToken, "taken"}, {kUnlistedToken, "elsewhere"}};
    aliasManager.writes = 0;
    const auto subject = makeDevice();
    // Reading first stores "old", so the final read shows whether setAlias replaced the stored
    // value.
    EXPECT_STREQ(subject->getAlias(), "old");

    nVQAPALS100::tStatus status;
    status.code = row.presetCode;
    // conflicting starts as the subject itself, so a nullptr afterwards proves that setAlias
    // overwrote it.
    vqfpx::IDevice* conflicting = subject.get();
    subject->setAlias(row.alias, row.mode, &conflicting, &status);
    EXPECT_EQ(status.code, row.code);
    if (row.line != 0) {
      EXPECT_STREQ(status.file, "atomicfpxddk/user/Device");
      EXPECT_EQ(status.line, row.line);
      EXPECT_EQ(std::string(status.component), vqtest::storedComponent("internal_sdi_hal24u"));
    }
    EXPECT_EQ(conflicting, row.conflictingIsOther ? other.get() : nullptr);
    // The manager is asked only when there is an alias to set and the status starts clean.
    const bool asked = row.alias != nullptr && row.presetCode == 0;
    EXPECT_EQ(aliasManager.writes, asked ? 1 : 0);
    if (asked) {
      EXPECT_EQ(aliasManager.lastMode, static_cast<int32_t>(row.mode));
    }
    EXPECT_EQ(aliasManager.aliases[device->persistentToken], row.ownAlias);
    EXPECT_EQ(aliasManager.aliases[kOtherToken], row.otherAlias);
    // Making the manager fail forces getAlias back to the stored value. The test then sees that
    // only a successful set changes what the device keeps.
    aliasManager.failWith = -52006;
    EXPECT_STREQ(subject->getAlias(), row.cached);
    aliasManager.failWith = 0;
  }
}

// A call without a status has nowhere to report to: it does nothing and
// gives its neutral result (setAlias still clears *conflicting, which comes
// first). The same call with a status does its work.
TEST_F(DeviceObjectTest, ACallWithoutAStatusDoesNothing) {
  struct Case {
    const char* what;
    std::function<void(vqfpx::Device&, nVQAPALS100::tStatus*)> call;
    std::function<bool()> done;  // whether the work happened
  };
  // These are captured by reference so that each row's done check can inspect what its call
  // produced.
  vqfpx::IDevice* conflicting = nullptr;
  vqfpx::IFpgaSession240* session = nullptr;
  const Case cases[] = {
      {"setDeviceNumber", [](vqfpx::Device& d, nVQAPALS100::tStatus* s) { d.setDeviceNumber(9, s); },
       [&] { return deviceNumberRequests(kSetAttributeRequest) == 1; }},
      {"setAlias",
       [&](vqfpx::Device& d, nVQAPALS100::tStatus* s) {
         // conflicting points at the device beforehand, so clearing it is visible even when no
         // status is passed.
         conflicting = &d;
         d.setAlias("rack", 0, &conflicting, s);
         EXPECT_EQ(conflicting, nullptr);
       },
       [&] { return aliasManager.writes == 1 && aliasManager.aliases[device->persistentToken] == "rack"; }},
      {"createFpgaSession",
       [&](vqfpx::Device& d, nVQAPALS100::tStatus* s) { session = d.createFpgaSession(6, s); },
       [&] { return session != nullptr; }},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.what);
    // Each call runs first without a status, then with one, on a fresh device and a cleared log.
    for (const bool withStatus : {false, true}) {
      ASSERT_EQ(vqsim_clearRequestLog(), 0);
      aliasManager.aliases = {{device->persistentToken, "old"}};
      aliasManager.writes = 0;
      session = nullptr;
      const auto subject = makeDevice();
      nVQAPALS100::tStatus status;
      row.call(*subject, withStatus ? &status : nullptr);
      // With no status passed, the local status is never touched, so its code stays 0 in both
      // passes.
      EXPECT_EQ(status.code, 0);
      EXPECT_EQ(row.done(), withStatus) << withStatus;
      if (session != nullptr) session->release();
    }
  }
  // The device number was neither written nor remembered without a status.
  const auto subject = makeDevice();
  // Nothing is written and 9 is not stored, so the read reaches the kernel and returns the queued
  // 4.
  subject->setDeviceNumber(9, nullptr);
  kernelAnswersRead(4);
  EXPECT_EQ(subject->getDeviceNumber(), 4u);
  // Without an alias either, only *conflicting is cleared (with a status,
  // the null alias is -52005: see the alias table above).
  aliasManager.writes = 0;
  conflicting = subject.get();
  // Both the alias and the status are null here, yet the call still clears conflicting without
  // consulting the manager.
  subject->setAlias(nullptr, 0, &conflicting, nullptr);
  EXPECT_EQ(conflicting, nullptr);
  EXPECT_EQ(aliasManager.writes, 0);
}

TEST_F(DeviceObjectTest, TheRecordAnswersTheDescriptiveQueries) {
  const auto subject = makeDevice();
  // The interface version reported is 0 and the device reports itself present.
  EXPECT_EQ(subject->getInterfaceVersion(), 0);
  EXPECT_EQ(subject->isPresent(), 1);
  EXPECT_EQ(subject->getPersistentToken(0), device->persistentToken);
  EXPECT_EQ(subject->getDeviceName(), device->deviceName);
  EXPECT_EQ(subject->getLocationCode(), device->locationCode);
  // The record stays with the device when everybody else forgets it.
  const std::string token = device->persistentToken;
  // The fixture's pointer is dropped and the simulated device is removed, so after the refresh the
  // manager no longer lists it. The Device was built from the shared record and still answers the
  // token.
  device.reset();
  ASSERT_EQ(vqsim_removeDevice(resourceName.c_str()), 0);
  manager->refreshDevices();
  EXPECT_EQ(subject->getPersistentToken(0), token);
}

}  // namespace
