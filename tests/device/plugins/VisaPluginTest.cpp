// The VISA PXI plug-in as its host sees it: entry points looked up by name in
// the loaded library, over the simulated driver's PCI function.
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <functional>
#include <future>
#include <thread>

#include "tests/support/HalLibraryPath.h"
#include "PluginHost.h"
#include "vq8217hal_visa.h"
#include "vqsim_pci.h"

namespace plugintest {
namespace {

// Request codes as the simulated driver logs them. `requestsWithCode` filters the log by one of
// them, and the `vqsim_` block, reply and errno injections each target one code.
constexpr uint32_t kOpenSession = 0x80208500u;
constexpr uint32_t kGetSpaceInfo = 0x80208501u;
constexpr uint32_t kBlockRead = 0x80208502u;
constexpr uint32_t kBlockWrite = 0x40208503u;
constexpr uint32_t kCloseSession = 0x80208504u;
// The bus of the fixture's default simulated device. `open()` defaults to it with device 0 and
// function 0, and the listing reports that device as `kDefaultBus << 32`.
constexpr uint32_t kDefaultBus = VQSIM_DEFAULT_PCI_BUS;
// The driver's own status for a transfer it refuses. The plug-in passes it back unchanged, as the
// last checks of `BlocksMoveInAndOutOfTheSpaces` show.
constexpr int32_t kDriverInvalidParameter = -52005;

// Every entry point is looked up by name in the loaded library when the single static instance is
// built. `complete()` turns the nine lookups into one check before any test calls through them.
struct Ppi {
  decltype(&PpiInitializePlugin) initialize = entry<decltype(PpiInitializePlugin)>("PpiInitializePlugin");
  decltype(&PpiFinalizePlugin) finalize = entry<decltype(PpiFinalizePlugin)>("PpiFinalizePlugin");
  decltype(&PpiGetDeviceIDs) getDeviceIDs = entry<decltype(PpiGetDeviceIDs)>("PpiGetDeviceIDs");
  decltype(&PpiOpen) open = entry<decltype(PpiOpen)>("PpiOpen");
  decltype(&PpiClose) close = entry<decltype(PpiClose)>("PpiClose");
  decltype(&PpiGetSpaceInfo) getSpaceInfo = entry<decltype(PpiGetSpaceInfo)>("PpiGetSpaceInfo");
  decltype(&PpiGetDeviceAttribute) getAttribute = entry<decltype(PpiGetDeviceAttribute)>("PpiGetDeviceAttribute");
  decltype(&PpiBlockRead) blockRead = entry<decltype(PpiBlockRead)>("PpiBlockRead");
  decltype(&PpiBlockWrite) blockWrite = entry<decltype(PpiBlockWrite)>("PpiBlockWrite");

  // True only when all nine lookups returned a non-null function. `SetUp` asserts it so that no
  // test calls through a null pointer.
  bool complete() const {
    return initialize && finalize && getDeviceIDs && open && close && getSpaceInfo && getAttribute && blockRead &&
           blockWrite;
  }
};

// A function-local static: the lookups run once, on first use, and every test and thread shares
// the one table. C++11 makes the initialisation of such a static thread-safe.
const Ppi& ppi() {
  static const Ppi entries;
  return entries;
}

// A handle value that no session has.
vqPpiHandle strayHandle() {
  // Static storage gives one fixed, non-null address for every call, so each use names the same
  // handle that was never opened.
  static int object;
  return &object;
}

// The plug-in keeps its state inside the loaded library across tests. The fixture therefore resets
// it through `drain()` on both sides of the base class's setup and teardown. The base class
// provides `resourceName` and `devicePath` for the default simulated device.
class VisaPlugin : public SimulatedDriver {
 protected:
  // The entry table is checked first. `drain()` then returns the plug-in to the uninitialised
  // state the tests start from, before the base `SetUp` prepares the simulator.
  void SetUp() override {
    ASSERT_TRUE(ppi().complete());
    drain();
    SimulatedDriver::SetUp();
  }

  // Draining first closes, through the plug-in, any session the test left open, before the base
  // `TearDown` runs.
  void TearDown() override {
    drain();
    SimulatedDriver::TearDown();
  }

  // Back to an uninitialised plug-in with no session.
  static void drain() {
    // `finalize()` succeeds once for each earlier `initialize()` and fails once the plug-in is
    // uninitialised (see `OnlyTheLastFinalizeClosesTheSessions`). Looping until it fails therefore
    // undoes any depth of nesting.
    while (ppi().finalize() == VQPPI_SUCCESS) {
    }
  }

  // Opens with top component 0, the only one accepted. It uses `EXPECT` rather than `ASSERT`
  // because gtest's `ASSERT` macros only work in functions returning void. A failed open thus
  // returns null, and the calls that follow fail visibly.
  vqPpiHandle open(uint32_t bus = kDefaultBus, uint32_t device = 0, uint32_t function = 0) {
    vqPpiHandle handle = nullptr;
    EXPECT_EQ(ppi().open(0, bus, device, function, &handle), VQPPI_SUCCESS);
    EXPECT_NE(handle, nullptr);
    return handle;
  }

  // Asks the simulator how many driver sessions are open on a resource, by default the fixture's
  // device. A failed query records a failure and returns 0.
  uint32_t sessions(const char* resource = nullptr) {
    uint32_t count = 0;
    EXPECT_EQ(vqsim_pciSessionCount(resource != nullptr ? resource : resourceName.c_str(), &count), 0);
    return count;
  }

  // Writes a 4-byte value into a device's `busProperties` file, which the plug-in reads when
  // listing devices and when opening one. Tests that need shorter or longer values call
  // `vqsim_writeDeviceFile` directly.
  static void setBusProperty(const char* resource, const char* name, uint32_t value) {
    ASSERT_EQ(vqsim_writeDeviceFile(resource, (std::string("busProperties/") + name).c_str(), &value, sizeof value), 0);
  }
};

// Every entry but the unimplemented ones refuses to work before the plug-in
// is initialised, after its own argument checks.
TEST_F(VisaPlugin, EntriesNeedInitialisationAfterTheirArgumentChecks) {
  uint16_t word = 0;
  uint64_t first = 0;
  uint64_t second = 0;
  uint32_t count = 0;
  uint8_t buffer[8] = {};
  // Starting from a non-null value shows that the refused open writes null into the handle.
  vqPpiHandle handle = strayHandle();
  // Valid arguments before `initialize()` get the setup error.
  EXPECT_EQ(ppi().open(0, kDefaultBus, 0, 0, &handle), VQPPI_ERROR_INVALID_SETUP);
  EXPECT_EQ(handle, nullptr);
  // Bus 256 is out of range and gets the parameter error even while uninitialised, so argument
  // checks run before the initialisation check.
  EXPECT_EQ(ppi().open(0, 256, 0, 0, &handle), VQPPI_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(ppi().getDeviceIDs(0, 0, nullptr, nullptr, &count), VQPPI_ERROR_INVALID_SETUP);
  EXPECT_EQ(ppi().close(strayHandle()), VQPPI_ERROR_INVALID_SETUP);
  // A null handle gets the warning rather than the setup error, because the null check runs first.
  EXPECT_EQ(ppi().close(nullptr), VQPPI_WARNING_NULL_OBJECT);
  EXPECT_EQ(ppi().getSpaceInfo(strayHandle(), 0, &word, &first, &second), VQPPI_ERROR_INVALID_SETUP);
  EXPECT_EQ(ppi().getAttribute(strayHandle(), VQPPI_ATTR_VENDOR_ID, &word), VQPPI_ERROR_INVALID_SETUP);
  EXPECT_EQ(ppi().blockRead(strayHandle(), 0, 0, 0, 4, 0, buffer, sizeof buffer, 0), VQPPI_ERROR_INVALID_SETUP);
  EXPECT_EQ(ppi().blockWrite(strayHandle(), 0, 0, 0, 4, 0, buffer, sizeof buffer, 0), VQPPI_ERROR_INVALID_SETUP);
  // `finalize()` without a matching `initialize()` fails, which is what ends `drain()`'s loop.
  EXPECT_EQ(ppi().finalize(), VQPPI_ERROR_INVALID_SETUP);
  // None of the refused calls reached the driver.
  EXPECT_EQ(vqsim_requestLogSize(), 0u);
}

// A handle is found in the table of open sessions; one that is not there (a
// closed session's, or a value no session had) is refused, and the sessions
// still open answer to their own handles whatever the order of the closes.
TEST_F(VisaPlugin, HandlesAreLookedUpInTheTableOfOpenSessions) {
  ASSERT_EQ(ppi().initialize(), VQPPI_SUCCESS);
  // The count of open files before the sessions, used to check that every close gives its
  // descriptor back.
  const size_t filesBefore = vqsim_openFileCount();
  std::array<vqPpiHandle, 6> handles;
  for (vqPpiHandle& handle : handles) {
    handle = open();
  }
  uint8_t buffer[4];
  uint16_t word = 0;
  uint64_t first = 0;
  uint64_t second = 0;
  std::array<bool, handles.size()> closed{};
  // The close order is shuffled, so that removing entries from the middle and both ends of the
  // table is checked while the remaining sessions stay reachable.
  for (const size_t victim : {3u, 0u, 5u, 1u, 4u, 2u}) {
    ASSERT_EQ(ppi().close(handles[victim]), VQPPI_SUCCESS) << victim;
    closed[victim] = true;
    // A second close of the same handle finds nothing in the table.
    EXPECT_EQ(ppi().close(handles[victim]), VQPPI_ERROR_INVALID_OBJECT) << victim;
    for (size_t i = 0; i < handles.size(); ++i) {
      const int32_t expected = closed[i] ? VQPPI_ERROR_INVALID_OBJECT : VQPPI_SUCCESS;
      EXPECT_EQ(ppi().blockRead(handles[i], 0, 0, 0, 4, 0, buffer, sizeof buffer, 0), expected) << i;
      EXPECT_EQ(ppi().getSpaceInfo(handles[i], 0, &word, &first, &second), expected) << i;
      EXPECT_EQ(ppi().getAttribute(handles[i], VQPPI_ATTR_VENDOR_ID, &word), expected) << i;
    }
    // Once initialised, an unknown handle gets the object error rather than the setup error.
    EXPECT_EQ(ppi().close(strayHandle()), VQPPI_ERROR_INVALID_OBJECT);
    EXPECT_EQ(ppi().blockRead(strayHandle(), 0, 0, 0, 4, 0, buffer, sizeof buffer, 0), VQPPI_ERROR_INVALID_OBJECT);
  }
  // One close request per session; the refused closes sent none.
  EXPECT_EQ(requestsWithCode(kCloseSession).size(), handles.size());
  EXPECT_EQ(sessions(), 0u);
  EXPECT_EQ(vqsim_openFileCount(), filesBefore);
}

TEST_F(VisaPlugin, OnlyTheLastFinalizeClosesTheSessions) {
  ASSERT_EQ(ppi().initialize(), VQPPI_SUCCESS);
  // Initialisations nest: each one needs its own `finalize()`.
  ASSERT_EQ(ppi().initialize(), VQPPI_SUCCESS);
  const size_t filesBefore = vqsim_openFileCount();
  vqPpiHandle first = open();
  vqPpiHandle second = open();
  EXPECT_EQ(vqsim_openFileCount(), filesBefore + 2);

  // The first `finalize()` only undoes one initialisation. Both sessions stay open and usable.
  EXPECT_EQ(ppi().finalize(), VQPPI_SUCCESS);
  EXPECT_EQ(sessions(), 2u);
  uint8_t buffer[4];
  EXPECT_EQ(ppi().blockRead(first, 0, 0, 0, 4, 0, buffer, sizeof buffer, 0), VQPPI_SUCCESS);

  // The last `finalize()` closes both sessions, each with its close request, and releases their
  // files.
  EXPECT_EQ(ppi().finalize(), VQPPI_SUCCESS);
  EXPECT_EQ(sessions(), 0u);
  EXPECT_EQ(requestsWithCode(kCloseSession).size(), 2u);
  EXPECT_EQ(vqsim_openFileCount(), filesBefore);
  // Uninitialised again, even a handle that was once valid gets the setup error.
  EXPECT_EQ(ppi().close(first), VQPPI_ERROR_INVALID_SETUP);
  EXPECT_EQ(ppi().finalize(), VQPPI_ERROR_INVALID_SETUP);

  // A new start has an empty table.
  ASSERT_EQ(ppi().initialize(), VQPPI_SUCCESS);
  // `second` was closed by the last `finalize()`, not by `close()`, and the new table does not
  // know it.
  EXPECT_EQ(ppi().close(second), VQPPI_ERROR_INVALID_OBJECT);
}

TEST_F(VisaPlugin, ArgumentErrorsAreAnsweredBeforeAnyRequest) {
  ASSERT_EQ(ppi().initialize(), VQPPI_SUCCESS);
  vqPpiHandle h = open();
  // Clearing the log after the open leaves only what the cases send, so the empty-log check at the
  // end covers all of them.
  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  uint16_t word = 0;
  uint64_t value = 0;
  uint64_t ids[2] = {};
  uint32_t count = 0;
  uint8_t buffer[8] = {};
  // A non-null starting value, which every refused open must reset to null; this is checked after
  // the loop.
  vqPpiHandle opened = strayHandle();

  // Each case names the argument at fault. The lambdas capture by reference, so every call uses
  // the same locals and the open handle `h`.
  struct Case {
    const char* what;
    std::function<int32_t()> call;
    int32_t expected;
  };
  // A null handle is a parameter error, while a null output pointer is a user-buffer error. With a
  // first argument of 1, `getDeviceIDs` also needs a flags array. Space 5 is a valid query (see
  // `SpaceInfoComesFromTheDriver`), but 6 is refused here.
  const Case cases[] = {
      {"ids: null count", [&] { return ppi().getDeviceIDs(0, 2, ids, nullptr, nullptr); },
       VQPPI_ERROR_INVALID_USER_BUFFER},
      {"ids: null ids", [&] { return ppi().getDeviceIDs(0, 2, nullptr, nullptr, &count); },
       VQPPI_ERROR_INVALID_USER_BUFFER},
      {"ids: flags wanted, none", [&] { return ppi().getDeviceIDs(1, 2, ids, nullptr, &count); },
       VQPPI_ERROR_INVALID_USER_BUFFER},
      {"open: null handle", [&] { return ppi().open(0, kDefaultBus, 0, 0, nullptr); }, VQPPI_ERROR_INVALID_USER_BUFFER},
      {"open: top component", [&] { return ppi().open(1, kDefaultBus, 0, 0, &opened); }, VQPPI_ERROR_INVALID_PARAMETER},
      {"open: bus", [&] { return ppi().open(0, 256, 0, 0, &opened); }, VQPPI_ERROR_INVALID_PARAMETER},
      {"open: device", [&] { return ppi().open(0, kDefaultBus, 32, 0, &opened); }, VQPPI_ERROR_INVALID_PARAMETER},
      {"open: function", [&] { return ppi().open(0, kDefaultBus, 0, 8, &opened); }, VQPPI_ERROR_INVALID_PARAMETER},
      {"space: null handle", [&] { return ppi().getSpaceInfo(nullptr, 0, &word, &value, &value); },
       VQPPI_ERROR_INVALID_PARAMETER},
      {"space: space 6", [&] { return ppi().getSpaceInfo(h, 6, &word, &value, &value); }, VQPPI_ERROR_INVALID_SPACE},
      {"space: null word", [&] { return ppi().getSpaceInfo(h, 0, nullptr, &value, &value); },
       VQPPI_ERROR_INVALID_USER_BUFFER},
      {"space: null first", [&] { return ppi().getSpaceInfo(h, 0, &word, nullptr, &value); },
       VQPPI_ERROR_INVALID_USER_BUFFER},
      {"space: null second", [&] { return ppi().getSpaceInfo(h, 0, &word, &value, nullptr); },
       VQPPI_ERROR_INVALID_USER_BUFFER},
      {"attribute: null handle", [&] { return ppi().getAttribute(nullptr, VQPPI_ATTR_VENDOR_ID, &word); },
       VQPPI_ERROR_INVALID_PARAMETER},
      {"attribute: null value", [&] { return ppi().getAttribute(h, VQPPI_ATTR_VENDOR_ID, nullptr); },
       VQPPI_ERROR_INVALID_USER_BUFFER},
      {"read: null handle", [&] { return ppi().blockRead(nullptr, 0, 0, 0, 4, 0, buffer, 8, 0); },
       VQPPI_ERROR_INVALID_PARAMETER},
      {"read: null buffer", [&] { return ppi().blockRead(h, 0, 0, 0, 4, 0, nullptr, 8, 0); },
       VQPPI_ERROR_INVALID_USER_BUFFER},
      {"read: length 0", [&] { return ppi().blockRead(h, 0, 0, 0, 4, 0, buffer, 0, 0); }, VQPPI_ERROR_INVALID_LENGTH},
      {"read: space 7", [&] { return ppi().blockRead(h, 0, 7, 0, 4, 0, buffer, 8, 0); }, VQPPI_ERROR_INVALID_SPACE},
      {"read: mode 1", [&] { return ppi().blockRead(h, 0, 0, 0, 4, 0, buffer, 8, 1); }, VQPPI_ERROR_INVALID_PARAMETER},
      {"write: null handle", [&] { return ppi().blockWrite(nullptr, 0, 0, 0, 4, 0, buffer, 8, 0); },
       VQPPI_ERROR_INVALID_PARAMETER},
      {"write: null buffer", [&] { return ppi().blockWrite(h, 0, 0, 0, 4, 0, nullptr, 8, 0); },
       VQPPI_ERROR_INVALID_USER_BUFFER},
      {"write: length 0", [&] { return ppi().blockWrite(h, 0, 0, 0, 4, 0, buffer, 0, 0); }, VQPPI_ERROR_INVALID_LENGTH},
      {"write: space 7", [&] { return ppi().blockWrite(h, 0, 7, 0, 4, 0, buffer, 8, 0); }, VQPPI_ERROR_INVALID_SPACE},
      {"write: mode 2", [&] { return ppi().blockWrite(h, 0, 0, 0, 4, 0, buffer, 8, 2); },
       VQPPI_ERROR_INVALID_PARAMETER},
  };
  // Every case must fail with its own code.
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(), c.expected) << c.what;
  }
  // None of the refused opens left a handle behind.
  EXPECT_EQ(opened, nullptr);
  // None of them sent a request either.
  EXPECT_EQ(vqsim_requestLogSize(), 0u);
}

TEST_F(VisaPlugin, UnofferedEntriesAreNotImplemented) {
  using Unoffered = int32_t(vqPpiHandle, ...);
  // These six entries are exported, but each answers not-implemented whatever it is given, even
  // though this test never initialises the plug-in.
  for (const char* name : {"PpiMapMemory", "PpiUnmapMemory", "PpiEnableInterrupts", "PpiWaitInterrupt",
                           "PpiDisableAndAbortWaitInterrupt", "PpiTerminateIO"}) {
    // A variadic function type lets one loop call them all, first with a null handle alone and
    // then with extra arguments.
    Unoffered* function = entry<Unoffered>(name);
    ASSERT_NE(function, nullptr) << name;
    EXPECT_EQ(function(nullptr), VQPPI_ERROR_NOT_IMPLEMENTED) << name;
    EXPECT_EQ(function(strayHandle(), 1, 2, 3), VQPPI_ERROR_NOT_IMPLEMENTED) << name;
  }
}

TEST_F(VisaPlugin, ListsDevicesByPciLocation) {
  ASSERT_EQ(ppi().initialize(), VQPPI_SUCCESS);
  // The second argument of `vqsim_addDevice` becomes the bus: vqsim1 is listed on bus 7, with
  // device 3 and function 1 from the properties set next.
  ASSERT_EQ(vqsim_addDevice("vqsim1", 7), 0);
  setBusProperty("vqsim1", "pciDeviceNumber", 3);
  setBusProperty("vqsim1", "pciFunctionNumber", 1);
  // A location property shorter than 4 bytes gives the bytes it holds (the
  // number's other bytes 0); one that cannot be read (longer than 4 bytes)
  // leaves its device out.
  ASSERT_EQ(vqsim_addDevice("vqsim2", 9), 0);
  // A one-byte bus property holds 11, so vqsim2 is listed on bus 11 instead of the 9 it was added
  // with.
  const uint8_t shortNumber = 11;
  ASSERT_EQ(vqsim_writeDeviceFile("vqsim2", "busProperties/pciBusNumber", &shortNumber, sizeof shortNumber), 0);
  ASSERT_EQ(vqsim_addDevice("vqsim3", 12), 0);
  // An 8-byte property cannot be read, so vqsim3 is left out and the count is 3, not 4.
  const uint64_t longNumber = 12;
  ASSERT_EQ(vqsim_writeDeviceFile("vqsim3", "busProperties/pciBusNumber", &longNumber, sizeof longNumber), 0);

  // Sentinel fills show which slots each call writes.
  std::array<uint64_t, 4> ids;
  ids.fill(0xAAAA);
  std::array<uint16_t, 4> flags;
  flags.fill(7);
  uint32_t count = 99;
  // With capacity 0 for three devices the call fails with the length error. It still reports the 3
  // entries needed in `count` and leaves both arrays untouched.
  EXPECT_EQ(ppi().getDeviceIDs(1, 0, ids.data(), flags.data(), &count), VQPPI_ERROR_INVALID_LENGTH);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(ids[0], 0xAAAAu);
  EXPECT_EQ(flags[0], 7u);

  // Flags are written whenever an array is given.
  EXPECT_EQ(ppi().getDeviceIDs(0, 4, ids.data(), flags.data(), &count), VQPPI_SUCCESS);
  EXPECT_EQ(count, 3u);
  // An id packs `bus << 32 | device << 16 | function`: vqsim1's bus 7, device 3 and function 1
  // give `0x0000000700030001`.
  EXPECT_EQ(ids[0], uint64_t{kDefaultBus} << 32);
  EXPECT_EQ(ids[1], 0x0000000700030001u);
  EXPECT_EQ(ids[2], uint64_t{11} << 32);
  // Every listed device is flagged 1 even with a first argument of 0. The fourth slot, past the
  // count, keeps its 7.
  EXPECT_EQ(flags[0], 1u);
  EXPECT_EQ(flags[1], 1u);
  EXPECT_EQ(flags[2], 1u);
  EXPECT_EQ(flags[3], 7u);
  // A null flags array is accepted when the first argument is 0.
  EXPECT_EQ(ppi().getDeviceIDs(0, 3, ids.data(), nullptr, &count), VQPPI_SUCCESS);

  // The listed locations open their devices.
  vqPpiHandle handle = open(7, 3, 1);
  // The session is made on vqsim1, not on the fixture's device.
  EXPECT_EQ(sessions("vqsim1"), 1u);
  EXPECT_EQ(sessions(), 0u);
  EXPECT_EQ(ppi().close(handle), VQPPI_SUCCESS);
  // Bus 11, read from the one-byte property, reaches vqsim2.
  handle = open(11, 0, 0);
  EXPECT_EQ(sessions("vqsim2"), 1u);
  EXPECT_EQ(ppi().close(handle), VQPPI_SUCCESS);
}

TEST_F(VisaPlugin, ListingWithoutDevices) {
  ASSERT_EQ(ppi().initialize(), VQPPI_SUCCESS);
  // Removing the fixture's device leaves nothing to list.
  ASSERT_EQ(vqsim_removeDevice(resourceName.c_str()), 0);
  uint32_t count = 99;
  // With nothing to list, capacity 0 and null arrays succeed with a count of 0.
  EXPECT_EQ(ppi().getDeviceIDs(0, 0, nullptr, nullptr, &count), VQPPI_SUCCESS);
  EXPECT_EQ(count, 0u);
  // A negative capacity is below any count.
  count = 99;
  EXPECT_EQ(ppi().getDeviceIDs(0, -1, nullptr, nullptr, &count), VQPPI_ERROR_INVALID_LENGTH);
  // `count` is written even when the call fails with the length error.
  EXPECT_EQ(count, 0u);
}

TEST_F(VisaPlugin, EachOpenHasItsOwnFileAndSession) {
  ASSERT_EQ(ppi().initialize(), VQPPI_SUCCESS);
  const size_t filesBefore = vqsim_openFileCount();
  // Two opens of the same location make two sessions with distinct handles, each with its own
  // device file and its own open request.
  vqPpiHandle first = open();
  vqPpiHandle second = open();
  ASSERT_NE(first, second);
  EXPECT_EQ(vqsim_openFileCount(), filesBefore + 2);
  EXPECT_EQ(requestsWithCode(kOpenSession).size(), 2u);
  EXPECT_EQ(sessions(), 2u);

  // Closing one session sends one close request and releases only its file, while the other
  // session keeps working.
  EXPECT_EQ(ppi().close(first), VQPPI_SUCCESS);
  EXPECT_EQ(requestsWithCode(kCloseSession).size(), 1u);
  EXPECT_EQ(vqsim_openFileCount(), filesBefore + 1);
  uint8_t buffer[4];
  EXPECT_EQ(ppi().blockRead(second, 0, 0, 0, 4, 0, buffer, sizeof buffer, 0), VQPPI_SUCCESS);
  // The closed handle is refused by both close and transfer.
  EXPECT_EQ(ppi().close(first), VQPPI_ERROR_INVALID_OBJECT);
  EXPECT_EQ(ppi().blockRead(first, 0, 0, 0, 4, 0, buffer, sizeof buffer, 0), VQPPI_ERROR_INVALID_OBJECT);
  EXPECT_EQ(ppi().close(second), VQPPI_SUCCESS);
  EXPECT_EQ(sessions(), 0u);
  EXPECT_EQ(vqsim_openFileCount(), filesBefore);
}

TEST_F(VisaPlugin, FailedOpenLeavesNothingOpen) {
  ASSERT_EQ(ppi().initialize(), VQPPI_SUCCESS);
  // `arrange` sets up the failure after the simulator reset; `bus` is where the open is aimed.
  struct Case {
    const char* what;
    std::function<void()> arrange;
    uint32_t bus;
    int32_t expected;  // 0: any error
  };
  // `kDefaultBus + 1` has no device; `EACCES` makes opening the device file fail; a kernel status
  // on the open request makes the driver refuse the session, and its status -52006 comes back
  // unchanged.
  const Case cases[] = {
      {"no device there", [] {}, kDefaultBus + 1, VQPPI_ERROR_RESOURCE_NOT_FOUND},
      {"device file refused", [&] { ASSERT_EQ(vqsim_injectOpenErrno(devicePath.c_str(), EACCES), 0); }, kDefaultBus, 0},
      {"driver refuses the session", [] { ASSERT_EQ(vqsim_setKernelStatus(kOpenSession, -52006), 0); }, kDefaultBus,
       -52006},
  };
  for (const Case& c : cases) {
    // Each case starts from a reset simulator before its own arrangement.
    ASSERT_EQ(vqsim_reset(), 0);
    c.arrange();
    const size_t filesBefore = vqsim_openFileCount();
    vqPpiHandle handle = strayHandle();
    const int32_t result = ppi().open(0, c.bus, 0, 0, &handle);
    if (c.expected != 0) {
      EXPECT_EQ(result, c.expected) << c.what;
    } else {
      EXPECT_LT(result, 0) << c.what;
    }
    // Whichever step failed, null is written into the handle.
    EXPECT_EQ(handle, nullptr) << c.what;
    // The file count is back where it was, and no close request is sent for a session that was
    // never made.
    EXPECT_EQ(vqsim_openFileCount(), filesBefore) << c.what;
    EXPECT_TRUE(requestsWithCode(kCloseSession).empty()) << c.what;
  }
}

TEST_F(VisaPlugin, SpaceInfoComesFromTheDriver) {
  ASSERT_EQ(ppi().initialize(), VQPPI_SUCCESS);
  vqPpiHandle h = open();
  uint16_t word = 0;
  uint64_t first = 0;
  uint64_t second = 0;
  // Space 0: the word is the space's kind, `first` the BAR address and `second` its size.
  EXPECT_EQ(ppi().getSpaceInfo(h, 0, &word, &first, &second), VQPPI_SUCCESS);
  EXPECT_EQ(word, VQSIM_PCI_SPACE_MEMORY);
  EXPECT_EQ(first, VQSIM_PCI_BAR0_ADDRESS);
  EXPECT_EQ(second, VQSIM_PCI_BAR0_SIZE);
  // Space 5 is a valid query but absent on this device: the call succeeds with the absent kind and
  // size 0.
  EXPECT_EQ(ppi().getSpaceInfo(h, 5, &word, &first, &second), VQPPI_SUCCESS);
  EXPECT_EQ(word, VQSIM_PCI_SPACE_ABSENT);
  EXPECT_EQ(second, 0u);
  const auto sent = requestsWithCode(kGetSpaceInfo);
  ASSERT_EQ(sent.size(), 2u);
  // The space number travels as the first byte of the request.
  EXPECT_EQ(fieldAt<uint8_t>(sent[1].input, 0), 5u);

  // The values arrive also when the driver answers with an error.
  std::array<uint8_t, 32> answer{};
  // The reply layout as the plug-in reads it: the word at byte 0, the two values at bytes 8 and
  // 16, and the status at byte 24, 32 bytes in all.
  const uint16_t answeredWord = 0x1234;
  const uint64_t values[2] = {0x1111222233334444u, 0x5555666677778888u};
  const int32_t failure = -1234;
  std::memcpy(answer.data(), &answeredWord, sizeof answeredWord);
  std::memcpy(answer.data() + 8, values, sizeof values);
  std::memcpy(answer.data() + 24, &failure, sizeof failure);
  ASSERT_EQ(vqsim_queueReply(kGetSpaceInfo, answer.data(), answer.size()), 0);
  // The call returns the driver's status, -1234, and still copies all three values out.
  EXPECT_EQ(ppi().getSpaceInfo(h, 0, &word, &first, &second), failure);
  EXPECT_EQ(word, answeredWord);
  EXPECT_EQ(first, values[0]);
  EXPECT_EQ(second, values[1]);

  // A failed transport writes nothing.
  ASSERT_EQ(vqsim_injectErrno(kGetSpaceInfo, EIO), 0);
  // Sentinel 1: an `EIO` on the request itself yields a negative code and leaves the outputs
  // untouched.
  word = 1;
  EXPECT_LT(ppi().getSpaceInfo(h, 0, &word, &first, &second), 0);
  EXPECT_EQ(word, 1u);
}

TEST_F(VisaPlugin, AttributesAnswerFromTheSession) {
  ASSERT_EQ(ppi().initialize(), VQPPI_SUCCESS);
  vqPpiHandle h = open();
  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  struct Case {
    uint32_t attribute;
    uint16_t expected;
  };
  // Two attribute codes with no named constant answer 0. Each identifier is two bytes wide, so
  // `value[2]` keeps its `0xEE`.
  for (const Case& c : {Case{0x3FFF001Eu, 0}, Case{0x3FFF0246u, 0}, Case{VQPPI_ATTR_VENDOR_ID, VQSIM_PCI_VENDOR_ID},
                        Case{VQPPI_ATTR_MODEL_CODE, VQSIM_DEFAULT_PRODUCT_ID}}) {
    uint8_t value[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(ppi().getAttribute(h, c.attribute, value), VQPPI_SUCCESS) << std::hex << c.attribute;
    EXPECT_EQ(fieldAt<uint16_t>({value, value + 4}, 0), c.expected) << std::hex << c.attribute;
    EXPECT_EQ(value[2], 0xEE) << "two bytes only";
  }
  // Prefilling with `'x'` shows that the names come back with their terminating null.
  char name[256];
  std::memset(name, 'x', sizeof name);
  EXPECT_EQ(ppi().getAttribute(h, VQPPI_ATTR_MANUFACTURER_NAME, name), VQPPI_SUCCESS);
  EXPECT_STREQ(name, "Simulated");
  EXPECT_EQ(ppi().getAttribute(h, VQPPI_ATTR_MODEL_NAME, name), VQPPI_SUCCESS);
  EXPECT_STREQ(name, "VQ 8217");
  // An attribute the plug-in does not know is refused.
  EXPECT_EQ(ppi().getAttribute(h, 0x3FFF00DAu, name), VQPPI_ERROR_ATTRIBUTE_NOT_SUPPORTED);
  // Every answer came from data the session read at open; no request reached the driver.
  EXPECT_EQ(vqsim_requestLogSize(), 0u);
}

TEST_F(VisaPlugin, AttributesReadAtOpenFollowTheDriversProperties) {
  ASSERT_EQ(ppi().initialize(), VQPPI_SUCCESS);
  // No subsystem vendor: the vendor and device identifiers stand in.
  setBusProperty(resourceName.c_str(), "pciSubsystemVendorID", 0);
  // With subsystem vendor 0, the vendor attribute comes from `pciVendorID` and the model code from
  // `pciDeviceID`.
  setBusProperty(resourceName.c_str(), "pciVendorID", 0x1234);
  setBusProperty(resourceName.c_str(), "pciDeviceID", 0x5678);
  // A name filling the whole field loses its last byte; a longer one is refused.
  const std::string full(256, 'm');
  // 256 bytes fill the field exactly, so the name reads back as its first 255 bytes plus the
  // terminator.
  ASSERT_EQ(vqsim_writeDeviceFile(resourceName.c_str(), "deviceProperties/manufacturerName", full.data(), full.size()),
            0);
  // 300 bytes exceed the field, so the model name is refused and reads back empty.
  const std::string tooLong(300, 'n');
  ASSERT_EQ(vqsim_writeDeviceFile(resourceName.c_str(), "deviceProperties/modelName", tooLong.data(), tooLong.size()),
            0);

  // Properties are read at open, so they must be written before it.
  vqPpiHandle h = open();
  uint16_t value = 0;
  EXPECT_EQ(ppi().getAttribute(h, VQPPI_ATTR_VENDOR_ID, &value), VQPPI_SUCCESS);
  EXPECT_EQ(value, 0x1234u);
  EXPECT_EQ(ppi().getAttribute(h, VQPPI_ATTR_MODEL_CODE, &value), VQPPI_SUCCESS);
  EXPECT_EQ(value, 0x5678u);
  // Closing lets the next open read the changed properties.
  EXPECT_EQ(ppi().close(h), VQPPI_SUCCESS);

  // Shorter identifier properties give the bytes they hold.
  const uint8_t vendorByte = 0x42;
  // A non-zero subsystem vendor now selects the subsystem pair: the one byte `0x42` gives vendor
  // `0x0042`, and the two bytes give model `0x0ABC`.
  ASSERT_EQ(vqsim_writeDeviceFile(resourceName.c_str(), "busProperties/pciSubsystemVendorID", &vendorByte, 1), 0);
  const uint16_t model = 0x0ABC;
  ASSERT_EQ(vqsim_writeDeviceFile(resourceName.c_str(), "busProperties/pciSubsystemID", &model, sizeof model), 0);
  // A fresh open reads the new properties.
  h = open();
  EXPECT_EQ(ppi().getAttribute(h, VQPPI_ATTR_VENDOR_ID, &value), VQPPI_SUCCESS);
  EXPECT_EQ(value, 0x42u);
  EXPECT_EQ(ppi().getAttribute(h, VQPPI_ATTR_MODEL_CODE, &value), VQPPI_SUCCESS);
  EXPECT_EQ(value, 0x0ABCu);
  char name[256];
  EXPECT_EQ(ppi().getAttribute(h, VQPPI_ATTR_MANUFACTURER_NAME, name), VQPPI_SUCCESS);
  EXPECT_EQ(std::string(name), full.substr(0, 255));
  // Refilling with `'x'` lets an empty result be told apart from stale content.
  std::memset(name, 'x', sizeof name);
  EXPECT_EQ(ppi().getAttribute(h, VQPPI_ATTR_MODEL_NAME, name), VQPPI_SUCCESS);
  EXPECT_STREQ(name, "");
}

TEST_F(VisaPlugin, BlocksMoveInAndOutOfTheSpaces) {
  ASSERT_EQ(ppi().initialize(), VQPPI_SUCCESS);
  vqPpiHandle h = open();
  std::array<uint8_t, 64> out;
  // Bytes 1, 8, 15 and so on, so that any misplaced byte shows.
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i * 7 + 1);
  // The second argument, `0xDEAD`, does not appear in the request checked below.
  EXPECT_EQ(ppi().blockWrite(h, 0xDEAD, 0, 0x100, 4, 0, out.data(), out.size(), 0), VQPPI_SUCCESS);
  std::array<uint8_t, 64> stored{};
  // The data is read back through the simulator rather than the plug-in, to see what landed at
  // offset `0x100`.
  ASSERT_EQ(vqsim_pciReadSpace(resourceName.c_str(), 0, 0x100, stored.data(), stored.size()), 0);
  EXPECT_EQ(stored, out);

  const uint64_t pattern = 0x0123456789ABCDEFu;
  ASSERT_EQ(vqsim_pciWriteSpace(resourceName.c_str(), 0, 0x2000, &pattern, sizeof pattern), 0);
  uint64_t in = 0;
  // The last argument, `0xFFFFFFFF`, is sent as is, in the field at byte 40.
  EXPECT_EQ(ppi().blockRead(h, 0, 0, 0x2000, 8, 0, &in, sizeof in, 0xFFFFFFFFu), VQPPI_SUCCESS);
  EXPECT_EQ(in, pattern);

  // The configuration space, reachable by transfers only.
  uint16_t vendor = 0;
  // Offset 0 of the configuration space holds the vendor id, read here with width 2.
  EXPECT_EQ(ppi().blockRead(h, 0, VQSIM_PCI_CONFIG_SPACE, 0, 2, 0, &vendor, sizeof vendor, 0), VQPPI_SUCCESS);
  EXPECT_EQ(vendor, VQSIM_PCI_VENDOR_ID);

  // A non-zero flag goes out as 1: the driver keeps the offset (a FIFO).
  const uint32_t words[3] = {11, 22, 33};
  // The sixth argument, `0x100`, is the flag. Each 4-byte word goes to `0x300`, so 11, 22 and then
  // 33 overwrite one another, leaving 33 there and 0 in the next word.
  EXPECT_EQ(ppi().blockWrite(h, 0, 0, 0x300, 4, 0x100, words, sizeof words, 0), VQPPI_SUCCESS);
  uint32_t kept[2] = {};
  ASSERT_EQ(vqsim_pciReadSpace(resourceName.c_str(), 0, 0x300, kept, sizeof kept), 0);
  EXPECT_EQ(kept[0], 33u);
  EXPECT_EQ(kept[1], 0u);

  // The blocks as the driver received them; the unused argument is not sent.
  const auto writes = requestsWithCode(kBlockWrite);
  ASSERT_EQ(writes.size(), 2u);
  const auto& first = writes[0].input;
  // The request is 48 bytes: space byte at 0, offset at 8, width at 16, flag byte at 20, buffer
  // address at 24, length at 32 and the last argument at 40.
  ASSERT_EQ(first.size(), 48u);
  EXPECT_EQ(fieldAt<uint8_t>(first, 0), 0u);
  EXPECT_EQ(fieldAt<uint64_t>(first, 8), 0x100u);
  EXPECT_EQ(fieldAt<uint32_t>(first, 16), 4u);
  EXPECT_EQ(fieldAt<uint8_t>(first, 20), 0u);
  // The buffer travels as the caller's address, not as a copy of its bytes.
  EXPECT_EQ(fieldAt<uint64_t>(first, 24), reinterpret_cast<uintptr_t>(out.data()));
  EXPECT_EQ(fieldAt<uint64_t>(first, 32), out.size());
  EXPECT_EQ(fieldAt<uint32_t>(first, 40), 0u);
  // The flag `0x100` went out as 1.
  EXPECT_EQ(fieldAt<uint8_t>(writes[1].input, 20), 1u);
  const auto reads = requestsWithCode(kBlockRead);
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(fieldAt<uint32_t>(reads[0].input, 40), 0xFFFFFFFFu);
  EXPECT_EQ(fieldAt<uint8_t>(reads[1].input, 0), VQSIM_PCI_CONFIG_SPACE);

  // The driver's refusal comes back as its code.
  uint8_t past[16];
  // Starting 8 bytes before the end of BAR0 with a 16-byte buffer runs past the space, and the
  // driver's status comes back unchanged.
  EXPECT_EQ(ppi().blockRead(h, 0, 0, VQSIM_PCI_BAR0_SIZE - 8, 4, 0, past, sizeof past, 0), kDriverInvalidParameter);
  // A write to the configuration space is refused by the driver in the same way.
  EXPECT_EQ(ppi().blockWrite(h, 0, VQSIM_PCI_CONFIG_SPACE, 0, 2, 0, &vendor, sizeof vendor, 0),
            kDriverInvalidParameter);
}

// A session closed during a transfer stays until the transfer returns.
TEST_F(VisaPlugin, CloseDuringATransferWaitsForItsEnd) {
  ASSERT_EQ(ppi().initialize(), VQPPI_SUCCESS);
  vqPpiHandle h = open();
  // The files open with the one session, counted so the deferred release can be checked.
  const size_t filesOpen = vqsim_openFileCount();
  // Read requests are held in the simulator until released, so the transfer below stays inside the
  // driver.
  ASSERT_EQ(vqsim_blockRequests(kBlockRead), 0);
  uint32_t value = 0;
  // The read runs on its own thread. An exception is turned into 1, so it fails the check instead
  // of leaving the future.
  std::future<int32_t> transfer = std::async(std::launch::async, [&] {
    try {
      return ppi().blockRead(h, 0, 0, 0, 4, 0, &value, sizeof value, 0);
    } catch (...) {
      return int32_t{1};
    }
  });
  // Continues only once one read is held, with a bounded wait.
  ASSERT_EQ(vqsim_waitForBlockedRequests(kBlockRead, 1, 5000), 0);
  // `close()` succeeds at once and removes the handle from the table. The session and its file
  // stay while the transfer still uses them, so no close request is sent yet.
  EXPECT_EQ(ppi().close(h), VQPPI_SUCCESS);
  EXPECT_TRUE(requestsWithCode(kCloseSession).empty());
  EXPECT_EQ(vqsim_openFileCount(), filesOpen);
  // The handle is already gone from the table.
  EXPECT_EQ(ppi().close(h), VQPPI_ERROR_INVALID_OBJECT);

  // Releasing the read lets the transfer finish. Only then is the close request sent and the file
  // released.
  ASSERT_EQ(vqsim_releaseRequests(kBlockRead), 0);
  EXPECT_EQ(transfer.get(), VQPPI_SUCCESS);
  EXPECT_EQ(requestsWithCode(kCloseSession).size(), 1u);
  EXPECT_EQ(vqsim_openFileCount(), filesOpen - 1);
}

// Two hosts' threads through every entry that uses the plug-in's state; run
// under ThreadSanitizer as well.
TEST_F(VisaPlugin, TwoThreadsShareThePlugin) {
  // This outer `initialize()` keeps the plug-in initialised throughout, so each worker's
  // `finalize()` only undoes that worker's own `initialize()`.
  ASSERT_EQ(ppi().initialize(), VQPPI_SUCCESS);
  constexpr int kRounds = 100;
  std::atomic<int> failures{0};
  // Each worker uses its own offset in space 0 (`0x40` or `0x80`), so a mismatched read shows one
  // session's data reaching another.
  const auto worker = [&](uint64_t offset) {
    try {
      for (int round = 0; round < kRounds; ++round) {
        const auto check = [&](int32_t result) {
          if (result != VQPPI_SUCCESS) failures.fetch_add(1);
        };
        check(ppi().initialize());
        vqPpiHandle h = nullptr;
        check(ppi().open(0, kDefaultBus, 0, 0, &h));
        // A value unique to each worker and round: offset `0x40` (64) in round 5 gives 64005.
        const uint64_t out = offset * 1000 + static_cast<uint64_t>(round);
        uint64_t in = 0;
        check(ppi().blockWrite(h, 0, 0, offset, 8, 0, &out, sizeof out, 0));
        check(ppi().blockRead(h, 0, 0, offset, 8, 0, &in, sizeof in, 0));
        if (in != out) failures.fetch_add(1);
        uint16_t word = 0;
        uint64_t first = 0;
        uint64_t second = 0;
        check(ppi().getSpaceInfo(h, 0, &word, &first, &second));
        check(ppi().getAttribute(h, VQPPI_ATTR_VENDOR_ID, &word));
        uint64_t ids[4];
        uint32_t count = 0;
        check(ppi().getDeviceIDs(0, 4, ids, nullptr, &count));
        check(ppi().close(h));
        check(ppi().finalize());
      }
    } catch (...) {
      failures.fetch_add(1);
    }
  };
  std::thread first(worker, 0x40);
  std::thread second(worker, 0x80);
  first.join();
  second.join();
  EXPECT_EQ(failures.load(), 0);
  // Each worker opened and closed one session per round: 2 × 100 open requests and as many close
  // requests.
  EXPECT_EQ(sessions(), 0u);
  EXPECT_EQ(requestsWithCode(kOpenSession).size(), 2u * kRounds);
  EXPECT_EQ(requestsWithCode(kCloseSession).size(), 2u * kRounds);
}

// Unloading the library releases the sessions still open, with their close
// requests. Done in a child process, which may unload the library the test
// executable keeps.
TEST_F(VisaPlugin, UnloadReleasesOpenSessions) {
  ASSERT_EQ(ppi().initialize(), VQPPI_SUCCESS);
  (void)open();
  ASSERT_TRUE(requestsWithCode(kCloseSession).empty());
  // The child gets its own copy of the loaded library, so unloading it there leaves the parent's
  // copy in place.
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // Each failed check sets one bit of the exit status: 1 if `dlclose` failed, 2 if the library
    // is still loaded, 4 if sessions remain on vqsim0, and 8 if there is not exactly one close
    // request.
    int failed = dlclose(library()) != 0 ? 1 : 0;
    // With `RTLD_NOLOAD`, `dlopen` returns a handle only if the library is still loaded.
    if (dlopen(vqtest::halLibraryPath(), RTLD_NOW | RTLD_NOLOAD) != nullptr) failed |= 2;
    uint32_t open = 1;
    if (vqsim_pciSessionCount("vqsim0", &open) != 0 || open != 0) failed |= 4;
    if (requestsWithCode(kCloseSession).size() != 1) failed |= 8;
    // `_exit` skips the `atexit` handlers and static destructors, which belong to the parent's
    // test run.
    _exit(failed);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace plugintest
