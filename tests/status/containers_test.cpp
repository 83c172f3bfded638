/*
 * Tests the platform vector and string and the byte reader, with the allocation gate and the
 * status they report into. RefuseAllocations sets containerAllocationGate to a function that
 * refuses every request and clears it on destruction, so a refusal lasts only for its scope. Each
 * container keeps its own failed flag besides the tStatus it may be given; the tests check when
 * that flag is set, when a status is written, and that a status already holding an error keeps it.
 * String capacity and length count characters without the terminator, which sits at
 * data()[length()].
 */
#include "status/vqapal/containers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "status/vqapal/memory.h"

namespace {

using nVQAPALS100::tStatus;
using sdihal::nVQAPAL000::readBytes;
using sdihal::nVQAPAL000::tArrayReader;
using sdihal::nVQAPAL000::tBasicString;
using sdihal::nVQAPAL000::tVector;

// The code a refused or impossible allocation leaves in a status, and the warning readBytes leaves
// when the source runs out.
constexpr int64_t kMemoryFull = -52000;
constexpr int64_t kEndOfData = 52012;

// Refuses every container allocation while a test holds it.
class RefuseAllocations {
 public:
  // The gate gets a uint64_t it ignores here and returns false to refuse; resetting it to nullptr
  // in the destructor lets later code allocate again.
  RefuseAllocations() { sdihal::nVQAPAL000::containerAllocationGate = [](uint64_t) noexcept { return false; }; }
  ~RefuseAllocations() { sdihal::nVQAPAL000::containerAllocationGate = nullptr; }
};

// Copies length() bytes rather than reading to a NUL, so the compared text is exactly the stored
// length.
std::string text(const tBasicString& s) { return std::string(s.c_str(), s.length()); }

// ---- tVector ----

TEST(PlatformVector, CapacityConstructorAllocatesOnlyWhenAsked) {
  // A capacity of 16 allocates at once but keeps size 0; a capacity of 0 allocates nothing and is
  // not a failure.
  tStatus ok;
  tVector<uint8_t> sized(16, ok);
  EXPECT_EQ(sized.capacity(), 16u);
  EXPECT_EQ(sized.size(), 0u);
  EXPECT_NE(sized.data(), nullptr);
  EXPECT_FALSE(sized.failed());
  EXPECT_EQ(ok.code, 0);

  tVector<uint8_t> none(0, ok);
  EXPECT_EQ(none.data(), nullptr);
  EXPECT_FALSE(none.failed());

  tStatus failedBefore;
  failedBefore.code = -52005;
  // With a status already holding an error, the constructor allocates nothing, leaves failed unset
  // and leaves the code as it was.
  tVector<uint8_t> skipped(16, failedBefore);
  EXPECT_EQ(skipped.data(), nullptr);
  EXPECT_EQ(skipped.capacity(), 0u);
  EXPECT_FALSE(skipped.failed());
  EXPECT_EQ(failedBefore.code, -52005);
}

TEST(PlatformVector, CapacityConstructorReportsMemoryFull) {
  {
    RefuseAllocations refuse;
    tStatus status;
    tVector<uint8_t> v(16, status);
    EXPECT_TRUE(v.failed());
    EXPECT_EQ(v.data(), nullptr);
    EXPECT_EQ(v.capacity(), 0u);
    // The status also records the component, file and line of the spot that reported the failure.
    EXPECT_EQ(status.code, kMemoryFull);
    EXPECT_STREQ(status.component, "internal_");  // the field keeps 9 characters
    EXPECT_STREQ(status.file, "protons/status/stlStatus");
    EXPECT_EQ(status.line, 34u);
  }
  // A count no allocation can hold fails without trying.
  tStatus status;
  // UINT64_MAX / 4 elements of eight bytes need about twice 2^64 bytes, so no allocation can hold
  // them.
  tVector<uint64_t> huge(UINT64_MAX / 4, status);
  EXPECT_TRUE(huge.failed());
  EXPECT_EQ(status.code, kMemoryFull);
}

// Fills a vector with the values 1..n through growForInsert at the end.
tVector<int32_t> filled(uint64_t n) {
  tVector<int32_t> v;
  for (uint64_t i = 0; i < n; ++i) {
    EXPECT_TRUE(v.growForInsert(v.size(), 1));
    // The slot at index size() lies inside the capacity growForInsert just ensured; setSize then
    // counts it.
    v[v.size()] = static_cast<int32_t>(i + 1);
    EXPECT_TRUE(v.setSize(v.size() + 1));
  }
  return v;
}

// Reads n elements from data(), which may go past size(), to see the zeroed gap.
std::vector<int32_t> contents(const tVector<int32_t>& v, uint64_t n) { return {v.data(), v.data() + n}; }

TEST(PlatformVector, GrowForInsertOpensAZeroedGapAndLeavesSizeToCaller) {
  struct Case {
    uint64_t initial;
    uint64_t position;
    uint64_t count;
    uint64_t expectedCapacity;
    std::vector<int32_t> expected;  // size + count elements after the call
  };
  // Appending one at a time gives capacities 1, 2, 4, 4, 8: filled(4) has
  // capacity 4, filled(5) capacity 8.
  const Case cases[] = {
      {5, 2, 3, 8, {1, 2, 0, 0, 0, 3, 4, 5}},  // fits exactly: moved in place
      {5, 0, 1, 8, {0, 1, 2, 3, 4, 5}},
      {5, 5, 2, 8, {1, 2, 3, 4, 5, 0, 0}},     // at the end
      {4, 4, 1, 8, {1, 2, 3, 4, 0}},           // grows to 2 x capacity
      {4, 1, 13, 17, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 4}},  // size + count beats 2 x capacity
      {0, 0, 3, 3, {0, 0, 0}},
  };
  // Traces: {5,2,3} needs 5+3=8, equal to capacity 8, so 3, 4, 5 move right by three in place and
  // slots 2 to 4 are zeroed. {4,4,1} needs 5 over capacity 4, so capacity doubles to 8. {4,1,13}
  // needs 17, more than 2x4, so capacity becomes exactly 17.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "initial " << c.initial << " position " << c.position << " count " << c.count);
    tVector<int32_t> v = filled(c.initial);
    const uint64_t capacityBefore = v.capacity();
    const int32_t* dataBefore = v.data();
    ASSERT_TRUE(v.growForInsert(c.position, c.count));
    EXPECT_EQ(v.size(), c.initial);
    EXPECT_FALSE(v.failed());
    EXPECT_EQ(v.capacity(), c.expectedCapacity);
    // Only an unchanged capacity must keep the buffer; a growth may move it.
    if (c.expectedCapacity == capacityBefore) {
      EXPECT_EQ(v.data(), dataBefore);
    }
    EXPECT_EQ(contents(v, c.initial + c.count), c.expected);
  }
}

// Each failure keeps elements, pointer, capacity and size and only sets failed: UINT64_MAX plus
// size 3 wraps; kMaxElements plus 3 exceeds the limit; position 4 lies past size 3; a refused
// growth to 3+10=13.
TEST(PlatformVector, GrowForInsertThatCannotSucceedChangesNothingButFailed) {
  struct Case {
    const char* name;
    uint64_t position;
    uint64_t count;
    bool refuse;
  };
  const Case cases[] = {
      {"size + count overflows", 0, UINT64_MAX, false},
      {"count beyond any allocation", 0, tVector<int32_t>::kMaxElements, false},
      {"position beyond the size", 4, 1, false},
      {"allocation refused", 1, 10, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tVector<int32_t> v = filled(3);
    const int32_t* dataBefore = v.data();
    const uint64_t capacityBefore = v.capacity();
    std::optional<RefuseAllocations> refuse;
    // The optional limits the refusal to this one call and drops it before the checks, so filled()
    // in the next row can allocate.
    if (c.refuse) refuse.emplace();
    const bool made = v.growForInsert(c.position, c.count);
    refuse.reset();
    EXPECT_FALSE(made);
    EXPECT_TRUE(v.failed());
    EXPECT_EQ(v.data(), dataBefore);
    EXPECT_EQ(v.capacity(), capacityBefore);
    EXPECT_EQ(v.size(), 3u);
    EXPECT_EQ(contents(v, 3), (std::vector<int32_t>{1, 2, 3}));
  }
}

// One element at the end: the capacity doubles when full (1, 2, 4); the
// status is not looked at first. Once a growth failed, every append stores
// nothing and is memory full, also after memory is back.
TEST(PlatformVector, AppendAddsOneElementAndReportsAFailedGrowthEveryTime) {
  tVector<uint8_t> v;
  tStatus status;
  std::vector<uint64_t> capacities;
  for (uint8_t k = 1; k <= 5; ++k) {
    v.append(k, status);
    capacities.push_back(v.capacity());
  }
  EXPECT_EQ(capacities, (std::vector<uint64_t>{1, 2, 4, 4, 8}));
  EXPECT_EQ(std::vector<uint8_t>(v.begin(), v.end()), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(status.code, 0);
  tStatus failedBefore;
  failedBefore.code = -1;
  // The earlier error does not stop the append: the sixth element is stored and the code stays -1.
  v.append(6, failedBefore);
  EXPECT_EQ(v.size(), 6u);
  EXPECT_EQ(failedBefore.code, -1);

  for (int k = 0; k < 2; ++k) {
    v.append(6, status);  // fills the capacity of 8
  }
  {
    RefuseAllocations refuse;
    // Capacity 8 is full after two more appends, so this ninth element needs a growth, which is
    // refused.
    v.append(9, status);
  }
  EXPECT_EQ(status.code, kMemoryFull);
  EXPECT_STREQ(status.file, "protons/status/stlStatus");
  tStatus fresh;
  v.append(9, fresh);
  // The fresh status gets memory full too, so the report comes from the vector's state, not from
  // the status passed in.
  EXPECT_EQ(fresh.code, kMemoryFull);
  EXPECT_EQ(v.size(), 8u);
  EXPECT_EQ(v[7], 6);
}

TEST(PlatformVector, SetSizeStaysWithinCapacity) {
  tVector<int32_t> v = filled(3);
  // setSize accepts up to capacity, which filled() relies on; one past it is refused and the size
  // stays 3.
  EXPECT_FALSE(v.setSize(v.capacity() + 1));
  EXPECT_EQ(v.size(), 3u);
}

TEST(PlatformVector, ClearOwnedStringsFreesEveryElement) {
  tVector<char*> names;
  tStatus status;
  for (const char* name : {"rfplat", "fpga", "lo"}) {
    ASSERT_TRUE(names.growForInsert(names.size(), 1));
    // Allocates the length plus one byte for the terminator that strcpy writes.
    char* copy = static_cast<char*>(sdihal::nVQAPAL000::allocateArray(std::strlen(name) + 1, status));
    ASSERT_NE(copy, nullptr);
    std::strcpy(copy, name);
    names[names.size()] = copy;
    names.setSize(names.size() + 1);
  }
  // clearOwnedStrings frees each element, sets size 0 and keeps the vector's own buffer.
  names.clearOwnedStrings();  // the leak checker of the sanitizer build sees a missed free
  EXPECT_EQ(names.size(), 0u);
  EXPECT_NE(names.data(), nullptr);
}

// ---- tBasicString ----

TEST(PlatformString, ConstructFromText) {
  tStatus status;
  tBasicString s("device", status);
  EXPECT_EQ(text(s), "device");
  EXPECT_EQ(s.capacity(), 6u);
  EXPECT_EQ(s.length(), 6u);
  EXPECT_EQ(s.data()[6], '\0');

  // An empty text allocates nothing; c_str() still gives an empty string while data() is null.
  tBasicString empty("", status);
  EXPECT_EQ(empty.data(), nullptr);
  EXPECT_EQ(empty.capacity(), 0u);
  EXPECT_STREQ(empty.c_str(), "");
  EXPECT_EQ(status.code, 0);

  RefuseAllocations refuse;
  tBasicString refused("device", status);
  EXPECT_EQ(refused.data(), nullptr);
  EXPECT_EQ(refused.length(), 0u);
  EXPECT_TRUE(refused.failed());
  EXPECT_EQ(status.code, kMemoryFull);
  EXPECT_STREQ(status.component, "internal_");  // the field keeps 9 characters
}

TEST(PlatformString, ConstructFromTextUnderAnEarlierError) {
  // The text is built all the same; the earlier error stays in the status.
  tStatus failed;
  failed.setCode(-52005, "first", "first.cpp", 1);
  tBasicString s("device", failed);
  EXPECT_EQ(text(s), "device");
  EXPECT_EQ(s.length(), 6u);
  RefuseAllocations refuse;
  // A refusal under an earlier error sets the string's flag but leaves the first error's code and
  // component.
  tBasicString refused("device", failed);
  EXPECT_TRUE(refused.failed());
  EXPECT_EQ(failed.code, -52005);
  EXPECT_STREQ(failed.component, "first");
}

TEST(PlatformString, AssignTextReusesOrReplacesTheBuffer) {
  tStatus status;
  tBasicString never;
  // Assigning empty text to a string that never allocated keeps data null.
  never.assign("", status);
  EXPECT_EQ(never.data(), nullptr);
  EXPECT_EQ(never.length(), 0u);

  tBasicString s;
  s.reserve(20);
  const char* buffer = s.data();
  // Ten characters fit the reserved capacity of 20, so the buffer is reused.
  s.assign("0123456789", status);
  EXPECT_EQ(s.capacity(), 20u);
  EXPECT_EQ(s.data(), buffer);
  EXPECT_EQ(text(s), "0123456789");

  // Longer than the capacity: a new buffer of exactly the length.
  s.assign("abcdefghijklmnopqrstuvwxyz", status);
  EXPECT_EQ(s.capacity(), 26u);
  EXPECT_EQ(text(s), "abcdefghijklmnopqrstuvwxyz");

  // Emptying keeps the capacity of 26 and the buffer.
  s.assign("", status);
  EXPECT_EQ(s.length(), 0u);
  EXPECT_EQ(s.capacity(), 26u);
  EXPECT_STREQ(s.c_str(), "");
  EXPECT_EQ(status.code, 0);

  tStatus failedBefore;
  failedBefore.code = -52003;
  // Under an error status assign does nothing, so the text stays empty.
  s.assign("ignored", failedBefore);
  EXPECT_STREQ(s.c_str(), "");
  EXPECT_EQ(failedBefore.code, -52003);
}

TEST(PlatformString, FailedReallocationKeepsTheOldContents) {
  tStatus status;
  tBasicString s("old", status);
  {
    RefuseAllocations refuse;
    // The refused growth keeps the old buffer and its text.
    s.assign("a longer text", status);
  }
  EXPECT_TRUE(s.failed());
  EXPECT_EQ(text(s), "old");
  EXPECT_EQ(status.code, kMemoryFull);

  // A later replacement buffer clears the flag.
  s.assignBytes("a longer text", 13);
  EXPECT_FALSE(s.failed());
  EXPECT_EQ(text(s), "a longer text");
}

TEST(PlatformString, AssignRangeMayComeFromTheStringItself) {
  tStatus status;
  tBasicString s("abcdef", status);
  // The source range overlaps the destination: characters 2 to 4, "cde", move to the front and the
  // terminator goes at index 3.
  s.assign(s.data() + 2, s.data() + 5);
  EXPECT_EQ(text(s), "cde");
  EXPECT_EQ(s.data()[3], '\0');
}

TEST(PlatformString, Reserve) {
  tBasicString s;
  // reserve(0) on a string without buffer allocates nothing.
  s.reserve(0);
  EXPECT_EQ(s.data(), nullptr);

  tStatus status;
  s.assign("abc", status);
  s.reserve(50);
  EXPECT_EQ(s.capacity(), 50u);
  EXPECT_EQ(text(s), "abc");
  const char* buffer = s.data();
  // A request below the capacity keeps the buffer and capacity 50.
  s.reserve(10);
  EXPECT_EQ(s.capacity(), 50u);
  EXPECT_EQ(s.data(), buffer);

  // An impossible size sets failed only; contents and capacity 50 remain.
  s.reserve(UINT64_MAX);
  EXPECT_TRUE(s.failed());
  EXPECT_EQ(s.capacity(), 50u);
  EXPECT_EQ(text(s), "abc");
}

TEST(PlatformString, Erase) {
  struct Case {
    uint64_t position;
    uint64_t count;
    const char* expected;
  };
  // Traces on "abcdefgh": erase(2, 3) removes "cde", giving "abfgh"; a count past the end is cut
  // to the rest; a position at or past length 8 removes nothing. Capacity stays 8 in every row.
  const Case cases[] = {
      {2, 3, "abfgh"},
      {0, 8, ""},
      {5, 100, "abcde"},        // more than the rest removes the rest
      {3, 0, "abcdefgh"},
      {8, 1, "abcdefgh"},       // at the end
      {9, 1, "abcdefgh"},       // beyond the end: nothing, no underflow
      {UINT64_MAX, 5, "abcdefgh"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "erase(" << c.position << ", " << c.count << ")");
    tStatus status;
    tBasicString s("abcdefgh", status);
    s.erase(c.position, c.count);
    EXPECT_EQ(text(s), c.expected);
    EXPECT_EQ(s.data()[s.length()], '\0');
    EXPECT_EQ(s.capacity(), 8u);
  }
  tBasicString never;
  // Erase on a string without buffer does nothing and allocates nothing.
  never.erase(0, 5);
  EXPECT_EQ(never.data(), nullptr);
}

TEST(PlatformString, CopyConstruction) {
  tStatus status;
  tBasicString source;
  source.reserve(40);
  source.assign("name", status);

  tBasicString copy(source);
  EXPECT_EQ(text(copy), "name");
  // The copy's capacity is the source length 4, not the source's reserved 40.
  EXPECT_EQ(copy.capacity(), 4u);
  EXPECT_NE(copy.data(), source.data());
  EXPECT_FALSE(copy.failed());

  // A source whose flag is set passes on the flag and none of its bytes.
  source.reserve(UINT64_MAX);  // only sets the flag
  ASSERT_EQ(text(source), "name");
  tBasicString flagged(source);
  EXPECT_TRUE(flagged.failed());
  EXPECT_EQ(flagged.length(), 0u);
  EXPECT_STREQ(flagged.c_str(), "");
  EXPECT_EQ(text(source), "name");

  tBasicString emptySource;
  tBasicString emptyCopy(emptySource);
  EXPECT_EQ(emptyCopy.data(), nullptr);

  RefuseAllocations refuse;
  // A refused copy gets the flag, no buffer and length 0.
  tBasicString refused(copy);
  EXPECT_TRUE(refused.failed());
  EXPECT_EQ(refused.data(), nullptr);
  EXPECT_EQ(refused.length(), 0u);
}

TEST(PlatformString, RecordLayoutCarriedInKernelBlocks) {
  tStatus status;
  tBasicString s("dev", status);
  uint64_t words[4];
  // Reads the object as 64-bit words: data pointer, capacity, length, then the failed flag as the
  // byte at offset 24.
  std::memcpy(words, &s, sizeof words);
  EXPECT_EQ(words[0], reinterpret_cast<uint64_t>(s.data()));
  EXPECT_EQ(words[1], 3u);  // capacity
  EXPECT_EQ(words[2], 3u);  // length
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(&s)[24], 0u);  // failed flag
}

// ---- readBytes ----

TEST(ArrayReader, ReadBytes) {
  const uint8_t source[] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
  struct Case {
    const char* name;
    uint64_t position;
    uint64_t n;
    bool swap;
    int64_t statusBefore;
    std::vector<uint8_t> expected;  // destination starts as 0xEE x 4
    int64_t statusAfter;
    uint64_t positionAfter;
  };
  // Rows: from position 4 of 6, four bytes asked yields the two left, position 6 and the
  // end-of-data warning; reversed, those two go last in reverse order. A status holding
  // end-of-data or an error stops the read with nothing copied and position unchanged; another
  // warning, 7, still reads. Zero bytes change nothing.
  const Case cases[] = {
      {"in order", 0, 4, false, 0, {0x11, 0x22, 0x33, 0x44}, 0, 4},
      {"byte-reversed", 0, 4, true, 0, {0x44, 0x33, 0x22, 0x11}, 0, 4},
      {"two of four left", 4, 4, false, 0, {0x55, 0x66, 0xEE, 0xEE}, kEndOfData, 6},
      {"two of four left, reversed", 4, 4, true, 0, {0xEE, 0xEE, 0x66, 0x55}, kEndOfData, 6},
      {"nothing left", 6, 2, false, 0, {0xEE, 0xEE, 0xEE, 0xEE}, kEndOfData, 6},
      {"after end of data", 0, 4, false, kEndOfData, {0xEE, 0xEE, 0xEE, 0xEE}, kEndOfData, 0},
      {"error status", 0, 4, false, -52005, {0xEE, 0xEE, 0xEE, 0xEE}, -52005, 0},
      {"another warning still reads", 0, 2, false, 7, {0x11, 0x22, 0xEE, 0xEE}, 7, 2},
      {"another warning at the end", 5, 3, false, 7, {0x66, 0xEE, 0xEE, 0xEE}, 7, 6},
      {"zero bytes", 0, 0, false, 0, {0xEE, 0xEE, 0xEE, 0xEE}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The reader is the source pointer, its size in bytes and the position of the next byte.
    tArrayReader reader{source, sizeof source, c.position};
    tStatus status;
    status.code = c.statusBefore;
    std::vector<uint8_t> destination(4, 0xEE);
    const bool swap = c.swap;
    readBytes(reader, swap, destination.data(), c.n, status);
    EXPECT_EQ(destination, c.expected);
    EXPECT_EQ(status.code, c.statusAfter);
    EXPECT_EQ(reader.position, c.positionAfter);
  }
}

TEST(ArrayReader, EndOfDataIsAWarningFromThePlatformComponentAndStopsLaterReads) {
  const uint8_t source[] = {1, 2, 3};
  tArrayReader reader{source, sizeof source, 0};
  tStatus status;
  bool swap = false;
  uint32_t value = 0;
  readBytes(reader, swap, &value, 4, status);
  EXPECT_EQ(status.code, kEndOfData);
  EXPECT_STREQ(status.component, "internal_");  // the field keeps 9 characters

  reader.position = 0;  // bytes are there again, but the warning stops reading
  uint8_t next = 0xAB;
  readBytes(reader, swap, &next, 1, status);
  // Nothing is written and the position stays at 0.
  EXPECT_EQ(next, 0xAB);
  EXPECT_EQ(reader.position, 0u);
}

}  // namespace
