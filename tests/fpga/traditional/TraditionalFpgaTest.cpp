// The traditional-target session's FPGA operations once its user-mode
// session exists: FIFOs with element types and time-outs, block transfers by
// width word, registers, interrupts and the bitstream download; and the
// interface's slot order as the host calls it.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "proxies/requests_atomicfpxddk_fifo.h"
#include "tests/fpga/support/VirtualSlot.h"
#include "tests/fpga/traditional/TraditionalFixture.h"

namespace vqtest {
namespace {

using Interface = vqfpx::IFpgaSessionTraditional;

// Request codes as the simulator's request log records them; the tests compare logged codes
// against these and count how often each appears.
constexpr uint32_t kBlockRead = 0x80208314;
constexpr uint32_t kBlockWrite = 0x40208315;
constexpr uint32_t kIrqReserve = 0x4020831E;

// Each test here starts with the user-mode session open and an empty request log. The helper
// `feed` pushes 32-bit words into the simulated DMA of FIFO `kUp`, which the tests then read back
// as host-side input.
class TraditionalFpgaTest : public TraditionalFixture {
 protected:
  // The request log is cleared only after `openUserSession`, so requests sent while opening are
  // not counted by tests that count or inspect requests.
  void SetUp() override {
    TraditionalFixture::SetUp();
    openUserSession();
    ASSERT_EQ(vqsim_clearRequestLog(), 0);
  }
  // The byte length given to the simulator is the element count times 4, e.g. six words are 24
  // bytes.
  void feed(const std::vector<uint32_t>& values) const {
    ASSERT_EQ(vqsim_dmaFeed(resourceName.c_str(), kUp, values.data(), values.size() * sizeof(uint32_t)), 0);
  }
};

// Walks one FIFO through configure, a full read, a time-out, refused type indexes, a type
// mismatch, a read without a status and a stop/start pair. Each call sees the elements that
// earlier calls left.
TEST_F(TraditionalFpgaTest, FifoReadReportsWhatWasReallyRead) {
  Status status;
  // The depth is the session's own size_t output, written whole.
  size_t depth = ~size_t{0};
  api().configureFifo(kUp, 1024, &depth, &status);
  // Starting from all ones means any byte of the output that was not written would still be set,
  // so only a whole write passes.
  EXPECT_EQ(depth, 1024u);
  // A FIFO the FPGA does not hold: the depth is cleared before the failure.
  Status unknown;
  // 77 is a sentinel, so the check below shows the depth was really cleared to 0.
  size_t unknownDepth = 77;
  api().configureFifo(99, 1024, &unknownDepth, &unknown);
  EXPECT_EQ(unknown.code, -52005);
  EXPECT_EQ(unknownDepth, 0u);
  // Six words go in; the four-element read below leaves 6 − 4 = 2, which is what `remaining`
  // reports.
  feed({1, 2, 3, 4, 5, 6});

  std::vector<uint32_t> values(4, 0);
  uint32_t read = 99;
  int32_t remaining = -1;
  // `kU32` is the type index matching the fixture's bitfile, whose FIFO is declared U32; the
  // time-out is 1000.
  api().readFifo(kUp, values.data(), 4, &kU32, 1000, &read, &remaining, &status);
  ASSERT_EQ(status.code, 0);
  EXPECT_EQ(values, (std::vector<uint32_t>{1, 2, 3, 4}));
  EXPECT_EQ(read, 4u);
  EXPECT_EQ(remaining, 2);

  // A time-out hands out nothing; the count asked for still comes back as
  // read, beside the failure.
  Status timedOut;
  read = 99;
  values.assign(4, 0);
  // Only 2 elements are left while 4 are asked, so the read waits out its time-out of 20 and
  // fails. The status names the session's source file.
  api().readFifo(kUp, values.data(), 4, &kU32, 20, &read, &remaining, &timedOut);
  EXPECT_EQ(timedOut.code, -50400);
  EXPECT_STREQ(timedOut.file, "atomicfpxddk/user/session/FpgaSessionTraditional");
  EXPECT_EQ(read, 4u);
  EXPECT_EQ(values, (std::vector<uint32_t>(4, 0)));

  // Type indexes outside 1 to 8 read nothing, remain 0 and report the count.
  for (const uint32_t index : {0u, 9u}) {
    Status invalid;
    read = 99;
    remaining = 99;
    // A time-out of 0 is used because the refusal happens before any wait.
    api().readFifo(kUp, values.data(), 1, &index, 0, &read, &remaining, &invalid);
    EXPECT_EQ(invalid.code, -52005) << index;
    EXPECT_EQ(read, 1u) << index;
    EXPECT_EQ(remaining, 0) << index;
  }
  // The FIFO itself checks the element type against its own.
  const uint32_t i16 = 2;
  Status mismatch;
  // Unlike an out-of-range index, a valid but mismatched index (2 is I16 in the table below)
  // reports 0 read, not the count asked.
  api().readFifo(kUp, values.data(), 1, &i16, 0, &read, &remaining, &mismatch);
  EXPECT_EQ(mismatch.code, -52005);
  EXPECT_EQ(read, 0u);

  // Without a status nothing moves; with one the same read takes the data.
  values.assign(2, 0);
  // The null read and remaining outputs are accepted; only the missing status stops the read.
  // Elements 5 and 6 stay in the FIFO for the next call.
  api().readFifo(kUp, values.data(), 2, &kU32, 1000, nullptr, nullptr, nullptr);
  EXPECT_EQ(values, (std::vector<uint32_t>(2, 0)));
  Status given;
  // The same call with a status takes the two words the status-less call left behind.
  api().readFifo(kUp, values.data(), 2, &kU32, 1000, nullptr, nullptr, &given);
  EXPECT_EQ(given.code, 0);
  EXPECT_EQ(values[0], 5u);
  EXPECT_EQ(values[1], 6u);
  // Stop and start share one status; after both it still holds 0.
  Status stop;
  api().stopFifo(kUp, &stop);
  api().startFifo(kUp, &stop);
  EXPECT_EQ(stop.code, 0);
}

// The remaining count is narrowed only into an output the host gave: a
// kernel that reports more than 2^31 elements fails the read that asks for
// the count and not the one that does not.
TEST_F(TraditionalFpgaTest, RemainingBeyondInt32FailsOnlyWhereItIsStored) {
  // Worked number: 0x300000000 bytes / 4 = 0xC0000000 elements, which is 3221225472 and more than
  // the int32 maximum of 2147483647.
  Status status;
  size_t depth = 0;
  api().configureFifo(kUp, 1024, &depth, &status);
  feed({1, 2});
  // The queued reply's first 8 bytes carry the available byte count in host byte order; the rest
  // stays 0.
  uint8_t reply[16] = {};
  const uint64_t available = 0x300000000ull;  // bytes: 0xC0000000 U32 elements
  std::memcpy(reply, &available, sizeof available);
  // The reply is queued anew before each read, so both reads see the same oversized count.
  const auto queueHugeAvailable = [&] {
    ASSERT_EQ(vqsim_queueReply(sdihal::requests::atomicfpxddk_fifo::layout::acquireFifoElements::kCode, reply, sizeof reply), 0);
  };
  uint32_t value = 0;
  uint32_t read = 99;
  queueHugeAvailable();
  // With no `remaining` output nothing is narrowed, so this read succeeds with the first word.
  api().readFifo(kUp, &value, 1, &kU32, 1000, &read, nullptr, &status);
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(read, 1u);

  int32_t remaining = -1;
  Status narrowed;
  queueHugeAvailable();
  // This read still takes element 2, but it reports -52005 and leaves `remaining` at its sentinel
  // -1 instead of storing a truncated count.
  api().readFifo(kUp, &value, 1, &kU32, 1000, &read, &remaining, &narrowed);
  EXPECT_EQ(narrowed.code, -52005);
  EXPECT_EQ(value, 2u);
  EXPECT_EQ(remaining, -1);
}

// Each type index names one element type: a FIFO of that type is read with
// its own index only.
TEST_F(TraditionalFpgaTest, TypeIndexesSelectTheirElementTypes) {
  // Each index from 1 to 8 pairs with its DataType tag; the loop builds one bitfile per tag and
  // reads it with every index.
  const struct {
    uint32_t index;
    const char* dataType;
  } types[] = {{1, "<I8/>"}, {2, "<I16/>"}, {3, "<I32/>"}, {4, "<I64/>"},
               {5, "<U8/>"}, {6, "<U16/>"}, {7, "<U32/>"}, {8, "<U64/>"}};
  // The unmodified bitfile text is kept so each replacement starts from the U32 declaration and
  // not from the previous row's type.
  const std::string original = text;
  for (const auto& fifoType : types) {
    SCOPED_TRACE(fifoType.dataType);
    make(nullptr);
    fpga = makeFpga();  // which takes the FIFOs of the new bitfile
    text = replaced(original, "<DataType><U32/></DataType>", std::string("<DataType>") + fifoType.dataType +
                                                                 "</DataType>");
    openUserSession();
    // 64 bytes are fed: the eight reads per bitfile each take one element of at most 8 bytes, and
    // 8 × 8 = 64.
    const uint8_t produced[64] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(vqsim_dmaFeed(resourceName.c_str(), kUp, produced, sizeof produced), 0);
    for (const auto& asked : types) {
      // A 64-bit buffer holds one element of any of the eight types.
      uint64_t element = 0;
      uint32_t read = 99;
      int32_t remaining = -1;
      Status status;
      api().readFifo(kUp, &element, 1, &asked.index, 1000, &read, &remaining, &status);
      // Only the FIFO's own index succeeds. Every other valid index is a mismatch, which reports 0
      // read rather than the count asked.
      const bool own = asked.index == fifoType.index;
      EXPECT_EQ(status.code, own ? 0 : -52005) << asked.index;
      EXPECT_EQ(read, own ? 1u : 0u) << asked.index;
    }
  }
}

// Covers writing to the host-to-target FIFO, acquiring and releasing elements of the
// target-to-host FIFO, and the refusals for direction, time-out, type and unknown FIFO number.
TEST_F(TraditionalFpgaTest, FifoWriteAcquireAndRelease) {
  Status status;
  const std::vector<uint32_t> values = {10, 20, 30};
  int32_t empty = -1;
  api().writeFifo(kDown, values.data(), 3, &kU32, 1000, &empty, &status);
  ASSERT_EQ(status.code, 0);
  // Only a non-negative empty-slot count is required; its exact value is not checked.
  EXPECT_GE(empty, 0);
  std::vector<uint32_t> drained(8);
  size_t size = 0;
  // The drain reports bytes, so 3 words come back as 12 and resize to 12 / 4 = 3.
  ASSERT_EQ(vqsim_dmaDrain(resourceName.c_str(), kDown, drained.data(), drained.size() * 4, &size), 0);
  drained.resize(size / 4);
  EXPECT_EQ(drained, values);

  feed({7, 8, 9});
  void* elements = nullptr;
  uint64_t acquired = 0;
  uint64_t remaining = 99;
  // Two of the three fed words are acquired in place; `remaining` counts the one left, 3 − 2 = 1.
  api().acquireFifoElements(kUp, &elements, 2, &kU32, false, 1000, &acquired, &remaining, &status);
  ASSERT_EQ(status.code, 0);
  ASSERT_EQ(acquired, 2u);
  EXPECT_EQ(static_cast<uint32_t*>(elements)[0], 7u);
  EXPECT_EQ(static_cast<uint32_t*>(elements)[1], 8u);
  EXPECT_EQ(remaining, 1u);
  // The release count matches the count acquired.
  api().releaseFifoElements(kUp, 2, &status);
  EXPECT_EQ(status.code, 0);

  // A write into a target-to-host FIFO is refused by the FIFO.
  Status refused;
  api().writeFifo(kUp, values.data(), 1, &kU32, 0, &empty, &refused);
  EXPECT_EQ(refused.code, -52005);

  Status late;
  // After the release only word 9 is left, so asking for 5 with a time-out of 20 times out.
  api().acquireFifoElements(kUp, &elements, 5, &kU32, false, 20, &acquired, &remaining, &late);
  EXPECT_EQ(late.code, -50400);
  const uint32_t invalid = 9;
  Status badType;
  // Index 9 is outside 1 to 8 and is refused before any wait, hence time-out 0.
  api().acquireFifoElements(kUp, &elements, 1, &invalid, false, 0, &acquired, &remaining, &badType);
  EXPECT_EQ(badType.code, -52005);

  // A failing acquisition (no FIFO of that number) leaves its outputs at 0.
  elements = &empty;
  acquired = 7;
  remaining = 7;
  Status missing;
  api().acquireFifoElements(77, &elements, 1, &kU32, false, 0, &acquired, &remaining, &missing);
  EXPECT_EQ(missing.code, -52005);
  EXPECT_EQ(elements, nullptr);
  EXPECT_EQ(acquired, 0u);
  EXPECT_EQ(remaining, 0u);
}

// The host's element pointer goes to the user-mode session as given, which
// clears it first: without one the call is refused there (-52005), before
// the later outputs are cleared and before the FIFO is started, so the same
// elements are still there for the call that gives one.
TEST_F(TraditionalFpgaTest, AcquireWithoutAnElementPointerAcquiresNothing) {
  // Two words are fed; both must still be there after the refused call.
  feed({7, 8});
  uint64_t acquired = 99;
  uint64_t remaining = 99;
  Status refused;
  // An empty log after the refused call shows that no driver request was sent.
  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  api().acquireFifoElements(kUp, nullptr, 2, &kU32, false, 1000, &acquired, &remaining, &refused);
  EXPECT_EQ(refused.code, -52005);
  EXPECT_EQ(acquired, 99u);
  EXPECT_EQ(remaining, 99u);
  EXPECT_EQ(vqsim_requestLogSize(), 0u);

  void* elements = nullptr;
  Status status;
  // Getting 7 and 8 here proves that the refused call consumed nothing.
  api().acquireFifoElements(kUp, &elements, 2, &kU32, false, 1000, &acquired, &remaining, &status);
  ASSERT_EQ(status.code, 0);
  ASSERT_EQ(acquired, 2u);
  ASSERT_NE(elements, nullptr);
  EXPECT_EQ(static_cast<uint32_t*>(elements)[0], 7u);
  EXPECT_EQ(static_cast<uint32_t*>(elements)[1], 8u);
  EXPECT_EQ(remaining, 0u);
  api().releaseFifoElements(kUp, 2, &status);
  api().stopFifo(kUp, &status);
  EXPECT_EQ(status.code, 0);
}

// A missing type index is refused as an index outside 1 to 8 is (-52005,
// nothing moves; a read still reports the count with 0 remaining); the same
// call with the index of the FIFO's type moves its element.
TEST_F(TraditionalFpgaTest, AMissingTypeIndexIsRefusedLikeAnUnknownOne) {
  // The three cases share these outputs by reference, so each case's `moved` reads what its own
  // `call` wrote.
  uint32_t value = 0;
  uint32_t read = 0;
  int32_t remaining = -1;
  void* elements = nullptr;
  uint64_t acquired = 0;
  const struct {
    const char* name;
    std::function<void()> prepare;  // once, before both calls
    std::function<void(const uint32_t*, Status*)> call;
    std::function<size_t()> moved;  // elements moved by the last call
  } cases[] = {
      {"readFifo",
       [&] {
         // One word is fed, and `value` is zeroed so `moved` can tell whether the word arrived.
         feed({0x51});
         value = 0;
       },
       [&](const uint32_t* type, Status* s) {
         // With either type argument the read reports the count 1 and remaining 0: the refused
         // call by the rule for unknown indexes, the accepted one because it takes the only word.
         read = 99;
         remaining = 99;
         api().readFifo(kUp, &value, 1, type, 1000, &read, &remaining, s);
         EXPECT_EQ(read, 1u);
         EXPECT_EQ(remaining, 0);
       },
       [&] { return value == 0x51 ? size_t{1} : size_t{0}; }},
      {"writeFifo", [&] { value = 0x52; },
       [&](const uint32_t* type, Status* s) { api().writeFifo(kDown, &value, 1, type, 1000, nullptr, s); },
       [&] {
         // Room for two words: exactly one word drained proves that one write, and only one,
         // reached the FIFO.
         uint32_t drained[2] = {};
         size_t size = 0;
         EXPECT_EQ(vqsim_dmaDrain(resourceName.c_str(), kDown, drained, sizeof drained, &size), 0);
         return size / sizeof(uint32_t);
       }},
      {"acquireFifoElements", [&] { feed({0x53}); },
       [&](const uint32_t* type, Status* s) {
         // `remaining` is left null; the acquisition accepts that.
         api().acquireFifoElements(kUp, &elements, 1, type, false, 1000, &acquired, nullptr, s);
       },
       [&] {
         // The release runs only when something was acquired, so the refused call releases
         // nothing.
         const size_t count = acquired;
         if (count != 0) {
           EXPECT_EQ(*static_cast<uint32_t*>(elements), 0x53u);
           Status released;
           api().releaseFifoElements(kUp, count, &released);
           EXPECT_EQ(released.code, 0);
         }
         return count;
       }},
  };
  // `prepare` runs once per row, so the accepted call can succeed only if the refused call left
  // the element in place.
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    row.prepare();
    Status missing;
    row.call(nullptr, &missing);
    EXPECT_EQ(missing.code, -52005);
    EXPECT_EQ(row.moved(), 0u);
    Status given;
    row.call(&kU32, &given);
    EXPECT_EQ(given.code, 0);
    EXPECT_EQ(row.moved(), 1u);
  }
}

// The session is built with no user-mode session. Every FIFO call must then report -63032, even
// when its status already holds another code.
TEST(TraditionalFifoGate, FifoCallsWithoutASessionReportEvenAfterAFailure) {
  ScriptedAttributes attributes;
  // The attributes live on the stack; their `shared_ptr` has an empty deleter, so releasing it
  // does not free them.
  vqfpx::FpgaSessionTraditional session(std::make_shared<vqfpx::DeviceInfo>(), nullptr,
                                        std::shared_ptr<ScriptedAttributes>(&attributes, [](auto*) {}), nullptr);
  uint32_t value = 0;
  size_t depth = 0;
  // `read` starts at 5 so the final check shows that `readFifo` clears it even without a session.
  uint32_t read = 5;
  const uint32_t type = 7;
  const std::vector<std::function<void(Status*)>> calls = {
      [&](Status* s) { session.configureFifo(0, 1, &depth, s); },
      [&](Status* s) { session.startFifo(0, s); },
      [&](Status* s) { session.stopFifo(0, s); },
      [&](Status* s) { session.readFifo(0, &value, 1, &type, 0, &read, nullptr, s); },
      [&](Status* s) { session.writeFifo(0, &value, 1, &type, 0, nullptr, s); },
      [&](Status* s) { session.acquireFifoElements(0, nullptr, 1, &type, true, 0, nullptr, nullptr, s); },
      [&](Status* s) { session.releaseFifoElements(0, 1, s); },
  };
  // Each call runs twice: once with a fresh status and once with a status already holding the
  // positive code 5. Both end at -63032, so the earlier code is replaced.
  for (const auto& call : calls) {
    Status status;
    call(&status);
    EXPECT_EQ(status.code, -63032);
    Status warned;
    warned.setCode(5, "caller", "file", 1);
    call(&warned);
    EXPECT_EQ(warned.code, -63032);
  }
  EXPECT_EQ(read, 0u);
}

TEST_F(TraditionalFpgaTest, BlockTransfersByWidthWord) {
  // Fills 0x40, 0x44, 0x48 and 0x4C with 0x11111111, 0x22222222, 0x33333333 and 0x44444444.
  for (uint32_t i = 0; i < 4; ++i) setReg(0x40 + 4 * i, 0x11111111u * (i + 1));
  // In every row the element size equals the width word's low hex digit, and the byte count is
  // count times size, e.g. 0x14: 4 × 4 = 16. Only 0x14 expects the flag set.
  const struct {
    uint32_t widthWord;
    uint32_t count;
    uint32_t byteCount;
    uint32_t elementSize;
    uint32_t flag;
  } table[] = {
      {0x01, 8, 8, 1, 0}, {0x02, 4, 8, 2, 0}, {0x14, 4, 16, 4, 1}, {0x08, 2, 16, 8, 0}, {0x24, 2, 8, 4, 0},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.widthWord);
    ASSERT_EQ(vqsim_clearRequestLog(), 0);
    std::vector<uint8_t> buffer(16, 0);
    Status status;
    // The 16-byte buffer covers the largest byte count in the table.
    api().readBlock(0x40, row.count, buffer.data(), row.widthWord, &status);
    ASSERT_EQ(status.code, 0);
    // Each width sends exactly one request; its address, byte count, element size and flag sit at
    // byte offsets 0, 16, 20 and 24.
    const auto requests = loggedRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].code, kBlockRead);
    EXPECT_EQ(requests[0].field<uint32_t>(0), 0x40u);
    EXPECT_EQ(requests[0].field<uint32_t>(16), row.byteCount);
    EXPECT_EQ(requests[0].field<uint32_t>(20), row.elementSize);
    EXPECT_EQ(requests[0].field<uint32_t>(24), row.flag);
    uint32_t first = 0;
    std::memcpy(&first, buffer.data(), 4);
    // For every width, the first four bytes are register 0x40.
    EXPECT_EQ(first, 0x11111111u);
  }
  const uint32_t words[2] = {0xA, 0xB};
  Status status;
  // Width 0x14 writes two 32-bit words to 0x80 and 0x84.
  api().writeBlock(0x80, 2, words, 0x14, &status);
  ASSERT_EQ(status.code, 0);
  EXPECT_EQ(reg(0x80), 0xAu);
  EXPECT_EQ(reg(0x84), 0xBu);
  EXPECT_EQ(countRequests(kBlockWrite), 1u);

  // Widths other than 1, 2, 4 and 8, and byte counts beyond 32 bits.
  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  // Refused: width 3, width 0, 0x10 (low digit 0), and 0x20000000 elements of 8 bytes, since
  // 0x20000000 × 8 = 0x100000000 does not fit 32 bits. The 8-byte buffer is never touched, because
  // refusal comes first.
  for (const auto& [widthWord, count] : {std::pair{3u, 1u}, {0u, 1u}, {0x10u, 1u}, {8u, 0x20000000u}}) {
    Status refused;
    uint8_t buffer[8] = {};
    api().readBlock(0x40, count, buffer, widthWord, &refused);
    EXPECT_EQ(refused.code, -52005) << widthWord;
  }
  // None of the refused reads sent a request.
  EXPECT_EQ(vqsim_requestLogSize(), 0u);
  Status width;
  api().writeBlock(0x40, 1, words, 3, &width);
  EXPECT_EQ(width.code, -52005);
  // The width check reports a different source file than the FIFO failures.
  EXPECT_STREQ(width.file, "atomicfpxddk/shared/ReadWriteBlockHelpers");
}

TEST_F(TraditionalFpgaTest, WideBlocksGoToTheExtendedAccess) {
  // A reference is kept before ownership moves into `make`, so the recorded calls stay readable
  // afterwards.
  auto extended = std::make_unique<RecordingBlockAccess>();
  RecordingBlockAccess& calls = *extended;
  make(std::move(extended));  // mode 0: the extended access does not need a session
  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  uint32_t words[4] = {};
  Status status;
  api().readBlock(0x40, 2, words, 0x24, &status);
  api().writeBlock(0x44, 3, words, 0x28, &status);
  EXPECT_EQ(status.code, 0);
  // Each recorded call is compared by direction, address, count and width word, in call order.
  EXPECT_EQ(calls.calls, (std::vector<RecordingBlockAccess::Call>{{true, 0x40, 2, 0x24}, {false, 0x44, 3, 0x28}}));
  Status narrow;
  api().readBlock(0x40, 2, words, 0x14, &narrow);
  // Width 0x14 is not handed to the extended access; with no session it fails with -63193, sends
  // no request and records no call.
  EXPECT_EQ(narrow.code, -63193);
  EXPECT_EQ(calls.calls.size(), 2u);
  EXPECT_EQ(vqsim_requestLogSize(), 0u);
}

TEST_F(TraditionalFpgaTest, RegistersResetAndDownload) {
  Status status;
  api().write32(0x40, 0x1234, &status);
  EXPECT_EQ(reg(0x40), 0x1234u);
  setReg(0x44, 0x99);
  EXPECT_EQ(api().read32(0x44, &status), 0x99u);
  EXPECT_EQ(status.code, 0);

  Status reset;
  api().reset(&reset);
  // `api().reset` must report the same code that `thrownCode` yields for the user-mode session's
  // own `reset`.
  EXPECT_EQ(reset.code, thrownCode([&] { traditional->session()->reset(); }));

  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  const uint8_t bitstream[] = {1, 2, 3, 4, 5, 6};
  // A 6-byte bitstream with no name and kind 1.
  api().writeImage(bitstream, sizeof bitstream, nullptr, 0, 1, &status);
  EXPECT_EQ(status.code, 0);
  const auto requests = loggedRequests();
  ASSERT_GE(requests.size(), 1u);
  EXPECT_EQ(requests[0].code, kDownloadRequest);
  // The byte size of the bitstream is at offset 8 of the download request.
  EXPECT_EQ(requests[0].field<uint32_t>(8), sizeof bitstream);
}

// With a session present, an operation called without a status does
// nothing and returns its failure value; the same call with a status acts.
TEST_F(TraditionalFpgaTest, CallsWithoutAStatusDoNothing) {
  const uint8_t bitstream[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint32_t words[2] = {3, 4};
  size_t depth = 99;
  const struct {
    const char* what;
    std::function<uint32_t(Status*)> call;
    uint32_t failure;                // what the call gives without a status
    int64_t code;                    // its code with a status
    std::function<bool(uint32_t)> acted;  // whether the call with a status acted
  } cases[] = {
      {"write32", [&](Status* s) { return api().write32(0x40, 5, s), 0u; }, 0, 0,
       [&](uint32_t) { return reg(0x40) == 5u; }},
      {"read32", [&](Status* s) { return api().read32(0x44, s); }, 0xFFFFFFFFu, 0,
       [&](uint32_t value) { return value == 0x99u; }},
      {"bitstream download", [&](Status* s) { return api().writeImage(bitstream, 8, nullptr, 0, 1, s), 0u; }, 0, 0,
       [&](uint32_t) { return vqsim_requestLogSize() != 0; }},
      {"block write", [&](Status* s) { return api().writeBlock(0x40, 2, words, 4, s), 0u; }, 0, 0,
       [&](uint32_t) { return vqsim_requestLogSize() != 0; }},
      {"block read", [&](Status* s) { return api().readBlock(0x40, 2, words, 4, s), 0u; }, 0, 0,
       [&](uint32_t) { return vqsim_requestLogSize() != 0; }},
      {"block width 3", [&](Status* s) { return api().readBlock(0x40, 2, words, 3, s), 0u; }, 0, -52005,
       [&](uint32_t) { return vqsim_requestLogSize() == 0; }},
      {"configure FIFO", [&](Status* s) { return api().configureFifo(kUp, 1024, &depth, s), 0u; }, 0, 0,
       [&](uint32_t) { return depth != 99u; }},
      {"reserve interrupts", [&](Status* s) { return api().reserveIrqContext(s), 0u; }, 0, 0,
       [&](uint32_t) { return vqsim_requestLogSize() != 0; }},
  };
  // Before each row the registers, `depth` and the log are reset. The status-less call must return
  // its failure value, send nothing, change nothing and keep the user-mode session. The call with
  // a status must then give the row's code and its effect.
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    setReg(0x40, 0);
    setReg(0x44, 0x99);
    depth = 99;
    ASSERT_EQ(vqsim_clearRequestLog(), 0);
    // For `read32` the failure value is 0xFFFFFFFF; calls returning nothing are mapped to 0 by the
    // comma expression.
    EXPECT_EQ(row.call(nullptr), row.failure);
    EXPECT_EQ(vqsim_requestLogSize(), 0u);
    EXPECT_EQ(reg(0x40), 0u);
    EXPECT_EQ(depth, 99u);
    EXPECT_EQ(mode(), vqfpx::FpgaSessionTraditional::kModeUserSession);

    Status status;
    // For "block width 3", acting means refusing: -52005 with the log still empty.
    const uint32_t value = row.call(&status);
    EXPECT_EQ(status.code, row.code);
    EXPECT_TRUE(row.acted(value));
  }

  // readFifo clears its elements-read output before it looks at the status.
  feed({5, 6});
  Status status;
  api().configureFifo(kUp, 1024, &depth, &status);
  uint32_t values[2] = {};
  uint32_t read = 99;
  int32_t remaining = 99;
  // `read` is cleared to 0 while `remaining` keeps its 99 and no element is copied.
  api().readFifo(kUp, values, 2, &kU32, 1000, &read, &remaining, nullptr);
  EXPECT_EQ(read, 0u);
  EXPECT_EQ(remaining, 99);
  EXPECT_EQ(values[0], 0u);
  // The same two words are still queued, so the call with a status reads 5 and 6.
  api().readFifo(kUp, values, 2, &kU32, 1000, &read, &remaining, &status);
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(read, 2u);
  EXPECT_EQ(values[0], 5u);
  EXPECT_EQ(values[1], 6u);
}

// A bitstream download with a size but no data is refused (-52005) before
// anything is sent; no data with size 0 downloads the empty bitstream, as a
// data pointer with size 0 does.
TEST_F(TraditionalFpgaTest, BitstreamWithoutDataIsRefusedUnlessEmpty) {
  Status refused;
  // A null pointer with size 4 is refused, and the log stays empty.
  api().writeImage(nullptr, 4, nullptr, 0, 1, &refused);
  EXPECT_EQ(refused.code, -52005);
  EXPECT_EQ(vqsim_requestLogSize(), 0u);

  const uint8_t byte = 0;
  std::vector<int64_t> codes;
  // Null data and a real pointer, each with size 0, must both send one download of 0 bytes.
  for (const uint8_t* data : {static_cast<const uint8_t*>(nullptr), &byte}) {
    ASSERT_EQ(vqsim_clearRequestLog(), 0);
    Status status;
    api().writeImage(data, 0, nullptr, 0, 1, &status);
    codes.push_back(status.code);
    const auto requests = loggedRequests();
    ASSERT_GE(requests.size(), 1u);
    EXPECT_EQ(requests[0].code, kDownloadRequest);
    EXPECT_EQ(requests[0].field<uint32_t>(8), 0u);
  }
  // Whatever code the empty download gives, both forms give the same one.
  EXPECT_EQ(codes[0], codes[1]);
}

TEST_F(TraditionalFpgaTest, InterruptWaitThatTimesOutIsAWarning) {
  Status status;
  api().reserveIrqContext(&status);
  EXPECT_EQ(countRequests(kIrqReserve), 1u);
  // IRQs 0x5 are asserted, that is bits 0 and 2.
  ASSERT_EQ(vqsim_fpgaAssertIrqs(resourceName.c_str(), 0x5), 0);
  // Only the asked bit 0x4 comes back, even though 0x1 is also asserted.
  EXPECT_EQ(api().waitOnIrqs(0x4, 0, &status), 0x4u);
  EXPECT_EQ(status.code, 0);

  Status timedOut;
  // 0x2 was never asserted: the zero time-out expires, returns 0 and sets the positive code 63073.
  EXPECT_EQ(api().waitOnIrqs(0x2, 0, &timedOut), 0u);
  EXPECT_EQ(timedOut.code, 63073);
  // A warning does not stop the next call.
  EXPECT_EQ(api().waitOnIrqs(0x1, 0, &timedOut), 0x1u);
  // The successful wait leaves the earlier warning code in place.
  EXPECT_EQ(timedOut.code, 63073);
  api().unreserveIrqContext(&status);
  EXPECT_EQ(status.code, 0);
}

// The host calls through the virtual table: each operation sits in its slot
// (counted from 1).
template <class Pmf>
size_t slotOf(Pmf member) {
  // `virtualSlot`'s result is shifted by one so slots count from 1, as the table below does.
  return static_cast<size_t>(virtualSlot(member)) + 1;
}

// The host calls this way: the object's first pointer-sized word is taken as its table of function
// pointers. Entry `slot − 1` is called as a free function with the object as its first argument.
// The argument types the caller picks decide how each value is passed.
template <class Result, class... Args>
Result callSlot(Interface* object, size_t slot, Args... args) {
  void** table = nullptr;
  std::memcpy(&table, static_cast<const void*>(object), sizeof table);
  Result (*function)(Interface*, Args...) = nullptr;
  std::memcpy(&function, &table[slot - 1], sizeof function);
  return function(object, args...);
}

// Checks the fixed slots of the named operations; the gaps between them are called directly in
// `HostCallsBySlot`.
TEST(TraditionalInterface, OperationsSitInTheirSlots) {
  const struct {
    const char* name;
    size_t slot;
    size_t expected;
  } table[] = {
      {"getU32Attribute", slotOf(&Interface::getU32Attribute), 1},
      {"getStringAttribute", slotOf(&Interface::getStringAttribute), 2},
      {"setU32Attribute", slotOf(&Interface::setU32Attribute), 3},
      {"setStringAttribute", slotOf(&Interface::setStringAttribute), 4},
      {"writeImage", slotOf(&Interface::writeImage), 5},
      {"reset", slotOf(&Interface::reset), 6},
      {"configureFifo", slotOf(&Interface::configureFifo), 13},
      {"startFifo", slotOf(&Interface::startFifo), 14},
      {"stopFifo", slotOf(&Interface::stopFifo), 15},
      {"readFifo", slotOf(&Interface::readFifo), 16},
      {"writeFifo", slotOf(&Interface::writeFifo), 17},
      {"acquireFifoElements", slotOf(&Interface::acquireFifoElements), 18},
      {"releaseFifoElements", slotOf(&Interface::releaseFifoElements), 19},
      {"readBlock", slotOf(&Interface::readBlock), 22},
      {"writeBlock", slotOf(&Interface::writeBlock), 23},
      {"read32", slotOf(&Interface::read32), 25},
      {"write32", slotOf(&Interface::write32), 29},
      {"constantZero", slotOf(&Interface::constantZero), 32},
      {"reserveIrqContext", slotOf(&Interface::reserveIrqContext), 34},
      {"unreserveIrqContext", slotOf(&Interface::unreserveIrqContext), 35},
      {"waitOnIrqs", slotOf(&Interface::waitOnIrqs), 36},
      {"release", slotOf(&Interface::release), 37},
      {"unsupported39", slotOf(&Interface::unsupported39), 39},
  };
  for (const auto& row : table) EXPECT_EQ(row.slot, row.expected) << row.name;
}

TEST_F(TraditionalFpgaTest, HostCallsBySlot) {
  // `traditional` is used through the interface type, as the host would hold it.
  Interface* object = traditional;
  // Slots without a service: -63193 and their failure value.
  const struct {
    size_t slot;
    std::function<int64_t(Status*)> call;
    int64_t result;
  } unsupported[] = {
      {10, [&](Status* s) { return (callSlot<void>(object, 10, uint64_t{1}, s), 0); }, 0},
      {11, [&](Status* s) { return (callSlot<void>(object, 11, uint64_t{1}, s), 0); }, 0},
      {12, [&](Status* s) { return (callSlot<void>(object, 12, uint64_t{1}, uint64_t{2}, s), 0); }, 0},
      {21, [&](Status* s) { return (callSlot<void>(object, 21, uint64_t{1}, uint64_t{2}, uint64_t{3}, s), 0); }, 0},
      {24, [&](Status* s) { return callSlot<int64_t>(object, 24, uint64_t{1}, s); }, -1},
      {26, [&](Status* s) { return int64_t{callSlot<uint32_t>(object, 26, uint64_t{1}, s)}; }, 0xFFFFFFFF},
      {27, [&](Status* s) { return int64_t{callSlot<uint32_t>(object, 27, uint64_t{1}, s)}; }, 0xFFFFFFFF},
      {28, [&](Status* s) { return (callSlot<void>(object, 28, uint64_t{1}, uint64_t{2}, s), 0); }, 0},
      {30, [&](Status* s) { return (callSlot<void>(object, 30, uint64_t{1}, uint64_t{2}, s), 0); }, 0},
      {31, [&](Status* s) { return (callSlot<void>(object, 31, uint64_t{1}, uint64_t{2}, s), 0); }, 0},
      {33, [&](Status* s) { return int64_t{callSlot<uint32_t>(object, 33, uint64_t{1}, s)}; }, 0},
      {38,
       [&](Status* s) {
         return (callSlot<void>(object, 38, uint64_t{1}, uint64_t{2}, uint64_t{3}, uint64_t{4}, s), 0);
       },
       0},
      {39, [&](Status* s) { return (callSlot<void>(object, 39, uint64_t{1}, s), 0); }, 0},
  };
  // Each unsupported slot returns its row's failure value, e.g. -1 for slot 24 and 0xFFFFFFFF for
  // slots 26 and 27, with -63193 in the status.
  for (const auto& row : unsupported) {
    Status status;
    EXPECT_EQ(row.call(&status), row.result) << row.slot;
    EXPECT_EQ(status.code, -63193) << row.slot;
  }
  // Slots 7, 8, 9 and 20, called with only a status, succeed with code 0.
  for (const size_t slot : {7u, 8u, 9u, 20u}) {
    Status status;
    callSlot<void>(object, slot, &status);
    EXPECT_EQ(status.code, 0) << slot;
  }
  Status failed;
  failed.setCode(-1, "caller", "file", 1);
  // Slot 32 returns 0 and leaves an earlier failure code of -1 as it was.
  EXPECT_EQ(callSlot<uint32_t>(object, 32, uint64_t{1}, &failed), 0u);
  EXPECT_EQ(failed.code, -1);

  Status status;
  // Slot 29 writes 0x55 to 0x40 and slot 25 reads it back. Slot 1 with attribute 45 returns
  // 0xFFFFFFFF yet leaves the status at 0.
  callSlot<void>(object, 29, uint32_t{0x40}, uint32_t{0x55}, &status);
  EXPECT_EQ(callSlot<uint32_t>(object, 25, uint32_t{0x40}, &status), 0x55u);
  EXPECT_EQ(callSlot<uint32_t>(object, 1, uint32_t{45}, &status), 0xFFFFFFFFu);
  EXPECT_EQ(status.code, 0);

  // Release destroys the session, whose user-mode session sends its close.
  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  // Slot 37 is called with a null status. The pointer is then cleared because the object no longer
  // exists.
  callSlot<void>(object, 37, static_cast<Status*>(nullptr));
  traditional = nullptr;
  // Destroying the session sent exactly one close request.
  EXPECT_EQ(countRequests(kCloseRequest), 1u);
}

}  // namespace
}  // namespace vqtest
