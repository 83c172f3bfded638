// A host's view: open the simulated device file through a proxy and issue
// every RF platform request, with nothing but the library's code and the
// simulator loaded.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "proxies/requests_rfplat.h"
#include "proxies/tInterfaceProxy_rfplat.h"
#include "proxies/tInterfaceProxy_vq8217k.h"
#include "tests/sim/SimFixture.h"

namespace {

using sdihal::ComponentDescriptor;
using sdihal::iInterfaceProxy_rfplat;
using nVQAPALS100::tStatus;
namespace layout = sdihal::requests::rfplat::layout;

// Fixture for the host-side tests; devicePath, from SimFixture, names the simulated device file
// that each test opens through a proxy before it issues requests.
class RfPlatformHost : public vqtest::SimFixture {
 protected:
  // Every request of the sub-interface with ordinary arguments; returns the codes in order of issue.
  static std::vector<uint32_t> issueAll(iInterfaceProxy_rfplat& rf, tStatus& status) {
    // The descriptor starts all zero, so of the fields the driver reads from it only the flag byte
    // 9 differs from zero.
    ComponentDescriptor name{};
    name.bytes[9] = 1;  // has flash
    // One zeroed 64-byte buffer serves every buffer request; most pass its full size, and
    // wordPairRequest0A passes 64 / 4 = 16 elements.
    uint8_t buffer[64] = {};
    uint64_t serial = 1;
    uint32_t a = 1, b = 1, c = 1;
    int32_t numerator = 1, denominator = 1, power = 1;
    uint16_t first = 1, second = 1;
    // The size starts at the buffer's capacity, 64, so the 0 checked after the calls shows that
    // readPartition overwrote it with the simulator's empty partition.
    int32_t size = sizeof buffer;
    // The sequence starts at 5, not 3, so the check after the calls shows that the driver's
    // answers replaced it.
    uint32_t sequence = 5;
    // The requests go out in the same order as the codes returned below. The status is checked
    // only by the caller, after all of them. A status that already holds an error stops later
    // requests (see the third test), so one failure here also shortens the logged list.
    rf.getSerialNumber(name, &serial, status);
    rf.getModuleRev(1, &a, status);
    rf.getTemperature(2, 0, &numerator, &denominator, status);
    rf.getFlashDeviceInfo(name, &a, &b, &c, status);
    rf.readPartitionTable(buffer, sizeof buffer, 0, name, status);
    rf.readPartition(3, buffer, &size, name, &sequence, status);
    rf.writePartition(3, buffer, sizeof buffer, 1, name, &sequence, status);
    rf.deletePartition(3, name, &sequence, status);
    rf.getModulePowerConsumption(&power, status);
    rf.checkInitializationStatus(0, status);
    rf.wordPairRequest0A(buffer, sizeof buffer / 4, &first, &second, status);  // 4-byte path elements
    // With no reply queued, each value-returning request gets the driver's zero answer.
    EXPECT_EQ(rf.getModulePartNumber(0, 1, status), 0);
    rf.resetDevice(status);
    EXPECT_EQ(rf.bufferRequest0D(buffer, sizeof buffer, status), 0);
    EXPECT_EQ(rf.bufferRequest0E(buffer, sizeof buffer, status), 0);
    rf.selfTest(name, status);
    EXPECT_EQ(rf.getPartitionList(buffer, sizeof buffer, name, status), 0);
    rf.wordRequest11(7, status);
    rf.getFirmwareRev(0, name, &a, &b, status);
    rf.programFirmwareRevisions(0, name, 4, 2, status);
    rf.nameValueRequest14(name, &serial, status);
    rf.reserveDeviceForFirmwareUpdate(status);
    rf.unreserveDeviceAfterFirmwareUpdate(status);
    rf.getDriverAttribute(0, 1, &a, status);
    EXPECT_EQ(rf.getDriverInterfaceVersion(status), 0);
    EXPECT_EQ(rf.getSiloVariant(name, status), 0);
    // The driver's answers: zeros, but for the simulated device's RF
    // platform state (sim/include/vqsim_rfplat.h): partition 3 read empty,
    // written and deleted, and the default temperature 250 / 10.
    EXPECT_EQ(serial, 0u);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(sequence, 3);
    EXPECT_EQ(denominator, 10);
    // The order of this list must match the order of issue above, because the caller compares it
    // with the simulator's log as a whole vector.
    return {layout::getSerialNumber::kCode, layout::getModuleRev::kCode, layout::getTemperature::kCode,
            layout::getFlashDeviceInfo::kCode, layout::readPartitionTable::kCode, layout::readPartition::kCode,
            layout::writePartition::kCode, layout::deletePartition::kCode,
            layout::getModulePowerConsumption::kCode, layout::checkInitializationStatus::kCode,
            layout::wordPairRequest0A::kCode, layout::getModulePartNumber::kCode, layout::resetDevice::kCode,
            layout::bufferRequest0D::kCode, layout::bufferRequest0E::kCode, layout::selfTest::kCode,
            layout::getPartitionList::kCode, layout::wordRequest11::kCode, layout::getFirmwareRev::kCode,
            layout::programFirmwareRevisions::kCode, layout::nameValueRequest14::kCode,
            layout::reserveDeviceForFirmwareUpdate::kCode, layout::unreserveDeviceAfterFirmwareUpdate::kCode,
            layout::getDriverAttribute::kCode, layout::getDriverInterfaceVersion::kCode,
            layout::getSiloVariant::kCode};
  }

  // Reads only the request code of each entry in the simulator's request log, in log order; the
  // null arguments skip the payload, and each read must succeed.
  static std::vector<uint32_t> loggedCodes() {
    std::vector<uint32_t> codes(vqsim_requestLogSize());
    for (size_t i = 0; i < codes.size(); ++i) {
      EXPECT_EQ(vqsim_requestLogEntry(i, &codes[i], nullptr, 0, nullptr, nullptr), 0);
    }
    return codes;
  }
};

TEST_F(RfPlatformHost, EveryRequestReachesTheDriverThroughEachProxyClass) {
  sdihal::tInterfaceProxy_rfplat standalone;
  sdihal::tInterfaceProxy_vq8217k transceiver;
  // Both proxy classes are opened through their common transport base, so the same loop body
  // covers each of them.
  for (sdihal::nVQAPAL000::tDeviceInterfaceProxy* transport :
       {static_cast<sdihal::nVQAPAL000::tDeviceInterfaceProxy*>(&standalone),
        static_cast<sdihal::nVQAPAL000::tDeviceInterfaceProxy*>(&transceiver)}) {
    ASSERT_EQ(vqsim_reset(), 0);  // the same driver state for each class
    tStatus status;
    transport->open(devicePath.c_str(), status);
    ASSERT_EQ(status.code, 0);
    // The cast starts from the concrete object, not from the transport pointer, so rf is that
    // object's own RF platform interface.
    iInterfaceProxy_rfplat& rf = transport == &standalone ? static_cast<iInterfaceProxy_rfplat&>(standalone)
                                                          : static_cast<iInterfaceProxy_rfplat&>(transceiver);
    const std::vector<uint32_t> issued = issueAll(rf, status);
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(loggedCodes(), issued);
    // 26 codes, one for each request issued by issueAll.
    EXPECT_EQ(issued.size(), 26u);
  }
}

TEST_F(RfPlatformHost, PartitionSizeIsAskedWithCapacityZeroAndNoBuffer) {
  sdihal::tInterfaceProxy_rfplat rf;
  tStatus status;
  rf.open(devicePath.c_str(), status);
  // The reply holds the partition size at offset 0 and the sequence at offset 4, and its last 4
  // bytes stay zero.
  uint8_t answer[12] = {};
  const int32_t partitionSize = 70000;
  const int32_t sequenceValue = -2;
  std::memcpy(answer, &partitionSize, 4);
  std::memcpy(answer + 4, &sequenceValue, 4);
  // The queued reply takes the place of the simulator's default answer for readPartition, so the
  // size and sequence read back must come from it.
  ASSERT_EQ(vqsim_queueReply(layout::readPartition::kCode, answer, sizeof answer), 0);
  int32_t size = 0;
  uint32_t sequence = 9;
  ComponentDescriptor descriptor{};
  // Bytes 0xA0 to 0xBF are all distinct, so a descriptor that is copied short, shifted or altered
  // in any byte fails the memcmp at the end.
  for (int i = 0; i < 32; ++i) {
    descriptor.bytes[i] = static_cast<uint8_t>(0xA0 + i);
  }
  // A null buffer: the request must ask only for the partition's size.
  rf.readPartition(4, nullptr, &size, descriptor, &sequence, status);
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(size, partitionSize);
  EXPECT_EQ(sequence, static_cast<uint32_t>(sequenceValue));

  uint8_t in[64];
  size_t inSize = 0;
  // Entry 0 must be this readPartition request, and its input block must be 64 bytes.
  ASSERT_EQ(vqsim_requestLogEntry(0, nullptr, in, sizeof in, &inSize, nullptr), 0);
  ASSERT_EQ(inSize, 64u);
  uint64_t buffer = 1;
  uint32_t capacity = 1;
  int32_t sequenceSent = 0;
  // Input layout as read here: buffer pointer at offset 8 (8 bytes), capacity at 16 (4 bytes),
  // descriptor at 24 (32 bytes, ending at 56), sequence at 56.
  std::memcpy(&buffer, in + 8, 8);
  std::memcpy(&capacity, in + 16, 4);
  std::memcpy(&sequenceSent, in + 56, 4);
  EXPECT_EQ(buffer, 0u);
  EXPECT_EQ(capacity, 0u);
  // The sequence sent is the caller's 9; only the answer turned it into -2, read back as
  // 0xFFFFFFFE.
  EXPECT_EQ(sequenceSent, 9);
  // The descriptor travels whole, all 32 bytes as the session gave them.
  EXPECT_EQ(std::memcmp(in + 24, descriptor.bytes, 32), 0);
}

TEST_F(RfPlatformHost, ResultsAreZeroWithoutARequestWhenTheStatusHoldsAnError) {
  sdihal::tInterfaceProxy_rfplat rf;
  tStatus status;
  rf.open(devicePath.c_str(), status);
  int32_t answer[2] = {77, 0};
  ASSERT_EQ(vqsim_queueReply(layout::getDriverInterfaceVersion::kCode, answer, sizeof answer), 0);
  // With a clean status, the queued 77 comes back as the result.
  EXPECT_EQ(rf.getDriverInterfaceVersion(status), 77);

  tStatus failed;
  failed.setCode(-1, "caller", "caller.cpp", 1);
  // The log is cleared here, so a size of 0 afterwards proves that neither call below sent a
  // request.
  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  EXPECT_EQ(rf.getModulePartNumber(0, 0, failed), 0);
  EXPECT_EQ(rf.getDriverInterfaceVersion(failed), 0);
  EXPECT_EQ(vqsim_requestLogSize(), 0u);
}

}  // namespace

namespace {

// A one-byte flag the driver answers with any non-zero byte reads as true,
// never as a bool holding another value.
TEST_F(RfPlatformHost, DriverFlagBytesReadAsTrueOrFalse) {
  // This proxy is opened with openInterface rather than open.
  sdihal::tInterfaceProxy_vq8217k transceiver;
  tStatus status;
  transceiver.openInterface(devicePath.c_str(), status);
  ASSERT_EQ(status.code, 0);
  for (const uint8_t byte : {uint8_t{0}, uint8_t{1}, uint8_t{2}, uint8_t{0xFF}}) {
    // Only the first byte of the answer carries the flag; the other 7 bytes are zero.
    const uint8_t answer[8] = {byte};
    // The raw codes are the ones this test queues for reserveSwitch, getSettleWaitMode and isDone
    // in turn.
    ASSERT_EQ(vqsim_queueReply(0xC0205615u, answer, sizeof answer), 0);
    const bool reserved = static_cast<sdihal::iInterfaceProxy_LOConfigV1&>(transceiver).reserveSwitch(0, 1, 0, status);
    ASSERT_EQ(vqsim_queueReply(0xC0205710u, answer, sizeof answer), 0);
    // The out-parameter starts as the opposite of the expected answer, so a call that leaves it
    // untouched fails the check.
    bool waitInDriver = byte == 0;
    static_cast<sdihal::iInterfaceProxy_RFConfigV1&>(transceiver).getSettleWaitMode(0, 0, &waitInDriver, status);
    ASSERT_EQ(vqsim_queueReply(0x00204611u, answer, sizeof answer), 0);
    bool done = byte == 0;
    static_cast<sdihal::iInterfaceProxy_datapath&>(transceiver).isDone(&done, status);
    EXPECT_EQ(status.code, 0);
    const bool expected = byte != 0;
    // The stored bytes are copied out raw, so the check sees the object representation: exactly 1
    // or 0, never the driver's 2 or 0xFF.
    unsigned char stored[3];
    std::memcpy(&stored[0], &reserved, 1);
    std::memcpy(&stored[1], &waitInDriver, 1);
    std::memcpy(&stored[2], &done, 1);
    for (const unsigned char value : stored) {
      EXPECT_EQ(value, expected ? 1 : 0) << "driver byte " << int{byte};
    }
  }
}

}  // namespace
