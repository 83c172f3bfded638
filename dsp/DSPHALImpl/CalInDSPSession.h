// The calibration-input DSP of the acquisition path: tone settings staged
// here and committed on message 1, captures started through the kernel and
// their measurement words read back from the FPGA FIFO by the processor of
// the image's FIFO format.
#pragma once
#include <cstdint>
#include <memory>

#include "dsp/DSPHALImpl/CalInFIFOProcessors.h"
#include "dsp/DSPHALImpl/CalInRecords.h"
#include "fpga/vqisl/Fifo.h"

namespace sdihal {
class iInterfaceProxy_calindsp;
}

namespace dsphal {

class CalInDSPSession final : public caldsphal::CalInDSPHALInterface {
 public:
  // Reads the traits and picks the processor: -52002 for an unknown FIFO
  // format. Traits without sample lanes are taken; the settings refuse them
  // (-52003) where the lanes divide.
  CalInDSPSession(std::shared_ptr<sdihal::iInterfaceProxy_calindsp> api, std::unique_ptr<vqisl::Fifo<long>> fifo);
  // Clears the errors and stops the FIFO when it was started; never fails.
  ~CalInDSPSession() override;

  void getTraits(caldsphal::CalInTraits* traits, bool refresh) override;
  void setMeasurementSettings(const caldsphal::CalInMeasurementSettings* settings) override;
  void sendMessage(int32_t message) override;
  void readMeasurements(caldsphal::EQMeasurements* measurements, caldsphal::CalInErrors* errors) override;
  void clearErrors() override;
  void readRawIQData(double* iData, double* qData, int32_t size, caldsphal::CalInErrors* errors) override;
  void reUseCapturedData(bool reUse) override;

 private:
  void readTraits();
  void ensureFifoStarted();
  void drainFifo();
  void commit();
  void enableRawIQ(uint8_t flag);
  void startCapture();

  std::unique_ptr<vqisl::Fifo<long>> fifo_;
  std::unique_ptr<caldsphal::iCalInFIFOProcessor> processor_;
  std::shared_ptr<sdihal::iInterfaceProxy_calindsp> api_;
  uint8_t committedNumberOfAverages_ = 0;
  caldsphal::CalInSettingsRecord settings_{};
  uint8_t pendingSummaryIgnoresCondition1_ = 0;
  uint8_t committedSummaryIgnoresCondition1_ = 0;
  bool fifoStarted_ = false;
  caldsphal::CalInTraits traits_{};
};

}  // namespace dsphal
