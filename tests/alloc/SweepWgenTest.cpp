// The generation families under failure, as a host sees them: every
// state-changing wgen_ call in two sequences (waveforms and scripts; settings,
// selection, generation and streaming), run with each of the library's
// allocations failing in turn, and again with each driver request and FIFO
// call that can fail made to fail once. After every run the same session
// lists its scripts and waveforms (names, sizes, places in memory) and takes
// two new waveforms; that must give what the state the run's steps left
// gives (a failed call made again from there, and the host's own steps where
// the failure leaves a step done), and no two waveforms may share memory.
// The user generation family's device file and requests fail the same way.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/alloc/Sweep.h"
#include "vq8217hal_usergen.h"
#include "vq8217hal_wgen.h"

namespace {

using namespace vqtest::sweep;

constexpr int32_t kWaveformNotFound = -1074101603;
constexpr int32_t kOutsideTheWaveform = -1074101631;
// Time limit of every write: the simulated device always completes, so a
// limit is reached only by a test process held back on a loaded machine.
constexpr int32_t kTimeLimitMs = 20000;

// Names longer than the small-string buffer, so that every copy of them
// allocates.
const std::string kLong = "WaveformWithANameLongerThanTheShortBuffer";
const std::string kLongWritten = "WrittenAtOnceUnderANameLongerThanTheShortBuffer";
const std::string kStreamed = "StreamedWaveformWithANameLongerThanTheShortBuffer";
const std::string kIdle = "IdleScriptWithANameLongerThanTheShortBuffer";

std::vector<int16_t> ramp(size_t samples, int16_t from) {
  std::vector<int16_t> iq(2 * samples);
  for (size_t k = 0; k < iq.size(); ++k) iq[k] = static_cast<int16_t>(from + static_cast<int16_t>(k));
  return iq;
}

using Call = std::function<void(vq8217hal_Status*)>;

// A failure other than a failing allocation: a driver request or a FIFO call
// of the FPGA interface library made to fail while one step runs.
struct Injection {
  const char* step;
  const char* what;
  std::function<void()> on;
  std::function<void()> off;
};

Injection kernelErrno(const char* step, uint32_t code) {
  return {step, "request errno", [code] { ASSERT_EQ(vqsim_injectErrno(code, EIO), 0); },
          [code] { ASSERT_EQ(vqsim_injectErrno(code, 0), 0); }};
}

Injection kernelStatus(const char* step, uint32_t code) {
  return {step, "kernel status", [code] { ASSERT_EQ(vqsim_setKernelStatus(code, -50400), 0); },
          [code] { ASSERT_EQ(vqsim_setKernelStatus(code, 0), 0); }};
}

Injection fifoCall(const char* step, const char* function) {
  return {step, function, [function] { ASSERT_EQ(vqfpgasim_overrideResult(function, -50400), 0); },
          [function] { ASSERT_EQ(vqfpgasim_restoreResult(function), 0); }};
}

// Generation request codes (group 0x41).
constexpr uint32_t kDeploySettings = 0x0020410a;
constexpr uint32_t kConfigure = 0x00204102;
constexpr uint32_t kInitiate = 0x00204103;
constexpr uint32_t kReset = 0x00204104;
constexpr uint32_t kAbort = 0x00204105;
constexpr uint32_t kBeginDownload = 0x00204108;
constexpr uint32_t kDownloadComplete = 0x00204109;
constexpr uint32_t kResetStreaming = 0x0020410d;

class GenerationSweep : public AllocationSweep {
 protected:
  // A state-changing step: in the allocation sweep, success, or -52000 and
  // then success when made again; under the injection meant for it, a
  // failure, and success when made again without it.
  bool step(const char* label, const Call& call, const std::function<void()>& refused = [] {}) {
    if (injection_ != nullptr && !injected_ && std::strcmp(injection_->step, label) == 0) {
      injected_ = true;
      injection_->on();
      const int32_t code = codeOf(call);
      injection_->off();
      EXPECT_LT(code, 0) << label << " under the injected " << injection_->what;
      refused();
      const int32_t again = codeOf(call);
      EXPECT_EQ(again, 0) << label << " again after the injected " << injection_->what;
      return again == 0;
    }
    return succeeds(label, [&] { return codeOf(call); }, refused);
  }

  // After a refused call that would have added the waveform: it is not there.
  static std::function<void()> absent(void* wgen, const std::string& name) {
    return [wgen, name] {
      EXPECT_EQ(codeOf([&](vq8217hal_Status* s) {
                  HAL(wgen_setArbWaveformNextWritePosition)(wgen, name.c_str(), WGEN_POSITION_FROM_START, 0, s);
                }),
                kWaveformNotFound)
          << "a refused call left " << name << " behind";
    };
  }

  // The generation session of a device opened for generation, or null.
  void* openGeneration(void*& device) {
    device = openDevice("ao/0");
    if (device == nullptr) return nullptr;
    void* context = contextOf(device, DEVICE_CONTEXT_WGEN);
    void* wgen = nullptr;
    if (context == nullptr || !step("wgen_open", [&](vq8217hal_Status* s) { HAL(wgen_open)(nullptr, context, &wgen, s); })) {
      return nullptr;
    }
    return wgen;
  }

  // After a refused write that would have added the waveform: it is not
  // there, or it is there with nothing written (its clean-up could not be
  // made once it was allocated), so that a write position one quantum before
  // the current one is outside it.
  static std::function<void()> absentOrUnwritten(void* wgen, const std::string& name) {
    return [wgen, name] {
      const int32_t code = codeOf([&](vq8217hal_Status* s) {
        HAL(wgen_setArbWaveformNextWritePosition)(wgen, name.c_str(), WGEN_POSITION_FROM_CURRENT, -8, s);
      });
      EXPECT_TRUE(code == kWaveformNotFound || code == kOutsideTheWaveform)
          << "a refused write left " << name << " behind with something written (" << code << ")";
    };
  }

  // A write; one that allocates its waveform leaves none behind when refused,
  // or only the waveform its clean-up could not be made for.
  bool writeI16(void* wgen, const std::string& name, const std::vector<int16_t>& iq, const char* label,
                bool allocates = false) {
    return step(
        label,
        [&](vq8217hal_Status* s) {
          HAL(wgen_writeArbWaveformComplexI16)(wgen, name.c_str(), static_cast<int32_t>(iq.size() / 2), iq.data(),
                                              kTimeLimitMs, s);
        },
        allocates ? absentOrUnwritten(wgen, name) : [] {});
  }

  // What the session holds, as its exported calls show it: the scripts and
  // the waveform names they play, each waveform's length and place in memory
  // (from the download a write of one quantum at its start makes), and two
  // new waveforms; no two places overlap. Then it clears every waveform and
  // script. Runs without failures.
  std::string describe(void* wgen, const std::vector<std::string>& waveforms, const std::vector<std::string>& scripts,
                       const std::function<void(std::ostringstream&)>& more = {}) {
    std::ostringstream text;
    int32_t count = -1;
    text << "scripts " << codeOf([&](vq8217hal_Status* s) { HAL(wgen_getNumberOfScripts)(wgen, &count, s); }) << ":"
         << count << "\n";
    for (const std::string& script : scripts) {
      char names[1024] = {};
      int32_t required = -1;
      const int32_t code = codeOf([&](vq8217hal_Status* s) {
        HAL(wgen_getWaveformNamesWithScriptName)(wgen, script.c_str(), names, sizeof names, &required, s);
      });
      text << "  " << script << " " << code << " [" << names << "] " << required << "\n";
    }
    {
      char names[1024] = {};
      char script[256] = {};
      int32_t namesRequired = -1;
      int32_t scriptRequired = -1;
      const int32_t code = codeOf([&](vq8217hal_Status* s) {
        HAL(wgen_getWaveformNamesAndActiveScriptName)(wgen, names, sizeof names, &namesRequired, script,
                                                      sizeof script, &scriptRequired, s);
      });
      text << "first " << code << " [" << names << "] " << namesRequired << " " << script << " " << scriptRequired
           << "\n";
    }
    if (more) more(text);

    struct Range {
      std::string name;
      uint64_t start;
      uint64_t end;
    };
    std::vector<Range> ranges;
    EXPECT_EQ(vqsim_genRecordDownloads(resourceName.c_str(), true), 0);
    size_t downloads = 0;
    // The place of the waveform that the last write sent.
    const auto place = [&](const std::string& name, uint64_t samples) {
      vqsim_GenDownload download{};
      if (vqsim_genRecordedDownload(resourceName.c_str(), downloads, &download, nullptr, 0) != 0) {
        text << "  " << name << " no download\n";
        return;
      }
      ++downloads;
      ranges.push_back({name, download.address, download.address + samples * 4});
      text << "  " << name << " " << samples << " @" << download.address << "\n";
    };
    const std::vector<int16_t> quantum = ramp(8, 1);
    for (const std::string& name : waveforms) {
      // The length, from the refusal of a write position past the end.
      vqtest::HostStatus status;
      HAL(wgen_setArbWaveformNextWritePosition)(wgen, name.c_str(), WGEN_POSITION_FROM_START, 1 << 24, &status);
      if (status.code() != kOutsideTheWaveform) {
        text << "  " << name << " " << status.code() << "\n";
        continue;
      }
      const std::string mark = "\"usage\":\"kUsageTypeAllocWaveformLength\",\"value\":";
      const std::string elaboration = status.text();
      const size_t at = elaboration.find(mark);
      const uint64_t length = at == std::string::npos ? 0 : std::strtoull(elaboration.c_str() + at + mark.size(), nullptr, 10);
      EXPECT_EQ(codeOf([&](vq8217hal_Status* s) {
                  HAL(wgen_setArbWaveformNextWritePosition)(wgen, name.c_str(), WGEN_POSITION_FROM_START, 0, s);
                }),
                0);
      EXPECT_EQ(codeOf([&](vq8217hal_Status* s) {
                  HAL(wgen_writeArbWaveformComplexI16)(wgen, name.c_str(), 8, quantum.data(), kTimeLimitMs, s);
                }),
                0)
          << name;
      place(name, length);
    }
    const std::vector<int16_t> fresh = ramp(64, 2);
    for (const char* name : {"fresh-1", "fresh-2"}) {
      EXPECT_EQ(codeOf([&](vq8217hal_Status* s) {
                  HAL(wgen_writeArbWaveformComplexI16)(wgen, name, 64, fresh.data(), kTimeLimitMs, s);
                }),
                0)
          << name;
      place(name, 64);
    }
    EXPECT_EQ(vqsim_genRecordDownloads(resourceName.c_str(), false), 0);
    for (size_t a = 0; a < ranges.size(); ++a) {
      for (size_t b = a + 1; b < ranges.size(); ++b) {
        EXPECT_TRUE(ranges[a].end <= ranges[b].start || ranges[b].end <= ranges[a].start)
            << ranges[a].name << " and " << ranges[b].name << " share memory";
      }
    }
    int32_t largest = -1;
    text << "largest " << codeOf([&](vq8217hal_Status* s) { HAL(wgen_getMaximumWaveformSizeInSamples)(wgen, &largest, s); })
         << ":" << largest << "\n";
    EXPECT_EQ(codeOf([&](vq8217hal_Status* s) { HAL(wgen_clearAllWaveforms)(wgen, s); }), 0);
    EXPECT_EQ(codeOf([&](vq8217hal_Status* s) { HAL(wgen_clearAllScripts)(wgen, s); }), 0);
    return text.str();
  }

  // Allocating, writing (short and long names, allocated first or at once)
  // and clearing waveforms, one by one and all at once; writing, adding
  // markers to and deleting scripts; the host DMA settings. Ends with three
  // waveforms and two scripts.
  void waveformsAndScripts() {
    described_.clear();
    void* device = nullptr;
    void* wgen = openGeneration(device);
    if (wgen != nullptr) {
      const auto allocate = [&](const std::string& name, uint32_t samples) {
        return step(
            "wgen_allocateWaveform",
            [&](vq8217hal_Status* s) { HAL(wgen_allocateWaveform)(wgen, name.c_str(), samples, s); },
            absent(wgen, name));
      };
      // Two waveforms and a script that go with every waveform.
      allocate("early", 64);
      writeI16(wgen, "earlyWritten", ramp(64, 9), "wgen_writeArbWaveformComplexI16 before the clearing", true);
      step("wgen_writeScript early",
           [&](vq8217hal_Status* s) { HAL(wgen_writeScript)(wgen, "script early generate early end script", s); });
      step("wgen_clearAllWaveforms", [&](vq8217hal_Status* s) { HAL(wgen_clearAllWaveforms)(wgen, s); });
      allocate("short", 64);
      allocate(kLong, 128);
      allocate("gone", 64);
      writeI16(wgen, "short", ramp(64, 0), "wgen_writeArbWaveformComplexI16 allocated");
      writeI16(wgen, kLongWritten, ramp(128, 5), "wgen_writeArbWaveformComplexI16 at once, long name", true);
      writeI16(wgen, "auto", ramp(64, 7), "wgen_writeArbWaveformComplexI16 at once", true);
      step("wgen_setArbWaveformNextWritePosition", [&](vq8217hal_Status* s) {
        HAL(wgen_setArbWaveformNextWritePosition)(wgen, kLong.c_str(), WGEN_POSITION_FROM_START, 64, s);
      });
      {
        std::vector<float> iq(2 * 64, 0.25f);
        step("wgen_writeArbWaveformComplexF32", [&](vq8217hal_Status* s) {
          HAL(wgen_writeArbWaveformComplexF32)(wgen, kLong.c_str(), 64, iq.data(), kTimeLimitMs, 1.0, s);
        });
      }
      const wgen_HostDMABufferSettings settings{81920, 0, 0x4000};
      step("wgen_deployHostDMABufferSettings",
           [&](vq8217hal_Status* s) { HAL(wgen_deployHostDMABufferSettings)(wgen, &settings, s); });
      step("wgen_commitHostDMABufferSettings",
           [&](vq8217hal_Status* s) { HAL(wgen_commitHostDMABufferSettings)(wgen, s); });
      const std::string scripts = "script one generate short generate " + kLong +
                                  " end script script two repeat 2 generate auto generate auto end repeat"
                                  " end script";
      step("wgen_writeScript", [&](vq8217hal_Status* s) { HAL(wgen_writeScript)(wgen, scripts.c_str(), s); });
      const std::string marked = "script marked generate " + kLongWritten + " generate short end script";
      const std::string markedNames = kLongWritten + ",short";
      const uint32_t counts[] = {1, 1};
      const uint32_t positions[] = {0, 8};
      step("wgen_writeScriptAndAddMarkers", [&](vq8217hal_Status* s) {
        HAL(wgen_writeScriptAndAddMarkers)(wgen, marked.c_str(), markedNames.c_str(), "marker0,marker1", counts,
                                           positions, s);
      });
      step("wgen_deleteScript", [&](vq8217hal_Status* s) { HAL(wgen_deleteScript)(wgen, "two", s); });
      step("wgen_clearWaveform", [&](vq8217hal_Status* s) { HAL(wgen_clearWaveform)(wgen, "auto", s); });
      step("wgen_clearWaveform", [&](vq8217hal_Status* s) { HAL(wgen_clearWaveform)(wgen, "gone", s); });
      alloc::disarm();
      described_ = describe(wgen, {"early", "earlyWritten", "short", kLong, kLongWritten, "auto", "gone"},
                            {"early", "one", "two", "marked"});
    }
    HAL(device_close)(device);
  }

  // Streaming: a streaming waveform named, the priming depth, a script
  // selected and generated, a write while generating that wraps, abort (which
  // rewinds the streaming waveform), selecting other scripts, a reset and an
  // initiate that selects the only script. Ends configured, not generating.
  void generation() {
    described_.clear();
    if (overlapped_) {
      // The device takes downloads overlapped: selections and writes return
      // with their download pending, and the initiate waits for it.
      uint8_t traits[VQSIM_GEN_TRAITS_SIZE];
      ASSERT_EQ(vqsim_genGetTraits(resourceName.c_str(), traits, sizeof traits), 0);
      traits[47] = 1;  // supportsOverlappedDownload
      ASSERT_EQ(vqsim_genSetTraits(resourceName.c_str(), traits, sizeof traits), 0);
    }
    void* device = nullptr;
    void* wgen = openGeneration(device);
    if (wgen != nullptr) {
      // Streaming parameters 2000 and 10 need more than 4020 samples.
      writeI16(wgen, kStreamed, ramp(4096, 0), "wgen_writeArbWaveformComplexI16 streamed", true);
      {
        std::vector<double> i(64, 0.5), q(64, -0.5);
        step(
            "wgen_writeArbWaveformDouble",
            [&](vq8217hal_Status* s) {
              HAL(wgen_writeArbWaveformDouble)(wgen, "other", 64, i.data(), q.data(), kTimeLimitMs, 1.0, s);
            },
            absentOrUnwritten(wgen, "other"));
      }
      step("wgen_deployStreamingWaveformName", [&](vq8217hal_Status* s) {
        HAL(wgen_deployStreamingWaveformName)(wgen, kStreamed.c_str(), s);
      });
      step("wgen_deployPrimingDepth", [&](vq8217hal_Status* s) { HAL(wgen_deployPrimingDepth)(wgen, 1024, s); });
      const std::string scripts = "script play generate " + kStreamed +
                                  " end script script " + kIdle + " generate other generate other end script";
      step("wgen_writeScript", [&](vq8217hal_Status* s) { HAL(wgen_writeScript)(wgen, scripts.c_str(), s); });
      // What the device holds after each selection; after a refused one,
      // selecting the script current before brings that script back.
      std::string current;
      std::map<std::string, uint64_t> instructions;
      const auto select = [&](const char* label, const std::string& name) {
        const auto held = [&] {
          vqsim_GenState state{};
          EXPECT_EQ(vqsim_genState(resourceName.c_str(), &state), 0);
          return state.instructions;
        };
        const bool selected = step(
            label, [&](vq8217hal_Status* s) { HAL(wgen_selectActiveScript)(wgen, name.c_str(), s); },
            [&] {
              if (current.empty()) return;
              EXPECT_EQ(codeOf([&](vq8217hal_Status* s) {
                          HAL(wgen_selectActiveScript)(wgen, current.c_str(), s);
                        }),
                        0);
              EXPECT_EQ(held(), instructions[current]) << current << " selected again is on the device";
            });
        if (selected) {
          current = name;
          instructions[name] = held();
        }
      };
      select("wgen_selectActiveScript play", "play");
      // An overlapped initiate that fails in its wait for the script's
      // pending download leaves no script current (the device may not hold
      // it): the host selects it again.
      step(
          "wgen_initiate", [&](vq8217hal_Status* s) { HAL(wgen_initiate)(wgen, s); },
          [&] {
            if (!overlapped_) return;
            EXPECT_EQ(codeOf([&](vq8217hal_Status* s) { HAL(wgen_selectActiveScript)(wgen, "play", s); }), 0);
          });
      writeI16(wgen, kStreamed, ramp(64, 3), "wgen_writeArbWaveformComplexI16 while generating");
      // An abort that fails once the generation has stopped leaves the
      // streaming waveform where the write left it: the host rewinds it.
      const auto rewind = [&] {
        EXPECT_EQ(codeOf([&](vq8217hal_Status* s) {
                    HAL(wgen_setArbWaveformNextWritePosition)(wgen, kStreamed.c_str(), WGEN_POSITION_FROM_START, 0, s);
                  }),
                  0);
      };
      step("wgen_abort", [&](vq8217hal_Status* s) { HAL(wgen_abort)(wgen, s); }, rewind);
      select("wgen_selectActiveScript idle", kIdle);
      select("wgen_selectActiveScript play again", "play");
      step("wgen_resetHwState", [&](vq8217hal_Status* s) { HAL(wgen_resetHwState)(wgen, s); });
      step("wgen_clearAllScripts", [&](vq8217hal_Status* s) { HAL(wgen_clearAllScripts)(wgen, s); });
      const std::string only = "script only generate " + kStreamed + " end script";
      step("wgen_writeScript only", [&](vq8217hal_Status* s) { HAL(wgen_writeScript)(wgen, only.c_str(), s); });
      // The session is not configured: an initiate whose own selection failed
      // after it made the script current keeps it current, and initiating
      // again would be refused as unconfigured. The host selects it.
      step(
          "wgen_initiate selecting", [&](vq8217hal_Status* s) { HAL(wgen_initiate)(wgen, s); },
          [&] {
            EXPECT_EQ(codeOf([&](vq8217hal_Status* s) { HAL(wgen_selectActiveScript)(wgen, "only", s); }), 0);
          });
      writeI16(wgen, kStreamed, ramp(4096, 4), "wgen_writeArbWaveformComplexI16 while generating again");
      step("wgen_abort again", [&](vq8217hal_Status* s) { HAL(wgen_abort)(wgen, s); }, rewind);
      alloc::disarm();
      described_ = describe(wgen, {kStreamed, "other"}, {"play", kIdle, "only"}, [&](std::ostringstream& text) {
        uint64_t space = 0;
        const int32_t code = codeOf([&](vq8217hal_Status* s) {
          HAL(wgen_readStreamingWaveformSpaceAvailableInSamples)(wgen, &space, s);
        });
        int32_t streaming = -1;
        codeOf([&](vq8217hal_Status* s) { HAL(wgen_isStreamingWaveform)(wgen, kStreamed.c_str(), &streaming, s); });
        vqsim_GenState state{};
        EXPECT_EQ(vqsim_genState(resourceName.c_str(), &state), 0);
        text << "streaming " << streaming << " space " << code << ":" << space << " generating " << state.generating
             << " instructions " << state.instructions << "\n";
      });
    }
    HAL(device_close)(device);
  }

  // A fresh device session after the run: two new waveforms from the start
  // of the memory, and nothing generating.
  std::string freshSession() {
    std::ostringstream text;
    void* device = nullptr;
    void* wgen = openGeneration(device);
    if (wgen != nullptr) text << describe(wgen, {}, {});
    HAL(device_close)(device);
    return text.str();
  }

  Plan plan() {
    Plan plan;
    plan.dense = 400;
    plan.stride = 7;
    plan.replay = [this] { return described_ + "fresh session\n" + freshSession(); };
    return plan;
  }

  // Runs the sequence once without a failure and once under each injection;
  // each failed step is made again and the host's own steps follow it, so
  // that the state left gives what the run without a failure gave.
  void inject(const char* name, const std::function<void()>& sequence, const std::vector<Injection>& injections) {
    resetSimulator();
    ASSERT_EQ(vqsim_genSetSampleBudget(resourceName.c_str(), 4096), 0);
    sequence();
    const std::string untouched = described_;
    ASSERT_FALSE(HasFailure()) << name << " fails without an injection";
    for (const Injection& injection : injections) {
      SCOPED_TRACE(std::string(name) + ": " + injection.step + " under the injected " + injection.what);
      resetSimulator();
      ASSERT_EQ(vqsim_genSetSampleBudget(resourceName.c_str(), 4096), 0);
      injection_ = &injection;
      injected_ = false;
      sequence();
      injection_ = nullptr;
      EXPECT_TRUE(injected_) << "no step " << injection.step;
      EXPECT_EQ(described_, untouched);
      EXPECT_EQ(vqfpgasim_openSessionCount(), 0u);
      if (HasFailure()) return;
    }
  }

  std::string described_;
  bool overlapped_ = false;
  const Injection* injection_ = nullptr;
  bool injected_ = false;
};

TEST_F(GenerationSweep, WaveformsAndScripts) {
  sweep("waveforms and scripts", [&] { waveformsAndScripts(); }, plan());
}

TEST_F(GenerationSweep, SettingsSelectionGenerationAndStreaming) {
  sweep("generation and streaming",
        [&] {
          ASSERT_EQ(vqsim_genSetSampleBudget(resourceName.c_str(), 4096), 0);
          generation();
        },
        plan());
}

// Each driver request and FIFO call of a step fails once: the step fails,
// leaves what its steps did before the failure, and succeeds when made
// again from there.
TEST_F(GenerationSweep, DriverAndFifoFailuresOfWaveformsAndScripts) {
  inject("waveforms and scripts", [&] { waveformsAndScripts(); },
         {
             kernelErrno("wgen_writeArbWaveformComplexI16 allocated", kBeginDownload),
             kernelStatus("wgen_writeArbWaveformComplexI16 at once, long name", kBeginDownload),
             kernelStatus("wgen_writeArbWaveformComplexI16 at once", kDownloadComplete),
             fifoCall("wgen_writeArbWaveformComplexI16 at once, long name", "VqFpgaDll_AcquireFifoWriteElementsU8"),
             fifoCall("wgen_writeArbWaveformComplexI16 at once", "VqFpgaDll_ReleaseFifoElements"),
             fifoCall("wgen_writeArbWaveformComplexF32", "VqFpgaDll_AcquireFifoWriteElementsU8"),
             fifoCall("wgen_commitHostDMABufferSettings", "VqFpgaDll_ConfigureFifo2"),
             fifoCall("wgen_commitHostDMABufferSettings", "VqFpgaDll_StartFifo"),
             fifoCall("wgen_commitHostDMABufferSettings", "VqFpgaDll_StopFifo"),
         });
}

TEST_F(GenerationSweep, DriverAndFifoFailuresOfGeneration) {
  inject("generation and streaming", [&] { generation(); },
         {
             kernelErrno("wgen_writeArbWaveformComplexI16 streamed", kBeginDownload),
             fifoCall("wgen_writeArbWaveformDouble", "VqFpgaDll_AcquireFifoWriteElementsU8"),
             kernelStatus("wgen_deployStreamingWaveformName", kDeploySettings),
             kernelStatus("wgen_selectActiveScript play", kBeginDownload),
             fifoCall("wgen_selectActiveScript play", "VqFpgaDll_WriteFifoU8"),
             kernelStatus("wgen_selectActiveScript play", kDownloadComplete),
             kernelStatus("wgen_selectActiveScript play", kDeploySettings),
             kernelErrno("wgen_selectActiveScript play", kConfigure),
             kernelStatus("wgen_initiate", kInitiate),
             kernelStatus("wgen_writeArbWaveformComplexI16 while generating", kBeginDownload),
             fifoCall("wgen_writeArbWaveformComplexI16 while generating", "VqFpgaDll_AcquireFifoWriteElementsU8"),
             kernelStatus("wgen_abort", kAbort),
             kernelStatus("wgen_abort", kResetStreaming),
             kernelStatus("wgen_selectActiveScript idle", kDownloadComplete),
             fifoCall("wgen_selectActiveScript idle", "VqFpgaDll_WriteFifoU8"),
             kernelStatus("wgen_resetHwState", kReset),
             kernelStatus("wgen_initiate selecting", kDownloadComplete),
             kernelErrno("wgen_initiate selecting", kInitiate),
             kernelStatus("wgen_abort again", kResetStreaming),
         });
}

// The same with a device that takes downloads overlapped.
TEST_F(GenerationSweep, OverlappedSettingsSelectionGenerationAndStreaming) {
  overlapped_ = true;
  sweep("overlapped generation and streaming",
        [&] {
          ASSERT_EQ(vqsim_genSetSampleBudget(resourceName.c_str(), 4096), 0);
          generation();
        },
        plan());
}

// Overlapped, a selection does not wait for its download: a failed wait for
// it comes at the initiate, which ends the download.
TEST_F(GenerationSweep, DriverAndFifoFailuresOfOverlappedGeneration) {
  overlapped_ = true;
  inject("overlapped generation and streaming", [&] { generation(); },
         {
             kernelStatus("wgen_writeArbWaveformComplexI16 streamed", kBeginDownload),
             fifoCall("wgen_writeArbWaveformDouble", "VqFpgaDll_AcquireFifoWriteElementsU8"),
             kernelStatus("wgen_selectActiveScript play", kBeginDownload),
             fifoCall("wgen_selectActiveScript play", "VqFpgaDll_WriteFifoU8"),
             kernelStatus("wgen_initiate", kDownloadComplete),
             kernelStatus("wgen_initiate", kInitiate),
             kernelStatus("wgen_writeArbWaveformComplexI16 while generating", kBeginDownload),
             kernelStatus("wgen_abort", kResetStreaming),
             fifoCall("wgen_abort", "VqFpgaDll_StopFifo"),
             kernelStatus("wgen_selectActiveScript idle", kBeginDownload),
             kernelStatus("wgen_resetHwState", kReset),
             kernelStatus("wgen_initiate selecting", kDownloadComplete),
             kernelErrno("wgen_initiate selecting", kInitiate),
             kernelStatus("wgen_abort again", kResetStreaming),
         });
}

// Marker groups asked for without the counts array, or with a count but no
// positions array, are refused (-52005) before the group is made: the only
// memory taken first is the script text's copy and the two name lists.
TEST_F(GenerationSweep, MarkerGroupsWithoutCountsOrPositionsAreRefusedBeforeTheGroupIsMade) {
  void* device = openDevice("ao/0");
  ASSERT_NE(device, nullptr);
  void* context = contextOf(device, DEVICE_CONTEXT_WGEN);
  void* wgen = nullptr;
  ASSERT_EQ(codeOf([&](vq8217hal_Status* s) { HAL(wgen_open)(nullptr, context, &wgen, s); }), 0);
  // No counts, or counts with no positions to read them from.
  const uint32_t one[] = {1};
  for (const uint32_t* counts : {static_cast<const uint32_t*>(nullptr), one}) {
    SCOPED_TRACE(counts == nullptr ? "no counts" : "no positions");
    const auto call = [&] {
      return codeOf([&](vq8217hal_Status* s) {
        HAL(wgen_writeScriptAndAddMarkers)(wgen, "script s generate w end script", "w", "marker0", counts, nullptr, s);
      });
    };
    ASSERT_EQ(call(), -52005);  // this thread's calls need nothing more from here on
    uint64_t n = 1;
    for (;; ++n) {
      ASSERT_LT(n, 50u) << "the refusal keeps allocating";
      alloc::failAt(n, alloc::Scope::kLibrary);
      const int32_t code = call();
      alloc::disarm();
      if (!alloc::fired()) {
        EXPECT_EQ(code, -52005);
        break;
      }
      EXPECT_EQ(code, kMemoryFull) << "allocation " << n;
    }
    EXPECT_EQ(n, 4u);
  }
  HAL(device_close)(device);
}

// The user generation family: a device file that cannot be opened leaves no
// handle and nothing open; a request the driver fails leaves the handle
// working.
TEST_F(GenerationSweep, UserGenerationDeviceFileAndRequests) {
  resetSimulator();
  const std::string userOptions = "{\"deviceInterfacePath\": \"" + jsonEscaped(devicePath) + "\"}";
  const size_t filesBefore = vqsim_openFileCount();
  void* handle = reinterpret_cast<void*>(0x1);
  ASSERT_EQ(vqsim_injectOpenErrno(devicePath.c_str(), EIO), 0);
  EXPECT_LT(HAL(usergen_open)(userOptions.c_str(), nullptr, &handle), 0);
  ASSERT_EQ(vqsim_injectOpenErrno(devicePath.c_str(), 0), 0);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(vqsim_openFileCount(), filesBefore);
  ASSERT_EQ(HAL(usergen_open)(userOptions.c_str(), nullptr, &handle), 0);
  for (const uint32_t code : {0x00205100u, 0x00205101u, 0x00205102u}) {
    SCOPED_TRACE(code);
    int32_t first = 1;
    int32_t second = 2;
    const auto request = [&] {
      switch (code) {
        case 0x00205100u:
          return HAL(usergen_initiate)(handle);
        case 0x00205101u:
          return HAL(usergen_abort)(handle);
        default:
          return HAL(usergen_checkGenerationStatus)(handle, &first, &second);
      }
    };
    ASSERT_EQ(vqsim_injectErrno(code, EIO), 0);
    EXPECT_LT(request(), 0);
    ASSERT_EQ(vqsim_injectErrno(code, 0), 0);
    EXPECT_EQ(first, 1) << "values kept when the request failed";
    EXPECT_EQ(second, 2);
    EXPECT_EQ(request(), 0);
  }
  HAL(usergen_close)(handle);
  EXPECT_EQ(vqsim_openFileCount(), filesBefore);
}

}  // namespace
