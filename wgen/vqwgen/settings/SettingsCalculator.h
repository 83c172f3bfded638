// Turns the user's generation settings and the hardware traits into the
// engine's settings record: the priming depth checked and rounded to whole
// sample quanta (and limited by the selected script's length), and the
// streaming waveform's placement in waveform memory.
#pragma once
#include <cstdint>
#include <string>

#include "wgen/vqwgen/hwControl/HWRecords.h"
#include "wgen/vqwgen/waveform/WaveformTable.h"

namespace vqwgen {

struct UserSettings {
  uint8_t userFlag = 0;
  uint16_t streamingParameter1 = 60;
  uint16_t streamingParameter2 = 30;
  uint32_t primingDepth = 800;
  uint32_t scriptLengthLimit = 200;  // quanta; 0 means no limit
  std::string streamingWaveformName;
};

// The calculator's result copy: the settings and the priming depth it used.
struct CalculatedUserSettings : UserSettings {
  int32_t coercedPrimingDepth = 0;
};

class SettingsCalculatorInterface {
 public:
  virtual void calculateSettings(const WaveformFinderInterface& finder, const UserSettings& in,
                                 CalculatedUserSettings& out, HWSettings& settings) const = 0;
  virtual void calculateSettingsWithFlag(const WaveformFinderInterface& finder, const UserSettings& in,
                                         CalculatedUserSettings& out, HWSettings& settings) const = 0;
  virtual ~SettingsCalculatorInterface() = default;
};

class SettingsCalculator final : public SettingsCalculatorInterface {
 public:
  // Keeps the traits as given; a zero one fails only where it is divided by.
  explicit SettingsCalculator(const HWTraits& traits);

  // `settings` is replaced only when every check passed; its userFlag stays.
  void calculateSettings(const WaveformFinderInterface& finder, const UserSettings& in, CalculatedUserSettings& out,
                         HWSettings& settings) const override;
  // As calculateSettings, and the userFlag of `in` reaches `out` and `settings`.
  void calculateSettingsWithFlag(const WaveformFinderInterface& finder, const UserSettings& in,
                                 CalculatedUserSettings& out, HWSettings& settings) const override;

 private:
  HWTraits traits_;
};

}  // namespace vqwgen
