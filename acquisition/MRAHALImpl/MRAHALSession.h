// The acquisition HAL session behind the mra_ family: owns the status and
// fetch FIFOs, the command control over the kernel driver, the engine, and
// the settings last deployed (mra_reset deploys them again).
#pragma once
#include <cstdint>
#include <memory>

#include "acquisition/MRAHALImpl/MRAHALCommandControlProxy.h"
#include "acquisition/vqmrecacq/HWControl.h"
#include "fpga/vqisl/Fifo.h"

namespace mrahal {

class MRAHALSession {
 public:
  MRAHALSession(uint32_t fpgaSession, uint8_t instance, std::shared_ptr<sdihal::iInterfaceProxy_mra> proxy);
  virtual ~MRAHALSession();
  MRAHALSession(const MRAHALSession&) = delete;
  MRAHALSession& operator=(const MRAHALSession&) = delete;

  vqmrecacq::HWControlInterface& getHWControl();
  vqmrecacq::Settings2& getStoredSettings();

  void storeSettings(const vqmrecacq::Settings& settings);
  void storeSettings2(const vqmrecacq::Settings2& settings) { getStoredSettings() = settings; }
  void storeAcquisitionSettings(const vqmrecacq::AcquisitionSettings& s) { getStoredSettings().acquisition = s; }
  void storeRecordSettings(const vqmrecacq::RecordSettings& s) { getStoredSettings().record = s; }
  void storeImmediateTriggerSettings(const vqmrecacq::ImmediateTriggerSettings& s) {
    getStoredSettings().immediateTrigger = s;
  }
  void storeMemoryReadGrantTime(uint32_t t) { getStoredSettings().memoryReadGrantTime = t; }
  void storeMemoryWriteGrantTime(uint32_t t) { getStoredSettings().memoryWriteGrantTime = t; }
  void storePriorityArbiterSettings(const vqmrecacq::PriorityArbiterSettings& s) {
    getStoredSettings().priorityArbiter = s;
  }

  // Engine reset, the stored settings deployed and committed, the fetch
  // format read back from the driver.
  void reset();
  void waitForSamples2(uint64_t record, uint32_t relativeTo, uint64_t numSamples, int64_t offset, int64_t deadline,
                       uint64_t* firstSample, uint64_t* count, vqmrecacq::SampleWaitStatus* waitStatus);
  void checkForSamples(uint64_t record, uint32_t relativeTo, uint64_t numSamples, int64_t offset,
                       uint64_t* firstSample, uint64_t* count, vqmrecacq::SampleWaitStatus* waitStatus);

  // The defaults stored at construction from the engine's traits.
  static vqmrecacq::Settings2 defaultSettings(const vqmrecacq::HWTraits& traits) noexcept;

 private:
  void refreshRecordTimestamps(uint64_t record, vqmrecacq::SampleWaitStatus* waitStatus);

  // Declared in the reverse of their release order.
  std::unique_ptr<vqisl::Fifo<unsigned long>> statusFifo_;
  std::unique_ptr<vqisl::Fifo<unsigned char>> fetchFifo_;
  std::unique_ptr<MRAHALCommandControlProxy> proxy_;
  std::unique_ptr<vqmrecacq::HWControl> engine_;
  std::unique_ptr<vqmrecacq::Settings2> storedSettings_;
};

}  // namespace mrahal
