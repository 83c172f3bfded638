// FIFO operations of the host's FPGA session over the simulated DMA engine.
// The FIFO layer accepts a transfer only when the element descriptor that the
// session builds matches the FIFO's own type, which makes each descriptor
// observable: a bitfile with one FIFO per element type in each direction.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fpga/atomicfpxddk/dma/FifoTypes.h"
#include "tests/fpga/fpgasession/EveryTypeBitfile.h"
#include "tests/fpga/fpgasession/FpgaSessionFixture.h"

namespace vqtest {
namespace {

using Status = nVQAPALS100::tStatus;

using namespace vqtest::everytype;

// One typed family member per element type, called with untyped data.
struct Member {
  std::string type;
  size_t size;
  // Untyped wrappers round the typed session calls, filled in by SetUp so that one loop can drive
  // every member.
  std::function<void(uint32_t fifo, void* data, size_t count, Status*)> read;
  std::function<void(uint32_t fifo, const void* data, size_t count, Status*)> write;
  std::function<void(uint32_t fifo, bool write, void** elements, size_t count, size_t* acquired, Status*)> acquire;
};

// Maps the member names Sgl and Dbl to the bitfile's SGL and DBL; any other name, such as U32, is
// already the same.
std::string bitfileName(const char* member) {
  const std::string name = member;
  return name == "Sgl" ? "SGL" : name == "Dbl" ? "DBL" : name;
}

class FpgaSessionFifosTest : public FpgaSessionFixture {
 protected:
  // Declares every FIFO in the simulator, in the direction the bitfile gives it, before the
  // session opens. Host-to-target FIFOs capture what they receive so that drain can return it.
  void SetUp() override {
    FpgaSessionFixture::SetUp();
    const std::string text = everyTypeBitfile();
    for (uint32_t i = 0; i <= kCompositeDown; ++i) {
      const bool down = isDown(i);
      ASSERT_EQ(
          vqsim_dmaDeclareFifo(resourceName.c_str(), i, down ? VQSIM_DMA_HOST_TO_TARGET : VQSIM_DMA_TARGET_TO_HOST), 0);
      if (down) {
        ASSERT_EQ(vqsim_dmaSetMode(resourceName.c_str(), i, VQSIM_DMA_SINK_CAPTURE), 0);
      }
    }
    fpga = makeFpga();
    session = openedSession(text);
    ASSERT_NE(session->getBitfileContents(&status), nullptr);

// Builds one Member from each name and host type that VQFPX_FPGA_ELEMENT_TYPES supplies. Each
// wrapper casts the untyped buffer to the host type and calls the session method with that name
// suffix. The read wrapper starts timedOut as true and remaining as 99, so a successful read has
// to clear the flag.
#define VQTEST_MEMBER(Name, Host)                                                                                     \
  members.push_back(                                                                                                  \
      Member{bitfileName(#Name), sizeof(Host),                                                                        \
             [this](uint32_t fifo, void* data, size_t count, Status* s) {                                             \
               bool timedOut = true;                                                                                  \
               size_t remaining = 99;                                                                                 \
               session->readFifo##Name(fifo, static_cast<Host*>(data), count, 1000, &timedOut, &remaining, s);        \
               if (s->code == 0) {                                                                                    \
                 EXPECT_FALSE(timedOut);                                                                              \
               }                                                                                                      \
             },                                                                                                       \
             [this](uint32_t fifo, const void* data, size_t count, Status* s) {                                       \
               bool timedOut = true;                                                                                  \
               session->writeFifo##Name(fifo, static_cast<const Host*>(data), count, 1000, &timedOut, nullptr, s);    \
             },                                                                                                       \
             [this](uint32_t fifo, bool write, void** elements, size_t count, size_t* acquired, Status* s) {          \
               bool timedOut = true;                                                                                  \
               Host* typed = nullptr;                                                                                 \
               if (write) {                                                                                           \
                 session->acquireFifoWriteElements##Name(fifo, &typed, count, 1000, &timedOut, acquired, nullptr, s); \
               } else {                                                                                               \
                 session->acquireFifoReadElements##Name(fifo, &typed, count, 1000, &timedOut, acquired, nullptr, s);  \
               }                                                                                                      \
               *elements = typed;                                                                                     \
             }});
    // Members are pushed in the macro's order, which the first test compares with kTypeNames.
    VQFPX_FPGA_ELEMENT_TYPES(VQTEST_MEMBER)
#undef VQTEST_MEMBER
  }
  void TearDown() override {
    if (session != nullptr) session->release();
    FpgaSessionFixture::TearDown();
  }

  // Queues bytes on a target-to-host FIFO for the session to read.
  void feed(uint32_t fifo, const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(vqsim_dmaFeed(resourceName.c_str(), fifo, bytes.data(), bytes.size()), 0);
  }
  // Returns what a host-to-target FIFO captured, up to 4096 bytes, trimmed to the size the
  // simulator reports.
  std::vector<uint8_t> drain(uint32_t fifo) {
    std::vector<uint8_t> bytes(4096);
    size_t size = 0;
    EXPECT_EQ(vqsim_dmaDrain(resourceName.c_str(), fifo, bytes.data(), bytes.size(), &size), 0);
    bytes.resize(size);
    return bytes;
  }
  // Produces the bytes i*7+1 modulo 256, giving 1, 8, 15, and so on. Neighbouring bytes always
  // differ, so a shifted or cut-short copy fails the comparison.
  static std::vector<uint8_t> pattern(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    return bytes;
  }
  // These FIFO types also accept members of other types whose elements are at least as wide, as
  // the first test expects.
  static bool takesOtherTypesOfItsSize(const std::string& type) {
    return type == "Boolean" || type == "SGL" || type == "DBL";
  }

  Status status;
  std::vector<Member> members;
  vqfpx::IFpgaSession240* session = nullptr;
};

// Crosses every FIFO type with every member. Matching pairs move data, and so do Boolean, SGL and
// DBL FIFOs with members at least as wide. Taken reads fill two ring-size elements at the front of
// the buffer. For example, a DBL FIFO with a U64 member moves 16 bytes into a 17-byte buffer.
TEST_F(FpgaSessionFifosTest, EachTypedMemberPassesItsOwnElementType) {
  ASSERT_EQ(members.size(), kTypes);
  for (uint32_t t = 0; t < kTypes; ++t) {
    EXPECT_EQ(members[t].type, kTypeNames[t]);  // the family order
    for (const Member& member : members) {
      SCOPED_TRACE(kTypeNames[t] + " FIFO, " + member.type + " member");
      // Boolean, SGL and DBL FIFOs also copy for other types, as long as the
      // ring's elements fit the host's: they move the ring's element size
      // each, into or out of the front of the host's buffer; a narrower
      // type's buffer would be overrun.
      const size_t ringSize = members[t].size;
      const bool taken = member.type == kTypeNames[t] ||
                         (takesOtherTypesOfItsSize(kTypeNames[t]) && member.size >= ringSize);
      const size_t moved = 2 * ringSize;
      // One spare byte after two member elements, so any write past the data changes a visible
      // 0xEE.
      std::vector<uint8_t> data(2 * member.size + 1, 0xEE);
      Status read;
      // Refused pairs get no feed, so their FIFO stays empty.
      if (taken) feed(kUp + t, pattern(moved));
      member.read(kUp + t, data.data(), 2, &read);
      Status write;
      member.write(kDown + t, data.data(), taken ? 2 : 1, &write);
      if (!taken) {
        EXPECT_EQ(data, std::vector<uint8_t>(data.size(), 0xEE));
        EXPECT_EQ(read.code, -52005);
        EXPECT_EQ(write.code, -52005);
        continue;
      }
      ASSERT_EQ(read.code, 0);
      EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + moved), pattern(moved));
      // The bytes past what the ring moved stay 0xEE, showing the copy used the ring's element
      // size, not the member's.
      EXPECT_EQ(std::vector<uint8_t>(data.begin() + moved, data.end()), std::vector<uint8_t>(data.size() - moved, 0xEE));
      ASSERT_EQ(write.code, 0);
      EXPECT_EQ(drain(kDown + t), pattern(moved));
    }
  }
}

// For each type, three fed elements are acquired in place and compared with the fed bytes. Then
// two write elements are filled through the returned pointer and released, and these are what the
// FIFO sends.
TEST_F(FpgaSessionFifosTest, AcquisitionsHandOutTypedElementsInPlace) {
  for (uint32_t t = 0; t < kTypes; ++t) {
    const Member& member = members[t];
    SCOPED_TRACE(member.type);
    feed(kUp + t, pattern(3 * member.size));
    void* elements = nullptr;
    size_t acquired = 0;
    Status read;
    member.acquire(kUp + t, false, &elements, 3, &acquired, &read);
    ASSERT_EQ(read.code, 0);
    ASSERT_EQ(acquired, 3u);
    ASSERT_NE(elements, nullptr);
    EXPECT_EQ(std::memcmp(elements, pattern(3 * member.size).data(), 3 * member.size), 0);
    session->releaseFifoElements(kUp + t, 3, &read);
    EXPECT_EQ(read.code, 0);

    Status write;
    member.acquire(kDown + t, true, &elements, 2, &acquired, &write);
    ASSERT_EQ(write.code, 0);
    ASSERT_EQ(acquired, 2u);
    std::memcpy(elements, pattern(2 * member.size).data(), 2 * member.size);
    session->releaseFifoElements(kDown + t, 2, &write);
    EXPECT_EQ(write.code, 0);
    EXPECT_EQ(drain(kDown + t), pattern(2 * member.size));
  }
  // A mismatched acquisition hands out nothing.
  void* elements = &status;
  size_t acquired = 7;
  Status refused;
  // In the family order members[3] is the U32 member, and kUp + 6 is the I16 FIFO.
  members[3].acquire(kUp + 6, false, &elements, 1, &acquired, &refused);  // U32 member, I16 FIFO
  EXPECT_EQ(refused.code, -52005);
  EXPECT_EQ(elements, nullptr);
  EXPECT_EQ(acquired, 0u);
}

// regionElementType returns a signed or unsigned integer for sizes 1, 2, 4 and 8, and a composite
// for any other size, including 0 and 3. The word length is 8 bits per byte in every case.
TEST_F(FpgaSessionFifosTest, RegionDescriptorsFollowSizeAndSignedness) {
  struct Case {
    uint32_t size;
    bool isSigned;
    vqfpx::ElementType type;
  };
  const Case cases[] = {
      {1, true, vqfpx::ElementType::kI8},         {1, false, vqfpx::ElementType::kU8},
      {2, true, vqfpx::ElementType::kI16},        {2, false, vqfpx::ElementType::kU16},
      {4, true, vqfpx::ElementType::kI32},        {4, false, vqfpx::ElementType::kU32},
      {8, true, vqfpx::ElementType::kI64},        {8, false, vqfpx::ElementType::kU64},
      {3, false, vqfpx::ElementType::kComposite}, {12, false, vqfpx::ElementType::kComposite},
      {0, false, vqfpx::ElementType::kComposite},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + (c.isSigned ? " signed" : " unsigned"));
    const vqfpx::Type type = vqfpx::regionElementType(c.size, c.isSigned);
    EXPECT_EQ(type.kind(), c.type);
    EXPECT_EQ(type.wordLength, 8 * c.size);
    EXPECT_EQ(type.sizeInBytes, c.size);
    EXPECT_EQ(type.isSigned, c.isSigned ? 1 : 0);
    EXPECT_EQ(type.integerWordLength, static_cast<int32_t>(8 * c.size));
  }

  // Through the session: an unsigned 4-byte region of the U32 FIFO, then the
  // same as signed, which the FIFO refuses.
  feed(kUp + 3, pattern(8));
  void* region = nullptr;
  void* elements = nullptr;
  bool timedOut = true;
  size_t acquired = 0;
  size_t remaining = 0;
  // Acquires two unsigned 4-byte elements from the U32 FIFO; the region handle written here is
  // what releaseFifoRegion takes back.
  session->acquireFifoReadRegion(kUp + 3, &region, &elements, false, 4, 2, 1000, &timedOut, &acquired, &remaining,
                                 &status);
  ASSERT_EQ(status.code, 0);
  EXPECT_EQ(acquired, 2u);
  EXPECT_EQ(std::memcmp(elements, pattern(8).data(), 8), 0);
  session->releaseFifoRegion(kUp + 3, region, &status);
  EXPECT_EQ(status.code, 0);
  Status refused;
  // Signed with 4 bytes describes I32, so the U32 FIFO refuses it.
  session->acquireFifoReadRegion(kUp + 3, &region, &elements, true, 4, 1, 0, &timedOut, &acquired, nullptr, &refused);
  EXPECT_EQ(refused.code, -52005);
  Status released;
  session->releaseFifoRegion(kUp + 3, region, &released);  // already given back
  EXPECT_EQ(released.code, -52005);

  // A composite FIFO's region: element size 16 is its cluster.
  Status write;
  // An element size of 16 matches the cluster, so the composite FIFO accepts the write region.
  session->acquireFifoWriteRegion(kCompositeDown, &region, &elements, false, kCompositeSize, 1, 1000, &timedOut,
                                  &acquired, nullptr, &write);
  ASSERT_EQ(write.code, 0);
  std::memcpy(elements, pattern(kCompositeSize).data(), kCompositeSize);
  session->releaseFifoRegion(kCompositeDown, region, &write);
  EXPECT_EQ(write.code, 0);
  EXPECT_EQ(drain(kCompositeDown), pattern(kCompositeSize));
}

// Composite transfers carry their element size, and 16 matches the cluster FIFOs. A size of 12 or
// 8 on a cluster FIFO, or 8 on the U64 FIFO kUp + 4, describes another element type and is
// refused.
TEST_F(FpgaSessionFifosTest, CompositeElementsOfTheFifosSize) {
  bool timedOut = true;
  feed(kCompositeUp, pattern(2 * kCompositeSize));
  std::vector<uint8_t> data(2 * kCompositeSize);
  session->readFifoComposite(kCompositeUp, data.data(), kCompositeSize, 2, 1000, &timedOut, nullptr, &status);
  ASSERT_EQ(status.code, 0);
  EXPECT_EQ(data, pattern(2 * kCompositeSize));

  session->writeFifoComposite(kCompositeDown, data.data(), kCompositeSize, 2, 1000, &timedOut, nullptr, &status);
  ASSERT_EQ(status.code, 0);
  EXPECT_EQ(drain(kCompositeDown), pattern(2 * kCompositeSize));

  feed(kCompositeUp, pattern(kCompositeSize));
  void* elements = nullptr;
  size_t acquired = 0;
  session->acquireFifoReadElementsComposite(kCompositeUp, &elements, kCompositeSize, 1, 1000, &timedOut, &acquired,
                                            nullptr, &status);
  ASSERT_EQ(status.code, 0);
  EXPECT_EQ(std::memcmp(elements, pattern(kCompositeSize).data(), kCompositeSize), 0);
  session->releaseFifoElements(kCompositeUp, 1, &status);
  session->acquireFifoWriteElementsComposite(kCompositeDown, &elements, kCompositeSize, 1, 1000, &timedOut, &acquired,
                                             nullptr, &status);
  ASSERT_EQ(status.code, 0);
  EXPECT_EQ(acquired, 1u);
  session->releaseFifoElements(kCompositeDown, 1, &status);
  EXPECT_EQ(status.code, 0);

  // Another size, or a composite on a typed FIFO, is another element type.
  const std::vector<std::pair<uint32_t, uint32_t>> refused = {{kCompositeUp, 12}, {kCompositeUp, 8}, {kUp + 4, 8}};
  for (const auto& [fifo, size] : refused) {
    SCOPED_TRACE(size);
    Status wrong;
    session->readFifoComposite(fifo, data.data(), size, 1, 0, &timedOut, nullptr, &wrong);
    EXPECT_EQ(wrong.code, -52005);
  }
}

TEST_F(FpgaSessionFifosTest, ConfigurationAndProperties) {
  size_t depth = 0;
  session->configureFifo(kUp + 3, 100, &depth, &status);
  ASSERT_EQ(status.code, 0);
  // Only a lower bound is checked, since the depth returned may exceed the 100 requested.
  EXPECT_GE(depth, 100u);

  // Value kinds: 1 uint32 ... 4 int64; others are not served.
  const uint32_t capacity = 7;
  // Kind 1 carries a uint32; kind 5 is outside the kinds served and gets the refusal code.
  session->setFifoProperty(kUp + 3, vqfpx::fifoattribute::kRegionCapacity, 1, &capacity, nullptr, &status);
  uint32_t readBack = 0;
  session->getFifoProperty(kUp + 3, vqfpx::fifoattribute::kRegionCapacity, 1, &readBack, nullptr, &status);
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(readBack, capacity);
  uint64_t wide = 0;
  Status kind;
  session->setFifoProperty(kUp + 3, vqfpx::fifoattribute::kRegionCapacity, 5, &wide, nullptr, &kind);
  EXPECT_EQ(kind.code, -63193);

  // The four calls share one status, so an error at any of them still shows in the check that
  // follows.
  session->commitFifoConfiguration(kUp + 3, &status);
  session->startFifo(kUp + 3, &status);
  session->stopFifo(kUp + 3, &status);
  session->unconfigureFifo(kUp + 3, &status);
  EXPECT_EQ(status.code, 0);

  Status unknown;
  // The bitfile declares FIFOs 0 to 23 only.
  session->startFifo(99, &unknown);
  EXPECT_EQ(unknown.code, -52005);

  // A read that finds nothing within its time-out reports it.
  bool timedOut = false;
  uint32_t value = 0;
  Status empty;
  session->readFifoU32(kUp + 3, &value, 1, 0, &timedOut, nullptr, &empty);
  EXPECT_TRUE(timedOut);
}

// Reopens the session with pointer access denied; reading the buffer-address property then fails.
TEST_F(FpgaSessionFifosTest, PointerPropertiesNeedPointerAccess) {
  session->release();
  fpga = makeFpga();
  session = openedSession(bitfileText(), vqfpx::user::kOpenPointerAccessDenied);
  uint64_t pointer = 0;
  Status denied;
  session->getFifoProperty(0, vqfpx::fifoattribute::kBufferAddress, 0, &pointer, nullptr, &denied);
  EXPECT_EQ(denied.code, -63193);
}

}  // namespace
}  // namespace vqtest
