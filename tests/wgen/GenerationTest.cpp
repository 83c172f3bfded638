// Generation end to end: a host writes waveforms and scripts through the
// wgen_ family on a generation device session, initiates and polls, and the
// simulated sequencer's record shows what reached the DAC.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "tests/wgen/GenerationSupport.h"
#include "status/errors/codes.h"
#include "wgen/vqwgen/script/ScriptErrors.h"
#include "wgen/vqwgen/vqwgen_errors.h"

namespace {

using vqtest::concat;
using vqtest::kInvalidParameter;
using vqtest::ramp;

class Generation : public vqtest::GenerationFixture {};

TEST_F(Generation, EverySampleFormatPlaysBackSampleForSample) {
  // Values k/8 scaled by 8 give exact integers; Q = -I (or 0 without a Q array).
  constexpr int32_t n = 64;
  std::vector<double> iD(n), qD(n), iqD;
  std::vector<float> iF(n), qF(n), iqF;
  std::vector<int16_t> expected, expectedNoQ;
  for (int32_t k = 0; k < n; ++k) {
    const double v = (k - 32) / 8.0;
    iD[k] = v, qD[k] = -v, iF[k] = static_cast<float>(v), qF[k] = static_cast<float>(-v);
    iqD.insert(iqD.end(), {v, -v});
    iqF.insert(iqF.end(), {static_cast<float>(v), static_cast<float>(-v)});
    expected.insert(expected.end(), {static_cast<int16_t>(k - 32), static_cast<int16_t>(32 - k)});
    expectedNoQ.insert(expectedNoQ.end(), {static_cast<int16_t>(k - 32), 0});
  }
  struct Case {
    const char* format;
    std::function<void(void*, vq8217hal_Status*)> write;
    const std::vector<int16_t>* expected;
  };
  const Case cases[] = {
      {"double", [&](void* h, vq8217hal_Status* s) { wgen_writeArbWaveformDouble(h, "w", n, iD.data(), qD.data(), 1000, 8.0, s); }, &expected},
      {"double, no Q", [&](void* h, vq8217hal_Status* s) { wgen_writeArbWaveformDouble(h, "w", n, iD.data(), nullptr, 1000, 8.0, s); }, &expectedNoQ},
      {"float", [&](void* h, vq8217hal_Status* s) { wgen_writeArbWaveformFloat(h, "w", n, iF.data(), qF.data(), 1000, 8.0, s); }, &expected},
      {"complex double", [&](void* h, vq8217hal_Status* s) { wgen_writeArbWaveformComplexF64(h, "w", n, iqD.data(), 1000, 8.0, s); }, &expected},
      {"complex float", [&](void* h, vq8217hal_Status* s) { wgen_writeArbWaveformComplexF32(h, "w", n, iqF.data(), 1000, 8.0, s); }, &expected},
      {"complex int16", [&](void* h, vq8217hal_Status* s) { wgen_writeArbWaveformComplexI16(h, "w", n, expected.data(), 1000, s); }, &expected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    openGeneration();
    ASSERT_EQ(call([&](vq8217hal_Status* s) { c.write(wgen, s); }), 0) << lastText;
    ASSERT_EQ(runScript("script s generate w end script"), 0) << lastText;
    int32_t done = 0;
    ASSERT_EQ(call([&](vq8217hal_Status* s) { wgen_isGenerationDone(wgen, &done, s); }), 0);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(played(), *c.expected);
    closeDevice();
  }
}

TEST_F(Generation, LoopsMarkersAndTriggerWaitsPlayAsTheScriptSays) {
  openGeneration();
  const auto a = ramp(64, 100);
  const auto b = ramp(64, 1000);
  ASSERT_EQ(writeI16("A", a), 0) << lastText;
  ASSERT_EQ(writeI16("B", b), 0) << lastText;
  ASSERT_EQ(runScript("script s\n"
                      "  repeat 2\n"
                      "    generate A marker0(8)\n"
                      "  end repeat\n"
                      "  wait until scripttrigger0\n"
                      "  generate B subset(16, 32) marker1(8)\n"
                      "end script"),
            0)
      << lastText;
  vqsim_GenState now = state();
  EXPECT_EQ(now.paused, 1u) << "waits for the script trigger";
  EXPECT_EQ(now.done, 0u);
  EXPECT_EQ(played(), concat({a, a}));
  int32_t done = -1;
  ASSERT_EQ(call([&](vq8217hal_Status* s) { wgen_checkGenerationStatus(wgen, &done, s); }), 0);
  EXPECT_EQ(done, 0);

  ASSERT_EQ(vqsim_genFireScriptTrigger(resourceName.c_str(), 0), 0);
  now = state();
  EXPECT_EQ(now.done, 1u);
  const auto all = played();
  const size_t idle = all.size() / 2 - 128 - 32;  // the wait's idle samples
  const std::vector<int16_t> subset(b.begin() + 32, b.begin() + 96);
  EXPECT_EQ(all, concat({a, a, std::vector<int16_t>(idle * 2, 0), subset}));
  const std::vector<std::pair<uint32_t, uint64_t>> expectedMarkers{{0, 8}, {0, 72}, {1, 128 + idle + 8}};
  EXPECT_EQ(markers(), expectedMarkers);
  ASSERT_EQ(call([&](vq8217hal_Status* s) { wgen_checkGenerationStatus(wgen, &done, s); }), 0);
  EXPECT_EQ(done, 1);
}

TEST_F(Generation, MarkersAddedByNameLandOnEveryGenerateOfTheirWaveform) {
  openGeneration();
  ASSERT_EQ(writeI16("A", ramp(64, 1)), 0);
  ASSERT_EQ(writeI16("B", ramp(64, 500)), 0);
  // Two commas in a row leave an empty piece, which is skipped.
  const uint32_t counts[] = {1, 1};
  const uint32_t positions[] = {16, 32};
  ASSERT_EQ(call([&](vq8217hal_Status* s) {
              wgen_writeScriptAndAddMarkers(wgen, "script s generate A generate B generate A end script", "A,,B",
                                            "Marker1,,marker3", counts, positions, s);
            }),
            0)
      << lastText;
  ASSERT_EQ(call([&](vq8217hal_Status* s) { wgen_initiate(wgen, s); }), 0) << lastText;
  const std::vector<std::pair<uint32_t, uint64_t>> expected{{1, 16}, {3, 64 + 32}, {1, 128 + 16}};
  EXPECT_EQ(markers(), expected);
  // Positions are read only as far as the counts reach: none for zero counts.
  const uint32_t zeroCounts[] = {0, 0};
  EXPECT_EQ(call([&](vq8217hal_Status* s) {
              wgen_writeScriptAndAddMarkers(wgen, "script t generate A generate B end script", "A,B",
                                            "marker1,marker2", zeroCounts, nullptr, s);
            }),
            0)
      << lastText;
}

TEST_F(Generation, ForeverScriptPlaysToTheBudgetAndAbortStopsIt) {
  openGeneration();
  ASSERT_EQ(vqsim_genSetSampleBudget(resourceName.c_str(), 200), 0);
  const auto a = ramp(64, 7);
  ASSERT_EQ(writeI16("A", a), 0);
  ASSERT_EQ(runScript("script s repeat forever generate A end repeat end script"), 0) << lastText;
  vqsim_GenState now = state();
  EXPECT_EQ(now.budgetUsed, 1u);
  EXPECT_EQ(now.generating, 1u);
  EXPECT_EQ(played(), concat({a, a, a, a}));
  int32_t done = -1;
  ASSERT_EQ(call([&](vq8217hal_Status* s) { wgen_isGenerationDone(wgen, &done, s); }), 0);
  EXPECT_EQ(done, 0);
  ASSERT_EQ(call([&](vq8217hal_Status* s) { wgen_abort(wgen, s); }), 0);
  EXPECT_EQ(state().generating, 0u);
}

TEST_F(Generation, InitiateSelectsTheOnlyScriptAndNeedsOneOtherwise) {
  openGeneration();
  ASSERT_EQ(writeI16("A", ramp(64, 1)), 0);
  EXPECT_EQ(call([&](vq8217hal_Status* s) { wgen_initiate(wgen, s); }),
            vqwgen_errors::kErrorActiveSequenceNotSpecified);
  ASSERT_EQ(call([&](vq8217hal_Status* s) {
              wgen_writeScript(wgen, "script one generate A end script script two generate A generate A end script", s);
            }),
            0);
  EXPECT_EQ(call([&](vq8217hal_Status* s) { wgen_initiate(wgen, s); }),
            vqwgen_errors::kErrorActiveSequenceNotSpecified)
      << "two scripts and none selected";
  ASSERT_EQ(call([&](vq8217hal_Status* s) { wgen_selectActiveScript(wgen, "TWO", s); }), 0) << lastText;
  ASSERT_EQ(call([&](vq8217hal_Status* s) { wgen_initiate(wgen, s); }), 0) << lastText;
  EXPECT_EQ(state().played, 128u);

  ASSERT_EQ(call([&](vq8217hal_Status* s) { wgen_deleteScript(wgen, "two", s); }), 0);
  ASSERT_EQ(call([&](vq8217hal_Status* s) { wgen_selectActiveScript(wgen, "", s); }), 0);
  ASSERT_EQ(call([&](vq8217hal_Status* s) { wgen_initiate(wgen, s); }), 0) << "the only script left";
  EXPECT_EQ(state().played, 64u);
  int32_t count = 0;
  ASSERT_EQ(call([&](vq8217hal_Status* s) { wgen_getNumberOfScripts(wgen, &count, s); }), 0);
  EXPECT_EQ(count, 1);
}

// A selection whose instruction download failed after the device took the
// instructions (here the completion query fails) leaves the device holding
// that script: selecting the script that was current before loads it again,
// and it plays. When the download was refused before it began, the device
// still holds the current script, and selecting it again loads nothing.
TEST_F(Generation, AScriptWhoseDownloadFailedIsLoadedAgainWhenSelected) {
  constexpr uint32_t kBeginDownload = 0x00204108;
  constexpr uint32_t kDownloadComplete = 0x00204109;
  struct Case {
    uint32_t failing;
    uint64_t downloadsOfTheReselection;
  };
  for (const Case c : {Case{kDownloadComplete, 1}, Case{kBeginDownload, 0}}) {
    SCOPED_TRACE(c.failing);
    openGeneration();
    ASSERT_EQ(writeI16("A", ramp(64, 1)), 0);
    ASSERT_EQ(writeI16("B", ramp(64, 100)), 0);
    ASSERT_EQ(call([&](vq8217hal_Status* s) {
                wgen_writeScript(wgen, "script one generate A end script script two generate B generate B end script",
                                 s);
              }),
              0);
    ASSERT_EQ(call([&](vq8217hal_Status* s) { wgen_selectActiveScript(wgen, "one", s); }), 0) << lastText;
    ASSERT_EQ(vqsim_setKernelStatus(c.failing, -50400), 0);
    EXPECT_EQ(call([&](vq8217hal_Status* s) { wgen_selectActiveScript(wgen, "two", s); }), -50400);
    ASSERT_EQ(vqsim_setKernelStatus(c.failing, 0), 0);
    const uint64_t downloads = state().downloads;
    ASSERT_EQ(call([&](vq8217hal_Status* s) { wgen_selectActiveScript(wgen, "one", s); }), 0) << lastText;
    EXPECT_EQ(state().downloads - downloads, c.downloadsOfTheReselection);
    ASSERT_EQ(call([&](vq8217hal_Status* s) { wgen_initiate(wgen, s); }), 0) << lastText;
    EXPECT_EQ(played(), ramp(64, 1)) << "script one plays";
    closeDevice();
  }
}

// A selection that fails part-way (here the priming depth is too large for
// the settings) keeps the script current, whether the initiate made it
// itself for the only script stored or the caller made it: the next initiate
// selects nothing, sends no settings, and generates the script.
TEST_F(Generation, AnInitiateWhoseOwnSelectionFailedKeepsTheScriptCurrent) {
  constexpr int32_t kPrimingDepthTooLarge = -1074101595;
  const auto settingsSent = [] {
    size_t sent = 0;
    for (size_t i = 0; i < vqsim_requestLogSize(); ++i) {
      uint32_t code = 0;
      EXPECT_EQ(vqsim_requestLogEntry(i, &code, nullptr, 0, nullptr, nullptr), 0);
      if (code == 0x0020410Au) ++sent;
    }
    return sent;
  };
  for (const bool byInitiate : {true, false}) {
    SCOPED_TRACE(byInitiate ? "selected by the initiate" : "selected by the caller");
    openGeneration();
    ASSERT_EQ(writeI16("A", ramp(64, 1)), 0);
    ASSERT_EQ(writeI16("B", ramp(64, 100)), 0);
    // Configured for another script that is then deleted.
    ASSERT_EQ(call([&](vq8217hal_Status* s) { wgen_writeScript(wgen, "script one generate A end script", s); }), 0);
    ASSERT_EQ(call([&](vq8217hal_Status* s) { wgen_selectActiveScript(wgen, "one", s); }), 0) << lastText;
    ASSERT_EQ(call([&](vq8217hal_Status* s) { wgen_deleteScript(wgen, "one", s); }), 0);
    ASSERT_EQ(call([&](vq8217hal_Status* s) {
                wgen_writeScript(wgen, "script two generate B generate B end script", s);
              }),
              0);
    ASSERT_EQ(call([&](vq8217hal_Status* s) { wgen_deployPrimingDepth(wgen, 16001, s); }), 0);
    if (byInitiate) {
      EXPECT_EQ(call([&](vq8217hal_Status* s) { wgen_initiate(wgen, s); }), kPrimingDepthTooLarge);
    } else {
      EXPECT_EQ(call([&](vq8217hal_Status* s) { wgen_selectActiveScript(wgen, "two", s); }), kPrimingDepthTooLarge);
    }
    ASSERT_EQ(call([&](vq8217hal_Status* s) { wgen_deployPrimingDepth(wgen, 2000, s); }), 0);
    vqsim_clearRequestLog();
    ASSERT_EQ(call([&](vq8217hal_Status* s) { wgen_initiate(wgen, s); }), 0) << lastText;
    EXPECT_EQ(settingsSent(), 0u) << "not selected again";
    EXPECT_EQ(played(), concat({ramp(64, 100), ramp(64, 100)}));
    closeDevice();
  }
}

// How many requests of a code the driver got since the log was cleared.
size_t requestsSent(uint32_t wanted) {
  size_t sent = 0;
  for (size_t i = 0; i < vqsim_requestLogSize(); ++i) {
    uint32_t code = 0;
    EXPECT_EQ(vqsim_requestLogEntry(i, &code, nullptr, 0, nullptr, nullptr), 0);
    if (code == wanted) ++sent;
  }
  return sent;
}

constexpr uint32_t kBeginDownloadRequest = 0x00204108;
constexpr uint32_t kDownloadCompleteRequest = 0x00204109;
constexpr uint32_t kInitiateRequest = 0x00204103;

// Script one plays A, script two plays B twice; one is selected, and the
// selection of two fails at a chosen request of its instruction download.
// Selects a script and initiates through the exported calls.
class ScriptSelection : public vqtest::GenerationFixture {
 protected:
  int32_t select(const char* name) {
    return call([&](vq8217hal_Status* s) { wgen_selectActiveScript(wgen, name, s); });
  }
  int32_t initiate() {
    return call([&](vq8217hal_Status* s) { wgen_initiate(wgen, s); });
  }
};

class GenerationAfterAFailedSelection : public ScriptSelection {
 protected:
  void selectOneThenFailTwo(uint32_t failing) {
    openGeneration();
    ASSERT_EQ(writeI16("A", ramp(64, 1)), 0);
    ASSERT_EQ(writeI16("B", ramp(64, 100)), 0);
    ASSERT_EQ(call([&](vq8217hal_Status* s) {
                wgen_writeScript(wgen, "script one generate A end script script two generate B generate B end script",
                                 s);
              }),
              0);
    ASSERT_EQ(select("one"), 0) << lastText;
    ASSERT_EQ(vqsim_setKernelStatus(failing, -50400), 0);
    EXPECT_EQ(select("two"), -50400);
    ASSERT_EQ(vqsim_setKernelStatus(failing, 0), 0);
  }
};

// Once the device took the download of two and it failed, the device may
// hold some or all of two: one is no longer current, and an initiate right
// after generates nothing and reports that no script is selected. A download
// refused at its start changed nothing on the device: one stays current and
// plays.
TEST_F(GenerationAfterAFailedSelection, AnInitiateRightAfterItPlaysOnlyAScriptTheDeviceHolds) {
  for (const uint32_t failing : {kDownloadCompleteRequest, kBeginDownloadRequest}) {
    const bool deviceTookIt = failing == kDownloadCompleteRequest;
    SCOPED_TRACE(deviceTookIt ? "the completion query fails" : "the download is refused at its start");
    selectOneThenFailTwo(failing);
    vqsim_clearRequestLog();
    if (deviceTookIt) {
      EXPECT_EQ(initiate(), vqwgen_errors::kErrorActiveSequenceNotSpecified);
      EXPECT_EQ(vqsim_requestLogSize(), 0u) << "nothing sent";
      EXPECT_EQ(state().generating, 0u);
      EXPECT_TRUE(played().empty());
      // Selected again, one is loaded again and plays.
      ASSERT_EQ(select("one"), 0) << lastText;
      EXPECT_EQ(requestsSent(kBeginDownloadRequest), 1u);
      ASSERT_EQ(initiate(), 0) << lastText;
    } else {
      ASSERT_EQ(initiate(), 0) << lastText;
      EXPECT_EQ(requestsSent(kBeginDownloadRequest), 0u);
    }
    EXPECT_EQ(requestsSent(kInitiateRequest), 1u);
    EXPECT_EQ(played(), ramp(64, 1)) << "script one plays";
    closeDevice();
  }
}

// After the failed download the device took, the selection of one is refused
// once at the start of its download, and then made again: that selection
// still loads one, and one plays. After a download refused at its start, one
// is still on the device and current: selecting it sends no download, so the
// refusal is not even reached, and selecting it again loads nothing.
TEST_F(GenerationAfterAFailedSelection, TheScriptBeforeIsLoadedAgainAlsoAfterARefusedAttempt) {
  struct Case {
    uint32_t failing;
    int32_t refusedAttempt;
    size_t downloads;  // of the selection made again
  };
  for (const Case c : {Case{kDownloadCompleteRequest, -50400, 1}, Case{kBeginDownloadRequest, 0, 0}}) {
    SCOPED_TRACE(c.failing);
    selectOneThenFailTwo(c.failing);
    ASSERT_EQ(vqsim_setKernelStatus(kBeginDownloadRequest, -50400), 0);
    EXPECT_EQ(select("one"), c.refusedAttempt);
    ASSERT_EQ(vqsim_setKernelStatus(kBeginDownloadRequest, 0), 0);
    vqsim_clearRequestLog();
    ASSERT_EQ(select("one"), 0) << lastText;
    EXPECT_EQ(requestsSent(kBeginDownloadRequest), c.downloads);
    ASSERT_EQ(initiate(), 0) << lastText;
    EXPECT_EQ(played(), ramp(64, 1)) << "script one plays";
    closeDevice();
  }
}

// An initiate that selects the only script itself and fails part-way in a
// session that is not configured (never, or reset since) keeps the script
// current, as described: the next initiate selects nothing and is refused
// as unconfigured before anything is sent; a selection by the caller then
// configures the session and the script plays.
TEST_F(Generation, AnUnconfiguredInitiateWhoseOwnSelectionFailedKeepsTheScriptCurrent) {
  constexpr int32_t kPrimingDepthTooLarge = -1074101595;
  for (const bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "configured, then reset" : "never configured");
    openGeneration();
    ASSERT_EQ(writeI16("A", ramp(64, 1)), 0);
    ASSERT_EQ(call([&](vq8217hal_Status* s) { wgen_writeScript(wgen, "script one generate A end script", s); }), 0);
    if (reset) {
      ASSERT_EQ(call([&](vq8217hal_Status* s) { wgen_selectActiveScript(wgen, "one", s); }), 0) << lastText;
      ASSERT_EQ(call([&](vq8217hal_Status* s) { wgen_selectActiveScript(wgen, "", s); }), 0);
      ASSERT_EQ(call([&](vq8217hal_Status* s) { wgen_resetHwState(wgen, s); }), 0);
    }
    ASSERT_EQ(call([&](vq8217hal_Status* s) { wgen_deployPrimingDepth(wgen, 16001, s); }), 0);
    EXPECT_EQ(call([&](vq8217hal_Status* s) { wgen_initiate(wgen, s); }), kPrimingDepthTooLarge);
    ASSERT_EQ(call([&](vq8217hal_Status* s) { wgen_deployPrimingDepth(wgen, 2000, s); }), 0);
    vqsim_clearRequestLog();
    EXPECT_EQ(call([&](vq8217hal_Status* s) { wgen_initiate(wgen, s); }),
              vqwgen_errors::kErrorGenerationUnconfigured);
    EXPECT_EQ(vqsim_requestLogSize(), 0u) << "nothing sent";
    ASSERT_EQ(call([&](vq8217hal_Status* s) { wgen_selectActiveScript(wgen, "one", s); }), 0) << lastText;
    ASSERT_EQ(call([&](vq8217hal_Status* s) { wgen_initiate(wgen, s); }), 0) << lastText;
    EXPECT_EQ(played(), ramp(64, 1));
    closeDevice();
  }
}

constexpr uint32_t kEndDownloadRequest = 0x0020410F;

// A device that takes downloads overlapped: a selection returns with its
// instruction download still pending, and the initiate waits for it to
// complete. Script one plays A; script two is there so that an initiate
// without a current script does not select one itself.
class OverlappedGeneration : public ScriptSelection {
 protected:
  void SetUp() override {
    GenerationFixture::SetUp();
    uint8_t traits[VQSIM_GEN_TRAITS_SIZE];
    ASSERT_EQ(vqsim_genGetTraits(resourceName.c_str(), traits, sizeof traits), 0);
    traits[47] = 1;  // supportsOverlappedDownload
    ASSERT_EQ(vqsim_genSetTraits(resourceName.c_str(), traits, sizeof traits), 0);
  }
  void selectOne() {
    openGeneration();
    ASSERT_EQ(writeI16("A", ramp(64, 1)), 0) << lastText;
    ASSERT_EQ(call([&](vq8217hal_Status* s) {
                wgen_writeScript(wgen, "script one generate A end script script two generate A generate A end script",
                                 s);
              }),
              0);
    vqsim_clearRequestLog();
    ASSERT_EQ(select("one"), 0) << lastText;
    ASSERT_EQ(requestsSent(kBeginDownloadRequest), 1u);
    ASSERT_EQ(requestsSent(kDownloadCompleteRequest), 0u) << "the selection does not wait for its download";
  }
};

// The initiate's wait for the pending instruction download fails: the
// download is ended and nothing is initiated. The device may hold part of
// script one or none of it, so one is no longer current: an initiate right
// after is refused, and one selected again is sent again before it plays.
// When the wait succeeds, one stays loaded: selected again after an abort,
// it is not sent again.
TEST_F(OverlappedGeneration, AScriptWhosePendingDownloadFailedAtTheInitiateIsSentAgain) {
  for (const bool fails : {true, false}) {
    SCOPED_TRACE(fails ? "the completion query fails" : "the download completes");
    selectOne();
    vqsim_clearRequestLog();
    if (fails) {
      ASSERT_EQ(vqsim_setKernelStatus(kDownloadCompleteRequest, -50400), 0);
      EXPECT_EQ(initiate(), -50400);
      ASSERT_EQ(vqsim_setKernelStatus(kDownloadCompleteRequest, 0), 0);
      EXPECT_EQ(requestsSent(kEndDownloadRequest), 1u);
      EXPECT_EQ(requestsSent(kInitiateRequest), 0u);
      vqsim_clearRequestLog();
      EXPECT_EQ(initiate(), vqwgen_errors::kErrorActiveSequenceNotSpecified);
      EXPECT_EQ(vqsim_requestLogSize(), 0u) << "nothing sent";
    } else {
      ASSERT_EQ(initiate(), 0) << lastText;
      ASSERT_EQ(call([&](vq8217hal_Status* s) { wgen_abort(wgen, s); }), 0) << lastText;
    }
    vqsim_clearRequestLog();
    ASSERT_EQ(select("one"), 0) << lastText;
    EXPECT_EQ(requestsSent(kBeginDownloadRequest), fails ? 1u : 0u);
    ASSERT_EQ(initiate(), 0) << lastText;
    EXPECT_EQ(requestsSent(kInitiateRequest), 1u);
    EXPECT_EQ(played(), ramp(64, 1)) << "script one plays";
    closeDevice();
  }
}

// A reset restarts the download FIFO: a script download still pending then
// may not have reached the device, and script one selected again is sent
// again. A reset after the initiate saw the download complete keeps one
// loaded: selected again, it is not sent. Either way the reset leaves the
// generation unconfigured with script one current: an initiate before the
// selection is refused and sends nothing.
TEST_F(OverlappedGeneration, AResetWhileTheScriptDownloadIsPendingHasItSentAgain) {
  for (const bool pending : {true, false}) {
    SCOPED_TRACE(pending ? "reset with the download pending" : "reset after the initiate");
    selectOne();
    if (!pending) {
      ASSERT_EQ(initiate(), 0) << lastText;
    }
    ASSERT_EQ(call([&](vq8217hal_Status* s) { wgen_resetHwState(wgen, s); }), 0) << lastText;
    vqsim_clearRequestLog();
    EXPECT_EQ(initiate(), -1074101586) << "generation must be configured";
    EXPECT_EQ(requestsSent(kBeginDownloadRequest), 0u);
    EXPECT_EQ(requestsSent(kInitiateRequest), 0u);
    ASSERT_EQ(select("one"), 0) << lastText;
    EXPECT_EQ(requestsSent(kBeginDownloadRequest), pending ? 1u : 0u);
    ASSERT_EQ(initiate(), 0) << lastText;
    EXPECT_EQ(played(), ramp(64, 1)) << "script one plays";
    closeDevice();
  }
}

TEST_F(Generation, WritesIntoTheMiddleKeepTheNeighbouringSamples) {
  // 64-byte memory words (16 samples): a write at sample 8 carries 32 bytes
  // of head padding, which must not reach memory.
  uint8_t traits[VQSIM_GEN_TRAITS_SIZE];
  ASSERT_EQ(vqsim_genGetTraits(resourceName.c_str(), traits, sizeof traits), 0);
  const uint16_t wordBits = 512;
  std::memcpy(traits + 2, &wordBits, sizeof wordBits);
  ASSERT_EQ(vqsim_genSetTraits(resourceName.c_str(), traits, sizeof traits), 0);
  openGeneration();
  ASSERT_EQ(call([&](vq8217hal_Status* s) { wgen_allocateWaveform(wgen, "A", 128, s); }), 0) << lastText;
  const auto base = ramp(128, 1);
  ASSERT_EQ(writeI16("A", base), 0) << lastText;
  ASSERT_EQ(call([&](vq8217hal_Status* s) {
              wgen_setArbWaveformNextWritePosition(wgen, "A", WGEN_POSITION_FROM_START, 8, s);
            }),
            0);
  const auto patch = ramp(8, -500);
  ASSERT_EQ(writeI16("A", patch), 0) << lastText;
  // Past the end: refused.
  ASSERT_EQ(call([&](vq8217hal_Status* s) {
              wgen_setArbWaveformNextWritePosition(wgen, "A", WGEN_POSITION_FROM_START, 128, s);
            }),
            0);
  EXPECT_EQ(writeI16("A", patch), vqwgen_errors::kErrorCannotWriteDataOutsideWaveformBoundaries);
  ASSERT_EQ(runScript("script s generate A end script"), 0) << lastText;
  auto expected = base;
  std::copy(patch.begin(), patch.end(), expected.begin() + 16);
  EXPECT_EQ(played(), expected);
}

TEST_F(Generation, UnderflowIsAnErrorOfTheStatusCheck) {
  openGeneration();
  ASSERT_EQ(writeI16("A", ramp(64, 1)), 0);
  ASSERT_EQ(runScript("script s generate A end script"), 0);
  ASSERT_EQ(vqsim_genSetUnderflow(resourceName.c_str(), 1), 0);
  int32_t done = -1;
  EXPECT_EQ(call([&](vq8217hal_Status* s) { wgen_checkGenerationStatus(wgen, &done, s); }),
            vqwgen_errors::kErrorDeviceDataUnderflow);
}

// A priming depth is only kept until the next script selection, which sends
// it in whole sample quanta (8 samples here), at most the script's length
// (24 quanta: fill, one 64-sample segment, end).
TEST_F(Generation, PrimingDepthReachesTheDeviceAtTheNextSelection) {
  struct Case {
    uint32_t depth;
    uint32_t quanta;
  };
  for (const Case c : {Case{100, 13}, Case{2000, 24}}) {
    SCOPED_TRACE(c.depth);
    openGeneration();
    ASSERT_EQ(writeI16("A", ramp(64, 1)), 0) << lastText;
    ASSERT_EQ(call([&](vq8217hal_Status* s) { wgen_writeScript(wgen, "script s generate A end script", s); }), 0)
        << lastText;
    const size_t before = vqsim_requestLogSize();
    ASSERT_EQ(call([&](vq8217hal_Status* s) { wgen_deployPrimingDepth(wgen, c.depth, s); }), 0);
    EXPECT_EQ(vqsim_requestLogSize(), before) << "nothing is sent yet";
    ASSERT_EQ(call([&](vq8217hal_Status* s) { wgen_selectActiveScript(wgen, "s", s); }), 0) << lastText;
    std::vector<uint32_t> sent;
    for (size_t i = before; i < vqsim_requestLogSize(); ++i) {
      uint32_t code = 0;
      uint8_t in[44] = {};
      ASSERT_EQ(vqsim_requestLogEntry(i, &code, in, sizeof in, nullptr, nullptr), 0);
      uint32_t quanta = 0;
      std::memcpy(&quanta, in + 4, sizeof quanta);
      if (code == 0x0020410Au) sent.push_back(quanta);
    }
    EXPECT_EQ(sent, std::vector<uint32_t>{c.quanta});
    closeDevice();
  }
}

// The maximum number of waveforms is the largest waveform divided by the
// shortest one, rounded down; a device without a minimum length reports 0
// instead of dividing by it.
TEST_F(Generation, MaximumNumberOfWaveformsDividesTheLargestByTheShortest) {
  struct Case {
    uint32_t minimumLength;
    int32_t count;
  };
  for (const Case c : {Case{300, 3}, Case{0, 0}}) {
    SCOPED_TRACE(c.minimumLength);
    // 4000 bytes of 32-byte words and 4-byte samples hold 1000 samples.
    uint8_t traits[VQSIM_GEN_TRAITS_SIZE];
    ASSERT_EQ(vqsim_genGetTraits(resourceName.c_str(), traits, sizeof traits), 0);
    const uint64_t memoryBytes = 4000;
    std::memcpy(traits + 8, &memoryBytes, sizeof memoryBytes);
    std::memcpy(traits + 36, &c.minimumLength, sizeof c.minimumLength);
    ASSERT_EQ(vqsim_genSetTraits(resourceName.c_str(), traits, sizeof traits), 0);
    openGeneration();
    int32_t size = 0;
    ASSERT_EQ(call([&](vq8217hal_Status* s) { wgen_getMaximumWaveformSizeInSamples(wgen, &size, s); }), 0);
    EXPECT_EQ(size, 1000);
    int32_t count = -1;
    ASSERT_EQ(call([&](vq8217hal_Status* s) { wgen_getMaximumNumberOfWaveforms(wgen, &count, s); }), 0) << lastText;
    EXPECT_EQ(count, c.count);
    closeDevice();
  }
}

// Traits the device reports as zero are taken as they are: the session opens
// and reports them, and only the call that would divide by one fails, with a
// software fault naming it.
TEST_F(Generation, AZeroTraitFailsOnlyTheCallThatDividesByIt) {
  struct Case {
    size_t offset;  // of the 32-bit trait in the device's record
    const char* trait;
  };
  for (const Case c : {Case{40, "allocationQuantum"}, Case{32, "sampleQuantum"}}) {
    SCOPED_TRACE(c.trait);
    uint8_t traits[VQSIM_GEN_TRAITS_SIZE];
    ASSERT_EQ(vqsim_genGetTraits(resourceName.c_str(), traits, sizeof traits), 0);
    const uint32_t kept = [&] {
      uint32_t value = 0;
      std::memcpy(&value, traits + c.offset, sizeof value);
      return value;
    }();
    const uint32_t zero = 0;
    std::memcpy(traits + c.offset, &zero, sizeof zero);
    ASSERT_EQ(vqsim_genSetTraits(resourceName.c_str(), traits, sizeof traits), 0);
    openGeneration();
    wgen_Traits read{};
    ASSERT_EQ(call([&](vq8217hal_Status* s) { wgen_getTraits(wgen, &read, 1, s); }), 0) << lastText;
    uint8_t bytes[sizeof read];
    std::memcpy(bytes, &read, sizeof read);
    uint32_t reported = 1;
    std::memcpy(&reported, bytes + c.offset, sizeof reported);
    EXPECT_EQ(reported, 0u);
    if (c.offset == 40) {
      EXPECT_EQ(call([&](vq8217hal_Status* s) { wgen_allocateWaveform(wgen, "A", 64, s); }), -1074097800);
    } else {
      ASSERT_EQ(writeI16("A", ramp(64, 1)), 0) << lastText;
      EXPECT_EQ(call([&](vq8217hal_Status* s) { wgen_writeScript(wgen, "script s generate A end script", s); }),
                -1074097800);
    }
    EXPECT_NE(lastText.find(std::string("zero generation trait: ") + c.trait), std::string::npos) << lastText;
    closeDevice();
    std::memcpy(traits + c.offset, &kept, sizeof kept);
    ASSERT_EQ(vqsim_genSetTraits(resourceName.c_str(), traits, sizeof traits), 0);
  }
}

// A missing sample array is refused where the first sample would be read:
// the checks before that answer as they do with an array, and the refused
// write leaves no waveform behind. A negative count on a new name asks the
// allocation for the count taken as unsigned, which refuses it.
TEST_F(Generation, AMissingSampleArrayIsRefusedWhereItWouldBeRead) {
  openGeneration();
  const std::vector<int16_t> iq = ramp(64, 1);
  const std::vector<double> values(64, 0.25);
  struct Case {
    const char* name;
    int32_t samples;
    bool array;
    int32_t code;
  };
  for (const Case c : {Case{"", 64, false, vqwgen_errors::kErrorWaveformNameIsEmpty},
                       Case{"w", 60, false, vqwgen_errors::kErrorRequestedWaveformLengthIsTooSmall},
                       Case{"w", 0, false, vqwgen_errors::kErrorNumSamplesInWaveformMustBeGreaterThanZero},
                       Case{"w", 64, false, kInvalidParameter}, Case{"w", -64, true, vqwgen_errors::kErrorTotalWaveformSizeExceedAllocatedSizeInFPGA},
                       Case{"w", 64, true, 0}}) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.samples) + (c.array ? " array" : " null"));
    EXPECT_EQ(call([&](vq8217hal_Status* s) {
                wgen_writeArbWaveformComplexI16(wgen, c.name, c.samples, c.array ? iq.data() : nullptr, 1000, s);
              }),
              c.code)
        << lastText;
    EXPECT_EQ(call([&](vq8217hal_Status* s) {
                wgen_writeArbWaveformDouble(wgen, c.name, c.samples, c.array ? values.data() : nullptr, nullptr,
                                            1000, 1.0, s);
              }),
              c.code == 0 ? vqwgen_errors::kErrorCannotWriteDataOutsideWaveformBoundaries : c.code)
        << lastText;
    EXPECT_EQ(call([&](vq8217hal_Status* s) { wgen_clearWaveform(wgen, "w", s); }) == 0, c.code == 0)
        << "a refused write leaves no waveform behind";
  }
  // With a chunk limit of 0 every step of the transfer copies no bytes: that
  // reads nothing, so a missing array ends in the time-out as a given one does.
  const wgen_HostDMABufferSettings noChunks{40960, 0, 0};
  ASSERT_EQ(call([&](vq8217hal_Status* s) { wgen_deployHostDMABufferSettings(wgen, &noChunks, s); }), 0);
  for (const bool array : {false, true}) {
    SCOPED_TRACE(array ? "array, no chunks" : "null, no chunks");
    EXPECT_EQ(call([&](vq8217hal_Status* s) {
                wgen_writeArbWaveformComplexI16(wgen, "w", 64, array ? iq.data() : nullptr, 20, s);
              }),
              vqwgen_errors::kErrorWriteWaveformTimeout)
        << lastText;
  }
  const wgen_HostDMABufferSettings usual{40960, 0, 0x8000};
  ASSERT_EQ(call([&](vq8217hal_Status* s) { wgen_deployHostDMABufferSettings(wgen, &usual, s); }), 0);
  // The marker arrays are read as far as the counts reach: missing positions
  // are refused where a count asks for one, and no script is stored then.
  ASSERT_EQ(call([&](vq8217hal_Status* s) { wgen_allocateWaveform(wgen, "w", 64, s); }), 0) << lastText;
  struct MarkerCase {
    const char* waveforms;
    const char* markers;
    std::vector<uint32_t> counts;
    int32_t code;
  };
  for (const MarkerCase& c : {MarkerCase{"w", "marker0", {2}, kInvalidParameter},
                              MarkerCase{"w,w", "marker0,marker1", {0, 1}, kInvalidParameter},
                              MarkerCase{"w", "marker0", {0}, 0}}) {
    SCOPED_TRACE(std::string(c.markers) + " " + std::to_string(c.counts.back()));
    EXPECT_EQ(call([&](vq8217hal_Status* s) {
                wgen_writeScriptAndAddMarkers(wgen, "script s generate w end script", c.waveforms, c.markers,
                                              c.counts.data(), nullptr, s);
              }),
              c.code)
        << lastText;
    int32_t scripts = -1;
    ASSERT_EQ(call([&](vq8217hal_Status* s) { wgen_getNumberOfScripts(wgen, &scripts, s); }), 0);
    EXPECT_EQ(scripts, c.code == 0 ? 1 : 0);
  }
}

TEST_F(Generation, MissingArgumentsAreRefusedBeforeAnyRequest) {
  openGeneration();
  const int16_t iq[2] = {1, 2};
  int32_t out = 0;
  const std::function<void(vq8217hal_Status*)> calls[] = {
      [&](vq8217hal_Status* s) { wgen_writeArbWaveformComplexI16(wgen, nullptr, 1, iq, 10, s); },
      [&](vq8217hal_Status* s) { wgen_isGenerationDone(wgen, nullptr, s); },
      [&](vq8217hal_Status* s) { wgen_getTraits(wgen, nullptr, 0, s); },
      [&](vq8217hal_Status* s) { wgen_writeScript(wgen, nullptr, s); },
      [&](vq8217hal_Status* s) { wgen_isStreamingWaveform(wgen, "w", nullptr, s); },
      [&](vq8217hal_Status* s) { wgen_deployHostDMABufferSettings(wgen, nullptr, s); },
      [&](vq8217hal_Status* s) {
        const uint32_t positions[] = {4};
        wgen_writeScriptAndAddMarkers(wgen, "script s generate w end script", "w", "m", nullptr, positions, s);
      },
      [&](vq8217hal_Status* s) { wgen_initiate(nullptr, s); },
      // The out pointer and the handle come before the name's text.
      [&](vq8217hal_Status* s) { wgen_isStreamingWaveform(wgen, nullptr, nullptr, s); },
      [&](vq8217hal_Status* s) { wgen_isStreamingWaveform(nullptr, nullptr, &out, s); },
      [&](vq8217hal_Status* s) { wgen_getWaveformNamesWithScriptName(nullptr, nullptr, nullptr, 0, &out, s); },
  };
  for (size_t i = 0; i < std::size(calls); ++i) {
    EXPECT_EQ(call(calls[i]), kInvalidParameter) << "call " << i;
  }
  // A null name where the session builds a text fails as that text is built.
  EXPECT_EQ(call([&](vq8217hal_Status* s) { wgen_isStreamingWaveform(wgen, nullptr, &out, s); }),
            VQ8217HAL_ERROR_SOFTWARE_FAULT);
  EXPECT_EQ(call([&](vq8217hal_Status* s) { wgen_getWaveformNamesWithScriptName(wgen, nullptr, nullptr, 0, &out, s); }),
            VQ8217HAL_ERROR_SOFTWARE_FAULT);
  EXPECT_EQ(vqsim_requestLogSize(), 0u);
  // A negative count reaches the engine, whose allocation of a new waveform
  // takes it as unsigned and refuses it.
  EXPECT_EQ(call([&](vq8217hal_Status* s) { wgen_writeArbWaveformComplexI16(wgen, "w", -4, iq, 10, s); }),
            vqwgen_errors::kErrorNumSamplesToAllocateIsNotMultipleOfAlignmentQuantum)
      << lastText;
  // No samples at all reach the engine, which names the error; no array is needed.
  EXPECT_EQ(call([&](vq8217hal_Status* s) { wgen_writeArbWaveformComplexI16(wgen, "w", 0, nullptr, 10, s); }),
            vqwgen_errors::kErrorNumSamplesInWaveformMustBeGreaterThanZero);
  EXPECT_EQ(call([&](vq8217hal_Status* s) { wgen_writeArbWaveformFloat(wgen, "w", 0, nullptr, nullptr, 10, 1.0, s); }),
            vqwgen_errors::kErrorNumSamplesInWaveformMustBeGreaterThanZero);
  // A streaming name of 512 bytes is refused before it reaches the device ...
  const std::string longName(512, 'n');
  const size_t requests = vqsim_requestLogSize();
  EXPECT_EQ(call([&](vq8217hal_Status* s) { wgen_deployStreamingWaveformName(wgen, longName.c_str(), s); }),
            vqmxl::kErrorNameTooLong);
  EXPECT_EQ(vqsim_requestLogSize(), requests);
  EXPECT_NE(lastText.find("\"kUsageTypeMaxLength\""), std::string::npos) << lastText;
  // ... but kept in the user settings: the next script selection trips over it.
  ASSERT_EQ(writeI16("A", ramp(64, 1)), 0);
  ASSERT_EQ(call([&](vq8217hal_Status* s) { wgen_writeScript(wgen, "script s generate A end script", s); }), 0)
      << lastText;
  EXPECT_EQ(call([&](vq8217hal_Status* s) { wgen_selectActiveScript(wgen, "s", s); }), vqmxl::kErrorNameTooLong);
  // A name of 511 bytes is taken (no such waveform: the selection now fails there).
  const std::string longestName(511, 'n');
  EXPECT_EQ(call([&](vq8217hal_Status* s) { wgen_deployStreamingWaveformName(wgen, longestName.c_str(), s); }), 0)
      << lastText;
  // wgen_open wants an empty handle variable.
  void* context = nullptr;
  ASSERT_EQ(device_getContext(device, DEVICE_CONTEXT_WGEN, 0, &context), 0);
  void* taken = wgen;
  EXPECT_EQ(call([&](vq8217hal_Status* s) { wgen_open(nullptr, context, &taken, s); }), kInvalidParameter);
  EXPECT_EQ(taken, wgen);
}

// The name lists answer a missing required size with the script table's own
// code and the parameter's name; without scripts nothing is written at all.
TEST_F(Generation, NameListsWithoutARequiredSizeNameTheParameter) {
  openGeneration();
  char names[64] = "";
  char script[16] = "";
  int32_t scriptRequired = -1;
  EXPECT_EQ(call([&](vq8217hal_Status* s) {
              wgen_getWaveformNamesAndActiveScriptName(wgen, names, sizeof names, nullptr, script, sizeof script,
                                                       &scriptRequired, s);
            }),
            0);
  EXPECT_EQ(scriptRequired, -1);
  // Nothing is written without scripts, so neither size pointer is needed.
  EXPECT_EQ(call([&](vq8217hal_Status* s) {
              wgen_getWaveformNamesAndActiveScriptName(wgen, names, sizeof names, nullptr, script, sizeof script,
                                                       nullptr, s);
            }),
            0)
      << lastText;

  ASSERT_EQ(writeI16("A", ramp(64, 1)), 0) << lastText;
  ASSERT_EQ(call([&](vq8217hal_Status* s) { wgen_writeScript(wgen, "script s generate A end script", s); }), 0)
      << lastText;
  const std::function<void(vq8217hal_Status*)> calls[] = {
      [&](vq8217hal_Status* s) { wgen_getWaveformNamesWithScriptName(wgen, "s", names, sizeof names, nullptr, s); },
      [&](vq8217hal_Status* s) {
        wgen_getWaveformNamesAndActiveScriptName(wgen, names, sizeof names, nullptr, script, sizeof script,
                                                 &scriptRequired, s);
      },
  };
  for (size_t i = 0; i < std::size(calls); ++i) {
    EXPECT_EQ(call(calls[i]), vqmxl::kErrorNULLPtr) << "call " << i;
    EXPECT_NE(lastText.find("\"kUsageTypeParameterName\""), std::string::npos) << lastText;
    EXPECT_NE(lastText.find("\"actualBufferSize\""), std::string::npos) << lastText;
  }
  EXPECT_STREQ(names, "");
  EXPECT_EQ(scriptRequired, -1);
  // The script name's size is refused where it would be written: the name
  // list before it is written as with the pointer.
  for (const bool given : {false, true}) {
    int32_t namesRequired = -1;
    std::strcpy(names, "-");
    std::strcpy(script, "-");
    scriptRequired = -1;
    EXPECT_EQ(call([&](vq8217hal_Status* s) {
                wgen_getWaveformNamesAndActiveScriptName(wgen, names, sizeof names, &namesRequired, script,
                                                         sizeof script, given ? &scriptRequired : nullptr, s);
              }),
              given ? 0 : kInvalidParameter)
        << lastText;
    EXPECT_EQ(namesRequired, 2);
    EXPECT_STREQ(names, "A");
    EXPECT_EQ(scriptRequired, given ? 2 : -1);
    EXPECT_STREQ(script, given ? "s" : "-");
  }
}

TEST_F(Generation, ContextIsAbsentWithoutTheDownloadFifoOrOnTheAcquisitionSide) {
  void* acquisition = nullptr;
  ASSERT_EQ(device_open(options().c_str(), "ai/0", &acquisition), 0);
  void* context = nullptr;
  const int32_t code = device_getContext(acquisition, DEVICE_CONTEXT_WGEN, 0, &context);
  EXPECT_TRUE(code != 0 || context == nullptr);
  device_close(acquisition);
  // Without an FPGA session (no bitfile) the generation context has no object.
  const std::string noBitfile = "{\"resourceName\": " + vqtest::jsonText(resourceName) +
                                ", \"deviceInterfacePath\": " + vqtest::jsonText(devicePath) +
                                ", \"sessionUID\": \"gen\"}";
  ASSERT_EQ(device_open(noBitfile.c_str(), "ao/0", &device), 0);
  context = &context;
  EXPECT_EQ(device_getContext(device, DEVICE_CONTEXT_WGEN, 0, &context), 0);
  EXPECT_EQ(context, nullptr);
}

}  // namespace

namespace {

class Streaming : public vqtest::GenerationFixture {};

TEST_F(Streaming, TheStreamingWaveformWrapsWhileGeneratingAndRewindsAtAbort) {
  openGeneration();
  // Streaming parameters 2000 and 10 need more than 4020 samples.
  const auto first = ramp(4032, 0);
  ASSERT_EQ(writeI16("S", first), 0) << lastText;
  ASSERT_EQ(writeI16("other", ramp(64, 1)), 0) << lastText;
  ASSERT_EQ(call([&](vq8217hal_Status* s) { wgen_deployStreamingWaveformName(wgen, "s", s); }), 0) << lastText;
  int32_t streaming = 0;
  ASSERT_EQ(call([&](vq8217hal_Status* s) { wgen_isStreamingWaveform(wgen, "S", &streaming, s); }), 0);
  EXPECT_EQ(streaming, 1);
  uint64_t space = 1;
  ASSERT_EQ(call([&](vq8217hal_Status* s) { wgen_readStreamingWaveformSpaceAvailableInSamples(wgen, &space, s); }),
            0);
  EXPECT_EQ(space, 0u) << "written to the end, not generating";
  ASSERT_EQ(runScript("script s generate S end script"), 0) << lastText;

  // While generating: the device's free words, and writes that wrap.
  ASSERT_EQ(vqsim_genSetStreamingSpace(resourceName.c_str(), 100), 0);
  ASSERT_EQ(call([&](vq8217hal_Status* s) { wgen_readStreamingWaveformSpaceAvailableInSamples(wgen, &space, s); }),
            0);
  EXPECT_EQ(space, 100u * 32 / 4);
  const auto next = ramp(64, 9000);
  ASSERT_EQ(writeI16("S", next), 0) << "wraps to the start: " << lastText;
  std::vector<int16_t> memory(first.size());
  ASSERT_EQ(vqsim_genReadMemory(resourceName.c_str(), 0, memory.data(), memory.size() * 2), 0);
  EXPECT_TRUE(std::equal(next.begin(), next.end(), memory.begin()));
  EXPECT_EQ(memory[next.size()], first[next.size()]);
  EXPECT_EQ(writeI16("other", next), vqwgen_errors::kErrorCannotWriteDataOutsideWaveformBoundaries)
      << "only the streaming waveform wraps";

  ASSERT_EQ(call([&](vq8217hal_Status* s) { wgen_abort(wgen, s); }), 0) << lastText;
  ASSERT_EQ(call([&](vq8217hal_Status* s) { wgen_readStreamingWaveformSpaceAvailableInSamples(wgen, &space, s); }),
            0);
  EXPECT_EQ(space, 4032u) << "the abort rewound the streaming waveform";
}

// A negative count is taken as the caller's count widened to 64 bits. Where
// the write position lies below the wrapped byte count, the bound check
// answers it; where it does not (the end position wraps to inside the
// waveform) and in the streaming wrap (no bound check), the transfer would
// read past the caller's samples and repeat empty chunks for ever: refused
// before any transfer, the write position kept.
TEST_F(Streaming, ANegativeCountIsAnsweredByTheBoundCheckOrRefusedBeforeTheTransfer) {
  openGeneration();
  const auto first = ramp(4032, 0);
  ASSERT_EQ(writeI16("S", first), 0) << lastText;
  ASSERT_EQ(call([&](vq8217hal_Status* s) { wgen_deployStreamingWaveformName(wgen, "S", s); }), 0) << lastText;
  const std::vector<int16_t> samples = ramp(64, 9000);  // 64 samples: what a caller holds
  auto writeNegative = [&](int32_t count) {
    return call([&](vq8217hal_Status* s) {
      wgen_writeArbWaveformComplexI16(wgen, "S", count, samples.data(), 1000, s);
    });
  };
  auto spaceLeft = [&] {
    uint64_t space = 1;
    EXPECT_EQ(call([&](vq8217hal_Status* s) { wgen_readStreamingWaveformSpaceAvailableInSamples(wgen, &space, s); }),
              0);
    return space;
  };
  auto moveTo = [&](int32_t position) {
    ASSERT_EQ(call([&](vq8217hal_Status* s) { wgen_setArbWaveformNextWritePosition(wgen, "S", 0, position, s); }), 0)
        << lastText;
  };
  struct Case {
    int32_t position;
    int32_t count;
    int32_t code;
  };
  // Not generating: the bound check applies.
  for (const Case c : {Case{4032, -64, kInvalidParameter}, Case{32, -32, kInvalidParameter},
                       Case{0, -64, vqwgen_errors::kErrorCannotWriteDataOutsideWaveformBoundaries},
                       Case{32, -64, vqwgen_errors::kErrorCannotWriteDataOutsideWaveformBoundaries}}) {
    SCOPED_TRACE(std::to_string(c.count) + " at " + std::to_string(c.position));
    moveTo(c.position);
    EXPECT_EQ(writeNegative(c.count), c.code) << lastText;
    EXPECT_EQ(spaceLeft(), 4032u - static_cast<uint64_t>(c.position)) << "the write position is kept";
  }
  std::vector<int16_t> memory(first.size());
  ASSERT_EQ(vqsim_genReadMemory(resourceName.c_str(), 0, memory.data(), memory.size() * 2), 0);
  EXPECT_EQ(memory, first) << "nothing was transferred";

  // Generating: the streaming waveform wraps without a bound check.
  moveTo(4032);
  ASSERT_EQ(runScript("script s generate S end script"), 0) << lastText;
  ASSERT_EQ(vqsim_genSetStreamingSpace(resourceName.c_str(), 100), 0);
  for (const int32_t count : {-64, -8, -1}) {
    EXPECT_EQ(writeNegative(count), kInvalidParameter) << count << ": " << lastText;
  }
  ASSERT_EQ(vqsim_genReadMemory(resourceName.c_str(), 0, memory.data(), memory.size() * 2), 0);
  EXPECT_EQ(memory, first) << "nothing was transferred";
  // The nearest ordinary write on the same path wraps as before.
  ASSERT_EQ(writeI16("S", samples), 0) << lastText;
  ASSERT_EQ(vqsim_genReadMemory(resourceName.c_str(), 0, memory.data(), memory.size() * 2), 0);
  EXPECT_TRUE(std::equal(samples.begin(), samples.end(), memory.begin()));
}

}  // namespace
