// What the host tests of this folder share: the stand-ins the library loads by
// name, a fresh simulated device whose FPGA has the FIFOs every context
// needs, and session options with or without a companion module.
#pragma once
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/support/HalLibrary.h"
#include "vqfpgasim.h"
#include "vqsim.h"
#include "vqsim_acq.h"
#include "vqsim_calin.h"
#include "vqsim_gen.h"

namespace vqtest {

enum class Companion { kNone, kSwitch, kLO8277, kLO8257, kSwitchAndLO8257 };

inline const char* nameOf(Companion companion) {
  switch (companion) {
    case Companion::kNone: return "no companion";
    case Companion::kSwitch: return "auxiliary switch";
    case Companion::kLO8277: return "8277 LO";
    case Companion::kLO8257: return "8257 LO";
    case Companion::kSwitchAndLO8257: return "auxiliary switch and 8257 LO";
  }
  return "?";
}

// The options member that names the 8257 LO module (driven through the
// generator driver's stand-in).
inline constexpr const char* kLO8257Member = ", \"lo\": {\"resourceName\": \"vqlo57\", \"pid\": \"27457\"}";

class SimulatedHost : public ::testing::Test {
 protected:
  // A fresh simulator whose FPGA has the calibration measurement FIFO,
  // the acquisition's status and fetch FIFOs and the waveform download FIFO.
  static void resetSimulator() {
    ASSERT_EQ(vqsim_reset(), 0);
    ASSERT_EQ(vqfpgasim_reset(), 0);
    ASSERT_EQ(vqfpgasim_declareFifo(VQSIM_CALIN_FIFO, 5, VQFPGASIM_TARGET_TO_HOST, 8), 0);
    ASSERT_EQ(vqsim_acqDeclareFifos(), 0);
    ASSERT_EQ(vqsim_genDeclareDownloadFifo(), 0);
  }

  void SetUp() override {
    static const bool standIns = dlopen(VQ_ROCO_LIBRARY, RTLD_NOW | RTLD_GLOBAL) != nullptr &&
                                 dlopen(VQ_GENR_LIBRARY, RTLD_NOW | RTLD_GLOBAL) != nullptr;
    ASSERT_TRUE(standIns) << dlerror();
    ASSERT_NE(vqtest::halLibrary(), nullptr) << dlerror();
    resetSimulator();
    char name[64] = {};
    char path[512] = {};
    ASSERT_EQ(vqsim_defaultDevice(name, sizeof name, path, sizeof path), 0);
    resourceName = name;
  }

  // The session options with the companion's member; the self-calibration
  // members name the transceiver's library ("pid" 0x6B96) and a bitfile.
  std::string options(Companion companion) {
    char members[2048] = {};
    EXPECT_EQ(vqsim_sessionOptions(resourceName.c_str(), "uid-1", members, sizeof members), 0);
    std::string text = std::string("{") + members + ", \"pid\": \"27542\", \"bitfileName\": \"vqsim_test.lvbitx\"";
    char companionMembers[1024] = {};
    switch (companion) {
      case Companion::kNone:
        break;
      case Companion::kSwitch:
      case Companion::kSwitchAndLO8257:
        EXPECT_EQ(vqsim_addCompanion(VQSIM_COMPANION_AUX_SWITCH, "vqsw0", 12, companionMembers,
                                     sizeof companionMembers), 0);
        text += std::string(", ") + companionMembers;
        if (companion == Companion::kSwitchAndLO8257) {
          text += kLO8257Member;
        }
        break;
      case Companion::kLO8277:
        EXPECT_EQ(vqsim_addCompanion(VQSIM_COMPANION_LO_8277, "vqlo77", 13, companionMembers,
                                     sizeof companionMembers), 0);
        text += std::string(", ") + companionMembers;
        break;
      case Companion::kLO8257:
        text += kLO8257Member;
        break;
    }
    return text + "}";
  }

  std::string resourceName;
};

}  // namespace vqtest
