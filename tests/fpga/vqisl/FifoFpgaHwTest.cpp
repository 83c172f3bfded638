// The typed FIFO wrappers over the FPGA interface library's stand-in.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fpga/vqisl/Fifo.h"
#include "fpga/vqisl/TbFifoFpgaHw.h"
#include "vqfpgatbsim.h"
#include "vqsim_lib.h"
#include "tests/fpga/support/KitFixture.h"

namespace {

using nVQAPALS100::tStatus;
using vqtest::libraryCalls;
using vqtest::libraryFunctions;

// Maps each tested element type to its library-function suffix and to its index in the kToHost and
// kToTarget FIFO tables.
template <class T>
struct Element;
template <>
struct Element<unsigned char> {
  static constexpr const char* suffix = "U8";
  static constexpr int index = 0;
};
template <>
struct Element<short> {
  static constexpr const char* suffix = "I16";
  static constexpr int index = 1;
};
template <>
struct Element<long> {
  static constexpr const char* suffix = "I64";
  static constexpr int index = 2;
};
template <>
struct Element<unsigned long> {
  static constexpr const char* suffix = "U64";
  static constexpr int index = 3;
};

template <class T>
class FifoFpgaHwTest : public vqtest::LibrarySessionFixture {
 protected:
  using Fifo = vqisl::FifoFpgaHw<T>;
  // up and down pick this element type's FIFO in each direction.
  uint32_t up() const { return kToHost[Element<T>::index]; }
  uint32_t down() const { return kToTarget[Element<T>::index]; }

  // Every operation that reaches the library, with the function it must call
  // and the FIFO (direction) it is made on.
  struct Operation {
    std::string name;
    std::string function;
    bool toTarget;
    std::function<void(Fifo&, tStatus&)> call;
  };

  std::vector<Operation> operations() {
    const std::string s = Element<T>::suffix;
    T buffer[4] = {};
    // The outputs are static so the capture-less lambdas can write them. They are shared by every
    // operation and by every call of operations().
    static T* elements = nullptr;
    static size_t count = 0;
    static size_t depth = 0;
    // buffer is copied into each lambda that uses it, and read's lambda is mutable so it can fill
    // its own copy. Only write and acquireWriteElements use the FIFO towards the target.
    return {
        {"read", "VqFpgaDll_ReadFifo" + s, false,
         [buffer](Fifo& f, tStatus& st) mutable { f.read(buffer, 1, 0, &count, st); }},
        {"write", "VqFpgaDll_WriteFifo" + s, true,
         [buffer](Fifo& f, tStatus& st) { f.write(buffer, 1, 0, &count, st); }},
        {"configure", "VqFpgaDll_ConfigureFifo2", false, [](Fifo& f, tStatus& st) { f.configure(16, &depth, st); }},
        {"start", "VqFpgaDll_StartFifo", false, [](Fifo& f, tStatus& st) { f.start(st); }},
        {"stop", "VqFpgaDll_StopFifo", false, [](Fifo& f, tStatus& st) { f.stop(st); }},
        {"acquireReadElements", "VqFpgaDll_AcquireFifoReadElements" + s, false,
         [](Fifo& f, tStatus& st) { f.acquireReadElements(&elements, 1, 0, &count, &count, st); }},
        {"acquireWriteElements", "VqFpgaDll_AcquireFifoWriteElements" + s, true,
         [](Fifo& f, tStatus& st) { f.acquireWriteElements(&elements, 1, 0, &count, &count, st); }},
        {"releaseElements", "VqFpgaDll_ReleaseFifoElements", false,
         [](Fifo& f, tStatus& st) { f.releaseElements(0, st); }},
        {"getPeerToPeerEndpoint", "VqFpgaDll_GetPeerToPeerFifoEndpoint", false,
         [](Fifo& f, tStatus& st) { (void)f.getPeerToPeerEndpoint(st); }},
        {"setPropertyI32", "VqFpgaDll_SetFifoPropertyI32", false,
         [](Fifo& f, tStatus& st) { f.setPropertyI32(4, -1, st); }},
        {"setPropertyU32", "VqFpgaDll_SetFifoPropertyU32", false,
         [](Fifo& f, tStatus& st) { f.setPropertyU32(4, 1, st); }},
        {"setPropertyI64", "VqFpgaDll_SetFifoPropertyI64", false,
         [](Fifo& f, tStatus& st) { f.setPropertyI64(4, -1, st); }},
        {"setPropertyU64", "VqFpgaDll_SetFifoPropertyU64", false,
         [](Fifo& f, tStatus& st) { f.setPropertyU64(4, 1, st); }},
        {"setPropertyPtr", "VqFpgaDll_SetFifoPropertyPtr", false,
         [](Fifo& f, tStatus& st) { f.setPropertyPtr(4, &count, st); }},
        {"getPropertyI32", "VqFpgaDll_GetFifoPropertyI32", false,
         [](Fifo& f, tStatus& st) { (void)f.getPropertyI32(4, st); }},
        {"getPropertyU32", "VqFpgaDll_GetFifoPropertyU32", false,
         [](Fifo& f, tStatus& st) { (void)f.getPropertyU32(4, st); }},
        {"getPropertyI64", "VqFpgaDll_GetFifoPropertyI64", false,
         [](Fifo& f, tStatus& st) { (void)f.getPropertyI64(4, st); }},
        {"getPropertyU64", "VqFpgaDll_GetFifoPropertyU64", false,
         [](Fifo& f, tStatus& st) { (void)f.getPropertyU64(4, st); }},
        {"getPropertyPtr", "VqFpgaDll_GetFifoPropertyPtr", false,
         [](Fifo& f, tStatus& st) { (void)f.getPropertyPtr(4, st); }},
        {"commitConfiguration", "VqFpgaDll_CommitFifoConfiguration", false,
         [](Fifo& f, tStatus& st) { f.commitConfiguration(st); }},
    };
  }
};

using ElementTypes = ::testing::Types<unsigned char, short, unsigned long, long>;
// Each typed test below runs once for every type in ElementTypes.
TYPED_TEST_SUITE(FifoFpgaHwTest, ElementTypes);

TYPED_TEST(FifoFpgaHwTest, EachOperationCallsItsOwnFunctionOnce) {
  for (const auto& operation : this->operations()) {
    SCOPED_TRACE(operation.name);
    // A new wrapper is made for each operation, on the FIFO its direction needs.
    typename TestFixture::Fifo fifo(this->session, operation.toTarget ? this->down() : this->up());
    ASSERT_EQ(vqfpgasim_clearCallLog(), 0);
    // The expected function answers 0 without acting; any other runs for real.
    ASSERT_EQ(vqfpgasim_overrideResult(operation.function.c_str(), 0), 0);
    tStatus status;
    operation.call(fifo, status);
    ASSERT_EQ(vqfpgasim_restoreResult(operation.function.c_str()), 0);
    const auto calls = libraryCalls();
    // Exactly one logged call is allowed: to the expected function, with the wrapper's session and
    // FIFO number as its arguments.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].function, operation.function);
    EXPECT_EQ(calls[0].session, this->session);
    EXPECT_EQ(calls[0].argument, fifo.fifo());
    EXPECT_EQ(status.code, 0);
  }
}

TYPED_TEST(FifoFpgaHwTest, AnErrorInTheStatusMakesNoCall) {
  for (const auto& operation : this->operations()) {
    SCOPED_TRACE(operation.name);
    typename TestFixture::Fifo fifo(this->session, this->up());
    tStatus status;
    // A caller's error, set before the call, with a known line to check afterwards.
    status.setCode(-9, "caller", "caller.cpp", 3);
    ASSERT_EQ(vqfpgasim_clearCallLog(), 0);
    operation.call(fifo, status);
    EXPECT_EQ(vqfpgasim_callLogSize(), 0u);
    // The status keeps both its code and its line, so the wrapper neither called the library nor
    // overwrote the status.
    EXPECT_EQ(status.code, -9);
    EXPECT_EQ(status.line, 3u);
  }
  // Nothing is written through the outputs; value results are 0.
  typename TestFixture::Fifo fifo(this->session, this->up());
  tStatus status;
  status.setCode(-9, "caller", "caller.cpp", 3);
  size_t remaining = 77;
  TypeParam data[2] = {5, 6};
  fifo.read(data, 2, 0, &remaining, status);
  EXPECT_EQ(remaining, 77u);
  EXPECT_EQ(data[0], 5);
  // Property 4 is set to 99 in the library directly, so a 0 from the getter shows the call was
  // skipped, not that the stored value was 0.
  ASSERT_EQ(VqFpgaDll_SetFifoPropertyU32(this->session, this->up(), 4, 99), 0);
  EXPECT_EQ(fifo.getPropertyU32(4, status), 0u);
  EXPECT_EQ(fifo.getPropertyPtr(4, status), nullptr);
  EXPECT_EQ(fifo.getPeerToPeerEndpoint(status), 0u);
}

TYPED_TEST(FifoFpgaHwTest, MovesDataThroughTheLibrary) {
  typename TestFixture::Fifo up(this->session, this->up());
  typename TestFixture::Fifo down(this->session, this->down());
  tStatus status;
  size_t depth = 0;
  up.configure(5, &depth, status);
  EXPECT_EQ(depth, 8u);  // the stand-in grants whole multiples of 8
  up.commitConfiguration(status);
  up.start(status);

  const TypeParam sent[3] = {1, static_cast<TypeParam>(-2), 100};
  ASSERT_EQ(vqfpgasim_targetWrite(this->session, this->up(), sent, sizeof sent), 0);
  TypeParam received[3] = {};
  size_t remaining = 99;
  // Reads three elements with a 100 ms timeout. A remaining count of 0 shows nothing else waits in
  // the FIFO.
  up.read(received, 3, 100, &remaining, status);
  ASSERT_EQ(status.code, 0);
  EXPECT_EQ(remaining, 0u);
  EXPECT_EQ(std::vector<TypeParam>(received, received + 3), std::vector<TypeParam>(sent, sent + 3));

  // Acquired elements point into the FIFO's buffer and go back on release.
  ASSERT_EQ(vqfpgasim_targetWrite(this->session, this->up(), sent, sizeof sent), 0);
  TypeParam* elements = nullptr;
  size_t acquired = 0;
  // Acquiring 2 of the 3 waiting elements leaves 1 remaining, and elements[1] is the second value
  // sent.
  up.acquireReadElements(&elements, 2, 100, &acquired, &remaining, status);
  ASSERT_EQ(status.code, 0);
  ASSERT_NE(elements, nullptr);
  EXPECT_EQ(acquired, 2u);
  EXPECT_EQ(remaining, 1u);
  EXPECT_EQ(elements[1], sent[1]);
  EXPECT_EQ(up.getPropertyU64(8, status), 2u);  // the stand-in's elements-held property
  up.releaseElements(2, status);
  EXPECT_EQ(up.getPropertyU64(8, status), 0u);

  // The three written values and then the acquired element filled with 42 reach the target in that
  // order, four elements in all.
  down.write(sent, 3, 100, &remaining, status);
  TypeParam* room = nullptr;
  down.acquireWriteElements(&room, 1, 100, &acquired, &remaining, status);
  ASSERT_EQ(status.code, 0);
  ASSERT_NE(room, nullptr);
  room[0] = 42;
  down.releaseElements(1, status);
  TypeParam taken[4] = {};
  size_t takenBytes = 0;
  ASSERT_EQ(vqfpgasim_targetRead(this->session, this->down(), taken, sizeof taken, &takenBytes), 0);
  EXPECT_EQ(takenBytes, sizeof taken);
  EXPECT_EQ((std::vector<TypeParam>{taken[0], taken[1], taken[2], taken[3]}),
            (std::vector<TypeParam>{sent[0], sent[1], sent[2], 42}));
  EXPECT_EQ(status.code, 0);
}

class FifoFpgaHwRules : public vqtest::LibrarySessionFixture {};

TEST_F(FifoFpgaHwRules, ResultsFollowThePrecedence) {
  vqisl::FifoFpgaHw<short> fifo(session, kToHost[1]);
  size_t depth = 0;
  struct Case {
    int64_t before;
    int32_t result;
    int64_t after;
  };
  const Case cases[] = {
      {0, 0, 0}, {0, 7, 7}, {0, -77, -77}, {5, 0, 5}, {5, 7, 5}, {5, -77, -77},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.before << " then " << c.result);
    ASSERT_EQ(vqfpgasim_overrideResult("VqFpgaDll_ConfigureFifo2", c.result), 0);
    tStatus status;
    if (c.before != 0) status.setCode(c.before, "caller", "caller.cpp", 1);
    fifo.configure(8, &depth, status);
    EXPECT_EQ(status.code, c.after);
    // When the library's result replaces the code, the status names the wrapper as its source.
    if (c.after != c.before) {
      EXPECT_STREQ(status.component, "internal_");
      EXPECT_STREQ(status.file, "vqisl/FifoFpgaHw");
    }
  }
}

TEST_F(FifoFpgaHwRules, RestartWithAFailingStopNeverStarts) {
  vqisl::FifoFpgaHw<unsigned char> fifo(session, kToHost[0]);
  tStatus status;
  // A restart calls stop and then start.
  fifo.restart(status);
  EXPECT_EQ(libraryFunctions(), (std::vector<std::string>{"VqFpgaDll_StopFifo", "VqFpgaDll_StartFifo"}));
  EXPECT_EQ(status.code, 0);

  ASSERT_EQ(vqfpgasim_clearCallLog(), 0);
  ASSERT_EQ(vqfpgasim_overrideResult("VqFpgaDll_StopFifo", -4), 0);
  // A negative stop result ends the restart with that code, before start is called.
  fifo.restart(status);
  EXPECT_EQ(libraryFunctions(), std::vector<std::string>{"VqFpgaDll_StopFifo"});
  EXPECT_EQ(status.code, -4);

  // A warning from the stop goes on to the start.
  ASSERT_EQ(vqfpgasim_clearCallLog(), 0);
  ASSERT_EQ(vqfpgasim_overrideResult("VqFpgaDll_StopFifo", 4), 0);
  tStatus warned;
  fifo.restart(warned);
  EXPECT_EQ(libraryFunctions(), (std::vector<std::string>{"VqFpgaDll_StopFifo", "VqFpgaDll_StartFifo"}));
  // The stop's warning 4 is still the status after the start has run.
  EXPECT_EQ(warned.code, 4);
}

TEST_F(FifoFpgaHwRules, RegionsAreNotSupported) {
  vqisl::FifoFpgaHw<unsigned long> fifo(session, kToHost[3]);
  uint32_t region = 0;
  size_t acquired = 0;
  const struct {
    int64_t before;
    int64_t after;
  } cases[] = {{0, -52002}, {3, -52002}, {-52005, -52005}};
  for (const auto& c : cases) {
    tStatus read;
    tStatus write;
    if (c.before != 0) {
      read.setCode(c.before, "caller", "caller.cpp", 1);
      write.setCode(c.before, "caller", "caller.cpp", 1);
    }
    fifo.acquireReadRegion(&region, 1, 0, &acquired, 0, read);
    fifo.acquireWriteRegion(&region, 1, 0, &acquired, 0, write);
    EXPECT_EQ(read.code, c.after);
    EXPECT_EQ(write.code, c.after);
  }
  EXPECT_EQ(vqfpgasim_callLogSize(), 0u);
}

// The run-time's wrapper: a library that failed to load reports the loader's
// own status (code, component, file, line) at the first region acquisition;
// the region entry's result is reported from the wrapper, as the library.
TEST_F(FifoFpgaHwRules, RuntimeRegionsReportTheLoaderAndTheEntry) {
  uint32_t region = 0;
  size_t acquired = 0;
  // Load failure is switched on only while the unloaded wrapper is built, then off again so later
  // loads succeed.
  ASSERT_EQ(vqsim_libFailLoad("libVqFpgaTb.so", 1), 0);
  vqisl::TbFifoFpgaHw<unsigned char> unloaded(session, kToHost[0]);
  ASSERT_EQ(vqsim_libFailLoad("libVqFpgaTb.so", 0), 0);
  tStatus missing;
  unloaded.acquireWriteRegion(&region, 1, 0, &acquired, 0, missing);
  // The loader's status surfaces at the first region call, with code -52005 from a file whose name
  // contains dynload.
  EXPECT_EQ(missing.code, -52005);
  EXPECT_STREQ(missing.component, "internal_");
  EXPECT_NE(std::string(missing.file).find("dynload"), std::string::npos) << missing.file;
  EXPECT_NE(missing.line, 161u);

  ASSERT_EQ(vqfpgatb_nullDataBlock(0), 0);  // the stand-in is in the process
  vqisl::TbFifoFpgaHw<unsigned char> loaded(session, kToHost[0]);
  tStatus refused;
  loaded.acquireWriteRegion(&region, 1, 0, &acquired, 0, refused);
  // With the library loaded, the refusal comes from its region entry and is reported under
  // component vq8217hal with the wrapper's file and line.
  EXPECT_LT(refused.code, 0);  // a write region of a FIFO towards the host
  EXPECT_STREQ(refused.component, "vq8217hal");
  EXPECT_STREQ(refused.file, "vqisl/TbFifoFpgaHw");
  EXPECT_EQ(refused.line, 186u);
}

TEST_F(FifoFpgaHwRules, PeerToPeerEndpoint) {
  vqisl::FifoFpgaHw<short> fifo(session, kToTarget[1]);
  tStatus status;
  // The endpoint combines the session and the FIFO number. For session 1 and FIFO 2 it would be
  // 0x10000 | 0x8000 | 2 = 0x18002.
  EXPECT_EQ(fifo.getPeerToPeerEndpoint(status), (session << 16) | 0x8000u | kToTarget[1]);
  ASSERT_EQ(vqfpgasim_overrideResult("VqFpgaDll_GetPeerToPeerFifoEndpoint", -61), 0);
  EXPECT_EQ(fifo.getPeerToPeerEndpoint(status), 0u);  // the local, untouched by the library
  EXPECT_EQ(status.code, -61);
}

TEST_F(FifoFpgaHwRules, LibraryErrorsArriveUnchanged) {
  vqisl::FifoFpgaHw<long> fifo(session, kToHost[2]);
  long data[2];
  size_t remaining = 99;
  tStatus status;
  // Nothing was written by the target, so the 10 ms read times out and reports no elements
  // remaining.
  fifo.read(data, 2, 10, &remaining, status);  // nothing arrives in time
  EXPECT_EQ(status.code, VQFPGASIM_TIMED_OUT);
  EXPECT_EQ(remaining, 0u);

  // FIFO 999 is unknown to the library, and its invalid-parameter code reaches the status
  // unchanged.
  vqisl::FifoFpgaHw<long> unknown(session, 999);
  tStatus other;
  unknown.start(other);
  EXPECT_EQ(other.code, VQFPGASIM_INVALID_PARAMETER);
}

TEST_F(FifoFpgaHwRules, TheDestructorLeavesTheFifoAlone) {
  {
    auto fifo = std::make_unique<vqisl::FifoFpgaHw<unsigned char>>(session, kToHost[0]);
    tStatus status;
    fifo->start(status);
    ASSERT_EQ(vqfpgasim_clearCallLog(), 0);
  }
  // Destroying the wrapper makes no library call, and the FIFO stays started.
  EXPECT_EQ(vqfpgasim_callLogSize(), 0u);
  vqfpgasim_FifoState state;
  ASSERT_EQ(vqfpgasim_fifoState(session, kToHost[0], &state), 0);
  EXPECT_EQ(state.started, 1u);
}

TEST_F(FifoFpgaHwRules, FindsFifosByName) {
  uint32_t number = 0;
  // The lookup by name with any resource type stores the FIFO number. An unknown name returns
  // -52006.
  EXPECT_EQ(VqFpgaDll_FindFifoPrivate(session, "down2", vqisl::kResourceTypeAny, &number), 0);
  EXPECT_EQ(number, kToTarget[2]);
  EXPECT_EQ(VqFpgaDll_FindFifoPrivate(session, "missing", vqisl::kResourceTypeAny, &number), -52006);
}

}  // namespace
