// Typed register transfers of the host's FPGA session over the simulated
// FPGA's register file: word layout, packing of narrow arrays, the number
// and kind of register requests, and the completion check.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/alloc/FailingAllocator.h"
#include "tests/fpga/fpgasession/FpgaSessionFixture.h"

namespace vqtest {
namespace {

namespace alloc = vqtest::alloc;
using Status = nVQAPALS100::tStatus;
// Base address of the test words: word i sits at kBase + 4 * i, so words(3) reads 0x1000, 0x1004
// and 0x1008.
constexpr uint32_t kBase = 0x1000;

// Each test starts from a session already opened with the fixture's bitfile and an empty request
// log. TearDown releases whatever session is held at the end, including one a test reopened.
class FpgaSessionRegistersTest : public FpgaSessionFixture {
 protected:
  void SetUp() override {
    FpgaSessionFixture::SetUp();
    session = openedSession();
    // Opening the session issues requests of its own, so the log is cleared here. Each test's
    // requestKinds then sees only the transfers it makes.
    ASSERT_EQ(vqsim_clearRequestLog(), 0);
  }
  void TearDown() override {
    if (session != nullptr) session->release();
    FpgaSessionFixture::TearDown();
  }

  // Reads the count words from kBase up through the fixture's register view. It goes around the
  // session, so it adds nothing to the request log.
  std::vector<uint32_t> words(size_t count) const {
    std::vector<uint32_t> values;
    for (size_t i = 0; i < count; ++i) values.push_back(reg(kBase + 4 * static_cast<uint32_t>(i)));
    return values;
  }
  void setWords(const std::vector<uint32_t>& values) const {
    for (size_t i = 0; i < values.size(); ++i) setReg(kBase + 4 * static_cast<uint32_t>(i), values[i]);
  }
  // The requests since the log was cleared, as "r32", "w32", "rb<bytes>", "wb<bytes>".
  std::vector<std::string> requestKinds() const {
    // Only the four register request codes are kept; any other logged request is skipped. For a
    // block request, the field at offset 16 is taken as the byte count and the one at 20 as the
    // element size, which must be 4. So "rb8" means an 8-byte block, i.e. two words.
    std::vector<std::string> kinds;
    for (const auto& request : loggedRequests()) {
      switch (request.code) {
        case kRead32Request:
          kinds.push_back("r32");
          break;
        case kWrite32Request:
          kinds.push_back("w32");
          break;
        case kBlockReadRequest:
          kinds.push_back("rb" + std::to_string(request.field<uint32_t>(16)));
          EXPECT_EQ(request.field<uint32_t>(20), 4u);  // element size
          break;
        case kBlockWriteRequest:
          kinds.push_back("wb" + std::to_string(request.field<uint32_t>(16)));
          EXPECT_EQ(request.field<uint32_t>(20), 4u);
          break;
        default:
          break;
      }
    }
    return kinds;
  }

  vqfpx::IFpgaSession240* session = nullptr;
};

// Scalars of up to 32 bits go out as one w32 holding the value zero-extended in the low bits, so
// I8 -1 becomes 0x000000FF. 64-bit values go out as one 8-byte block with the high word at kBase.
// The second word, preset to 0xDEADBEEF, shows that a 32-bit write touches only one register.
TEST_F(FpgaSessionRegistersTest, ScalarsTakeTheLowBitsOrTwoWordsHighFirst) {
  struct Case {
    const char* what;
    std::function<void(Status*)> write;
    std::vector<uint32_t> expected;
    const char* request;
  };
  const Case cases[] = {
      {"I8 -1", [&](Status* s) { session->writeI8(kBase, -1, false, s); }, {0x000000FF, 0xDEADBEEF}, "w32"},
      {"Boolean", [&](Status* s) { session->writeBoolean(kBase, 1, false, s); }, {1, 0xDEADBEEF}, "w32"},
      {"I16", [&](Status* s) { session->writeI16(kBase, -2, false, s); }, {0x0000FFFE, 0xDEADBEEF}, "w32"},
      {"U32", [&](Status* s) { session->writeU32(kBase, 0x89ABCDEF, false, s); }, {0x89ABCDEF, 0xDEADBEEF}, "w32"},
      {"SGL",
       [&](Status* s) { session->writeSgl(kBase, 1.5f, false, s); },
       {std::bit_cast<uint32_t>(1.5f), 0xDEADBEEF},
       "w32"},
      {"U64",
       [&](Status* s) { session->writeU64(kBase, 0x1122334455667788u, false, s); },
       {0x11223344, 0x55667788},
       "wb8"},
      {"I64", [&](Status* s) { session->writeI64(kBase, -2, false, s); }, {0xFFFFFFFF, 0xFFFFFFFE}, "wb8"},
      {"DBL", [&](Status* s) { session->writeDbl(kBase, 2.0, false, s); }, {0x40000000, 0}, "wb8"},
  };
  // A scalar write takes no memory: it lands with every allocation of the
  // library failing.
  alloc::useLibraryScope(reinterpret_cast<const void*>(&vqfpx::getPageSize));
  // Per case: preset both words, clear the log, arm a failure at the first allocation of the
  // library, write, then disarm before checking. fired() staying false proves the write allocated
  // nothing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setWords({0xDEADBEEF, 0xDEADBEEF});
    ASSERT_EQ(vqsim_clearRequestLog(), 0);
    Status status;
    // The scope was bound to the library by passing useLibraryScope the address of one of its
    // functions. Only allocations within that scope count toward failAt.
    alloc::failAt(1, alloc::Scope::kLibrary);
    c.write(&status);
    alloc::disarm();
    EXPECT_FALSE(alloc::fired()) << alloc::failureSite();
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(words(2), c.expected);
    EXPECT_EQ(requestKinds(), std::vector<std::string>{c.request});
  }

  // Narrow reads take the low bits of the word at kBase: U8 and I8 give 0x01, and I16 gives
  // 0x7F01. 64-bit reads join kBase (high) with the next word, giving 0x80FF7F01'01234567.
  setWords({0x80FF7F01, 0x01234567});
  Status status;
  EXPECT_EQ(session->readU8(kBase, false, &status), 0x01);
  EXPECT_EQ(session->readI8(kBase, false, &status), 0x01);
  EXPECT_EQ(session->readI16(kBase, false, &status), 0x7F01);
  EXPECT_EQ(session->readU32(kBase, false, &status), 0x80FF7F01u);
  EXPECT_EQ(session->readI32(kBase, false, &status), static_cast<int32_t>(0x80FF7F01u));
  EXPECT_EQ(session->readU64(kBase, false, &status), 0x80FF7F0101234567u);
  EXPECT_EQ(session->readDbl(kBase, false, &status), std::bit_cast<double>(0x80FF7F0101234567u));
  // The low byte 0x80 is sign-extended for I8 to give -128. The Boolean read returns the raw byte
  // 0x80, not a normalized 1.
  setWords({0xFFFFFF80});
  EXPECT_EQ(session->readI8(kBase, false, &status), -128);
  EXPECT_EQ(session->readBoolean(kBase, false, &status), 0x80);
  EXPECT_EQ(status.code, 0);
}

// An array that fits one register is right-aligned and sent as a w32: U8 {AA, BB, CC} becomes
// 0x00AABBCC. A longer array fills words from the top and pads the low end of the last word: U8 x5
// becomes 0x01020304 and 0x05000000 in one wb8. Booleans pack one bit per element, so x3 {1, 0, 1}
// becomes 0x5. Empty 8- and 16-bit or Boolean arrays still write one zero word. Empty 32- and
// 64-bit arrays send a zero-byte block, and kBase keeps 0xDEADBEEF.
TEST_F(FpgaSessionRegistersTest, NarrowArraysArePackedFirstElementMostSignificant) {
  struct Case {
    const char* what;
    std::function<void(Status*)> write;
    std::vector<uint32_t> expected;  // the registers from kBase on
    std::vector<std::string> requests;
  };
  // Elements 0 and 31 fill bits 31 and 0 of the first word. Element 32, whose host byte is 3,
  // counts only as bit 0 set, so it becomes bit 31 of the second word: 0x80000001, 0x80000000.
  const std::vector<uint8_t> bits33 = [] {
    std::vector<uint8_t> values(33, 0);
    values[0] = 1;
    values[31] = 1;
    values[32] = 3;  // only bit 0 of a host byte counts
    return values;
  }();
  const Case cases[] = {
      {"U8 x5",
       [&](Status* s) {
         const uint8_t v[] = {1, 2, 3, 4, 5};
         session->writeArrayU8(kBase, v, 5, false, s);
       },
       {0x01020304, 0x05000000, 0xDEADBEEF},
       {"wb8"}},
      {"U8 x3 right-aligned",
       [&](Status* s) {
         const uint8_t v[] = {0xAA, 0xBB, 0xCC};
         session->writeArrayU8(kBase, v, 3, false, s);
       },
       {0x00AABBCC, 0xDEADBEEF},
       {"w32"}},
      {"U16 x1",
       [&](Status* s) {
         const uint16_t v[] = {0x1234};
         session->writeArrayU16(kBase, v, 1, false, s);
       },
       {0x00001234, 0xDEADBEEF},
       {"w32"}},
      {"U16 x3",
       [&](Status* s) {
         const uint16_t v[] = {1, 2, 3};
         session->writeArrayU16(kBase, v, 3, false, s);
       },
       {0x00010002, 0x00030000, 0xDEADBEEF},
       {"wb8"}},
      {"I16 x2",
       [&](Status* s) {
         const int16_t v[] = {-1, 2};
         session->writeArrayI16(kBase, v, 2, false, s);
       },
       {0xFFFF0002, 0xDEADBEEF},
       {"w32"}},
      {"Boolean x3",
       [&](Status* s) {
         const uint8_t v[] = {1, 0, 1};
         session->writeArrayBoolean(kBase, v, 3, false, s);
       },
       {0x5, 0xDEADBEEF},
       {"w32"}},
      {"Boolean x33",
       [&](Status* s) { session->writeArrayBoolean(kBase, bits33.data(), 33, false, s); },
       {0x80000001, 0x80000000, 0xDEADBEEF},
       {"wb8"}},
      {"U8 x0", [&](Status* s) { session->writeArrayU8(kBase, nullptr, 0, false, s); }, {0, 0xDEADBEEF}, {"w32"}},
      {"Boolean x0",
       [&](Status* s) { session->writeArrayBoolean(kBase, nullptr, 0, false, s); },
       {0, 0xDEADBEEF},
       {"w32"}},
      {"U32 x1",
       [&](Status* s) {
         const uint32_t v[] = {7};
         session->writeArrayU32(kBase, v, 1, false, s);
       },
       {7, 0xDEADBEEF},
       {"w32"}},
      {"SGL x2",
       [&](Status* s) {
         const float v[] = {1.0f, -2.0f};
         session->writeArraySgl(kBase, v, 2, false, s);
       },
       {0x3F800000, 0xC0000000, 0xDEADBEEF},
       {"wb8"}},
      {"U32 x0", [&](Status* s) { session->writeArrayU32(kBase, nullptr, 0, false, s); }, {0xDEADBEEF}, {"wb0"}},
      {"U64 x2",
       [&](Status* s) {
         const uint64_t v[] = {0x1122334455667788u, 0x99AABBCCDDEEFF00u};
         session->writeArrayU64(kBase, v, 2, false, s);
       },
       {0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00, 0xDEADBEEF},
       {"wb16"}},
      {"I64 x1",
       [&](Status* s) {
         const int64_t v[] = {-1};
         session->writeArrayI64(kBase, v, 1, false, s);
       },
       {0xFFFFFFFF, 0xFFFFFFFF, 0xDEADBEEF},
       {"wb8"}},
      {"DBL x0", [&](Status* s) { session->writeArrayDbl(kBase, nullptr, 0, false, s); }, {0xDEADBEEF}, {"wb0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every expected vector ends in an untouched 0xDEADBEEF word. Presetting that many words
    // catches a write that runs past its last register.
    setWords(std::vector<uint32_t>(c.expected.size(), 0xDEADBEEF));
    ASSERT_EQ(vqsim_clearRequestLog(), 0);
    Status status;
    c.write(&status);
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(words(c.expected.size()), c.expected);
    EXPECT_EQ(requestKinds(), c.requests);
  }
}

TEST_F(FpgaSessionRegistersTest, NarrowArraysAreUnpackedFromTheSameLayout) {
  Status status;
  // 32 Booleans live in one register, element 0 in bit 31.
  setWords({0x80000001, 0x80000000});
  // The array holds 33 entries preset to 9. Reading 32 must leave bits[32] at 9, which shows a
  // read stores exactly count elements.
  std::vector<uint8_t> bits(33, 9);
  session->readArrayBoolean(kBase, bits.data(), 32, false, &status);
  EXPECT_EQ(requestKinds(), std::vector<std::string>{"r32"});
  EXPECT_EQ(bits[0], 1);
  EXPECT_EQ(bits[1], 0);
  EXPECT_EQ(bits[31], 1);
  EXPECT_EQ(bits[32], 9);
  // 33 take two words in one block; element 32 is bit 31 of the second.
  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  session->readArrayBoolean(kBase, bits.data(), 33, false, &status);
  EXPECT_EQ(requestKinds(), std::vector<std::string>{"rb8"});
  EXPECT_EQ(bits[32], 1);

  // Three bytes right-aligned; the top byte is not read into the array.
  setWords({0x11AABBCC});
  uint8_t bytes[3]{};
  session->readArrayU8(kBase, bytes, 3, false, &status);
  EXPECT_EQ(bytes[0], 0xAA);
  EXPECT_EQ(bytes[1], 0xBB);
  EXPECT_EQ(bytes[2], 0xCC);

  // I16 x3 spans two words. The first gives -1 and 2, and the top half of the second word, 0x8000,
  // gives element 2.
  setWords({0xFFFF0002, 0x80000000});
  int16_t shorts[3]{};
  session->readArrayI16(kBase, shorts, 3, false, &status);
  EXPECT_EQ(shorts[0], -1);
  EXPECT_EQ(shorts[1], 2);
  EXPECT_EQ(shorts[2], static_cast<int16_t>(0x8000));

  // Each double joins two words high-first: 0x40000000'00000000 is 2.0, and 0xC0000000'00000000 is
  // -2.0.
  setWords({0x40000000, 0, 0xC0000000, 0});
  double doubles[2]{};
  session->readArrayDbl(kBase, doubles, 2, false, &status);
  EXPECT_EQ(doubles[0], 2.0);
  EXPECT_EQ(doubles[1], -2.0);

  // A count of 0 still makes one request.
  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  // Like the writes, an empty 8-bit read still reads one word (r32). The 32- and 64-bit reads send
  // zero-byte blocks.
  session->readArrayI8(kBase, nullptr, 0, false, &status);
  session->readArrayI32(kBase, nullptr, 0, false, &status);
  session->readArrayU64(kBase, nullptr, 0, false, &status);
  EXPECT_EQ(requestKinds(), (std::vector<std::string>{"r32", "rb0", "rb0"}));
  EXPECT_EQ(status.code, 0);
}

// Every narrow type and count: what a write packs, a read unpacks.
template <class Host>
void roundTrip(FpgaSessionRegistersTest& test, vqfpx::IFpgaSession240* session,
               void (vqfpx::IFpgaSession240::*write)(uint32_t, const Host*, size_t, bool, Status*),
               void (vqfpx::IFpgaSession240::*read)(uint32_t, Host*, size_t, bool, Status*), uint32_t mask) {
  // Counts 0 to 70 cover the empty, single-word, multi-word and partly filled last-word layouts
  // for every width. Booleans reach three words at 70 elements. Each count writes and then reads
  // back at the same kBase.
  for (size_t count = 0; count <= 70; ++count) {
    SCOPED_TRACE(count);
    std::vector<Host> values(count);
    // Varied values within the element width. For count index 2, (2 * 37 + 11) & 0xFF = 85, and
    // with the Boolean mask of 1 it gives 1.
    for (size_t i = 0; i < count; ++i) values[i] = static_cast<Host>((i * 37 + 11) & mask);
    // The extra slot past count, preset to 0x5A, must survive the read; this catches unpacking
    // that writes one element too many.
    std::vector<Host> back(count + 1, static_cast<Host>(0x5A));
    Status status;
    (session->*write)(kBase, values.data(), count, false, &status);
    (session->*read)(kBase, back.data(), count, false, &status);
    ASSERT_EQ(status.code, 0);
    EXPECT_EQ(std::vector<Host>(back.begin(), back.begin() + static_cast<ptrdiff_t>(count)), values);
    EXPECT_EQ(back[count], static_cast<Host>(0x5A));
  }
  (void)test;
}

// A host array missing for a non-zero count is refused (-52005) where the
// session first reads or writes it in host memory: a read makes its register
// request first, a write of one word or of packed or 64-bit elements makes
// none, and no completion check follows. The block requests that take the
// host's array itself hand it to the kernel, which refuses it. With an array
// the same calls do their transfer.
TEST_F(FpgaSessionRegistersTest, AMissingArrayIsRefusedWhereItIsFirstUsed) {
  using Kinds = std::vector<std::string>;
  // 64 bytes of host memory, which covers the largest case: the 33 Boolean bytes, or 16 bytes for
  // DBL x2.
  std::vector<uint64_t> buffer(8, 0);
  void* const array = buffer.data();
  const struct {
    const char* what;
    std::function<void(void*, Status*)> call;
    Kinds withoutArray;
    Kinds withArray;
  } cases[] = {
      {"read U8 x3", [&](void* a, Status* s) { session->readArrayU8(kBase, static_cast<uint8_t*>(a), 3, true, s); },
       {"r32"}, {"r32", "r32"}},
      {"read Boolean x33",
       [&](void* a, Status* s) { session->readArrayBoolean(kBase, static_cast<uint8_t*>(a), 33, true, s); },
       {"rb8"}, {"rb8", "r32"}},
      {"read U32 x1", [&](void* a, Status* s) { session->readArrayU32(kBase, static_cast<uint32_t*>(a), 1, true, s); },
       {"r32"}, {"r32", "r32"}},
      {"write I16 x3",
       [&](void* a, Status* s) { session->writeArrayI16(kBase, static_cast<const int16_t*>(a), 3, true, s); },
       {}, {"wb8", "r32"}},
      {"write Boolean x2",
       [&](void* a, Status* s) { session->writeArrayBoolean(kBase, static_cast<const uint8_t*>(a), 2, true, s); },
       {}, {"w32", "r32"}},
      {"write SGL x1", [&](void* a, Status* s) { session->writeArraySgl(kBase, static_cast<const float*>(a), 1, true, s); },
       {}, {"w32", "r32"}},
      {"write U64 x2",
       [&](void* a, Status* s) { session->writeArrayU64(kBase, static_cast<const uint64_t*>(a), 2, true, s); },
       {}, {"wb16", "r32"}},
      {"read I32 x2 (to the kernel)",
       [&](void* a, Status* s) { session->readArrayI32(kBase, static_cast<int32_t*>(a), 2, true, s); },
       {"rb8"}, {"rb8", "r32"}},
      {"read DBL x2 (to the kernel)",
       [&](void* a, Status* s) { session->readArrayDbl(kBase, static_cast<double*>(a), 2, true, s); },
       {"rb16"}, {"rb16", "r32"}},
  };
  // Each case runs twice with the check flag set. With a null array the call must report -52005,
  // show exactly the listed requests, and return the lock's reader count to 1. With the real array
  // it must succeed with its transfer followed by the completion-check r32.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(vqsim_clearRequestLog(), 0);
    Status refused;
    c.call(nullptr, &refused);
    EXPECT_EQ(refused.code, -52005);
    EXPECT_EQ(requestKinds(), c.withoutArray);
    EXPECT_EQ(fpga->lock().readerCount(), 1);

    ASSERT_EQ(vqsim_clearRequestLog(), 0);
    Status status;
    c.call(array, &status);
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(requestKinds(), c.withArray);
  }
}

TEST_F(FpgaSessionRegistersTest, PackedArraysRoundTripForEveryCount) {
  using I = vqfpx::IFpgaSession240;
  roundTrip<uint8_t>(*this, session, &I::writeArrayBoolean, &I::readArrayBoolean, 1);
  roundTrip<uint8_t>(*this, session, &I::writeArrayU8, &I::readArrayU8, 0xFF);
  roundTrip<int8_t>(*this, session, &I::writeArrayI8, &I::readArrayI8, 0xFF);
  roundTrip<uint16_t>(*this, session, &I::writeArrayU16, &I::readArrayU16, 0xFFFF);
  roundTrip<int16_t>(*this, session, &I::writeArrayI16, &I::readArrayI16, 0xFFFF);
}

// Bit 0x10 of the control register makes a checked call fail with -61046 after its transfer. The
// check costs one extra r32, and a failed read returns 0 instead of the register value. An
// unchecked read of the same word still returns 0x1234.
TEST_F(FpgaSessionRegistersTest, CompletionCheckAndEntryErrors) {
  // The completion check reads the control register after the transfer.
  setReg(control, reg(control) | 0x10);
  setWords({0x1234});
  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  Status status;
  EXPECT_EQ(session->readU32(kBase, true, &status), 0u);
  EXPECT_EQ(status.code, -61046);
  EXPECT_EQ(requestKinds(), (std::vector<std::string>{"r32", "r32"}));
  Status unchecked;
  EXPECT_EQ(session->readU32(kBase, false, &unchecked), 0x1234u);
  EXPECT_EQ(unchecked.code, 0);
  const std::vector<std::pair<const char*, std::function<void(Status*)>>> checked = {
      {"write U8", [&](Status* s) { session->writeU8(kBase, 1, true, s); }},
      {"read U64", [&](Status* s) { session->readU64(kBase, true, s); }},
      {"write array U16",
       [&](Status* s) {
         const uint16_t v[3]{};
         session->writeArrayU16(kBase, v, 3, true, s);
       }},
      {"read array U32",
       [&](Status* s) {
         uint32_t v[2]{};
         session->readArrayU32(kBase, v, 2, true, s);
       }},
  };
  // Scalar and array calls, reads and writes alike, all report the same completion error while the
  // bit is set.
  for (const auto& [what, call] : checked) {
    SCOPED_TRACE(what);
    Status result;
    call(&result);
    EXPECT_EQ(result.code, -61046);
  }
  // Clears the bit again so the entry-error checks below are not failed by the completion check.
  setReg(control, reg(control) & ~0x10u);

  // An error on entry: no request at all.
  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  // A status that already carries an error makes each call return 0 and do nothing. The code -1 is
  // kept and no register request is made.
  Status failed;
  failed.code = -1;
  EXPECT_EQ(session->readU32(kBase, false, &failed), 0u);
  session->writeArrayU8(kBase, nullptr, 0, false, &failed);
  EXPECT_EQ(failed.code, -1);
  EXPECT_EQ(registerRequests(), 0u);

  // A count beyond 32 bits is refused before any request.
  uint8_t byte = 0;
  Status tooMany;
  // A count of 2^32 does not fit 32 bits. It is refused with -52005 before any request, and the
  // status names the shared Common module as its source.
  session->readArrayU8(kBase, &byte, size_t{1} << 32, false, &tooMany);
  EXPECT_EQ(tooMany.code, -52005);
  EXPECT_STREQ(tooMany.file, "atomicfpxddk/shared/Common");
  // So is a packed array whose words would not fit a 32-bit byte count.
  Status tooWide;
  // 0xFFFFFFFF bytes pack into 0x40000000 words, which is 0x100000000 bytes. 0x80000000 halfwords
  // pack into the same total, so both byte counts overflow 32 bits and are refused.
  session->readArrayU8(kBase, &byte, 0xFFFFFFFFu, false, &tooWide);
  EXPECT_EQ(tooWide.code, -52005);
  Status tooWide16;
  const uint16_t half = 0;
  session->writeArrayU16(kBase, &half, 0x80000000u, false, &tooWide16);
  EXPECT_EQ(tooWide16.code, -52005);
  // Covers both single and block requests. None of the three refused calls reached the device.
  EXPECT_EQ(registerRequests(), 0u);
}

TEST_F(FpgaSessionRegistersTest, IdleDiagramWithImplicitEnableRemovalRefusesRegisters) {
  session->release();
  // createSession builds each user session over the fixture's fpga, so the reopened session runs
  // on this new object.
  fpga = makeFpga();
  setReg(control, 0);  // the diagram stays idle
  session = openedSession(bitfileText("<AllowImplicitEnableRemoval>true</AllowImplicitEnableRemoval>"),
                          vqfpx::user::kOpenNoRun);
  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  Status status;
  session->writeU32(kBase, 5, false, &status);
  // With the diagram idle, opened without run, and implicit enable removal allowed by the bitfile,
  // a register write is refused with -61214 and no w32 reaches the device.
  EXPECT_EQ(status.code, -61214);
  EXPECT_EQ(countRequests(kWrite32Request), 0u);
  EXPECT_EQ(fpga->lock().readerCount(), 1);  // the usage bracket was left
}

}  // namespace
}  // namespace vqtest
