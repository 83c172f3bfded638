// The engine's only path to the hardware: every command is one operation,
// reporting into the caller's platform status.
#pragma once
#include <cstdint>

#include "status/vqapal/tStatus.h"
#include "wgen/vqwgen/hwControl/HWRecords.h"

namespace vqwgen {

// Each command reports failure through the status record it is given; the engine and the poller
// turn a failed status into an exception after the call.
class CommandControlInterface {
 public:
  virtual ~CommandControlInterface() = default;

  // Writes the traits through out; the engine passes true as the flag, both at construction and on
  // refresh.
  virtual void getTraits(HWTraits* out, nVQAPALS100::tStatus& status, bool flag) = 0;
  virtual bool isReadyForDownload(nVQAPALS100::tStatus& status) = 0;
  // The legacy form: 36 bytes.
  virtual void deployLegacySettings(const HWSettingsForm& settings, nVQAPALS100::tStatus& status) = 0;
  // The current form: 37 bytes.
  virtual void deploySettings(const HWSettingsForm& settings, nVQAPALS100::tStatus& status) = 0;
  virtual void writeByteSetting(const uint8_t* value, nVQAPALS100::tStatus& status) = 0;
  virtual void configure(nVQAPALS100::tStatus& status, bool flag) = 0;
  virtual void writeFlagSetting(nVQAPALS100::tStatus& status, bool flag) = 0;
  virtual void initiate(nVQAPALS100::tStatus& status) = 0;
  virtual void reset(nVQAPALS100::tStatus& status) = 0;
  virtual void abort(nVQAPALS100::tStatus& status) = 0;
  virtual void isGenerationDone(bool* done, nVQAPALS100::tStatus& status) = 0;
  virtual void checkForUnderflow(bool* underflow, nVQAPALS100::tStatus& status) = 0;
  // beginDownload, isDownloadComplete and endDownload frame one transfer: the download manager
  // announces it, waits for completion and, on failure, ends it; an abort ends a pending one too.
  virtual void beginDownload(const DownloadRequest& request, nVQAPALS100::tStatus& status) = 0;
  virtual void isDownloadComplete(bool* complete, nVQAPALS100::tStatus& status) = 0;
  virtual void endDownload(nVQAPALS100::tStatus& status) = 0;
  virtual void resetStreaming(nVQAPALS100::tStatus& status) = 0;
  // The answer is in memory words; the engine converts it to samples.
  virtual uint64_t readStreamingSpaceAvailable(nVQAPALS100::tStatus& status) = 0;
};

}  // namespace vqwgen
