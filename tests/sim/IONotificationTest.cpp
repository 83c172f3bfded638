// The I/O notification reader and the notification registration over the
// simulated driver's netlink messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "status/vqapal/DeviceInterfaceProxy.h"
#include "status/vqapal/ioNotification.h"
#include "tests/sim/BoundedThread.h"
#include "tests/sim/SimFixture.h"

namespace {

using namespace std::chrono_literals;
using nVQAPALS100::tStatus;
using sdihal::nVQAPAL000::tDeviceInterfaceProxy;
using sdihal::nVQAPAL000::tIONotification;
using sdihal::nVQAPAL000::tIONotificationReader;

constexpr uint32_t kRegister = 0x4010FF00;
constexpr uint32_t kUnregister = 0xFF01;
constexpr uint32_t kCookie = 0x80000000;
constexpr int32_t kWaitMs = 5000;

uint64_t contextOf(const void* object) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(object)); }

// A raw notification message as the driver lays it out.
std::vector<uint8_t> message(uint16_t type, uint16_t kind, uint64_t context, uint32_t dataLength,
                             uint32_t totalLength = 72) {
  std::vector<uint8_t> bytes(72, 0);
  std::memcpy(&bytes[0], &totalLength, 4);
  std::memcpy(&bytes[4], &type, 2);
  const uint16_t attributeLength = 52;
  std::memcpy(&bytes[20], &attributeLength, 2);
  std::memcpy(&bytes[22], &kind, 2);
  std::memcpy(&bytes[24], &context, 8);
  std::memcpy(&bytes[32], &dataLength, 4);
  for (size_t i = 36; i < 68; ++i) {
    bytes[i] = static_cast<uint8_t>(i);
  }
  return bytes;
}

struct Received {
  tIONotification* object = nullptr;
  int32_t kind = -1;
  uint32_t length = 0xFFFF;
  uint8_t payload[32] = {};
  int64_t code = 0;
};

class IONotification : public vqtest::SimFixture {
 protected:
  void SetUp() override {
    SimFixture::SetUp();
    tStatus status;
    proxy.open(devicePath.c_str(), status);
    ASSERT_EQ(status.code, 0);
    reader = std::make_unique<tIONotificationReader>(0, status);
    ASSERT_EQ(status.code, 0);
    port = reader->portId();
    ASSERT_NE(port, 0u);
    ASSERT_NE(port, 0xFFFFFFFFu);
  }

  // The context of an object that was registered and is destroyed: its
  // address is never handed out again.
  uint64_t destroyedObjectContext() {
    auto destroyed = std::make_unique<tDemotionNotification>();
    arm(*destroyed, 5);
    return contextOf(destroyed.get());
  }

  void arm(tIONotification& object, uint32_t cookie = kCookie) {
    tStatus status;
    object.registerWithDriver(*reader, proxy, cookie, status);
    ASSERT_EQ(status.code, 0);
    ASSERT_TRUE(object.isArmed());
  }

  Received read(int32_t timeoutMs = kWaitMs) {
    Received received;
    tStatus status;
    received.object = reader->read(&received.kind, received.payload, &received.length, status, timeoutMs);
    received.code = status.code;
    return received;
  }

  void sendRaw(const std::vector<uint8_t>& bytes, uint32_t sender = 0) {
    ASSERT_EQ(vqsim_sendNetlinkMessage(port, sender, bytes.data(), bytes.size()), 0);
  }

  tDeviceInterfaceProxy proxy;
  std::unique_ptr<tIONotificationReader> reader;
  uint32_t port = 0;
  tDemotionNotification demotion;
};

TEST_F(IONotification, RegistrationRequestsCarryTheirArguments) {
  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  arm(demotion);
  ASSERT_EQ(vqsim_requestLogSize(), 1u);
  uint32_t code = 0;
  uint8_t argument[16] = {};
  size_t inSize = 0;
  ASSERT_EQ(vqsim_requestLogEntry(0, &code, argument, sizeof argument, &inSize, nullptr), 0);
  EXPECT_EQ(code, kRegister);
  ASSERT_EQ(inSize, 16u);
  uint64_t context = 0;
  uint32_t registeredPort = 0;
  uint32_t cookie = 0;
  std::memcpy(&context, argument, 8);
  std::memcpy(&registeredPort, argument + 8, 4);
  std::memcpy(&cookie, argument + 12, 4);
  EXPECT_EQ(context, contextOf(&demotion));
  EXPECT_EQ(registeredPort, port);
  EXPECT_EQ(cookie, kCookie);

  demotion.unregisterFromDriver();
  EXPECT_FALSE(demotion.isArmed());
  ASSERT_EQ(vqsim_requestLogSize(), 2u);
  uint64_t value = 0;
  ASSERT_EQ(vqsim_requestLogEntry(1, &code, &value, sizeof value, &inSize, nullptr), 0);
  EXPECT_EQ(code, kUnregister);
  EXPECT_EQ(value, kCookie);

  // Unarmed: nothing is sent.
  demotion.unregisterFromDriver();
  EXPECT_EQ(vqsim_requestLogSize(), 2u);
  // Armed but the device file closed: nothing is sent either, and it ends unarmed.
  arm(demotion);
  proxy.close();
  demotion.unregisterFromDriver();
  EXPECT_FALSE(demotion.isArmed());
  EXPECT_EQ(vqsim_requestLogSize(), 3u);

  // Nothing happens under a failed status.
  tStatus failed;
  failed.code = -9;
  demotion.registerWithDriver(*reader, proxy, kCookie, failed);
  EXPECT_EQ(vqsim_requestLogSize(), 3u);
  EXPECT_FALSE(demotion.isArmed());
}

TEST_F(IONotification, RefusedRegistrationLeavesTheObjectUnarmed) {
  ASSERT_EQ(vqsim_injectErrno(kRegister, EPERM), 0);
  tStatus status;
  demotion.registerWithDriver(*reader, proxy, kCookie, status);
  EXPECT_EQ(status.code, -52008);
  EXPECT_FALSE(demotion.isArmed());
  // Its messages are not taken.
  sendRaw(message(0x1F, 1, contextOf(&demotion), 0));
  EXPECT_EQ(read(100).code, -52007);

  // Registered, then refused for another reader: the first registration
  // stands and its messages are still taken.
  ASSERT_EQ(vqsim_injectErrno(kRegister, 0), 0);
  arm(demotion);
  ASSERT_EQ(vqsim_injectErrno(kRegister, EPERM), 0);
  tStatus otherStatus;
  tIONotificationReader other(0, otherStatus);
  ASSERT_EQ(otherStatus.code, 0);
  tStatus refused;
  demotion.registerWithDriver(other, proxy, kCookie, refused);
  EXPECT_EQ(refused.code, -52008);
  ASSERT_EQ(vqsim_sendNotification(port, 1, contextOf(&demotion), nullptr, 0), 0);
  EXPECT_EQ(read().object, &demotion);
}

// A first-kind context is taken when it names a live registered object,
// whichever reader that object registered with: a message that reaches
// another reader's socket returns it there with its kind and data. A context
// that names no registered object, or a destroyed one, is skipped there too.
TEST_F(IONotification, ALiveRegisteredObjectIsReturnedByWhicheverReaderGetsItsMessage) {
  tStatus otherStatus;
  tIONotificationReader other(0, otherStatus);
  ASSERT_EQ(otherStatus.code, 0);
  tDemotionNotification onOther;
  tStatus status;
  onOther.registerWithDriver(other, proxy, 9, status);
  ASSERT_EQ(status.code, 0);
  arm(demotion);
  const uint64_t destroyedContext = destroyedObjectContext();
  const auto readAt = [](tIONotificationReader& target, int32_t timeoutMs) {
    Received received;
    tStatus readStatus;
    received.object = target.read(&received.kind, received.payload, &received.length, readStatus, timeoutMs);
    received.code = readStatus.code;
    return received;
  };
  struct Case {
    const char* what;
    tIONotificationReader* at;
    uint64_t context;
    tIONotification* expected;  // null: skipped
  };
  const Case cases[] = {
      {"registered on another reader", reader.get(), contextOf(&onOther), &onOther},
      {"registered on this reader, read at another", &other, contextOf(&demotion), &demotion},
      {"registered on that reader", &other, contextOf(&onOther), &onOther},
      {"no registered object", &other, contextOf(&onOther) + 8, nullptr},
      {"a destroyed object", &other, destroyedContext, nullptr},
      {"a destroyed object, at this reader", reader.get(), destroyedContext, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> bytes = message(0x1F, 1, c.context, 5);
    ASSERT_EQ(vqsim_sendNetlinkMessage(c.at->portId(), 0, bytes.data(), bytes.size()), 0);
    const Received received = readAt(*c.at, c.expected != nullptr ? kWaitMs : 30);
    EXPECT_EQ(received.object, c.expected);
    if (c.expected != nullptr) {
      EXPECT_EQ(received.code, 0);
      EXPECT_EQ(received.kind, 0);
      EXPECT_EQ(received.length, 5u);
      EXPECT_EQ(std::memcmp(received.payload, bytes.data() + 36, 5), 0);
    } else {
      EXPECT_EQ(received.code, -52007);
      EXPECT_EQ(received.kind, -1);
    }
  }
}

// Only the kernel speaks for the driver: the same message from any other
// port is skipped without a report, from port 0 it is delivered.
TEST_F(IONotification, OnlyMessagesFromTheKernelAreTaken) {
  arm(demotion);
  tStatus otherStatus;
  tIONotificationReader other(0, otherStatus);
  ASSERT_EQ(otherStatus.code, 0);
  for (const uint16_t kind : {uint16_t{1}, uint16_t{2}}) {
    SCOPED_TRACE(kind);
    const std::vector<uint8_t> bytes = message(0x1F, kind, contextOf(&demotion), 4);
    for (const uint32_t sender : {uint32_t{4321}, other.portId(), port, uint32_t{0xFFFFFFFF}}) {
      SCOPED_TRACE(sender);
      sendRaw(bytes, sender);
      const Received received = read(30);
      EXPECT_EQ(received.code, -52007);
      EXPECT_EQ(received.object, nullptr);
      EXPECT_EQ(received.kind, -1);
    }
    sendRaw(bytes, 0);
    const Received received = read();
    EXPECT_EQ(received.code, 0);
    EXPECT_EQ(received.object, &demotion);
    EXPECT_EQ(received.kind, kind - 1);
    EXPECT_EQ(received.length, 4u);
    EXPECT_EQ(std::memcmp(received.payload, bytes.data() + 36, 4), 0);
  }
}

// Destroying registered objects, in any order, leaves the others reachable.
TEST_F(IONotification, DestroyedObjectsLeaveTheOthersReachable) {
  for (const size_t destroyed : {size_t{0}, size_t{1}, size_t{2}}) {
    SCOPED_TRACE(destroyed);
    std::unique_ptr<tDemotionNotification> objects[3];
    uint64_t contexts[3] = {};
    for (size_t i = 0; i < 3; ++i) {
      objects[i] = std::make_unique<tDemotionNotification>();
      arm(*objects[i], static_cast<uint32_t>(i));
      contexts[i] = contextOf(objects[i].get());
    }
    objects[destroyed].reset();
    for (size_t i = 0; i < 3; ++i) {
      ASSERT_EQ(vqsim_sendNotification(port, 1, contexts[i], nullptr, 0), 0);
      const Received received = read(i == destroyed ? 30 : kWaitMs);
      EXPECT_EQ(received.code, i == destroyed ? -52007 : 0);
      EXPECT_EQ(received.object, objects[i].get());
    }
  }
}

TEST_F(IONotification, NotificationsReachTheRegisteredObject) {
  arm(demotion);
  const uint8_t data[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                            17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
  struct Case {
    uint16_t messageKind;
    uint32_t size;
    int32_t kind;
  };
  for (const Case& c : {Case{1, 5, 0}, Case{2, 32, 1}, Case{1, 0, 0}}) {
    SCOPED_TRACE(c.size);
    ASSERT_EQ(vqsim_sendNotification(port, c.messageKind, contextOf(&demotion), data, c.size), 0);
    const Received received = read();
    EXPECT_EQ(received.code, 0);
    EXPECT_EQ(received.object, &demotion);
    EXPECT_EQ(received.kind, c.kind);
    EXPECT_EQ(received.length, c.size);
    EXPECT_EQ(std::memcmp(received.payload, data, c.size), 0);
  }

  // A second object on the same reader is told apart by its context.
  tDemotionNotification other;
  arm(other, 7);
  ASSERT_EQ(vqsim_sendNotification(port, 2, contextOf(&other), data, 1), 0);
  EXPECT_EQ(read().object, &other);
}

TEST_F(IONotification, TimeOut) {
  Received received = read(0);
  EXPECT_EQ(received.code, -52007);
  EXPECT_EQ(received.object, nullptr);
  EXPECT_EQ(received.kind, -1);

  const auto start = std::chrono::steady_clock::now();
  received = read(60);
  EXPECT_EQ(received.code, -52007);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 60ms);
}

// A receive queue that overran while the reader was draining it leaves the
// socket with an error pending and nothing to read: poll reports the error
// alone, and the kernel drops every later message until a receive takes the
// error. That wake-up ends the read as any error-only wake-up does (null,
// no code, kind and length untouched); afterwards the next wait waits its
// time, and the driver's next message is queued and delivered. Before the
// overrun, a time-out and a message go as always.
TEST_F(IONotification, AnErrorOnlyWakeUpTakesTheErrorAndLaterMessagesArrive) {
  arm(demotion);
  const uint64_t context = contextOf(&demotion);
  const uint8_t data[4] = {1, 2, 3, 4};
  Received received = read(0);
  EXPECT_EQ(received.code, -52007);
  EXPECT_EQ(received.kind, -1);
  ASSERT_EQ(vqsim_sendNotification(port, 1, context, data, sizeof data), 0);
  received = read();
  EXPECT_EQ(received.code, 0);
  EXPECT_EQ(received.object, &demotion);
  EXPECT_EQ(received.kind, 0);
  EXPECT_EQ(received.length, sizeof data);

  ASSERT_EQ(vqsim_overrunNetlinkSocket(port), 0);
  received = read();
  EXPECT_EQ(received.code, 0);
  EXPECT_EQ(received.object, nullptr);
  EXPECT_EQ(received.kind, -1);
  EXPECT_EQ(received.length, 0xFFFFu);

  const auto start = std::chrono::steady_clock::now();
  received = read(60);
  EXPECT_EQ(received.code, -52007);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 60ms);
  EXPECT_EQ(received.kind, -1);

  ASSERT_EQ(vqsim_sendNotification(port, 2, context, data, sizeof data), 0);
  received = read();
  EXPECT_EQ(received.code, 0);
  EXPECT_EQ(received.object, &demotion);
  EXPECT_EQ(received.kind, 1);
  EXPECT_EQ(received.length, sizeof data);
  EXPECT_EQ(std::memcmp(received.payload, data, sizeof data), 0);
}

TEST_F(IONotification, ForeignMalformedAndControlMessagesAreSkipped) {
  arm(demotion);
  const uint64_t destroyedContext = destroyedObjectContext();
  const uint64_t context = contextOf(&demotion);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    uint32_t sender;
  };
  std::vector<Case> cases = {
      {"shorter than a netlink header", std::vector<uint8_t>(10, 0), 0},
      {"total length below 16", message(0x1F, 1, context, 0, 12), 0},
      {"total length beyond the bytes", message(0x1F, 1, context, 0, 80), 0},
      {"not from the kernel", message(0x1F, 1, context, 0), 4321},
      {"unknown context", message(0x1F, 1, context + 8, 0), 0},
      {"destroyed object", message(0x1F, 1, destroyedContext, 0), 0},
  };
  for (uint16_t type = 1; type <= 4; ++type) {
    cases.push_back({"netlink control message", message(type, 1, context, 0), 0});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sendRaw(c.bytes, c.sender);
    // Skipped without a report, and the wait's time limit still holds.
    const Received received = read(30);
    EXPECT_EQ(received.code, -52007);
    EXPECT_EQ(received.kind, -1);
  }

  // All of them queued before a good one: the good one is what a read returns.
  for (const Case& c : cases) {
    sendRaw(c.bytes, c.sender);
  }
  sendRaw(message(0x1F, 2, context, 3));
  const Received received = read();
  EXPECT_EQ(received.code, 0);
  EXPECT_EQ(received.object, &demotion);
  EXPECT_EQ(received.kind, 1);
  EXPECT_EQ(received.length, 3u);
}

// Only the first kind's context is taken as an object, and only a registered
// one; the second kind's context is returned as the driver sent it, whatever
// it names.
TEST_F(IONotification, OnlyTheFirstKindsContextMustNameARegisteredObject) {
  arm(demotion);
  const uint64_t destroyedContext = destroyedObjectContext();
  const uint64_t context = contextOf(&demotion);
  const uint8_t data[3] = {4, 5, 6};
  for (const uint64_t sent : {context + 8, destroyedContext, uint64_t{0x1234567}, uint64_t{0}}) {
    SCOPED_TRACE(sent);
    // First kind: skipped without a report.
    ASSERT_EQ(vqsim_sendNotification(port, 1, sent, data, sizeof data), 0);
    Received received = read(30);
    EXPECT_EQ(received.code, -52007);
    EXPECT_EQ(received.kind, -1);
    // Second kind: returned with its data.
    ASSERT_EQ(vqsim_sendNotification(port, 2, sent, data, sizeof data), 0);
    received = read();
    EXPECT_EQ(received.code, 0);
    EXPECT_EQ(contextOf(received.object), sent);
    EXPECT_EQ(received.kind, 1);
    EXPECT_EQ(received.length, sizeof data);
    EXPECT_EQ(std::memcmp(received.payload, data, sizeof data), 0);
  }
  // Still only from the kernel.
  sendRaw(message(0x1F, 2, context + 8, 0), 4321);
  EXPECT_EQ(read(30).code, -52007);
}

// Unregistering ends the registration with the driver, not the object's
// messages: what the driver queued before is still read for it while it
// lives. Only a destroyed or never registered object is skipped (above).
TEST_F(IONotification, AnUnregisteredObjectStillGetsWhatWasQueuedForIt) {
  arm(demotion);
  const uint64_t context = contextOf(&demotion);
  const uint8_t data[3] = {7, 8, 9};
  ASSERT_EQ(vqsim_sendNotification(port, 1, context, data, sizeof data), 0);
  ASSERT_EQ(vqsim_sendNotification(port, 2, context, data, 1), 0);
  demotion.unregisterFromDriver();
  ASSERT_FALSE(demotion.isArmed());
  Received received = read();
  EXPECT_EQ(received.code, 0);
  EXPECT_EQ(received.object, &demotion);
  EXPECT_EQ(received.kind, 0);
  EXPECT_EQ(received.length, sizeof data);
  EXPECT_EQ(std::memcmp(received.payload, data, sizeof data), 0);
  received = read();
  EXPECT_EQ(received.object, &demotion);
  EXPECT_EQ(received.kind, 1);
  EXPECT_EQ(received.length, 1u);
}

// The message's own length field may be shorter than the fields it carries:
// only the bytes received bound what is read.
TEST_F(IONotification, AShortLengthFieldStillCarriesItsFields) {
  arm(demotion);
  sendRaw(message(0x1F, 2, contextOf(&demotion), 4, 30));
  const Received received = read();
  EXPECT_EQ(received.code, 0);
  EXPECT_EQ(received.object, &demotion);
  EXPECT_EQ(received.kind, 1);
  EXPECT_EQ(received.length, 4u);
  EXPECT_EQ(received.payload[0], 36);
}

// The control API's delivery by registered context: both kinds reach the
// object; a forged sender or an unknown context are skipped by the reader.
TEST_F(IONotification, NotifyReaderByItsRegisteredContext) {
  arm(demotion);
  const uint64_t context = contextOf(&demotion);
  const uint8_t data[4] = {9, 8, 7, 6};
  for (const uint16_t kind : {uint16_t{1}, uint16_t{2}}) {
    ASSERT_EQ(vqsim_notifyReader(context, 0, kind, context, data, sizeof data), 0);
    const Received received = read();
    EXPECT_EQ(received.code, 0);
    EXPECT_EQ(received.object, &demotion);
    EXPECT_EQ(received.kind, kind - 1);
    EXPECT_EQ(received.length, sizeof data);
  }
  ASSERT_EQ(vqsim_notifyReader(context, 4321, 1, context, data, sizeof data), 0);  // forged sender
  EXPECT_EQ(read(30).code, -52007);
  ASSERT_EQ(vqsim_notifyReader(context, 0, 1, context + 8, data, sizeof data), 0);  // unknown context
  EXPECT_EQ(read(30).code, -52007);
  EXPECT_EQ(vqsim_notifyReader(context + 8, 0, 1, context, nullptr, 0), -ENOENT);
  EXPECT_EQ(vqsim_notifyReader(context, 0, 1, context, data, 33), -EINVAL);
  demotion.unregisterFromDriver();
  EXPECT_EQ(vqsim_notifyReader(context, 0, 1, context, nullptr, 0), -ENOENT);
}

TEST_F(IONotification, BadKindAndDataLengthAreErrors) {
  arm(demotion);
  const uint64_t context = contextOf(&demotion);

  sendRaw(message(0x1F, 1, context, 33));
  Received received = read();
  EXPECT_EQ(received.code, -52024);
  EXPECT_EQ(received.object, nullptr);
  EXPECT_EQ(received.kind, 0);  // set before the length was judged
  EXPECT_EQ(received.length, 0xFFFFu);

  sendRaw(message(0x1F, 3, context, 0));
  received = read();
  EXPECT_EQ(received.code, -52002);
  EXPECT_EQ(received.object, nullptr);
  EXPECT_EQ(received.kind, -1);

  // Only a data length above 32 is refused: one that runs past the
  // message's own length is taken as the driver gives it.
  sendRaw(message(0x1F, 2, context, 20, 40));
  received = read();
  EXPECT_EQ(received.code, 0);
  EXPECT_EQ(received.object, &demotion);
  EXPECT_EQ(received.kind, 1);
  EXPECT_EQ(received.length, 20u);
  EXPECT_EQ(received.payload[19], 36 + 19);

  // A kind or a data length the reader cannot take is its error whatever
  // object the message names: the context is not looked at for them.
  sendRaw(message(0x1F, 3, context + 8, 0));
  received = read();
  EXPECT_EQ(received.code, -52002);
  EXPECT_EQ(received.kind, -1);
  sendRaw(message(0x1F, 2, context + 8, 33));
  received = read();
  EXPECT_EQ(received.code, -52024);
  EXPECT_EQ(received.object, nullptr);
  EXPECT_EQ(received.kind, 1);

  // Each error took its message: the next read sees the next one.
  ASSERT_EQ(vqsim_sendNotification(port, 1, context, nullptr, 0), 0);
  EXPECT_EQ(read().object, &demotion);

  // A read under a failed status does nothing.
  tStatus failed;
  failed.code = -4;
  received = Received{};
  EXPECT_EQ(reader->read(&received.kind, received.payload, &received.length, failed, 0), nullptr);
  EXPECT_EQ(failed.code, -4);
  EXPECT_EQ(received.kind, -1);
  EXPECT_EQ(received.length, 0xFFFFu);
}

TEST_F(IONotification, EachStopEndsOneRead) {
  tStatus status;
  reader->stop(status);
  reader->stop(status);
  ASSERT_EQ(status.code, 0);
  for (int i = 0; i < 2; ++i) {
    const Received received = read(0);
    EXPECT_EQ(received.code, 0);
    EXPECT_EQ(received.kind, 2);
    EXPECT_EQ(received.length, 0u);
    EXPECT_EQ(received.object, nullptr);
  }
  EXPECT_EQ(read(0).code, -52007);

  // A message queued before a stop is delivered first.
  arm(demotion);
  ASSERT_EQ(vqsim_sendNotification(port, 1, contextOf(&demotion), nullptr, 0), 0);
  reader->stop(status);
  EXPECT_EQ(read().object, &demotion);
  EXPECT_EQ(read().kind, 2);
}

TEST_F(IONotification, ReaderThreadGetsEveryMessageAndEndsOnStop) {
  arm(demotion);
  std::vector<uint32_t> lengths;
  int64_t failure = 0;
  {
    vqtest::BoundedThread thread([&] {
      for (;;) {
        Received received;
        tStatus status;
        received.object = reader->read(&received.kind, received.payload, &received.length, status, -1);
        if (status.isError()) {
          failure = status.code;
          continue;
        }
        if (received.kind == 2) {
          return;
        }
        EXPECT_EQ(received.object, &demotion);
        lengths.push_back(received.length);
      }
    });
    const uint8_t data[8] = {};
    for (uint32_t size = 1; size <= 8; ++size) {
      EXPECT_EQ(vqsim_sendNotification(port, 1, contextOf(&demotion), data, size), 0);
    }
    tStatus status;
    reader->stop(status);
    EXPECT_TRUE(thread.endsWithin(vqtest::kThreadLimit));
  }
  EXPECT_EQ(failure, 0);
  EXPECT_EQ(lengths, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

// Each stop ends one read: the quickest of several stops of a read that sleeps
// in its poll ends it well within a second. A stop that wrote its wake-up
// byte late, or a read that looked for it only between polls of a second,
// would take a second in each.
TEST_F(IONotification, StopWakesABlockedReadAtOnce) {
  auto quickest = std::chrono::steady_clock::duration::max();
  for (int trial = 0; trial < vqtest::kWakeUpTrials; ++trial) {
    SCOPED_TRACE(trial);
    Received received;
    {
      vqtest::BoundedThread thread([&] {
        tStatus status;
        received.object = reader->read(&received.kind, received.payload, &received.length, status, -1);
        received.code = status.code;
      });
      EXPECT_TRUE(thread.blocksIn({vqtest::kPollCall}));
      EXPECT_FALSE(thread.endsWithin(0ms));
      const auto stopped = std::chrono::steady_clock::now();
      tStatus status;
      reader->stop(status);
      EXPECT_EQ(status.code, 0);
      // (The limit is for a hang; how soon the read ended is checked below.)
      EXPECT_TRUE(thread.endsWithin(vqtest::kThreadLimit));
      quickest = std::min(quickest, std::chrono::steady_clock::now() - stopped);
    }
    EXPECT_EQ(received.kind, 2);
    EXPECT_EQ(received.code, 0);
    EXPECT_EQ(received.object, nullptr);
  }
  EXPECT_LT(quickest, vqtest::kQuickestWakeUp) << "the quickest stop ended its read after "
                                               << vqtest::millisecondsText(quickest);
}

TEST_F(IONotification, ExpectedMessageCountAboveThirtyTwoBitsIsRefused) {
  tStatus status;
  tIONotificationReader refused(uint64_t{0x100000000}, status);
  EXPECT_EQ(status.code, -52005);
  // Without a socket the stop pipe still works.
  tStatus stopStatus;
  refused.stop(stopStatus);
  Received received;
  tStatus readStatus;
  EXPECT_EQ(refused.read(&received.kind, received.payload, &received.length, readStatus, 0), nullptr);
  EXPECT_EQ(received.kind, 2);
  EXPECT_EQ(received.length, 0u);

  for (const uint64_t count : {uint64_t{0xFFFFFFFF}, uint64_t{INT32_MAX}, uint64_t{1000}}) {
    SCOPED_TRACE(count);
    tStatus accepted;
    tIONotificationReader roomy(count, accepted);
    EXPECT_EQ(accepted.code, 0);
    EXPECT_NE(roomy.portId(), reader->portId());
  }
}

}  // namespace
