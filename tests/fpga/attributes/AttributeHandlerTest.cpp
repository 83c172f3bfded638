// The device attribute chain over the simulated platform: which handler
// answers each attribute, the derived and settable attributes, the kernel's
// answers, the PXI attributes with and without the PXI query library, and
// the failures of building and reading.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "fpga/atomicfpxddk/user/attributes/AttributeHandler.h"
#include "tests/alloc/FailingAllocator.h"
#include "tests/fpga/pxiquery/PxiStandIn.h"
#include "tests/fpga/support/FpgaTestSupport.h"
#include "tests/fpga/support/KitFixture.h"

namespace {

using vqfpx::AttributeHandlerComposite;
using vqtest::thrownCode;

// Interface name the chain is built for; SetUp writes devicePath under this interface's entry, so
// building for devicePath finds the device there.
constexpr const char* kInterface = "vq8217k_atomicfpxddktrx";
// Request code under which the simulator logs driver attribute reads. kernelAnswers queues replies
// to it, and vqsim_setKernelStatus makes it fail.
constexpr uint32_t kGetAttribute = 0x80208300;
constexpr uint32_t kSetAttribute = 0x40208301;
// Value getU32Attribute returns when it has nothing to give: for unhandled attributes, and for the
// PXI ones answered without a library.
constexpr uint32_t kNone = 0xFFFFFFFFu;
// Words written into busProperties/busType. With the first, attribute 74 reads 1; with the second,
// PropertiesReadWhenBuilt expects 3.
constexpr uint32_t kPciBusType = 0x20706369;
constexpr uint32_t kUsbBusType = 0x20757362;

// Result of readString. text is filled only when handled is true.
struct StringAnswer {
  std::string text;
  bool handled = false;
};

class AttributeChainTest : public vqtest::KitFixture {
 protected:
  // These are the files every test relies on. PropertiesReadWhenBuilt calls SetUp again before
  // each failure case, so each break starts from this full set.
  void SetUp() override {
    KitFixture::SetUp();
    writeText("deviceInterfaces/vq8217k_atomicfpxddktrx\\0/interfacePath", devicePath);
    writeText("deviceProperties/serialNumber", "1A2B");
    writeText("deviceProperties/fpxProductName", "VQ-8217");
    writeText("deviceProperties/fpxFpgaTargetClass", "PXIe-8217;Generic");
    writeText("deviceProperties/fpxHardwareRevision", "B");
    writeWord("deviceProperties/fpxNumberOfSlots", 18);
    // Stored as a raw 4-byte word, not as text.
    writeWord("busProperties/busType", kPciBusType);
    // A library object whose loading was never tried: no PXI topology.
    vqerr::Status failed;
    // Because the library object is made from a failed status, build() defaults to a chain without
    // PXI topology. Its chassis and slot attributes then answer kNone, still as handled.
    failed.setCode(-52000);
    noPxi = std::make_unique<vqfpx::QPxiLibrary>(&failed);
  }

  // Writes the bytes without a terminator. An ASSERT in a helper returning void ends only the
  // helper, not the test.
  void writeText(const std::string& file, const std::string& text) {
    ASSERT_EQ(vqsim_writeDeviceFile(resourceName.c_str(), file.c_str(), text.data(), text.size()), 0) << file;
  }
  void writeWord(const std::string& file, uint32_t value) {
    ASSERT_EQ(vqsim_writeDeviceFile(resourceName.c_str(), file.c_str(), &value, sizeof value), 0) << file;
  }
  // Deletes the file straight from the simulator tree, so the chain sees the property as absent.
  void removeFile(const std::string& file) {
    std::filesystem::remove(std::string(vqsim_rootDir()) + "/proc/driver/vq/" + resourceName + "/" + file);
  }

  // The chain reads the device properties when it is built, so a file changed afterwards needs a
  // new build() to be seen.
  std::shared_ptr<AttributeHandlerComposite> build(vqfpx::QPxiLibrary* library = nullptr) {
    return vqfpx::createAttributeHandlerChain(kInterface, devicePath.c_str(), library ? library : noPxi.get(),
                                              proxy);
  }

  // The kernel's next answer to a read of a driver attribute.
  static void kernelAnswers(uint32_t value, int32_t status = 0) {
    // Reply layout is the value, then the status as unsigned. Each call queues one reply, which is
    // consumed by one driver read.
    const uint32_t block[2] = {value, static_cast<uint32_t>(status)};
    ASSERT_EQ(vqsim_queueReply(kGetAttribute, block, sizeof block), 0);
  }

  // Uses two calls. The first has a null buffer and size 0 and only learns the length. The second
  // fills a buffer of length + 1. If the first call is unhandled, no second call is made.
  static StringAnswer readString(vqfpx::IAttributeHandler& chain, uint32_t attribute) {
    StringAnswer answer;
    int32_t length = -1;
    chain.getStringAttribute(attribute, nullptr, 0, &length, &answer.handled);
    if (!answer.handled) return answer;
    // The buffer is prefilled with 'x', so the check below proves the chain wrote the terminator
    // itself. For "VQ-8217" the length is 7 and the buffer holds 8 bytes.
    std::vector<char> buffer(static_cast<size_t>(length) + 1, 'x');
    chain.getStringAttribute(attribute, buffer.data(), static_cast<uint32_t>(buffer.size()), &length,
                             &answer.handled);
    answer.text.assign(buffer.data(), static_cast<size_t>(length));
    EXPECT_EQ(buffer[static_cast<size_t>(length)], '\0');
    return answer;
  }

  std::unique_ptr<vqfpx::QPxiLibrary> noPxi;
};

TEST_F(AttributeChainTest, EachNumericAttributeComesFromItsHandler) {
  auto chain = build();
  struct Case {
    uint32_t attribute;
    uint32_t value;
    bool handled;
  };
  // These attributes are answered without the driver. The request log stays empty. Only 5 and 200
  // are left unhandled, and they return kNone.
  const Case cases[] = {
      {4, 0x1A2B, true},         {73, 18, true},         {74, 1, true},       {91, 0, true},
      {92, 0, true},             {2, 0x6B96, true},      {3, 0xF3A1, true},   {10, 4, true},
      {11, 0, true},             {12, 0, true},          {27, kNone, true},   {28, kNone, true},
      {30, kNone, true},         {80, kNone, true},      {6, 0, true},        {75, 0, true},
      {81, 0, true},             {14, 0x1800E70F, true}, {15, 0x0200C000, true}, {16, 0, true},
      {36, 1, true},             {58, 1, true},          {79, 1, true},       {82, 1, true},
      {5, kNone, false},         {200, kNone, false},
  };
  for (const Case& c : cases) {
    // Starts with the opposite of the expected flag, so the test only passes if the chain writes
    // handled.
    bool handled = !c.handled;
    EXPECT_EQ(chain->getU32Attribute(c.attribute, &handled), c.value) << c.attribute;
    EXPECT_EQ(handled, c.handled) << c.attribute;
  }
  // None of them reached the driver.
  EXPECT_EQ(vqsim_requestLogSize(), 0u);

  // 1, 48 and 84 are the driver's.
  for (uint32_t attribute : {1u, 48u, 84u}) {
    // Gives each attribute a distinct answer, e.g. 48 answers 1048.
    kernelAnswers(attribute + 1000);
    bool handled = false;
    EXPECT_EQ(chain->getU32Attribute(attribute, &handled), attribute + 1000);
    EXPECT_TRUE(handled);
  }
  const auto requests = vqtest::loggedRequests();
  // One logged request per read. requests[1] is the read of 48, with the attribute id in its first
  // field.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].code, kGetAttribute);
  EXPECT_EQ(requests[1].field<uint32_t>(0), 48u);
}

TEST_F(AttributeChainTest, EachStringAttributeComesFromItsHandler) {
  auto chain = build();
  struct Case {
    uint32_t attribute;
    const char* text;
  };
  const Case cases[] = {
      {0, "VQ-8217"}, {6, "PXIe-8217;Generic"}, {18, "1A2B"}, {19, "B"}, {9, ""}, {5, ""}, {4, "0x6B96"},
  };
  for (const Case& c : cases) {
    const StringAnswer answer = readString(*chain, c.attribute);
    EXPECT_TRUE(answer.handled) << c.attribute;
    EXPECT_EQ(answer.text, c.text) << c.attribute;
  }
  EXPECT_FALSE(readString(*chain, 7).handled);

  // Derived from driver attributes read through the whole chain.
  kernelAnswers(3);
  // Two replies are queued because readString calls the chain twice, and each call reads the
  // driver attribute again. With 3, the text becomes "FPX3".
  kernelAnswers(3);
  EXPECT_EQ(readString(*chain, 2).text, "FPX3");
  // A driver value of -61204 derives "emulation\n", and 0 derives "other\n".
  kernelAnswers(static_cast<uint32_t>(-61204));
  kernelAnswers(static_cast<uint32_t>(-61204));
  EXPECT_EQ(readString(*chain, 1).text, "emulation\n");
  kernelAnswers(0);
  kernelAnswers(0);
  EXPECT_EQ(readString(*chain, 1).text, "other\n");
}

TEST_F(AttributeChainTest, KernelNotSupportedIsUnhandledAndOtherErrorsAreThrown) {
  auto chain = build();
  // Every following read fails with this status. The chain treats it as unsupported: kNone and
  // handled false.
  ASSERT_EQ(vqsim_setKernelStatus(kGetAttribute, -63196), 0);
  bool handled = true;
  EXPECT_EQ(chain->getU32Attribute(48, &handled), kNone);
  EXPECT_FALSE(handled);
  // A derived text whose source is not known is not delivered.
  char buffer[16] = "untouched";
  int32_t length = -1;
  handled = true;
  // The buffer and the length are left as they were, not emptied.
  chain->getStringAttribute(2, buffer, sizeof buffer, &length, &handled);
  EXPECT_FALSE(handled);
  EXPECT_STREQ(buffer, "untouched");
  EXPECT_EQ(length, -1);

  // Any other kernel status is thrown as its own code.
  ASSERT_EQ(vqsim_setKernelStatus(kGetAttribute, -63150), 0);
  EXPECT_EQ(thrownCode([&] { chain->getU32Attribute(84, &handled); }), -63150);

  // Writes follow the same rule as reads: this status is unhandled and others are thrown.
  ASSERT_EQ(vqsim_setKernelStatus(kSetAttribute, -63196), 0);
  handled = true;
  chain->setU32Attribute(1, 5, &handled);
  EXPECT_FALSE(handled);
  ASSERT_EQ(vqsim_setKernelStatus(kSetAttribute, -61141), 0);
  EXPECT_EQ(thrownCode([&] { chain->setU32Attribute(84, 5, &handled); }), -61141);
}

TEST_F(AttributeChainTest, SettableAttributes) {
  auto chain = build();
  bool handled = false;
  // The traditional flag takes 0 and 1 only.
  EXPECT_EQ(thrownCode([&] { chain->setU32Attribute(16, 2, &handled); }), vqfpx::kErrorAttributeValue);
  EXPECT_EQ(chain->getU32Attribute(16, &handled), 0u);
  chain->setU32Attribute(16, 1, &handled);
  EXPECT_TRUE(handled);
  EXPECT_EQ(chain->getU32Attribute(16, &handled), 1u);
  // The flag is held per chain object.
  EXPECT_EQ(build()->getU32Attribute(16, &handled), 0u);  // a new chain starts at 0

  // These are accepted without reaching the driver; the log is checked empty below.
  for (uint32_t accepted : {17u, 23u, 35u, 37u, 38u, 39u, 45u}) {
    handled = false;
    chain->setU32Attribute(accepted, 7, &handled);
    EXPECT_TRUE(handled) << accepted;
  }
  handled = true;
  chain->setU32Attribute(99, 7, &handled);
  EXPECT_FALSE(handled);
  handled = false;
  // String attribute 3 is accepted; 4 is not.
  chain->setStringAttribute(3, "anything", &handled);
  EXPECT_TRUE(handled);
  handled = true;
  chain->setStringAttribute(4, "anything", &handled);
  EXPECT_FALSE(handled);
  EXPECT_EQ(vqsim_requestLogSize(), 0u);

  // The personality text goes to the driver as its code.
  handled = false;
  // The text is sent as attribute 84 with its code -61204 at offset 4. The u32 write goes out as
  // attribute 1 with value 9.
  chain->setStringAttribute(1, "emulation", &handled);
  EXPECT_TRUE(handled);
  chain->setU32Attribute(1, 9, &handled);
  const auto requests = vqtest::loggedRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].code, kSetAttribute);
  EXPECT_EQ(requests[0].field<uint32_t>(0), 84u);
  EXPECT_EQ(requests[0].field<int32_t>(4), -61204);
  EXPECT_EQ(requests[1].field<uint32_t>(0), 1u);
  EXPECT_EQ(requests[1].field<uint32_t>(4), 9u);
}

// The personality text is read before the driver is told anything: no text
// is an invalid parameter and nothing is sent; a text the table does not
// know goes to the driver as -61141. Attribute 3 never reads its text.
TEST_F(AttributeChainTest, APersonalityTextIsReadBeforeTheDriverIsTold) {
  auto chain = build();
  bool handled = true;
  // A null text is thrown as -52005 and left unhandled, before any request is sent.
  EXPECT_EQ(thrownCode([&] { chain->setStringAttribute(1, nullptr, &handled); }), -52005);
  EXPECT_FALSE(handled);
  EXPECT_EQ(vqsim_requestLogSize(), 0u);
  // Attribute 3 accepts even a null text and still sends nothing.
  chain->setStringAttribute(3, nullptr, &handled);
  EXPECT_TRUE(handled);
  EXPECT_EQ(vqsim_requestLogSize(), 0u);

  handled = false;
  // An unknown text is still handled and sent with the code -61141.
  chain->setStringAttribute(1, "unknown", &handled);
  EXPECT_TRUE(handled);
  const auto requests = vqtest::loggedRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].code, kSetAttribute);
  EXPECT_EQ(requests[0].field<uint32_t>(0), 84u);
  EXPECT_EQ(requests[0].field<int32_t>(4), -61141);
}

TEST_F(AttributeChainTest, SerialNumberReadsAsHexadecimal) {
  struct Case {
    const char* serial;
    uint32_t value;
  };
  // Parsed as hexadecimal, and a 0x prefix is accepted. "123456789" keeps its low 32 bits, giving
  // 0x23456789.
  for (const Case& c : {Case{"1a2b", 0x1A2B}, Case{"123456789", 0x23456789}, Case{"0xFF", 0xFF}}) {
    writeText("deviceProperties/serialNumber", c.serial);
    bool handled = false;
    EXPECT_EQ(build()->getU32Attribute(4, &handled), c.value) << c.serial;
  }
  bool handled = false;
  writeText("deviceProperties/serialNumber", "VQSIM-1");
  auto chain = build();
  // A serial that is not hexadecimal throws only on the numeric read. String attribute 18 still
  // gives the raw text.
  EXPECT_THROW(chain->getU32Attribute(4, &handled), std::invalid_argument);
  EXPECT_EQ(readString(*chain, 18).text, "VQSIM-1");
  // Too long even before narrowing to 32 bits, so it throws std::out_of_range.
  writeText("deviceProperties/serialNumber", "FFFFFFFFFFFFFFFFFF");
  EXPECT_THROW(build()->getU32Attribute(4, &handled), std::out_of_range);
}

TEST_F(AttributeChainTest, TextThatDoesNotFitIsAnError) {
  auto chain = build();
  char buffer[8];
  int32_t length = 0;
  bool handled = false;
  // Seven bytes hold "VQ-8217" but not its terminator, so the call throws -63080. It still reports
  // the needed length, 7.
  EXPECT_EQ(thrownCode([&] { chain->getStringAttribute(0, buffer, 7, &length, &handled); }), -63080);
  EXPECT_EQ(length, 7);
  // A null length pointer is allowed.
  chain->getStringAttribute(0, buffer, sizeof buffer, nullptr, &handled);
  EXPECT_STREQ(buffer, "VQ-8217");
}

TEST_F(AttributeChainTest, PropertiesReadWhenBuilt) {
  // Optional properties have their defaults.
  removeFile("deviceProperties/fpxNumberOfSlots");
  removeFile("deviceProperties/fpxHardwareRevision");
  // A property file that is not 4 bytes counts as absent, so attribute 92 answers kNone.
  writeText("busProperties/numaNode", "12");  // not 4 bytes
  writeWord("busProperties/busType", kUsbBusType);
  auto chain = build();
  bool handled = false;
  EXPECT_EQ(chain->getU32Attribute(73, &handled), 0u);
  EXPECT_EQ(chain->getU32Attribute(92, &handled), kNone);
  EXPECT_EQ(chain->getU32Attribute(74, &handled), 3u);
  const StringAnswer revision = readString(*chain, 19);
  EXPECT_TRUE(revision.handled);
  EXPECT_EQ(revision.text, "");

  // Four bytes of text are taken as the bus type word; attribute 74 then reads 0.
  writeText("busProperties/busType", "pci ");
  EXPECT_EQ(build()->getU32Attribute(74, &handled), 0u);

  // A 4-byte property in a shorter file gives its bytes, the rest 0.
  writeText("busProperties/pciFunctionNumber", std::string(1, '\x05'));
  EXPECT_EQ(build()->getU32Attribute(12, &handled), 5u);

  // Mandatory ones, and the device itself, must be there.
  struct Case {
    const char* name;
    std::function<void()> breakIt;
    int32_t code;
  };
  // Missing mandatory properties give kErrorAttributeNotSupported. The bus files give -52006, or
  // -52019 for a bus type longer than 4 bytes.
  const Case failures[] = {
      {"product name", [&] { removeFile("deviceProperties/fpxProductName"); }, vqfpx::kErrorAttributeNotSupported},
      {"target class", [&] { writeText("deviceProperties/fpxFpgaTargetClass", ""); },
       vqfpx::kErrorAttributeNotSupported},
      {"serial number", [&] { removeFile("deviceProperties/serialNumber"); }, vqfpx::kErrorAttributeNotSupported},
      {"bus type", [&] { removeFile("busProperties/busType"); }, -52006},
      {"long bus type", [&] { writeText("busProperties/busType", "pci usb "); }, -52019},
      {"PCI vendor", [&] { removeFile("busProperties/pciVendorID"); }, -52006},
      {"PCI function", [&] { removeFile("busProperties/pciFunctionNumber"); }, -52006},
  };
  for (const Case& failure : failures) {
    // Runs SetUp again so this case breaks only one file.
    SetUp();
    failure.breakIt();
    EXPECT_EQ(thrownCode([&] { build(); }), failure.code) << failure.name;
  }
  // A path not listed under the interface, and an interface that does not exist, both give
  // kErrorDeviceNotFound.
  EXPECT_EQ(thrownCode([&] {
              vqfpx::createAttributeHandlerChain(kInterface, "/dev/vq/elsewhere", noPxi.get(), proxy);
            }),
            vqfpx::kErrorDeviceNotFound);
  EXPECT_EQ(thrownCode([&] {
              vqfpx::createAttributeHandlerChain("vq8217k_nothing", devicePath.c_str(), noPxi.get(), proxy);
            }),
            vqfpx::kErrorDeviceNotFound);
}

// Finding the device among the interfaces compares the paths in place: a
// long interface path takes no more memory than a short one.
TEST_F(AttributeChainTest, FindingTheDeviceTakesNoMemory) {
  namespace alloc = vqtest::alloc;
  const auto allocationsFor = [&](const std::string& path) {
    writeText("deviceInterfaces/vq8217k_atomicfpxddktrx\\0/interfacePath", path);
    // Setting the failure point at the maximum counts this thread's allocations without ever
    // failing one. The count is read before disarming.
    alloc::failAt(std::numeric_limits<uint64_t>::max(), alloc::Scope::kThisThread);
    const auto chain = vqfpx::createAttributeHandlerChain(kInterface, path.c_str(), noPxi.get(), proxy);
    const uint64_t counted = alloc::counted();
    alloc::disarm();
    EXPECT_NE(chain, nullptr);
    return counted;
  };
  // The 120-character path must cost exactly as many allocations as the short one.
  EXPECT_EQ(allocationsFor("/dev/vq/" + std::string(120, 'p')), allocationsFor("/dev/vq/p"));
}

// With the PXI query library's stand-in: chassis 1, the device in slot 2.
class PxiAttributeTest : public AttributeChainTest {
 protected:
  void SetUp() override {
    AttributeChainTest::SetUp();
    ASSERT_TRUE(standIn.ready()) << "PXI query stand-in not found in " << vqtest::pxiStandInDirectory();
    library = vqfpx::loadQPxiLibrary();
    ASSERT_TRUE(library->loaded);
  }
  void TearDown() override {
    if (standIn.ready()) {
      EXPECT_EQ(standIn.openHandleCount(), 0u);
    }
    library.reset();
    AttributeChainTest::TearDown();
  }

  const vqtest::PxiStandIn& standIn = vqtest::PxiStandIn::present();
  std::unique_ptr<vqfpx::QPxiLibrary> library;
};

TEST_F(PxiAttributeTest, ChassisAndSlotFromTheLibrary) {
  auto chain = build(library.get());
  bool handled = false;
  EXPECT_EQ(chain->getU32Attribute(27, &handled), VQQPXISIM_CHASSIS_NUMBER);
  EXPECT_TRUE(handled);
  EXPECT_EQ(chain->getU32Attribute(28, &handled), VQQPXISIM_DEFAULT_SLOT);
  // Attribute 30 is 0x2500 plus the slot.
  EXPECT_EQ(chain->getU32Attribute(30, &handled), 0x2500u + VQQPXISIM_DEFAULT_SLOT);
  EXPECT_EQ(readString(*chain, 5).text, "PXI1");
  char small[4];
  // Four bytes cannot hold "PXI1" and its terminator, so -63080 is thrown.
  EXPECT_EQ(thrownCode([&] { chain->getStringAttribute(5, small, sizeof small, nullptr, &handled); }), -63080);

  // A stale session is replaced before the next query.
  standIn.clearCallLog();
  // The device moves to slot 4 and the old sessions become invalid. The next query opens exactly
  // one new session, and the query after it reuses that session.
  ASSERT_EQ(standIn.placeDevice(VQSIM_DEFAULT_PCI_BUS, 0, 0, 4), 0);
  ASSERT_EQ(standIn.invalidateSessions(), 0);
  EXPECT_EQ(chain->getU32Attribute(28, &handled), 4u);
  EXPECT_EQ(standIn.callsOf("vqqpxi_openPXISession").size(), 1u);
  EXPECT_EQ(chain->getU32Attribute(27, &handled), VQQPXISIM_CHASSIS_NUMBER);
  EXPECT_EQ(standIn.callsOf("vqqpxi_openPXISession").size(), 1u);

  // Failed queries answer as handled, with nothing.
  ASSERT_EQ(standIn.placeDevice(VQSIM_DEFAULT_PCI_BUS, 0, 0, 0), 0);
  // With the device placed in slot 0, queries fail, yet they still answer as handled, with kNone
  // or an empty text.
  handled = false;
  EXPECT_EQ(chain->getU32Attribute(30, &handled), kNone);
  EXPECT_TRUE(handled);
  const StringAnswer name = readString(*chain, 5);
  EXPECT_TRUE(name.handled);
  EXPECT_EQ(name.text, "");
}

// With the library loaded, a session that cannot be opened fails the chain.
TEST_F(PxiAttributeTest, ASessionThatFailsToOpenFailsTheChain) {
  // The first session open fails with -52008, and build() throws that code.
  ASSERT_EQ(standIn.failCall("vqqpxi_openPXISession", 0, -52008), 0);
  EXPECT_EQ(thrownCode([&] { build(library.get()); }), -52008);
}

}  // namespace
