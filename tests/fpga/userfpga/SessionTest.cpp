// The user-mode session over the simulated device: open and close, clones,
// bitfile queries, interrupts, and the usage bracket against downloads.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "fpga/atomicfpxddk/descriptors/Type.h"
#include "tests/fpga/userfpga/UserFpgaFixture.h"
#include "tests/support/BlockedThread.h"

namespace vqtest {
namespace {

using namespace std::chrono_literals;
using SessionTest = UserFpgaFixture;

// Arming reset-on-close makes destroying the session send exactly one close request. An open
// refused before configuration sends none. An open that fails after configuration still sends one.
TEST_F(SessionTest, CloseRequestIsSentOnlyWhenArmed) {
  auto session = open();
  EXPECT_TRUE(session->getCloseRecord().personalityConfigured);
  EXPECT_EQ(session->getFpgaState(), 2u);
  ASSERT_NO_THROW(session->setResetOnClose(true));
  // The close request names the session by its object address, so the address is taken while the
  // object still exists, before reset() frees it.
  const auto id = reinterpret_cast<uint64_t>(session.get());
  // Clearing the log here keeps the requests made by open() out of the count that follows.
  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  session.reset();
  const auto requests = loggedRequests();
  ASSERT_EQ(countRequests(kCloseRequest), 1u);
  for (const auto& request : requests) {
    if (request.code != kCloseRequest) continue;
    // The close request carries the 64-bit session address at offset 0 and, at offset 8, the reset
    // flag that setResetOnClose(true) armed.
    EXPECT_EQ(request.field<uint64_t>(0), id);
    EXPECT_EQ(request.field<uint8_t>(8), 1u);
  }

  // Refused before the configurer ran: nothing to close.
  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  // This signature differs from kSignature only in its last byte, and the open is refused with
  // -63106 before any close request could be due.
  EXPECT_EQ(thrownCode([&] { open(0, "00112233445566778899AABBCCDDEE00"); }), -63106);
  EXPECT_EQ(countRequests(kCloseRequest), 0u);

  // Failing after the configurer armed the record (the start times out on a
  // faulted diagram): the close request goes out.
  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  // A new FPGA object replaces the fixture's, and the value 0x10 written to the simulated control
  // register makes the open fail with -61046 after configuration.
  fpga = makeFpga();
  setReg(control, 0x10);
  EXPECT_EQ(thrownCode([&] { open(); }), -61046);
  EXPECT_EQ(countRequests(kCloseRequest), 1u);
  // Even after the failed open, the lock's reader count is 1, the same figure the other tests
  // check once their calls settle.
  EXPECT_EQ(fpga->lock().readerCount(), 1);
}

TEST_F(SessionTest, ClonesShareTheFpgaButRefuseProgramAndInterruptControl) {
  auto session = open();
  auto clone = session->clone();
  EXPECT_TRUE(clone->isClone());
  // Only the original session is marked as having configured the personality, which is why closing
  // the clone later sends no close request.
  EXPECT_FALSE(clone->getCloseRecord().personalityConfigured);
  const std::vector<uint8_t> bitstream(16, 0xAB);
  // Each entry pairs a trace name with a call expected to throw -63193. The last four go through
  // the original session rather than the clone, so they are refused there as well.
  const std::vector<std::pair<const char*, std::function<void()>>> refused = {
      {"clone", [&] { clone->clone(); }},
      {"download", [&] { clone->download(bitstream); }},
      {"reset", [&] { clone->reset(); }},
      {"abort", [&] { clone->abort(); }},
      {"run", [&] { clone->run(0, nullptr); }},
      {"reserve", [&] { clone->reserveIrqContext(); }},
      {"unreserve", [&] { clone->unreserveIrqContext(); }},
      {"wait", [&] { clone->waitOnIrqs(1, 0, nullptr); }},
      {"acknowledge", [&] { clone->acknowledgeIrqs(1); }},
      {"peer-to-peer endpoint", [&] { session->getPeerToPeerFifoEndpoint(0, nullptr); }},
      {"peer-to-peer query", [&] { session->queryPeerToPeerFifo(0); }},
      {"peer-to-peer map", [&] { session->mapPeerToPeerSink(0, nullptr, nullptr, nullptr, nullptr); }},
      {"reserved", [&] { session->reservedSessionOperation(nullptr, nullptr, nullptr, nullptr); }},
  };
  // The log is cleared so the size check after the loop shows that none of the refused calls
  // reached the simulated kernel.
  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  for (const auto& [name, body] : refused) {
    SCOPED_TRACE(name);
    EXPECT_EQ(thrownCode(body), -63193);
  }
  EXPECT_EQ(vqsim_requestLogSize(), 0u);

  // The clone reaches the FIFOs and registers; closing it sends nothing.
  uint64_t depth = 0;
  // Asking for 100 elements may be granted a larger depth, hence only a lower bound is checked.
  EXPECT_NO_THROW(clone->configureFifo(0, 100, &depth));
  EXPECT_GE(depth, 100u);
  clone->writeRegister32(0x40, 0x1234);
  // The value written through the clone is read back through the original session, so both reach
  // the same register space.
  EXPECT_EQ(session->readRegister32(0x40), 0x1234u);
  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  clone.reset();
  EXPECT_EQ(countRequests(kCloseRequest), 0u);
}

TEST_F(SessionTest, BitfileQueries) {
  auto session = open();
  uint32_t words[8] = {};
  uint32_t count = 2;
  // With room for only 2 words, the call throws -52005 but still reports through count that 4
  // words are needed.
  EXPECT_EQ(thrownCode([&] { session->getSignature(words, &count); }), -52005);
  EXPECT_EQ(count, 4u);
  count = 8;
  session->getSignature(words, &count);
  EXPECT_EQ(count, 4u);
  // The four words are kSignature's 32 hex digits taken eight at a time, so the first and last
  // words are its first and last eight digits.
  EXPECT_EQ(words[0], 0x00112233u);
  EXPECT_EQ(words[3], 0xCCDDEEFFu);

  uint32_t handle = 7;
  // An absent name with selector 0xFFFFFFFF throws nothing and stores 0xFFFFFFFF, overwriting the
  // 7 placed in the handle.
  session->findRegister("Absent", 0xFFFFFFFFu, &handle);
  EXPECT_EQ(handle, 0xFFFFFFFFu);
  // Selector 0 is refused with -52005 even for a present name, and the handle is set to 0.
  EXPECT_EQ(thrownCode([&] { session->findRegister("Gain", 0, &handle); }), -52005);
  EXPECT_EQ(handle, 0u);
  session->findRegister("Gain", 0xFFFFFFFFu, &handle);
  // A register's handle is its address: the bitfile's base address on the device plus the
  // register's offset, 0x40 for Gain.
  EXPECT_EQ(handle, static_cast<uint32_t>(bitfile->getBaseAddressOnDevice()) + 0x40);
  session->findFifo("Fifo1", 0xFFFFFFFFu, &handle);
  // A FIFO's handle is its number, 1 for Fifo1.
  EXPECT_EQ(handle, 1u);
  EXPECT_EQ(session->getBitfileContents(), bitfile->getStrippedContents());
}

// A host may pass null names and outputs: each is refused where it would be
// read or written, after the checks that come before it.
TEST_F(SessionTest, BitfileQueriesWithoutNamesOrOutputs) {
  auto session = open();
  uint32_t count = 2;
  EXPECT_EQ(thrownCode([&] { session->getSignature(nullptr, &count); }), -52005);
  EXPECT_EQ(count, 4u) << "the room is told first";
  count = 8;
  EXPECT_EQ(thrownCode([&] { session->getSignature(nullptr, &count); }), -52005);
  EXPECT_EQ(count, 8u) << "nothing copied, nothing counted";

  struct Case {
    const char* what;
    std::function<void(const char*, uint32_t, uint32_t*)> find;
  };
  // Both finders take the same arguments, so each check below runs against each through one
  // std::function.
  const Case cases[] = {
      {"register", [&](const char* n, uint32_t s, uint32_t* h) { session->findRegister(n, s, h); }},
      {"fifo", [&](const char* n, uint32_t s, uint32_t* h) { session->findFifo(n, s, h); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t handle = 7;
    EXPECT_EQ(thrownCode([&] { c.find(nullptr, 0, &handle); }), -52005);
    EXPECT_EQ(handle, 0u) << "a wrong selector still stores 0";
    // The handle is set back to 7 so the next call shows that a null name with a valid selector
    // leaves the output untouched.
    handle = 7;
    EXPECT_EQ(thrownCode([&] { c.find(nullptr, 0xFFFFFFFFu, &handle); }), -52005);
    EXPECT_EQ(handle, 7u);
    // A null output is refused whether or not the selector is valid.
    EXPECT_EQ(thrownCode([&] { c.find("Fifo1", 0, nullptr); }), -52005);
    EXPECT_EQ(thrownCode([&] { c.find("Fifo1", 0xFFFFFFFFu, nullptr); }), -52005);
    // The nearest ordinary calls: an absent name is no failure.
    EXPECT_EQ(thrownCode([&] { c.find("Absent", 0xFFFFFFFFu, &handle); }), 0);
    EXPECT_EQ(handle, 0xFFFFFFFFu);
  }
}

TEST_F(SessionTest, ResetOnCloseChecksTheBitfile) {
  struct Case {
    const char* extras;
    int32_t code;
  };
  // An empty extra lets reset-on-close be armed. Each of the other two bitfile elements makes
  // arming throw its own code, and the close record's resetOnClose is set only when arming
  // succeeds.
  const Case cases[] = {
      {"", 0},
      {"<AllowImplicitEnableRemoval>true</AllowImplicitEnableRemoval>", -61213},
      {"<ResetNotSupported/>", -61253},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extras);
    // Each case needs its own bitfile and an FPGA object made after it, because open() uses
    // whatever the fixture holds at that moment.
    useBitfile(bitfileText(c.extras));
    fpga = makeFpga();
    auto session = open(vqfpx::user::kOpenNoRun);
    EXPECT_EQ(thrownCode([&] { session->setResetOnClose(true); }), c.code);
    EXPECT_EQ(session->getCloseRecord().resetOnClose, c.code == 0);
    // Disarming does not throw, whatever the bitfile.
    EXPECT_NO_THROW(session->setResetOnClose(false));
  }
}

TEST_F(SessionTest, IdleDiagramWithImplicitEnableRemovalRefusesAccess) {
  useBitfile(bitfileText("<AllowImplicitEnableRemoval>true</AllowImplicitEnableRemoval>"));
  auto session = open(vqfpx::user::kOpenNoRun);
  // With the diagram not running and implicit enable removal allowed, acknowledging interrupts,
  // configuring a FIFO and reading one all throw -61214.
  EXPECT_EQ(thrownCode([&] { session->acknowledgeIrqs(1); }), -61214);
  EXPECT_EQ(thrownCode([&] { session->configureFifo(0, 10, nullptr); }), -61214);
  uint32_t data[4];
  EXPECT_EQ(thrownCode([&] { session->readFifo(vqfpx::TypeU32(), 0, data, 4, 0, nullptr, nullptr); }), -61214);
  // The refused calls leave the lock with its single reader.
  EXPECT_EQ(fpga->lock().readerCount(), 1);
  // Once the diagram runs, the same calls go through.
  setReg(control, 2);
  EXPECT_NO_THROW(session->configureFifo(0, 10, nullptr));
}

TEST_F(SessionTest, InterruptsAndFifoArguments) {
  auto session = open(vqfpx::user::kOpenPointerAccessDenied);
  ASSERT_EQ(vqsim_fpgaAssertIrqs(resourceName.c_str(), 0x5), 0);
  bool timedOut = true;
  EXPECT_EQ(session->waitOnIrqs(0x4, 0, &timedOut), 0x4u);
  EXPECT_FALSE(timedOut);
  // Acknowledging 0x4 clears only that line, so 0x1 stays asserted.
  session->acknowledgeIrqs(0x4);
  uint32_t lines = 0;
  ASSERT_EQ(vqsim_fpgaAssertedIrqs(resourceName.c_str(), &lines), 0);
  EXPECT_EQ(lines, 0x1u);
  // A zero timeout on a line that is not asserted returns 0 at once and sets timedOut.
  EXPECT_EQ(session->waitOnIrqs(0x2, 0, &timedOut), 0u);
  EXPECT_TRUE(timedOut);

  uint64_t value = 0;
  // These property and selector pairs are refused with -63193, and so is the null-value form of
  // the third pair.
  EXPECT_EQ(thrownCode([&] { session->setFifoProperty(0, 6, 0, &value); }), -63193);
  EXPECT_EQ(thrownCode([&] { session->getFifoProperty(0, 6, 0, &value); }), -63193);
  EXPECT_EQ(thrownCode([&] { session->setFifoProperty(0, 3, 5, &value); }), -63193);
  // A null value is refused only where it would be read or written through.
  EXPECT_EQ(thrownCode([&] { session->setFifoProperty(0, 3, 5, nullptr); }), -63193);
  // Property 3 with selector 1 passes the pair check and so meets the null value, giving -52005.
  EXPECT_EQ(thrownCode([&] { session->setFifoProperty(0, 3, 1, nullptr); }), -52005);
  EXPECT_EQ(thrownCode([&] { session->getFifoProperty(0, 6, 0, nullptr); }), -63193);
  // A getter's own refusal (the depth has no 32-bit form) comes before the
  // missing result; a getter that answers meets the missing result.
  EXPECT_EQ(thrownCode([&] { session->getFifoProperty(0, 3, 1, nullptr); }), -63087);
  // An unknown property 99 gives -63196 before the null result is looked at.
  EXPECT_EQ(thrownCode([&] { session->getFifoProperty(0, 99, 2, nullptr); }), -63196);
  EXPECT_EQ(thrownCode([&] { session->getFifoProperty(0, 1, 1, nullptr); }), -52005);
  uint32_t elementSize = 0;
  // Property 1 with selector 1 answers the element size, 4 bytes for FIFO 0 of the fixture's
  // bitfile.
  session->getFifoProperty(0, 1, 1, &elementSize);
  EXPECT_EQ(elementSize, 4u);
  // FIFO 9 is not in the fixture's bitfile, so configuring it is refused with -52005.
  EXPECT_EQ(thrownCode([&] { session->configureFifo(9, 10, nullptr); }), -52005);
  // The FIFO is looked up before its value type is looked at.
  EXPECT_EQ(thrownCode([&] { session->setFifoProperty(9, 3, 5, &value); }), -52005);
  EXPECT_EQ(thrownCode([&] { session->getFifoProperty(9, 6, 0, &value); }), -52005);

  // A bitfile whose interrupt-status register address is all ones.
  char offset[16];
  // The offset is chosen so that the base address plus the offset is 0xFFFFFFFF. With a base of
  // 0x10000, for example, it would be 0xFFFEFFFF. It replaces the 0x20 offset that bitfileText
  // gives the interrupt-status register.
  std::snprintf(offset, sizeof offset, "0x%X", 0xFFFFFFFFu - static_cast<uint32_t>(bitfile->getBaseAddressOnDevice()));
  useBitfile(replaced(bitfileText(), "<Offset>0x20</Offset>", std::string("<Offset>") + offset + "</Offset>"));
  fpga = makeFpga();
  auto plain = open();
  // Acknowledging writes the interrupt-status register, and with that address the write is refused
  // with -52010.
  EXPECT_EQ(thrownCode([&] { plain->acknowledgeIrqs(1); }), -52010);
}

TEST_F(SessionTest, DownloadWaitsForABlockedInterruptWait) {
  auto session = open();
  // Blocking wait requests in the simulated kernel keeps the waiter inside waitOnIrqs, holding its
  // share of the session's usage bracket.
  ASSERT_EQ(vqsim_blockRequests(kIrqWaitRequest), 0);
  auto waiter = std::async(std::launch::async, [&] {
    bool timedOut = true;
    return thrownCode([&] { session->waitOnIrqs(1, 1000, &timedOut); });
  });
  // Waits up to 5000 ms until the one wait request has arrived and blocked.
  ASSERT_EQ(vqsim_waitForBlockedRequests(kIrqWaitRequest, 1, 5000), 0);
  std::atomic<bool> downloaded{false};
  const std::vector<uint8_t> bitstream(32, 0x5A);
  std::atomic<pid_t> downloaderThread{0};
  auto downloader = std::async(std::launch::async, [&] {
    downloaderThread = vqtest::currentThreadId();
    const int32_t code = thrownCode([&] { session->download(bitstream); });
    downloaded = true;
    return code;
  });
  // The downloader has taken the lock's writer side but cannot go on while the waiter is inside.
  // Its thread id is needed for the futex check that follows.
  ASSERT_TRUE(eventually([&] { return fpga->lock().writerActive() && downloaderThread != 0; }));
  // Waiting for the interrupt wait to leave, not merely slow.
  ASSERT_TRUE(vqtest::waitUntilBlockedIn(downloaderThread, {vqtest::kFutexCall}));
  EXPECT_FALSE(downloaded.load());
  // No download request has reached the kernel while the wait is still inside.
  EXPECT_EQ(countRequests(kDownloadRequest), 0u);
  // Releasing the wait lets it return. Only then does the download go through, sending exactly one
  // download request.
  ASSERT_EQ(vqsim_releaseRequests(kIrqWaitRequest), 0);
  EXPECT_EQ(waiter.get(), 0);
  EXPECT_EQ(downloader.get(), 0);
  EXPECT_EQ(countRequests(kDownloadRequest), 1u);
}

TEST_F(SessionTest, ARefusedDownloadIsThrownWithoutRereadingTheRunState) {
  auto session = open();
  ASSERT_EQ(session->getFpgaState(), 2u);
  const std::vector<uint8_t> bitstream(16, 0xAB);
  // The kernel answers the download with -61000. The control register is set to 3, so any re-read
  // of the run state would show up.
  ASSERT_EQ(vqsim_setKernelStatus(kDownloadRequest, -61000), 0);
  setReg(control, 3);
  EXPECT_EQ(thrownCode([&] { session->download(bitstream); }), -61000);
  // The state is still 2, so the refusal was thrown without reading the register again. The writer
  // side is released and one reader is left.
  EXPECT_EQ(fpga->getState(), 2u);
  EXPECT_FALSE(fpga->lock().writerActive());
  EXPECT_EQ(fpga->lock().readerCount(), 1);

  // While another exception unwinds the refusal is not thrown, and the run
  // state is read again as after a download.
  struct DownloadWhileUnwinding {
    vqfpx::user::Session& session;
    const std::vector<uint8_t>& bitstream;
    // This runs while the runtime_error unwinds, when a throw out of a destructor would reach
    // std::terminate. The test gets past the catch only if download stays quiet here.
    ~DownloadWhileUnwinding() { session.download(bitstream); }
  };
  bool caught = false;
  try {
    DownloadWhileUnwinding guard{*session, bitstream};
    throw std::runtime_error("unwinding");
  } catch (const std::runtime_error&) {
    caught = true;
  }
  EXPECT_TRUE(caught);
  // The state now reads 3, the value in the control register, so the run state was read again.
  EXPECT_EQ(fpga->getState(), 3u);
  EXPECT_FALSE(fpga->lock().writerActive());
  EXPECT_EQ(fpga->lock().readerCount(), 1);
  // The forced kernel status and the control value are put back to 0 and 2.
  ASSERT_EQ(vqsim_setKernelStatus(kDownloadRequest, 0), 0);
  setReg(control, 2);
}

TEST_F(SessionTest, RegisterWriteWaitsForABlockedDownload) {
  auto session = open();
  // The download request is held blocked in the kernel, so the downloader keeps the lock's writer
  // side.
  ASSERT_EQ(vqsim_blockRequests(kDownloadRequest), 0);
  const std::vector<uint8_t> bitstream(32, 0x5A);
  auto downloader = std::async(std::launch::async, [&] { return thrownCode([&] { session->download(bitstream); }); });
  ASSERT_EQ(vqsim_waitForBlockedRequests(kDownloadRequest, 1, 5000), 0);
  std::atomic<bool> written{false};
  std::atomic<pid_t> writerThread{0};
  auto writer = std::async(std::launch::async, [&] {
    writerThread = vqtest::currentThreadId();
    // acknowledgeIrqs writes the interrupt-status register, so it must wait on the lock while the
    // download holds it.
    const int32_t code = thrownCode([&] { session->acknowledgeIrqs(0x1); });
    written = true;
    return code;
  });
  ASSERT_TRUE(eventually([&] { return writerThread != 0; }));
  // Seeing the writer blocked in a futex call shows it is waiting on the lock, not merely slow.
  ASSERT_TRUE(vqtest::waitUntilBlockedIn(writerThread, {vqtest::kFutexCall}));
  EXPECT_FALSE(written.load());
  ASSERT_EQ(vqsim_releaseRequests(kDownloadRequest), 0);
  EXPECT_EQ(downloader.get(), 0);
  EXPECT_EQ(writer.get(), 0);
  // The acknowledgement reached the register after the download.
  size_t downloadAt = 0;
  size_t writeAt = 0;
  const auto requests = loggedRequests();
  for (size_t i = 0; i < requests.size(); ++i) {
    // Positions are stored one-based so that 0 means not found. For a log of [download, write],
    // downloadAt is 1 and writeAt is 2.
    if (requests[i].code == kDownloadRequest) downloadAt = i + 1;
    if (requests[i].code == kWriteRequest && requests[i].field<uint32_t>(0) == irqStatus) writeAt = i + 1;
  }
  EXPECT_GT(downloadAt, 0u);
  EXPECT_GT(writeAt, downloadAt);
}

TEST_F(SessionTest, UnlimitedInterruptWaitRepeatsSlicesAndHoldsBackADownload) {
  auto session = open();
  auto waiter = std::async(std::launch::async, [&] {
    bool timedOut = true;
    uint32_t asserted = 0;
    // A timeout of 0xFFFFFFFF makes the wait unlimited. It is carried out as repeated kernel waits
    // of one slice each.
    const int32_t code = thrownCode([&] { asserted = session->waitOnIrqs(0x8, 0xFFFFFFFFu, &timedOut); });
    return std::make_tuple(code, asserted, timedOut);
  });
  // The simulated kernel answers a wait at once, so the waiter spins through
  // its slices; only the log's size is looked at while it does.
  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  // Two logged requests after the clear show that at least two slices have been made.
  EXPECT_TRUE(eventually([&] { return vqsim_requestLogSize() >= 2; }));
  // The whole wait is one bracketed call: a download waits until it returns.
  const std::vector<uint8_t> bitstream(32, 0x5A);
  std::atomic<bool> downloaded{false};
  auto downloader = std::async(std::launch::async, [&] {
    const int32_t code = thrownCode([&] { session->download(bitstream); });
    downloaded = true;
    return code;
  });
  // The downloader holds the writer side and now waits for the whole unlimited wait to end, not
  // for a single slice.
  ASSERT_TRUE(eventually([&] { return fpga->lock().writerActive(); }));
  EXPECT_EQ(downloader.wait_for(300ms), std::future_status::timeout);
  EXPECT_FALSE(downloaded.load());
  ASSERT_EQ(vqsim_fpgaAssertIrqs(resourceName.c_str(), 0x8), 0);
  const auto [code, asserted, timedOut] = waiter.get();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(asserted, 0x8u);
  EXPECT_FALSE(timedOut);
  EXPECT_EQ(downloader.get(), 0);
  // The slices asked the kernel for 100 ms each.
  uint32_t logged = 0;
  uint8_t input[12] = {};
  size_t inSize = 0;
  // The first entry after the clear is a wait slice. The 4 bytes at offset 4 of its input hold the
  // slice length in milliseconds.
  ASSERT_EQ(vqsim_requestLogEntry(0, &logged, input, sizeof input, &inSize, nullptr), 0);
  EXPECT_EQ(logged, kIrqWaitRequest);
  uint32_t slice = 0;
  std::memcpy(&slice, input + 4, sizeof slice);
  EXPECT_EQ(slice, 100u);
  EXPECT_EQ(fpga->lock().readerCount(), 1);
}

}  // namespace
}  // namespace vqtest
