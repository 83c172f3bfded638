// The user-mode FPGA object over the simulated device: open with its
// signature and attribute checks, the diagram's state, reset and abort, the
// FIFO table and the clean-up registry.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

#include "tests/alloc/FailingAllocator.h"
#include "tests/fpga/attributes/Elaboration.h"
#include "tests/fpga/userfpga/UserFpgaFixture.h"

namespace vqtest {
namespace {

using vqfpx::user::Fpga;
using FpgaObjectTest = UserFpgaFixture;

// A signature failure is found before the target class is asked, and any failure leaves the
// configurer uncalled, the record unconfigured and no bitfile summary.
TEST_F(FpgaObjectTest, OpenChecksSignatureAndTargetClassBeforeConfiguring) {
  struct Case {
    const char* name;
    const char* signature;
    uint32_t attribute;
    bool accept;
    int32_t code;
  };
  const Case cases[] = {
      {"matching", kSignature, 0, true, 0},
      {"different", "00112233445566778899AABBCCDDEEFE", 0, true, -63106},
      {"missing", nullptr, 0, true, -63106},
      {"not four words", "0011zz", 0, true, -52005},
      {"unchecked and missing", nullptr, vqfpx::user::kOpenNoSignatureCheck, true, 0},
      {"class refused", kSignature, 0, false, -61024},
      {"class refused unchecked", nullptr, vqfpx::user::kOpenNoSignatureCheck, false, -61024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets a fresh object and fresh counters, so the call counts checked below belong to
    // that row alone.
    fpga = makeFpga();
    configurer.calls = 0;
    checker.calls = 0;
    checker.accept = c.accept;
    vqfpx::user::PersonalityRecord record;
    // thrownCode gives 0 when open returns normally, which is how the accepted rows show up.
    const int32_t code = thrownCode([&] {
      fpga->open(record, accessor, attributes, bitfile, configurer, checker, c.signature, c.attribute);
    });
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(configurer.calls, c.code == 0 ? 1 : 0);
    EXPECT_EQ(record.personalityConfigured, c.code == 0);
    EXPECT_EQ(fpga->getBitfileInfo() != nullptr, c.code == 0);
    // The target class is asked unless the signature already failed.
    EXPECT_EQ(checker.calls, c.code == -63106 || c.code == -52005 ? 0 : 1);
  }
}

TEST_F(FpgaObjectTest, OpenStartsTheDiagramAsTheAttributeAndDownloadSay) {
  struct Case {
    const char* name;
    uint32_t attribute;
    bool download;
    bool autoRun;
    bool started;
  };
  const Case cases[] = {
      {"plain", 0, false, false, true},
      {"no run", vqfpx::user::kOpenNoRun, false, false, false},
      {"downloaded", 0, true, false, true},
      {"downloaded, runs by itself", 0, true, true, false},
      {"not downloaded, auto-run bitfile", 0, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The auto-run flag of the bitfile and the download flag of the configurer together decide
    // whether open has to start the diagram.
    useBitfile(bitfileText("", c.autoRun));
    // The control register starts at 0, so before open the diagram reads as state 0.
    setReg(control, 0);
    fpga = makeFpga();
    configurer.download = c.download;
    ASSERT_EQ(vqsim_clearRequestLog(), 0);
    vqfpx::user::PersonalityRecord record;
    const auto* info = fpga->open(record, accessor, attributes, bitfile, configurer, checker, kSignature, c.attribute);
    ASSERT_NE(info, nullptr);
    // Starting the diagram writes 4, 0 and 2 to the control register and leaves state 2; a
    // downloaded bitfile that runs on its own is left alone, with no writes at all.
    EXPECT_EQ(controlWrites(), c.started ? std::vector<uint32_t>({4, 0, 2}) : std::vector<uint32_t>{});
    EXPECT_EQ(fpga->getState(), c.started ? 2u : 0u);
  }
}

TEST_F(FpgaObjectTest, ASecondOpenOfTheSameBitfileKeepsTheFifosUnlessDownloaded) {
  vqfpx::user::PersonalityRecord first;
  fpga->open(first, accessor, attributes, bitfile, configurer, checker, kSignature, 0);
  ASSERT_EQ(fpga->getFifoCount(), 2u);
  vqfpx::IFifo* fifo = fpga->getFifo(0);
  const auto* summary = fpga->getBitfileInfo();

  vqfpx::user::PersonalityRecord second;
  fpga->open(second, accessor, attributes, bitfile, configurer, checker, kSignature, 0);
  // Opening the same bitfile again keeps both the FIFO object and the summary, compared here by
  // address.
  EXPECT_EQ(fpga->getFifo(0), fifo);
  EXPECT_EQ(fpga->getBitfileInfo(), summary);

  // Keeping the configuration without FIFOs, then a download: rebuilt without.
  configurer.download = true;
  vqfpx::user::PersonalityRecord third;
  fpga->open(third, accessor, attributes, bitfile, configurer, checker, kSignature,
             vqfpx::user::kOpenKeepConfiguration);
  // With kOpenKeepConfiguration and a download, the FIFO table is rebuilt empty, so index 0 is now
  // out of range and gives -52005.
  EXPECT_EQ(fpga->getFifoCount(), 0u);
  EXPECT_EQ(thrownCode([&] { fpga->getFifo(0); }), -52005);
}

TEST_F(FpgaObjectTest, HiddenAndPeerToPeerChannelsLeaveEmptySlots) {
  std::string text = bitfileText();
  // Setting the visibility flag to false in the bitfile text hides a channel, yet the FIFO count
  // still counts its slot.
  text = replaced(text, "<UserVisible>true</UserVisible>", "<UserVisible>false</UserVisible>");
  useBitfile(text);
  vqfpx::user::PersonalityRecord record;
  fpga->open(record, accessor, attributes, bitfile, configurer, checker, kSignature, 0);
  ASSERT_EQ(fpga->getFifoCount(), 2u);
  // Slot 0 is present but empty and gives the same -52005 as index 2, which lies past the end,
  // while slot 1 holds a FIFO.
  EXPECT_EQ(thrownCode([&] { fpga->getFifo(0); }), -52005);
  EXPECT_NE(fpga->getFifo(1), nullptr);
  EXPECT_EQ(thrownCode([&] { fpga->getFifo(2); }), -52005);
}

TEST_F(FpgaObjectTest, ControlRegisterGivesStateOrError) {
  vqfpx::user::PersonalityRecord record;
  fpga->open(record, accessor, attributes, bitfile, configurer, checker, kSignature, vqfpx::user::kOpenNoRun);
  struct Case {
    uint32_t value;
    int32_t code;
    uint32_t state;
  };
  // All ones and values with error flags throw without changing the state; 0, 2 and 3 set the
  // state, and 1 sets state 1 but throws -63150.
  const Case cases[] = {
      {0xFFFFFFFFu, -63036, 0}, {0x50, -61083, 0}, {0x10, -61046, 0}, {0x90, -61046, 0}, {0x80, -61216, 0},
      {0x0, 0, 0},              {0x1, -63150, 1},  {0x2, 0, 2},       {0x3, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    setReg(control, c.value);
    bool running = false;
    const Thrown thrown = thrownStatus([&] { running = fpga->readStatus(); });
    EXPECT_EQ(thrown.code, c.code);
    if (c.code != 0 && c.code != -63150) {
      // The register's error flags name the kit's common source.
      EXPECT_EQ(thrown.file, "atomicfpxddk/shared/Common");
      EXPECT_EQ(thrown.component, "internal_sdi_hal24u");
    }
    if (c.code == 0 || c.code == -63150) {
      EXPECT_EQ(fpga->getState(), c.state);
    }
    if (c.code == 0) {
      EXPECT_EQ(running, c.state == 2);
    }
  }
}

// Opened without kOpenNoRun, the diagram is already running, so run reports that it was already
// running and writes nothing to the control register.
TEST_F(FpgaObjectTest, StartWhenRunningWritesNothing) {
  vqfpx::user::PersonalityRecord record;
  fpga->open(record, accessor, attributes, bitfile, configurer, checker, kSignature, 0);
  ASSERT_EQ(vqsim_clearRequestLog(), 0);
  bool already = false;
  fpga->run(0, &already);
  EXPECT_TRUE(already);
  EXPECT_TRUE(controlWrites().empty());
}

TEST_F(FpgaObjectTest, StartFromFinishedIsRefusedWhereImplicitEnableRemovalApplies) {
  struct Case {
    const char* extras;
    int32_t code;
  };
  const Case cases[] = {
      {"<AllowImplicitEnableRemoval>true</AllowImplicitEnableRemoval>", -61215},
      {"<ResetNotSupported/>", -61254},
      {"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extras);
    useBitfile(bitfileText(c.extras));
    fpga = makeFpga();
    vqfpx::user::PersonalityRecord record;
    fpga->open(record, accessor, attributes, bitfile, configurer, checker, kSignature, vqfpx::user::kOpenNoRun);
    // The control register reads as state 3, and starting from that state is refused only when the
    // bitfile carries one of these extras.
    setReg(control, 3);
    EXPECT_EQ(thrownCode([&] { fpga->start(nullptr); }), c.code);
  }
}

TEST_F(FpgaObjectTest, OperationsWithoutABitfileSummaryGiveNotInitialized) {
  // Before any open, the state is 1 and there is no summary, so each operation that needs one
  // throws -52010.
  EXPECT_EQ(fpga->getState(), 1u);
  EXPECT_EQ(fpga->getBitfileInfo(), nullptr);
  EXPECT_EQ(thrownCode([&] { fpga->readStatus(); }), -52010);
  EXPECT_EQ(thrownCode([&] { fpga->start(nullptr); }), -52010);
  EXPECT_EQ(thrownCode([&] { fpga->run(1, nullptr); }), -52010);
  EXPECT_EQ(thrownCode([&] { fpga->reset(); }), -52010);
  EXPECT_EQ(thrownCode([&] { fpga->abort(); }), -52010);
  EXPECT_EQ(thrownCode([&] { fpga->getFifo(0); }), -52005);

  // A configure that fails (FIFOs without an attribute source) leaves none.
  vqfpx::user::PersonalityRecord record;
  EXPECT_EQ(thrownCode([&] {
              // With no attribute source, configuring the bitfile's FIFOs fails, so open throws
              // -52003 and records no summary.
              fpga->open(record, accessor, nullptr, bitfile, configurer, checker, kSignature, 0);
            }),
            -52003);
  EXPECT_EQ(fpga->getBitfileInfo(), nullptr);
  EXPECT_EQ(thrownCode([&] { fpga->reset(); }), -52010);
  // After the failed open, the lock's reader count is 1, the same value checked after the failed
  // reset at the end of the next test.
  EXPECT_EQ(fpga->lock().readerCount(), 1);
}

TEST_F(FpgaObjectTest, ResetAndAbortSendTheirTwoStepsOrAreRefused) {
  struct Case {
    const char* extras;
    int32_t resetCode;
    int32_t abortCode;
  };
  const Case cases[] = {
      {"", 0, 0},
      {"<AllowImplicitEnableRemoval>true</AllowImplicitEnableRemoval>", -61211, -61212},
      {"<ResetNotSupported/>", -63193, 0},
      {"<AbortNotSupported/>", 0, -63193},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extras);
    useBitfile(bitfileText(c.extras));
    fpga = makeFpga();
    vqfpx::user::PersonalityRecord record;
    fpga->open(record, accessor, attributes, bitfile, configurer, checker, kSignature, vqfpx::user::kOpenNoRun);
    ASSERT_EQ(vqsim_clearRequestLog(), 0);
    EXPECT_EQ(thrownCode([&] { fpga->reset(); }), c.resetCode);
    EXPECT_EQ(thrownCode([&] { fpga->abort(); }), c.abortCode);
    std::vector<uint32_t> expected;
    // Reset sends step 1 and then step 2; abort sends step 1 and then its own second step; a
    // refused operation sends neither.
    if (c.resetCode == 0) expected.insert(expected.end(), {kResetStep1, kResetStep2});
    if (c.abortCode == 0) expected.insert(expected.end(), {kResetStep1, kAbortStep2});
    std::vector<uint32_t> codes;
    for (const auto& request : loggedRequests()) {
      if (request.code == kResetStep1 || request.code == kResetStep2 || request.code == kAbortStep2) {
        codes.push_back(request.code);
      }
    }
    EXPECT_EQ(codes, expected);
  }
  // A kernel failure of the second step is thrown and the lock released.
  useBitfile(bitfileText());
  fpga = makeFpga();
  vqfpx::user::PersonalityRecord record;
  fpga->open(record, accessor, attributes, bitfile, configurer, checker, kSignature, vqfpx::user::kOpenNoRun);
  // The simulated kernel now fails the second reset step with -61000, which is passed on to the
  // caller.
  ASSERT_EQ(vqsim_setKernelStatus(kResetStep2, -61000), 0);
  EXPECT_EQ(thrownCode([&] { fpga->reset(); }), -61000);
  EXPECT_EQ(fpga->lock().readerCount(), 1);
  EXPECT_FALSE(fpga->lock().writerActive());
}

// The FPGA object keeps its lock in place: building one takes only the
// allocations of its host memory buffer manager.
TEST_F(FpgaObjectTest, TheLockIsPartOfTheObject) {
  namespace alloc = vqtest::alloc;
  using alloc::allocationsOf;
  std::shared_ptr<vqfpx::HMBVirtualMemoryManager> manager;
  std::unique_ptr<vqfpx::IFifoFactory> factory = std::make_unique<vqfpx::FifoFactory>(proxy);
  std::optional<Fpga> object;
  const uint64_t parts = allocationsOf([&] { manager = std::make_shared<vqfpx::HMBVirtualMemoryManager>(proxy); });
  const uint64_t whole = allocationsOf([&] { object.emplace(proxy, std::move(factory)); });
  // Equal counts show that building the object allocates nothing beyond what its manager
  // allocates.
  EXPECT_EQ(whole, parts);
}

// Each destruction adds one to a shared counter, so the tests can count how many cleanups were
// deleted.
class CountedCleanup final : public vqfpx::user::IMappedRegionCleanup {
 public:
  explicit CountedCleanup(std::atomic<int>& destroyed) : destroyed_(destroyed) {}
  ~CountedCleanup() override { ++destroyed_; }

 private:
  std::atomic<int>& destroyed_;
};

TEST_F(FpgaObjectTest, CleanupRegistryKeepsOnePerKey) {
  std::atomic<int> destroyed{0};
  std::unique_ptr<vqfpx::user::IMappedRegionCleanup> first = std::make_unique<CountedCleanup>(destroyed);
  // The registry takes ownership of the cleanup and leaves the caller's pointer null.
  fpga->addResourceCleanup(5, first);
  EXPECT_EQ(first, nullptr);
  std::unique_ptr<vqfpx::user::IMappedRegionCleanup> second = std::make_unique<CountedCleanup>(destroyed);
  // A second cleanup for key 5 is refused with -61499; the caller keeps ownership of it, and
  // nothing has been destroyed yet.
  EXPECT_EQ(thrownCode([&] { fpga->addResourceCleanup(5, second); }), -61499);
  EXPECT_NE(second, nullptr);
  EXPECT_TRUE(fpga->hasResourceCleanup(5));
  EXPECT_EQ(destroyed.load(), 0);

  // Removing a key that has no entry throws -52006.
  EXPECT_EQ(thrownCode([&] { fpga->removeResourceCleanup(6); }), -52006);
  // The release function removes the entry, ignores a second release and frees its context.
  vqfpx::user::releaseResourceCleanup(new vqfpx::user::ResourceCleanupContext{fpga.get(), fpga}, 5);
  EXPECT_EQ(destroyed.load(), 1);
  EXPECT_FALSE(fpga->hasResourceCleanup(5));
  vqfpx::user::releaseResourceCleanup(new vqfpx::user::ResourceCleanupContext{fpga.get(), fpga}, 5);
  // A null context is ignored.
  vqfpx::user::releaseResourceCleanup(nullptr, 5);
  EXPECT_EQ(fpga.use_count(), 1);

  // The FPGA object deletes what is left.
  std::unique_ptr<vqfpx::user::IMappedRegionCleanup> kept = std::make_unique<CountedCleanup>(destroyed);
  fpga->addResourceCleanup(7, kept);
  // Destroying the object deletes entry 7, bringing the count to 2; the refused second cleanup is
  // still owned by this test and is not counted.
  fpga.reset();
  EXPECT_EQ(destroyed.load(), 2);
}

TEST_F(FpgaObjectTest, CleanupRegistryTakesChangesFromManyThreads) {
  std::atomic<int> destroyed{0};
  constexpr uint32_t kThreads = 4;
  constexpr uint32_t kRounds = 500;
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      try {
        for (uint32_t i = 0; i < kRounds; ++i) {
          std::unique_ptr<vqfpx::user::IMappedRegionCleanup> cleanup = std::make_unique<CountedCleanup>(destroyed);
          // Keys never clash across threads: thread 1 in round 3 uses 1 × 500 + 3, which is 503.
          const uint32_t key = t * kRounds + i;
          fpga->addResourceCleanup(key, cleanup);
          // Even rounds remove their entry at once, so 4 × 500 / 2, which is 1000, cleanups are
          // destroyed before the object goes away, and the other 1000 are destroyed with it.
          if (i % 2 == 0) fpga->removeResourceCleanup(key);
        }
      } catch (...) {
        // An exception must not escape a thread function, because that would call std::terminate,
        // so a failure is reported through gtest instead.
        ADD_FAILURE() << "registry change failed";
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(destroyed.load(), static_cast<int>(kThreads * kRounds / 2));
  fpga.reset();
  EXPECT_EQ(destroyed.load(), static_cast<int>(kThreads * kRounds));
}

}  // namespace
}  // namespace vqtest
