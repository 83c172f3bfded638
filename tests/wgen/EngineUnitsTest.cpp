// The engine's parts on their own: the state machine's checks and fan-out,
// the settings calculator's priming and streaming placement, and the
// download's padding, chunking, time-outs and clean-up over a FIFO and a
// command control that record what they were asked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "status/atut/Poller.h"
#include "status/errors/Exception.h"
#include "tests/alloc/FailingAllocator.h"
#include "tests/support/ClockWrap.h"
#include "tests/support/NullFifo.h"
#include "tests/support/ThrownCode.h"
#include "wgen/vqWfmScriptCompiler/NameTables.h"
#include "wgen/vqwgen/download/DownloadManager.h"
#include "wgen/vqwgen/hwControl/HWControl.h"
#include "wgen/vqwgen/hwControl/StateManager.h"
#include "wgen/vqwgen/script/ScriptErrors.h"
#include "wgen/vqwgen/script/ScriptTable.h"
#include "wgen/vqwgen/settings/SettingsCalculator.h"
#include "wgen/vqwgen/vqwgen_errors.h"

namespace {

using vqtest::codeOf;
using vqwgen::DownloadRequest;

constexpr int32_t kMemoryFull = -52000;

// The trait a call reports as zero; "" when it succeeds, the code when it
// fails otherwise.
template <class Call>
std::string zeroTraitOf(Call&& call) {
  try {
    call();
    return "";
  } catch (const vqerr::ExceptionBase& error) {
    const std::string text = error.status.text();
    const std::string mark = "zero generation trait: ";
    const size_t at = text.find(mark);
    if (error.status.code != vqmxl::kErrorSoftwareFault || at == std::string::npos) {
      return "code " + std::to_string(error.status.code);
    }
    const size_t begin = at + mark.size();
    return text.substr(begin, text.find('"', begin) - begin);
  }
}

vqwgen::HWTraits engineTraits() {
  vqwgen::HWTraits traits{};
  traits.minimumSubsetLength = 8;
  traits.memoryWordBits = 512;  // 64-byte words
  traits.memorySize = 1 << 20;
  traits.maximumSequenceInstructions = 64;
  traits.maximumPrimingQuanta = 2000;
  traits.bitsPerSample = 32;
  traits.downloadElementBits = 128;
  traits.sampleQuantum = 16;
  traits.minimumWaveformLength = 64;
  traits.allocationQuantum = 8;
  return traits;
}

// A command control that records the commands and answers as told.
class RecordingCommands final : public vqwgen::CommandControlInterface {
 public:
  std::vector<std::string> log;
  vqwgen::HWTraits traits = engineTraits();
  bool complete = true;
  int32_t failConfigure = 0;
  // Answers of isReadyForDownload: false until `readyAfter` questions, a
  // failure at question `failReadyAt`; questions after a failure are not made.
  int readyAfter = 0;
  int failReadyAt = -1;
  int readyQuestions = 0;
  std::vector<DownloadRequest> downloads;

  int32_t failTraits = 0;
  void getTraits(vqwgen::HWTraits* out, nVQAPALS100::tStatus& status, bool) override {
    *out = traits;
    if (failTraits != 0) status.setCode(failTraits, "test", "test", 1);
  }
  bool isReadyForDownload(nVQAPALS100::tStatus& status) override {
    if (status.isError()) return false;
    if (readyQuestions++ == failReadyAt) {
      status.setCode(-50400, "test", "test", 1);
      return false;
    }
    return readyQuestions > readyAfter;
  }
  void deployLegacySettings(const vqwgen::HWSettingsForm&, nVQAPALS100::tStatus&) override {}
  int32_t failSettings = 0;
  void deploySettings(const vqwgen::HWSettingsForm&, nVQAPALS100::tStatus& status) override {
    log.push_back("settings");
    if (failSettings != 0) status.setCode(failSettings, "test", "test", 1);
  }
  void writeByteSetting(const uint8_t*, nVQAPALS100::tStatus&) override {}
  void configure(nVQAPALS100::tStatus& status, bool) override {
    log.push_back("configure");
    if (failConfigure != 0) status.setCode(failConfigure, "test", "test", 1);
  }
  void writeFlagSetting(nVQAPALS100::tStatus&, bool) override {}
  void initiate(nVQAPALS100::tStatus&) override { log.push_back("initiate"); }
  void reset(nVQAPALS100::tStatus&) override { log.push_back("reset"); }
  void abort(nVQAPALS100::tStatus&) override { log.push_back("abort"); }
  void isGenerationDone(bool* done, nVQAPALS100::tStatus&) override { *done = true; }
  void checkForUnderflow(bool* underflow, nVQAPALS100::tStatus&) override { *underflow = false; }
  int32_t failBegin = 0;
  int32_t failComplete = 0;
  void beginDownload(const DownloadRequest& request, nVQAPALS100::tStatus& status) override {
    log.push_back("begin");
    if (failBegin != 0) {
      status.setCode(failBegin, "test", "test", 1);
      return;
    }
    downloads.push_back(request);
  }
  // Arms the failing allocator when a download completes: the engine's next
  // allocation fails.
  bool failNextAllocationOnCompletion = false;
  void isDownloadComplete(bool* done, nVQAPALS100::tStatus& status) override {
    *done = complete;
    if (failComplete != 0) status.setCode(failComplete, "test", "test", 1);
    if (failNextAllocationOnCompletion) {
      failNextAllocationOnCompletion = false;
      vqtest::alloc::failAt(1, vqtest::alloc::Scope::kThisThread);
    }
  }
  void endDownload(nVQAPALS100::tStatus&) override { log.push_back("end"); }
  void resetStreaming(nVQAPALS100::tStatus&) override { log.push_back("resetStreaming"); }
  uint64_t readStreamingSpaceAvailable(nVQAPALS100::tStatus&) override { return 0; }
};

// A byte FIFO that keeps what was written and counts its reconfigurations.
class RecordingFifo final : public vqtest::NullFifo<unsigned char> {
 public:
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> region;
  size_t room = 4096;
  size_t held = 0;
  int restarts = 0, stops = 0, configures = 0;
  // Elements granted by the next acquisitions, in order (then all that is
  // asked), and a log of the acquisitions and releases when one is given.
  std::vector<size_t> grants;
  std::vector<std::string>* calls = nullptr;

  void write(const unsigned char* data, size_t count, uint32_t, size_t* remaining,
             nVQAPALS100::tStatus&) override {
    bytes.insert(bytes.end(), data, data + count);
    *remaining = room;
  }
  void acquireWriteElements(unsigned char** elements, size_t count, uint32_t, size_t* acquired, size_t* remaining,
                            nVQAPALS100::tStatus&) override {
    size_t granted = count;
    if (!grants.empty()) {
      granted = std::min(count, grants.front());
      grants.erase(grants.begin());
    }
    if (calls != nullptr) calls->push_back("acquire " + std::to_string(count) + " got " + std::to_string(granted));
    region.assign(granted, 0xEE);
    *elements = region.data();
    held += granted;
    *acquired = granted;
    *remaining = room;
  }
  void releaseElements(size_t count, nVQAPALS100::tStatus&) override {
    if (calls != nullptr) calls->push_back("release " + std::to_string(count));
    bytes.insert(bytes.end(), region.begin(), region.begin() + static_cast<std::ptrdiff_t>(count));
    held -= count;
  }
  int32_t failRestart = 0;
  void restart(nVQAPALS100::tStatus& status) override {
    ++restarts;
    if (failRestart != 0) status.setCode(failRestart, "test", "test", 1);
  }
  void stop(nVQAPALS100::tStatus&) override { ++stops; }
  void start(nVQAPALS100::tStatus&) override {}
  void configure(size_t depth, size_t* actual, nVQAPALS100::tStatus&) override {
    ++configures;
    *actual = depth;
  }
};

// Bytes 1, 2, 3 ... as a source that needs conversion, or throws at `failAt`.
class CountingSource final : public vqwgen::DataWrapperInterface {
 public:
  explicit CountingSource(uint64_t samples, uint64_t failAt = UINT64_MAX) : samples_(samples), failAt_(failAt) {}
  uint64_t getNumberOfSamples() const override { return samples_; }
  bool needDataCopy() const override { return true; }
  const void* getBufferPtr(uint64_t) const override { return nullptr; }
  void copyData(uint64_t count, uint64_t offset, void* destination) const override {
    if (offset + count > failAt_) throw std::runtime_error("conversion failed");
    for (uint64_t i = 0; i < count; ++i) static_cast<uint8_t*>(destination)[i] = static_cast<uint8_t>(offset + i + 1);
  }

 private:
  uint64_t samples_;
  uint64_t failAt_;
};

// The same bytes, with every copy written into a log.
class LoggedSource final : public vqwgen::DataWrapperInterface {
 public:
  LoggedSource(uint64_t samples, std::vector<std::string>& log) : counting_(samples), log_(log) {}
  uint64_t getNumberOfSamples() const override { return counting_.getNumberOfSamples(); }
  bool needDataCopy() const override { return true; }
  const void* getBufferPtr(uint64_t) const override { return nullptr; }
  void copyData(uint64_t count, uint64_t offset, void* destination) const override {
    log_.push_back("copy " + std::to_string(count) + " at " + std::to_string(offset));
    counting_.copyData(count, offset, destination);
  }

 private:
  CountingSource counting_;
  std::vector<std::string>& log_;
};

class EngineDownload : public ::testing::Test {
 protected:
  void SetUp() override { manager.setHWTraits(engineTraits()); }
  // A download of 64 bytes of waveform data in 32 KiB chunks.
  DownloadRequest waveformRequest() {
    DownloadRequest request{};
    uint64_t total = 0;
    manager.prepareWaveformDownload(64, 0, 0, total, request);
    request.dataBytes = 64;
    request.chunkLimit = 0x8000;
    return request;
  }
  RecordingCommands commands;
  RecordingFifo fifo;
  vqwgen::DownloadManager manager{commands, fifo};
};

TEST_F(EngineDownload, WaveformRequestsCoverWholeWordsAndZeroFillTheEnds) {
  struct Case {
    uint64_t bytes, offset, head, tail, total;
  };
  for (const Case c : {Case{100, 10, 10, 18, 128}, Case{128, 64, 0, 0, 128}, Case{4, 60, 60, 0, 64}}) {
    DownloadRequest request{};
    uint64_t total = 0;
    manager.prepareWaveformDownload(c.bytes, 0x1000, c.offset, total, request);
    EXPECT_EQ(request.headPadding, c.head);
    EXPECT_EQ(request.tailPadding, c.tail);
    EXPECT_EQ(request.totalBytes, c.total);
    EXPECT_EQ(request.deviceAddress, 0x1000 + c.offset - c.head);
    EXPECT_EQ(request.transferElements, c.total / 16);
    EXPECT_EQ(request.kind, 1);
  }
  DownloadRequest request{};
  uint64_t total = 0;
  manager.prepareWaveformDownload(100, 0, 10, total, request);
  request.dataBytes = 100;
  request.chunkLimit = 32;
  manager.download(request, CountingSource(25), 1000);
  ASSERT_EQ(fifo.bytes.size(), 128u);
  EXPECT_EQ(std::vector<uint8_t>(fifo.bytes.begin(), fifo.bytes.begin() + 10), std::vector<uint8_t>(10, 0));
  EXPECT_EQ(fifo.bytes[10], 1);
  EXPECT_EQ(fifo.bytes[109], 100);
  EXPECT_EQ(std::vector<uint8_t>(fifo.bytes.begin() + 110, fifo.bytes.end()), std::vector<uint8_t>(18, 0));
  EXPECT_TRUE(manager.isDownloadIdle());
}

TEST_F(EngineDownload, InstructionRequestsPadToTheElementWidth) {
  struct Case {
    uint32_t elementBits;
    uint64_t count, elements, pad;
  };
  for (const Case c : {Case{128, 3, 3, 0}, Case{256, 3, 2, 16}, Case{64, 1, 2, 0}}) {
    vqwgen::HWTraits traits = engineTraits();
    traits.downloadElementBits = c.elementBits;
    manager.setHWTraits(traits);
    DownloadRequest request{};
    manager.prepareInstructionDownload(c.count, request);
    EXPECT_EQ(request.transferElements, c.elements) << c.elementBits;
    EXPECT_EQ(request.zeroTailFill, c.pad) << c.elementBits;
    EXPECT_EQ(request.dataBytes, 16 * c.count);
  }
  // Instruction words go in whole samples: a room of less than one
  // instruction still moves them.
  manager.setHWTraits(engineTraits());
  using Words = vqwgen::nSequenceInstruction::SequenceInstructionWords;
  const Words words[2] = {{{1, 2, 3, 4}}, {{5, 6, 7, 8}}};
  DownloadRequest request{};
  manager.prepareInstructionDownload(2, request);
  request.chunkLimit = 0x8000;
  fifo.room = 8;
  manager.download(request, vqwgen::DataWrapperNoCopy<Words>(words, 2), 1000);
  ASSERT_EQ(fifo.bytes.size(), sizeof words);
  EXPECT_EQ(0, std::memcmp(fifo.bytes.data(), words, sizeof words));
}

TEST_F(EngineDownload, FailuresRestartTheFifoEndTheDownloadAndReleaseWhatWasHeld) {
  DownloadRequest request = waveformRequest();
  // A conversion that throws: the acquired elements are released first.
  EXPECT_THROW(manager.download(request, CountingSource(16, 8), 1000), std::runtime_error);
  EXPECT_EQ(fifo.held, 0u);
  EXPECT_EQ(fifo.restarts, 1);
  EXPECT_EQ(commands.log.back(), "end");
  EXPECT_TRUE(manager.isDownloadIdle());
  // A device that never completes: the time-out of the completion wait, then
  // the same clean-up. A deadline that passed before the data: refused at the
  // first transfer, by the download FIFO. (The first time-out is long enough
  // that its transfer comes before it also on a loaded machine.)
  commands.complete = false;
  struct TimeoutCase {
    int32_t timeoutMs;
    const char* source;
  };
  for (const TimeoutCase c : {TimeoutCase{250, "download/DownloadManager"}, TimeoutCase{0, "download/DownloadFifo"}}) {
    std::string text;
    try {
      manager.download(request, CountingSource(16), c.timeoutMs);
      ADD_FAILURE() << "no time-out";
    } catch (const vqerr::ExceptionBase& error) {
      EXPECT_EQ(error.status.code, vqwgen_errors::kErrorWriteWaveformTimeout);
      text = error.status.text();
    }
    EXPECT_NE(text.find(c.source), std::string::npos) << text;
    EXPECT_NE(text.find("\"error_constant\""), std::string::npos) << text;
    EXPECT_TRUE(manager.isDownloadIdle());
  }
  EXPECT_EQ(fifo.restarts, 3);
  // A chunk limit of 0 moves nothing and ends in the time-out.
  commands.complete = true;
  fifo.bytes.clear();
  request.chunkLimit = 0;
  EXPECT_EQ(codeOf([&] { manager.download(request, CountingSource(16), 5); }),
            vqwgen_errors::kErrorWriteWaveformTimeout);
  EXPECT_TRUE(fifo.bytes.empty());
  EXPECT_EQ(fifo.held, 0u);
  EXPECT_TRUE(manager.isDownloadIdle());
}

TEST_F(EngineDownload, OverlappedDownloadsWaitForTheDeviceToBeReady) {
  DownloadRequest request = waveformRequest();
  request.overlapped = 1;
  // Ready after a few questions: the data goes on, the download stays pending.
  commands.readyAfter = 3;
  manager.download(request, CountingSource(16), 1000);
  EXPECT_EQ(commands.readyQuestions, 4);
  EXPECT_EQ(fifo.bytes.size(), 64u);
  EXPECT_FALSE(manager.isDownloadIdle());
  // A download that is not overlapped first waits for the pending one: a
  // device that never completes it ends the wait before anything is begun.
  commands.complete = false;
  DownloadRequest next = request;
  next.overlapped = 0;
  EXPECT_EQ(codeOf([&] { manager.download(next, CountingSource(16), 5); }),
            vqwgen_errors::kErrorWriteWaveformTimeout);
  EXPECT_EQ(commands.downloads.size(), 1u);
  commands.complete = true;
  manager.reset();

  struct Case {
    int failAt;
    int32_t code;
  };
  for (const Case c : {Case{-1, vqwgen_errors::kErrorWriteWaveformTimeout}, Case{1, -50400}}) {
    commands.readyQuestions = 0;
    commands.readyAfter = 1 << 30;
    commands.failReadyAt = c.failAt;
    commands.downloads.clear();
    const uint64_t startPs = atut::Poller::nowPs();
    try {
      manager.download(request, CountingSource(16), 20);
      ADD_FAILURE() << "no error";
    } catch (const vqerr::ExceptionBase& error) {
      EXPECT_EQ(error.status.code, c.code);
      // The wait runs on to the deadline, also after a failed question.
      EXPECT_GE(atut::Poller::nowPs() - startPs, 20000000000ull) << c.failAt;
      const std::string text = error.status.text();
      EXPECT_EQ(text.find("error_constant"), std::string::npos) << text;
      if (c.failAt < 0) {
        EXPECT_NE(text.find("ReadyPoller"), std::string::npos) << text;
      }
    }
    EXPECT_TRUE(commands.downloads.empty()) << "nothing begun";
    EXPECT_TRUE(manager.isDownloadIdle());
  }
}

// Widths the device reports as zero are taken; each fails where it would be
// divided by, a failure after the download began ends it as any other does.
TEST_F(EngineDownload, AZeroWidthFailsWhereItWouldBeDividedBy) {
  vqwgen::HWTraits traits = engineTraits();
  traits.downloadElementBits = 7;
  manager.setHWTraits(traits);
  DownloadRequest request{};
  EXPECT_EQ(zeroTraitOf([&] { manager.prepareInstructionDownload(3, request); }), "downloadElementBits");
  uint64_t total = 0;
  EXPECT_EQ(zeroTraitOf([&] { manager.prepareWaveformDownload(64, 0, 0, total, request); }), "downloadElementBits");
  traits = engineTraits();
  traits.memoryWordBits = 0;
  manager.setHWTraits(traits);
  EXPECT_EQ(zeroTraitOf([&] { manager.prepareWaveformDownload(64, 0, 0, total, request); }), "memoryWordBits");
  EXPECT_EQ(zeroTraitOf([&] { manager.prepareInstructionDownload(3, request); }), "") << "no word width in it";
  traits = engineTraits();
  traits.bitsPerSample = 0;
  manager.setHWTraits(traits);
  request.chunkLimit = 0x8000;
  EXPECT_EQ(zeroTraitOf([&] { manager.download(request, CountingSource(3), 1000); }), "bitsPerSample");
  EXPECT_EQ(commands.log, (std::vector<std::string>{"begin", "end"}));
  EXPECT_EQ(fifo.restarts, 1);
  EXPECT_TRUE(manager.isDownloadIdle());
}

// Every step acquires, copies and releases, also one that got no elements
// from the FIFO or asked for none (a chunk limit of 0): the copy and the
// release are then made with a count of 0.
TEST_F(EngineDownload, AStepWithoutElementsCopiesAndReleasesACountOfZero) {
  std::vector<std::string> calls;
  fifo.calls = &calls;
  DownloadRequest request = waveformRequest();
  fifo.grants = {0};
  manager.download(request, LoggedSource(16, calls), 1000);
  EXPECT_EQ(calls, (std::vector<std::string>{"acquire 64 got 0", "copy 0 at 0", "release 0", "acquire 64 got 64",
                                             "copy 64 at 0", "release 64"}));
  ASSERT_EQ(fifo.bytes.size(), 64u);
  EXPECT_EQ(fifo.bytes[0], 1);
  EXPECT_EQ(fifo.bytes[63], 64);
  EXPECT_TRUE(manager.isDownloadIdle());

  calls.clear();
  fifo.bytes.clear();
  request.chunkLimit = 0;
  EXPECT_EQ(codeOf([&] { manager.download(request, LoggedSource(16, calls), 5); }),
            vqwgen_errors::kErrorWriteWaveformTimeout);
  const std::string step[3] = {"acquire 0 got 0", "copy 0 at 0", "release 0"};
  size_t astray = 0;
  for (size_t i = 0; i < calls.size(); ++i) astray += calls[i] != step[i % 3] ? 1 : 0;
  EXPECT_GE(calls.size(), 3u);
  EXPECT_EQ(calls.size() % 3, 0u);
  EXPECT_EQ(astray, 0u) << "of " << calls.size() << ", the first ones: " << (calls.size() > 0 ? calls[0] : "") << ", "
                        << (calls.size() > 1 ? calls[1] : "");
  EXPECT_TRUE(fifo.bytes.empty());
  EXPECT_EQ(fifo.held, 0u);
}

// A download begun 2 ms before the picosecond clock reading wraps keeps its
// whole time-out: the transfer goes through, and the completion and ready
// waits run on to their deadline before they time out. Each case runs in a
// child process, since the simulated clock is not moved back.
TEST_F(EngineDownload, ADeadlineBegunJustBeforeThePicosecondClockWrapsKeepsItsTimeOut) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    uint8_t overlapped;
    bool complete;
    int32_t timeoutMs;
    int32_t code;
  };
  constexpr int32_t kTimeout = vqwgen_errors::kErrorWriteWaveformTimeout;
  for (const Case c : {Case{"transfer", 0, true, 1000, 0}, Case{"completion wait", 0, false, 20, kTimeout},
                       Case{"ready wait", 1, true, 20, kTimeout}}) {
    const auto child = [&]() -> std::string {
      if (!vqtest::moveClockBeforePicosecondWrap(2000000)) return "the clock was not moved\n";
      commands.complete = c.complete;
      commands.readyAfter = 1 << 30;
      DownloadRequest request = waveformRequest();
      request.overlapped = c.overlapped;
      const uint64_t startNs = atut::Poller::nowNs();
      const int32_t code = codeOf([&] { manager.download(request, CountingSource(16), c.timeoutMs); });
      const uint64_t tookNs = atut::Poller::nowNs() - startNs;
      std::string problems;
      if (code != c.code) problems += "code " + std::to_string(code) + "\n";
      if (code == 0 && fifo.bytes.size() != 64) problems += "bytes " + std::to_string(fifo.bytes.size()) + "\n";
      if (c.code != 0 && tookNs < static_cast<uint64_t>(c.timeoutMs) * 1000000) {
        problems += "timed out after " + std::to_string(tookNs) + " ns\n";
      }
      return problems;
    };
    EXPECT_EXIT(vqtest::exitWithProblems(child()), ::testing::ExitedWithCode(0), "") << c.name;
  }
}

TEST_F(EngineDownload, HostBufferSettingsReachTheFifoOnlyWhenTheyChange) {
  EXPECT_EQ(manager.commitHostDMABufferSettings(), 0x8000u);
  EXPECT_EQ(manager.commitHostDMABufferSettings(), 0x8000u);
  EXPECT_EQ(fifo.stops, 1);
  EXPECT_EQ(fifo.configures, 1);
  manager.deployHostDMABufferSettings({40960, 0, 1024});
  EXPECT_EQ(manager.commitHostDMABufferSettings(), 1024u);
  EXPECT_EQ(fifo.stops, 2) << "a new chunk limit alone restarts the FIFO";
  EXPECT_EQ(fifo.configures, 1) << "the depth did not change";
}

// A refresh writes what the device answered into the cached traits, also when
// its request failed.
TEST(EngineTraits, RefreshKeepsWhatTheDeviceWrote) {
  RecordingCommands commands;
  RecordingFifo fifo;
  vqwgen::WaveformTable<vqwgen::WaveformEntry> waveforms;
  vqwgen::ScriptTable scripts;
  vqwgen::HWControl engine(commands, fifo, vqwgen::HWControlConfiguration{}, waveforms, scripts, "");
  vqwgen::HWTraits read{};
  commands.failTraits = -50400;
  commands.traits.maximumSequenceInstructions = 99;
  EXPECT_EQ(codeOf([&] { engine.getTraits(read, true); }), -50400);
  engine.getTraits(read, false);
  EXPECT_EQ(read.maximumSequenceInstructions, 99u);
}

// Traits are kept as the device reports them, zero ones too: the engine is
// built and refreshed over them, the operations that do not divide by them
// work as usual, and the operation that would divide reports the trait.
class EngineZeroTraits : public ::testing::Test {
 protected:
  void build(void (*spoil)(vqwgen::HWTraits&)) {
    spoil(commands.traits);
    engine = std::make_unique<vqwgen::HWControl>(commands, fifo, configuration(), waveforms, scripts, "");
  }
  static vqwgen::HWControlConfiguration configuration() {
    vqwgen::HWControlConfiguration c;
    vqwfmscriptcompiler::addLibraryNameTables(c);
    return c;
  }
  RecordingCommands commands;
  RecordingFifo fifo;
  vqwgen::WaveformTable<vqwgen::WaveformEntry> waveforms;
  vqwgen::ScriptTable scripts;
  std::unique_ptr<vqwgen::HWControl> engine;
};

TEST_F(EngineZeroTraits, AllocationQuantum) {
  build([](vqwgen::HWTraits& t) { t.allocationQuantum = 0; });
  vqwgen::HWTraits read{};
  engine->getTraits(read, true);
  EXPECT_EQ(read.allocationQuantum, 0u);
  // The allocation's earlier checks answer first, the alignment check reports the trait.
  EXPECT_EQ(codeOf([&] { engine->allocateWaveform("w", 60); }), vqwgen_errors::kErrorRequestedWaveformLengthIsTooSmall);
  EXPECT_EQ(zeroTraitOf([&] { engine->allocateWaveform("w", 64); }), "allocationQuantum");
  EXPECT_FALSE(waveforms.contains("w"));
  EXPECT_EQ(zeroTraitOf([&] { engine->setWritePosition("w", 0, 0); }), "allocationQuantum");
}

// The waveform memory is the memory rounded down to whole words: a word
// width below 8 bits gives no usable size, so the maximum size and an
// allocation report the width before anything is added; the checks of an
// allocation before its memory answer first.
TEST_F(EngineZeroTraits, MemoryWordWidth) {
  build([](vqwgen::HWTraits& t) { t.memoryWordBits = 4; });
  EXPECT_EQ(zeroTraitOf([&] { engine->getMaximumWaveformSize(); }), "memoryWordBits");
  EXPECT_EQ(codeOf([&] { engine->allocateWaveform("w", 60); }), vqwgen_errors::kErrorRequestedWaveformLengthIsTooSmall);
  EXPECT_EQ(zeroTraitOf([&] { engine->allocateWaveform("w", 64); }), "memoryWordBits");
  EXPECT_EQ(zeroTraitOf([&] { engine->writeWaveform("w", CountingSource(64), 1000, true); }), "memoryWordBits");
  EXPECT_FALSE(waveforms.contains("w"));
  EXPECT_TRUE(commands.downloads.empty());
  // The ordinary width: the whole memory of 64-byte words, 4-byte samples.
  RecordingCommands ordinaryCommands;
  RecordingFifo ordinaryFifo;
  vqwgen::WaveformTable<vqwgen::WaveformEntry> ordinaryWaveforms;
  vqwgen::ScriptTable ordinaryScripts;
  vqwgen::HWControl ordinary(ordinaryCommands, ordinaryFifo, configuration(), ordinaryWaveforms, ordinaryScripts, "");
  EXPECT_EQ(ordinary.getMaximumWaveformSize(), (1u << 20) / 4);
  EXPECT_EQ(zeroTraitOf([&] { ordinary.allocateWaveform("w", 64); }), "");
  EXPECT_TRUE(ordinaryWaveforms.contains("w"));
}

TEST_F(EngineZeroTraits, SampleWidth) {
  build([](vqwgen::HWTraits& t) { t.bitsPerSample = 7; });
  vqwgen::HWTraits read{};
  engine->getTraits(read, true);
  EXPECT_EQ(read.bitsPerSample, 7u);
  EXPECT_EQ(zeroTraitOf([&] { engine->getMaximumWaveformSize(); }), "bitsPerSample");
}

TEST_F(EngineZeroTraits, DownloadElementWidth) {
  build([](vqwgen::HWTraits& t) { t.downloadElementBits = 0; });
  EXPECT_EQ(zeroTraitOf([&] { engine->allocateWaveform("A", 64); }), "");
  EXPECT_EQ(zeroTraitOf([&] { engine->writeScript("script s generate A end script"); }), "");
  uint32_t limit = 7;
  EXPECT_EQ(zeroTraitOf([&] { engine->selectActiveScript("s", limit); }), "downloadElementBits");
  EXPECT_TRUE(commands.downloads.empty());
  EXPECT_EQ(limit, 7u);
  EXPECT_EQ(zeroTraitOf([&] { engine->writeWaveform("A", CountingSource(8), 1000, false); }), "downloadElementBits");
}

TEST_F(EngineZeroTraits, SampleQuantum) {
  build([](vqwgen::HWTraits& t) { t.sampleQuantum = 0; });
  EXPECT_EQ(zeroTraitOf([&] { engine->writeWaveform("A", CountingSource(64), 1000, true); }), "");
  EXPECT_EQ(zeroTraitOf([&] { engine->writeScript("script s generate A end script"); }), "sampleQuantum");
  EXPECT_EQ(scripts.getCount(), 0u);
}

// A refresh that reports a zero trait is kept; the next configuration hands
// it to the engine's parts, and a later refresh with a usable one restores
// everything.
TEST_F(EngineZeroTraits, ARefreshReportsAZeroTraitAndALaterOneRestoresIt) {
  build([](vqwgen::HWTraits&) {});
  engine->allocateWaveform("w", 64);
  vqwgen::HWTraits read{};
  commands.traits.allocationQuantum = 0;
  commands.traits.memoryWordBits = 0;
  engine->getTraits(read, true);
  EXPECT_EQ(read.allocationQuantum, 0u);
  EXPECT_EQ(zeroTraitOf([&] { engine->setWritePosition("w", 0, 8); }), "allocationQuantum");
  engine->configure(false);
  EXPECT_EQ(zeroTraitOf([&] { engine->writeWaveform("w", CountingSource(8), 1000, false); }), "memoryWordBits");
  commands.traits = engineTraits();
  engine->getTraits(read, true);
  engine->configure(false);
  EXPECT_EQ(zeroTraitOf([&] { engine->setWritePosition("w", 0, 8); }), "");
  EXPECT_EQ(zeroTraitOf([&] { engine->writeWaveform("w", CountingSource(8), 1000, false); }), "");
  EXPECT_EQ(waveforms.getMetaData("w")->writePosition, 64u);
}

// Two engines on one device name share the waveform memory that holds the
// sequencer's instructions: a script is downloaded again only when it is not
// the current one (letter case aside) or another engine downloaded since.
TEST(EngineScripts, SelectionDownloadsOnlyWhatTheDeviceDoesNotHold) {
  struct Side {
    RecordingCommands commands;
    RecordingFifo fifo;
    vqwgen::WaveformTable<vqwgen::WaveformEntry> waveforms;
    vqwgen::ScriptTable scripts;
    std::unique_ptr<vqwgen::HWControl> engine;
  };
  vqwgen::HWControlConfiguration configuration;
  vqwfmscriptcompiler::addLibraryNameTables(configuration);
  Side sides[2];
  for (Side& side : sides) {
    side.engine = std::make_unique<vqwgen::HWControl>(side.commands, side.fifo, configuration, side.waveforms,
                                                      side.scripts, "shared device");
    side.engine->allocateWaveform("A", 64);
    side.engine->writeScript("script s generate A end script script t generate A generate A end script");
  }
  struct Step {
    int side;
    const char* script;
    size_t downloads0, downloads1;
    uint32_t limit;
  };
  const Step steps[] = {
      {0, "s", 1, 0, 12},  // fill, segment and end of 4 words each
      {0, "S", 1, 0, 12},  // the current script, already on the device
      {0, "t", 2, 0, 16},
      {0, "s", 3, 0, 12},  // downloaded before, but not the current one
      {1, "s", 3, 1, 12},
      {0, "s", 4, 1, 12},  // the other engine downloaded since
      {0, "", 4, 1, 0},    // no script: nothing is downloaded
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::to_string(step.side) + " selects '" + step.script + "'");
    uint32_t limit = 99;
    sides[step.side].engine->selectActiveScript(step.script, limit);
    EXPECT_EQ(limit, step.limit);
    EXPECT_EQ(sides[step.side].scripts.getCurrentScriptName(), step.script);
    EXPECT_EQ(sides[0].commands.downloads.size(), step.downloads0);
    EXPECT_EQ(sides[1].commands.downloads.size(), step.downloads1);
  }
}

// A selection that fails once the device took its instruction download (the
// completion query fails, or memory runs out as a long-named script is made
// current) leaves no script current and none known to be on the device:
// selecting the script that was current before loads it again. A download
// the device refused at its start changed nothing there, and a short name is
// made current without an allocation: the script current before is not loaded
// again, or is loaded because it is no longer current, as usual.
TEST(EngineScripts, AFailedDownloadOnTheDeviceIsLoadedAgainAtTheNextSelection) {
  struct Case {
    const char* what;
    const char* second;
    int32_t failBegin, failComplete;
    bool runOutAfterTheDownload;
    int32_t code;
    const char* currentAfter;  // the current script after the failure
    size_t downloadsAfter;     // downloads accepted once "s" is selected again
  };
  const std::string longName = "TheSecondScriptNamedBeyondTheShortBuffer";
  const Case cases[] = {
      {"completion fails", "t", 0, -50400, false, -50400, "", 3},
      {"begin refused", "t", -50400, 0, false, -50400, "s", 1},
      {"out of memory making a long name current", longName.c_str(), 0, 0, true, kMemoryFull, "", 3},
      {"a short name made current", "t", 0, 0, true, 0, "t", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingCommands commands;
    RecordingFifo fifo;
    vqwgen::WaveformTable<vqwgen::WaveformEntry> waveforms;
    vqwgen::ScriptTable scripts;
    vqwgen::HWControlConfiguration configuration;
    vqwfmscriptcompiler::addLibraryNameTables(configuration);
    vqwgen::HWControl engine(commands, fifo, configuration, waveforms, scripts, "");
    engine.allocateWaveform("A", 64);
    engine.writeScript("script s generate A end script script " + std::string(c.second) +
                       " generate A generate A end script");
    uint32_t limit = 0;
    engine.selectActiveScript("s", limit);
    commands.failBegin = c.failBegin;
    commands.failComplete = c.failComplete;
    commands.failNextAllocationOnCompletion = c.runOutAfterTheDownload;
    int32_t code = 0;
    try {
      engine.selectActiveScript(c.second, limit);
    } catch (const std::bad_alloc&) {
      code = kMemoryFull;
    } catch (const vqerr::ExceptionBase& failure) {
      code = failure.status.code;
    }
    vqtest::alloc::disarm();
    EXPECT_EQ(code, c.code);
    commands.failBegin = commands.failComplete = 0;
    EXPECT_EQ(scripts.getCurrentScriptName(), c.currentAfter);
    engine.selectActiveScript("s", limit);
    EXPECT_EQ(commands.downloads.size(), c.downloadsAfter);
    EXPECT_EQ(commands.downloads.back().instructionCount, commands.downloads.front().instructionCount)
        << "the last download is script s";
    // Selected and loaded, the same script is not loaded twice.
    engine.selectActiveScript("s", limit);
    EXPECT_EQ(commands.downloads.size(), c.downloadsAfter);
  }
}

// An engine on a device that takes downloads overlapped, with its recording
// command control and FIFO, its tables and the script compiler's names.
struct OverlappedEngine {
  OverlappedEngine() { engine.setOverlappedDownload(true); }
  static vqwgen::HWControlConfiguration withScriptNames() {
    vqwgen::HWControlConfiguration configuration;
    vqwfmscriptcompiler::addLibraryNameTables(configuration);
    return configuration;
  }
  static RecordingCommands& overlapped(RecordingCommands& commands) {
    commands.traits.supportsOverlappedDownload = 1;
    return commands;
  }
  RecordingCommands commands;
  RecordingFifo fifo;
  vqwgen::WaveformTable<vqwgen::WaveformEntry> waveforms;
  vqwgen::ScriptTable scripts;
  vqwgen::HWControlConfiguration configuration = withScriptNames();
  vqwgen::HWControl engine{overlapped(commands), fifo, configuration, waveforms, scripts, ""};
};

// With overlapped downloads a selection returns while its instruction
// download is still pending. When that download is given up before the
// device was seen to complete it (the initiate's completion query fails, a
// later write fails before or at its start and ends it), no script stays
// current and none is known to be loaded: selecting the same script sends its
// instructions again, and only then does an initiate start the sequencer. A
// reset that restarts the FIFO under it keeps the script current, as any
// reset does (the generation is unconfigured: an initiate asks for a
// selection first), and that selection sends the instructions again. Once
// the download was seen complete (an initiate, a write that goes through, a
// reset after the initiate), selecting it again sends nothing, as usual.
TEST(EngineScripts, AnOverlappedInstructionDownloadGivenUpIsSentAgainAtTheNextSelection) {
  struct Case {
    const char* what;
    std::function<void(RecordingCommands&, vqwgen::HWControl&)> act;
    int32_t code;
    bool forgotten;       // the next selection sends the script again
    bool keptCurrent = false;  // ... and it stayed current meanwhile
  };
  // A ready wait that fails runs on to the deadline: that write gets a short one.
  const auto write = [](vqwgen::HWControl& engine, int32_t timeoutMs = 1000) {
    engine.writeWaveform("A", CountingSource(64), timeoutMs, false);
  };
  const Case cases[] = {
      {"initiate, its completion query fails",
       [](RecordingCommands& c, vqwgen::HWControl& e) {
         c.failComplete = -50400;
         e.initiate();
       },
       -50400, true},
      {"initiate, the download completes", [](RecordingCommands&, vqwgen::HWControl& e) { e.initiate(); }, 0, false},
      {"a write whose ready wait fails",
       [&](RecordingCommands& c, vqwgen::HWControl& e) {
         c.failReadyAt = c.readyQuestions;
         write(e, 20);
       },
       -50400, true},
      {"a write refused at its start",
       [&](RecordingCommands& c, vqwgen::HWControl& e) {
         c.failBegin = -50400;
         write(e);
       },
       -50400, true},
      {"a write that goes through", [&](RecordingCommands&, vqwgen::HWControl& e) { write(e); }, 0, false},
      {"a reset", [](RecordingCommands&, vqwgen::HWControl& e) { e.resetHwState(); }, 0, true, true},
      {"a reset after the initiate",
       [](RecordingCommands&, vqwgen::HWControl& e) {
         e.initiate();
         e.resetHwState();
       },
       0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OverlappedEngine device;
    RecordingCommands& commands = device.commands;
    vqwgen::ScriptTable& scripts = device.scripts;
    vqwgen::HWControl& engine = device.engine;
    engine.allocateWaveform("A", 64);
    engine.writeScript("script s generate A end script");
    uint32_t limit = 0;
    engine.selectActiveScript("s", limit);
    engine.configure(false);
    ASSERT_EQ(commands.downloads.size(), 1u);
    ASSERT_EQ(commands.downloads[0].overlapped, 1);
    EXPECT_EQ(codeOf([&] { c.act(commands, engine); }), c.code);
    const size_t downloads = commands.downloads.size();
    commands.failComplete = commands.failBegin = 0;
    commands.failReadyAt = -1;
    EXPECT_EQ(scripts.getCurrentScriptName(), c.forgotten && !c.keptCurrent ? "" : "s");
    if (c.forgotten) {
      EXPECT_EQ(codeOf([&] { engine.initiate(); }), c.keptCurrent ? vqwgen_errors::kErrorGenerationUnconfigured
                                                                  : vqwgen_errors::kErrorActiveSequenceNotSpecified);
    }
    commands.log.clear();
    engine.selectActiveScript("s", limit);
    engine.configure(false);
    ASSERT_EQ(commands.downloads.size(), downloads + (c.forgotten ? 1 : 0));
    if (c.forgotten) {
      EXPECT_EQ(commands.downloads.back().kind, 0) << "script s sent again";
      EXPECT_EQ(commands.downloads.back().instructionCount, commands.downloads.front().instructionCount);
    }
    engine.initiate();
    EXPECT_EQ(commands.log.back(), "initiate");
  }
}

// A script text is stored script by script: one that is too long for the
// sequencer fails and keeps those before it; marker lists of unequal sizes
// fail before anything is compiled.
TEST(EngineScripts, AFailedWriteKeepsOnlyTheScriptsStoredBeforeIt) {
  RecordingCommands commands;
  RecordingFifo fifo;
  vqwgen::WaveformTable<vqwgen::WaveformEntry> waveforms;
  vqwgen::ScriptTable scripts;
  vqwgen::HWControlConfiguration configuration;
  vqwfmscriptcompiler::addLibraryNameTables(configuration);
  vqwgen::HWControl engine(commands, fifo, configuration, waveforms, scripts, "");
  engine.allocateWaveform("A", 64);
  // 64 instructions at most: fill, loop begin and end, end and 61 segments are 65.
  std::string text = "script first generate A end script script second";
  for (int i = 0; i < 61; ++i) text += " generate A";
  text += " end script script third generate A end script";
  EXPECT_EQ(codeOf([&] { engine.writeScript(text); }), vqwgen_errors::kErrorSequenceSizeTooLarge);
  EXPECT_EQ(scripts.getScriptNames(), std::vector<std::string>{"first"});

  EXPECT_EQ(codeOf([&] {
              engine.writeScriptAndAddMarkers("script other generate A end script", {"A", "A"},
                                              {"marker0", "marker1"}, {{8}});
            }),
            vqwgen_errors::kErrorUnequalSizeForWaveformsAndMarkers);
  EXPECT_EQ(scripts.getCount(), 1u);
}

// An abort of a streaming generation first falls back to configured and ends
// a pending download, and only then looks the streaming waveform up to
// rewind it. When a long name's copy for that look-up runs out of memory the
// abort and the download's end have been sent, the waveform keeps its write
// position and the device's streaming is not reset; the abort made again no
// longer sees a generation. A short name needs no copy, and the abort goes
// through at once.
TEST(EngineStreaming, AnAbortThatRunsOutOfMemoryHasStoppedTheGenerationFirst) {
  for (const std::string& name : {std::string("AStreamedWaveformNamedBeyondTheShortBuffer"), std::string("short")}) {
    SCOPED_TRACE(name);
    OverlappedEngine device;
    RecordingCommands& commands = device.commands;
    vqwgen::HWControl& engine = device.engine;
    engine.allocateWaveform(name, 64);
    vqwgen::HWSettings settings;
    settings.streamingWaveformName.assign(name.c_str());
    settings.form.streamingEnabled = 1;
    engine.applySettings(settings);
    device.scripts.setCurrentScriptName("s");
    engine.configure(false);
    engine.initiate();
    engine.writeWaveform(name, CountingSource(32), 1000, false);
    ASSERT_EQ(device.waveforms.getMetaData(name)->writePosition, 128u);
    commands.log.clear();

    vqtest::alloc::failAt(1, vqtest::alloc::Scope::kThisThread);
    bool ranOut = false;
    try {
      engine.abort();
    } catch (const std::bad_alloc&) {
      ranOut = true;
    }
    vqtest::alloc::disarm();
    const bool longName = name.size() > 15;
    EXPECT_EQ(ranOut, longName);
    EXPECT_EQ(engine.state(), vqwgen::kStateConfigured);
    if (longName) {
      EXPECT_EQ(commands.log, (std::vector<std::string>{"abort", "end"}));
      EXPECT_EQ(device.waveforms.getMetaData(name)->writePosition, 128u);
    } else {
      EXPECT_EQ(commands.log, (std::vector<std::string>{"abort", "end", "resetStreaming"}));
      EXPECT_EQ(device.waveforms.getMetaData(name)->writePosition, 0u);
    }
  }
}

// Overlapped, a write into the streaming waveform while generating leaves its
// download pending, and the abort restarts the FIFO and ends the download
// before it rewinds the waveform and resets the device's streaming. When the
// FIFO cannot be restarted, the abort still ends the download and then
// reports the restart's failure: the waveform keeps its write position and
// the streaming is not reset. The generation has fallen back to configured,
// so an abort made again sends only the abort.
TEST(EngineStreaming, AnAbortWhoseFifoCannotBeRestartedEndsTheDownloadAndStops) {
  struct Case {
    const char* what;
    int32_t failRestart;
    int32_t code;
    std::vector<std::string> log;
    uint64_t writePosition;
  };
  const Case cases[] = {
      {"the FIFO restarts", 0, 0, {"abort", "end", "resetStreaming"}, 0},
      {"the FIFO cannot be restarted", -50400, -50400, {"abort", "end"}, 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OverlappedEngine device;
    RecordingCommands& commands = device.commands;
    vqwgen::ScriptTable& scripts = device.scripts;
    vqwgen::HWControl& engine = device.engine;
    engine.allocateWaveform("streamed", 64);
    vqwgen::HWSettings settings;
    settings.streamingWaveformName.assign("streamed");
    settings.form.streamingEnabled = 1;
    engine.applySettings(settings);
    scripts.setCurrentScriptName("s");
    engine.configure(false);
    engine.initiate();
    engine.writeWaveform("streamed", CountingSource(32), 1000, false);
    ASSERT_EQ(device.waveforms.getMetaData("streamed")->writePosition, 128u);
    commands.log.clear();
    device.fifo.failRestart = c.failRestart;
    EXPECT_EQ(codeOf([&] { engine.abort(); }), c.code);
    EXPECT_EQ(commands.log, c.log);
    EXPECT_EQ(device.waveforms.getMetaData("streamed")->writePosition, c.writePosition);
    EXPECT_EQ(engine.state(), vqwgen::kStateConfigured);
    device.fifo.failRestart = 0;
    commands.log.clear();
    engine.abort();
    EXPECT_EQ(commands.log, std::vector<std::string>{"abort"}) << "nothing pending, not generating";
  }
}

// An abort restarts the download FIFO under a pending download and leaves
// the generation configured: a script download it cuts leaves no script
// current and none loaded (an initiate could otherwise start the sequencer
// on part of it), and the next selection sends it again. A waveform write it
// cuts leaves the current script as it was.
TEST(EngineStreaming, AnAbortThatCutsAPendingScriptDownloadLeavesNoScriptCurrent) {
  for (const bool scriptPending : {true, false}) {
    SCOPED_TRACE(scriptPending ? "a script download pending" : "a streaming write pending");
    OverlappedEngine device;
    RecordingCommands& commands = device.commands;
    vqwgen::ScriptTable& scripts = device.scripts;
    vqwgen::HWControl& engine = device.engine;
    engine.allocateWaveform("streamed", 64);
    engine.writeScript("script s generate streamed end script script t generate streamed end script");
    uint32_t limit = 0;
    engine.selectActiveScript("s", limit);
    vqwgen::HWSettings settings;
    settings.streamingWaveformName.assign("streamed");
    settings.form.streamingEnabled = 1;
    engine.applySettings(settings);
    engine.configure(false);
    engine.initiate();
    if (scriptPending) {
      engine.selectActiveScript("t", limit);
    } else {
      engine.writeWaveform("streamed", CountingSource(32), 1000, false);
    }
    const size_t downloads = commands.downloads.size();
    EXPECT_EQ(codeOf([&] { engine.abort(); }), 0);
    EXPECT_EQ(engine.state(), vqwgen::kStateConfigured);
    EXPECT_EQ(scripts.getCurrentScriptName(), scriptPending ? "" : "s");
    if (scriptPending) {
      EXPECT_EQ(codeOf([&] { engine.initiate(); }), vqwgen_errors::kErrorActiveSequenceNotSpecified);
      engine.selectActiveScript("t", limit);
      EXPECT_EQ(commands.downloads.size(), downloads + 1) << "script t sent again";
    } else {
      engine.selectActiveScript("s", limit);
      EXPECT_EQ(commands.downloads.size(), downloads) << "script s still loaded";
    }
  }
}

// ---- waveforms

class EngineWaveforms : public ::testing::Test {
 protected:
  RecordingCommands commands;
  RecordingFifo fifo;
  vqwgen::WaveformTable<vqwgen::WaveformEntry> waveforms;
  vqwgen::ScriptTable scripts;
  vqwgen::HWControl engine{commands, fifo, vqwgen::HWControlConfiguration{}, waveforms, scripts, ""};
};

// The checks of an allocation run in their order, the first failing one
// names the error (minimum length 64, quantum 8).
TEST_F(EngineWaveforms, AllocationChecksNameThenLength) {
  engine.allocateWaveform("taken", 64);
  struct Case {
    const char* name;
    uint32_t samples;
    int32_t code;
  };
  for (const Case c : {Case{"", 64, vqwgen_errors::kErrorWaveformNameIsEmpty},
                       Case{"two words", 64, vqmxl::kErrorInvalidCharInString},
                       Case{"TAKEN", 0, vqwgen_errors::kErrorWaveformNameAlreadyExists},
                       Case{"new", 0, vqwgen_errors::kErrorNumSamplesInWaveformMustBeGreaterThanZero},
                       Case{"new", 60, vqwgen_errors::kErrorRequestedWaveformLengthIsTooSmall},
                       Case{"new", 68, vqwgen_errors::kErrorNumSamplesToAllocateIsNotMultipleOfAlignmentQuantum},
                       Case{"new", 72, 0}}) {
    EXPECT_EQ(codeOf([&] { engine.allocateWaveform(c.name, c.samples); }), c.code) << c.name << " " << c.samples;
  }
  EXPECT_EQ(waveforms.getMetaData("new")->lengthInSamples, 72u);
}

// Write positions are whole quanta inside the waveform, its end included;
// the alignment is checked before the name is looked up.
TEST_F(EngineWaveforms, WritePositionStaysInsideTheWaveform) {
  engine.allocateWaveform("w", 64);  // 256 bytes
  struct Case {
    const char* name;
    int32_t relativeTo, offset;
    int32_t code;
    uint64_t position;  // bytes, afterwards
  };
  constexpr int32_t kOutside = vqwgen_errors::kErrorWritePositionIsOutsideWaveformBoundary;
  constexpr int32_t kUnaligned = vqwgen_errors::kErrorWritePositionIsNotMultipleOfAlignmentQuantum;
  for (const Case c : {Case{"w", 0, 64, 0, 256}, Case{"w", 0, 72, kOutside, 256}, Case{"w", 1, -8, 0, 224},
                       Case{"w", 1, -64, kOutside, 224}, Case{"w", 0, 4, kUnaligned, 224},
                       Case{"missing", 0, 4, kUnaligned, 224},
                       Case{"missing", 0, 8, vqwgen_errors::kErrorSpecifiedWaveformNotFound, 224},
                       Case{"w", 2, 0, -52005, 224}, Case{"W", 0, 0, 0, 0}}) {
    EXPECT_EQ(codeOf([&] { engine.setWritePosition(c.name, c.relativeTo, c.offset); }), c.code)
        << c.name << " " << c.relativeTo << " " << c.offset;
    EXPECT_EQ(waveforms.getMetaData("w")->writePosition, c.position);
  }
}

// A write that allocates its waveform leaves neither the name nor its memory
// behind when the allocation's checks or the transfer fail.
TEST_F(EngineWaveforms, AnAutomaticAllocationIsUndoneWhenTheWriteFails) {
  const uint32_t free = engine.getMaximumWaveformSize();
  EXPECT_EQ(codeOf([&] { engine.writeWaveform("short", CountingSource(60), 1000, true); }),
            vqwgen_errors::kErrorRequestedWaveformLengthIsTooSmall);
  EXPECT_FALSE(waveforms.contains("short"));
  commands.complete = false;
  EXPECT_EQ(codeOf([&] { engine.writeWaveform("stuck", CountingSource(64), 5, true); }),
            vqwgen_errors::kErrorWriteWaveformTimeout);
  EXPECT_FALSE(waveforms.contains("stuck"));
  EXPECT_EQ(engine.getMaximumWaveformSize(), free);
  // A waveform that was there keeps its place and its write position.
  commands.complete = true;
  engine.allocateWaveform("kept", 128);
  engine.writeWaveform("kept", CountingSource(32), 1000, true);
  commands.complete = false;
  EXPECT_EQ(codeOf([&] { engine.writeWaveform("kept", CountingSource(32), 5, true); }),
            vqwgen_errors::kErrorWriteWaveformTimeout);
  ASSERT_TRUE(waveforms.contains("kept"));
  EXPECT_EQ(waveforms.getMetaData("kept")->writePosition, 128u);
}

// Every allocation of a write that allocates its waveform fails in turn, for
// a long name (whose copies allocate) and a short one. A failure before the
// waveform is there, or once its clean-up is armed, leaves neither the name
// nor its memory behind. A failure of the clean-up's own making (after the
// allocation, before the transfer) leaves the new waveform allocated and
// unwritten, and a write made again fills it without allocating more; the
// clean-up takes no copy of the name, so it takes as much for either name.
// The first write that runs through keeps the waveform.
TEST(EngineWaveformsUnderAllocationFailure, AWriteThatAllocatesLeavesOnlyAWaveformWhoseCleanUpCouldNotBeMade) {
  atut::Poller::nowNs();  // the clock's first reading sets it up, outside the failures
  std::vector<int> leftAllocatedByName;
  for (const std::string& name : {std::string("AWaveformNamedBeyondTheShortBuffer"), std::string("short")}) {
    bool written = false;
    int leftAllocated = 0;
    for (uint64_t n = 1; n < 256 && !written; ++n) {
      SCOPED_TRACE(name + ", allocation " + std::to_string(n));
      RecordingCommands commands;
      RecordingFifo fifo;
      vqwgen::WaveformTable<vqwgen::WaveformEntry> waveforms;
      vqwgen::ScriptTable scripts;
      vqwgen::HWControl engine(commands, fifo, vqwgen::HWControlConfiguration{}, waveforms, scripts, "");
      const uint32_t free = engine.getMaximumWaveformSize();
      const CountingSource source(64);
      vqtest::alloc::failAt(n, vqtest::alloc::Scope::kThisThread);
      bool ranOut = false;
      try {
        engine.writeWaveform(name, source, 1000, true);
      } catch (const std::bad_alloc&) {
        ranOut = true;
      }
      vqtest::alloc::disarm();
      EXPECT_EQ(ranOut, vqtest::alloc::fired());
      written = !ranOut;
      if (written || !waveforms.contains(name)) {
        EXPECT_EQ(engine.getMaximumWaveformSize(), written ? free - 64 : free);
        continue;
      }
      ++leftAllocated;
      EXPECT_EQ(engine.getMaximumWaveformSize(), free - 64);
      EXPECT_EQ(waveforms.getMetaData(name)->writePosition, 0u);
      EXPECT_TRUE(commands.downloads.empty()) << "nothing was sent before the clean-up";
      EXPECT_TRUE(fifo.bytes.empty());
      engine.writeWaveform(name, source, 1000, true);
      EXPECT_EQ(engine.getMaximumWaveformSize(), free - 64);
      EXPECT_EQ(waveforms.getMetaData(name)->writePosition, 256u);
      EXPECT_EQ(commands.downloads.size(), 1u);
    }
    EXPECT_TRUE(written);
    EXPECT_GT(leftAllocated, 0) << "no failure fell on the clean-up's making";
    leftAllocatedByName.push_back(leftAllocated);
  }
  EXPECT_EQ(leftAllocatedByName[0], leftAllocatedByName[1]) << "the long name's clean-up takes more";
}

// The zero fills around data that neither starts nor ends on a memory word
// (64 bytes here) take no memory: a write into a waveform that is there
// allocates nothing of the engine's.
TEST_F(EngineWaveforms, ZeroFillsTakeNoMemory) {
  engine.allocateWaveform("w", 128);
  engine.setWritePosition("w", 0, 8);  // 32 bytes into the first word
  // What the recording stand-ins keep takes no memory while the plan counts.
  commands.log.reserve(16);
  commands.downloads.reserve(4);
  fifo.bytes.reserve(1024);
  fifo.region.reserve(1024);
  const CountingSource source(16);  // 64 bytes: 32 zeros before, 32 after
  // The simulated platform's clock builds its state at its first reading in
  // the process; that is the stand-in's memory, not the engine's.
  (void)atut::Poller::nowNs();
  vqtest::alloc::failAt(1, vqtest::alloc::Scope::kThisThread);
  bool ranOut = false;
  int32_t code = 0;
  try {
    code = codeOf([&] { engine.writeWaveform("w", source, 1000, false); });
  } catch (const std::bad_alloc&) {
    ranOut = true;
  }
  vqtest::alloc::disarm();
  EXPECT_FALSE(vqtest::alloc::fired()) << "the write allocated";
  EXPECT_FALSE(ranOut);
  EXPECT_EQ(code, 0);
  ASSERT_EQ(fifo.bytes.size(), 128u);
  EXPECT_EQ(std::count(fifo.bytes.begin(), fifo.bytes.begin() + 32, 0), 32);
  EXPECT_EQ(fifo.bytes[32], 1);
  EXPECT_EQ(std::count(fifo.bytes.begin() + 96, fifo.bytes.end(), 0), 32);
}

// A write begun 2 ms before the picosecond clock reading wraps has its whole
// time-out for the transfer (in a child process: the simulated clock is not
// moved back).
TEST_F(EngineWaveforms, AWriteBegunJustBeforeThePicosecondClockWrapsKeepsItsTimeOut) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto child = [&]() -> std::string {
    if (!vqtest::moveClockBeforePicosecondWrap(2000000)) return "the clock was not moved\n";
    const int32_t code = codeOf([&] { engine.writeWaveform("w", CountingSource(64), 1000, true); });
    return code == 0 ? std::string() : "code " + std::to_string(code) + "\n";
  };
  EXPECT_EXIT(vqtest::exitWithProblems(child()), ::testing::ExitedWithCode(0), "");
}

// A negative count, widened by the caller, goes through the write's steps:
// the host buffer settings are committed, then the allocation or the bound
// check answers it. Only where neither does (the end position wraps back
// inside the waveform) is it refused before any transfer.
TEST_F(EngineWaveforms, AWidenedNegativeCountIsRefusedOnlyWhereItWouldBeTransferred) {
  constexpr uint64_t kMinus64 = static_cast<uint64_t>(int64_t{-64});
  EXPECT_EQ(codeOf([&] { engine.writeWaveform("new", CountingSource(kMinus64), 1000, true); }),
            vqwgen_errors::kErrorTotalWaveformSizeExceedAllocatedSizeInFPGA);
  EXPECT_EQ(fifo.configures, 1) << "the host buffer settings were committed first";
  EXPECT_FALSE(waveforms.contains("new"));
  engine.allocateWaveform("w", 64);  // 256 bytes
  struct Case {
    int32_t position;  // samples
    int32_t code;
  };
  for (const Case c : {Case{0, vqwgen_errors::kErrorCannotWriteDataOutsideWaveformBoundaries},
                       Case{56, vqwgen_errors::kErrorCannotWriteDataOutsideWaveformBoundaries}, Case{64, -52005}}) {
    engine.setWritePosition("w", 0, c.position);
    EXPECT_EQ(codeOf([&] { engine.writeWaveform("w", CountingSource(kMinus64), 1000, true); }), c.code)
        << "at " << c.position;
    EXPECT_EQ(waveforms.getMetaData("w")->writePosition, uint64_t(c.position) * 4);
  }
  EXPECT_TRUE(fifo.bytes.empty()) << "nothing was transferred";
}

// ---- state machine

class Participant final : public vqwgen::TransitionableInterface {
 public:
  explicit Participant(std::vector<std::string>& log) : log_(log) {}
  void configure(bool) override { log_.push_back("configure"); }
  void commit() override { log_.push_back("commit"); }
  void initiate() override { log_.push_back("initiate"); }
  void reset() override { log_.push_back("reset"); }
  void abort() override { log_.push_back("abort"); }

 private:
  std::vector<std::string>& log_;
};

class Settings final : public vqwgen::SettingProviderInterface, public vqwgen::HWTraitProviderInterface {
 public:
  void getLegacySettings(vqwgen::HWSettings&) override {}
  void getSettings(vqwgen::HWSettings&) override {}
  void getTraits(vqwgen::HWTraits& out, bool) override { out = engineTraits(); }
};

TEST(EngineStates, TransitionsAreCheckedAndReachEveryParticipantInOrder) {
  std::vector<std::string> log;
  Participant first(log);
  RecordingCommands hardware;
  vqwgen::TransitionableCommandControl commands(hardware);
  Settings settings;
  vqwgen::StateManager states({&first, &commands}, &settings, {}, &settings, {});
  EXPECT_EQ(codeOf([&] { states.commit(); }), vqwgen_errors::kErrorGenerationUnconfigured);
  EXPECT_TRUE(log.empty());
  states.configure(false);
  EXPECT_EQ(codeOf([&] { states.initiate(); }), vqwgen_errors::kErrorInitiateNotCalled);
  states.commit();
  states.initiate();
  EXPECT_EQ(states.getState(), vqwgen::kStateGenerating);
  states.commit();
  EXPECT_EQ(states.getState(), vqwgen::kStateCommitted);
  states.abort();
  EXPECT_EQ(states.getState(), vqwgen::kStateConfigured);
  states.reset();
  EXPECT_EQ(states.getState(), vqwgen::kStateUnconfigured);
  EXPECT_EQ(log, (std::vector<std::string>{"configure", "commit", "initiate", "commit", "abort", "reset"}));
  EXPECT_EQ(hardware.log, (std::vector<std::string>{"configure", "initiate", "abort", "reset"}))
      << "commit never reaches the hardware";
  // A failing hardware configure keeps the state; the earlier participant ran.
  hardware.failConfigure = -50000;
  log.clear();
  EXPECT_EQ(codeOf([&] { states.configure(false); }), -50000);
  EXPECT_EQ(log, std::vector<std::string>{"configure"});
  EXPECT_EQ(states.getState(), vqwgen::kStateUnconfigured);
}

// ---- settings calculator

TEST(EngineSettings, PrimingIsRoundedLimitedAndChecked) {
  vqwgen::HWTraits traits = engineTraits();
  const vqwgen::SettingsCalculator calculator(traits);
  vqwgen::WaveformTable<vqwgen::WaveformEntry> waveforms;
  struct Case {
    uint32_t depth, limit;
    int32_t code;
    uint32_t quanta;
    int32_t coerced;
  };
  for (const Case c : {Case{100, 0, 0, 7, 112}, Case{100, 5, 0, 5, 112}, Case{100, 0xFFFFFFFF, 0, 7, 112},
                       Case{32000, 0, 0, 2000, 32000}, Case{32001, 0, vqwgen_errors::kErrorPrimingDepthTooLarge, 0, 0}}) {
    vqwgen::UserSettings in;
    in.primingDepth = c.depth;
    in.scriptLengthLimit = c.limit;
    vqwgen::CalculatedUserSettings out;
    vqwgen::HWSettings settings;
    EXPECT_EQ(codeOf([&] { calculator.calculateSettingsWithFlag(waveforms, in, out, settings); }), c.code);
    if (c.code == 0) {
      EXPECT_EQ(settings.form.primingQuanta, c.quanta) << c.depth;
      EXPECT_EQ(out.coercedPrimingDepth, c.coerced) << c.depth;
      EXPECT_EQ(settings.form.streamingEnabled, 0);
    } else {
      EXPECT_EQ(settings.form.primingQuanta, 200u) << "unchanged on failure";
    }
  }
}

TEST(EngineSettings, StreamingWaveformIsPlacedInMemoryWords) {
  vqwgen::HWTraits traits = engineTraits();
  const vqwgen::SettingsCalculator calculator(traits);
  vqwgen::WaveformTable<vqwgen::WaveformEntry> waveforms;
  vqwgen::WaveformMetaData& streamed = *waveforms.add("S", 4021);
  streamed.memoryAddress = 0x10000;
  vqwgen::UserSettings in{1, 2000, 10, 800, 0, "s"};
  vqwgen::CalculatedUserSettings out;
  vqwgen::HWSettings settings;
  calculator.calculateSettingsWithFlag(waveforms, in, out, settings);
  EXPECT_EQ(settings.form.streamingEnabled, 1);
  EXPECT_EQ(settings.form.streamingStartWord, 1024u);
  EXPECT_EQ(settings.form.streamingWrittenEndWord, 1024u) << "nothing written yet";
  EXPECT_EQ(settings.form.streamingDataEndWord, 1024u + (4021 * 4 + 63) / 64 - 1);
  EXPECT_EQ(settings.form.streamingParameterSumA, 2010u);
  EXPECT_EQ(settings.form.userFlag, 1);
  vqwgen::WaveformMetaData& shorter = *waveforms.add("T", 4020);
  (void)shorter;
  in.streamingWaveformName = "T";
  EXPECT_EQ(codeOf([&] { calculator.calculateSettings(waveforms, in, out, settings); }),
            vqwgen_errors::kErrorRequestedWaveformLengthIsTooSmall);
  EXPECT_STREQ(settings.streamingWaveformName.c_str(), "s") << "unchanged on failure";
}

// A zero sample quantum or memory word width fails only where it is divided
// by; the checks before that answer as usual.
TEST(EngineSettings, AZeroQuantumOrWordWidthFailsOnlyWhereItIsDividedBy) {
  vqwgen::WaveformTable<vqwgen::WaveformEntry> waveforms;
  waveforms.add("S", 4096);
  vqwgen::CalculatedUserSettings out;
  vqwgen::HWSettings settings;
  vqwgen::HWTraits traits = engineTraits();
  traits.sampleQuantum = 0;
  const vqwgen::SettingsCalculator noQuantum(traits);
  vqwgen::UserSettings in{1, 60, 30, 100, 0, ""};
  EXPECT_EQ(codeOf([&] { noQuantum.calculateSettingsWithFlag(waveforms, in, out, settings); }),
            vqwgen_errors::kErrorPrimingDepthTooLarge);
  in.primingDepth = 0;
  EXPECT_EQ(zeroTraitOf([&] { noQuantum.calculateSettingsWithFlag(waveforms, in, out, settings); }), "sampleQuantum");
  traits = engineTraits();
  traits.memoryWordBits = 0;
  const vqwgen::SettingsCalculator noWords(traits);
  in.primingDepth = 100;
  EXPECT_EQ(zeroTraitOf([&] { noWords.calculateSettingsWithFlag(waveforms, in, out, settings); }), "");
  EXPECT_EQ(settings.form.primingQuanta, 7u);
  in.streamingWaveformName = "S";
  EXPECT_EQ(zeroTraitOf([&] { noWords.calculateSettingsWithFlag(waveforms, in, out, settings); }), "memoryWordBits");
  EXPECT_EQ(settings.form.streamingEnabled, 0) << "unchanged on failure";
}

// The engine keeps a settings record only once the device took it, so the
// streaming waveform it names stays the one the device knows.
TEST(EngineSettings, TheEngineKeepsOnlySettingsTheDeviceTook) {
  RecordingCommands commands;
  RecordingFifo fifo;
  vqwgen::WaveformTable<vqwgen::WaveformEntry> waveforms;
  vqwgen::ScriptTable scripts;
  vqwgen::HWControl engine(commands, fifo, vqwgen::HWControlConfiguration{}, waveforms, scripts, "");
  vqwgen::HWSettings settings;
  settings.streamingWaveformName.assign("first");
  settings.form.primingQuanta = 5;
  engine.applySettings(settings);
  commands.failSettings = -50400;
  settings.streamingWaveformName.assign("second");
  settings.form.primingQuanta = 7;
  EXPECT_EQ(codeOf([&] { engine.applySettings(settings); }), -50400);
  vqwgen::HWSettings stored;
  engine.getSettings(stored);
  EXPECT_STREQ(stored.streamingWaveformName.c_str(), "first");
  EXPECT_EQ(stored.form.primingQuanta, 5u);
  EXPECT_TRUE(engine.isStreamingWaveform("FIRST"));
}

// The streaming-name buffer holds names of up to 511 bytes (callers check
// the length before they assign) and compares them ignoring case.
TEST(GenerationRecords, NameBufferHoldsUpTo511BytesWithItsTerminator) {
  vqwgen::FixedCapacityString name;
  const std::string longest(511, 'w');
  name.assign(longest.c_str());
  EXPECT_EQ(name.length(), 511u);
  EXPECT_EQ(name.c_str()[511], '\0');
  EXPECT_EQ(std::string(name.c_str()), longest);
  name.assign("Wave\0tail", 4);
  EXPECT_STREQ(name.c_str(), "Wave");
  EXPECT_TRUE(name.equals("wAVE"));
  vqwgen::FixedCapacityString copy;
  copy.assign(name);
  EXPECT_EQ(copy.length(), 4u);
  copy.clear();
  EXPECT_TRUE(copy.empty());
  EXPECT_EQ(copy.c_str()[0], '\0');
}

}  // namespace
