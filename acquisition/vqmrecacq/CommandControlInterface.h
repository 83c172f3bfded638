// The hardware commands of the acquisition engine. Every command reports
// through the caller's platform status and never throws; a command given a
// status that already holds an error does nothing.
#pragma once
#include <cstdint>

#include "acquisition/vqmrecacq/FetchRecords.h"
#include "acquisition/vqmrecacq/Records.h"
#include "status/vqapal/tStatus.h"

namespace vqmrecacq {

using nVQAPALS100::tStatus;

// Pure interface the engine calls for each hardware command; results come back only through the
// status argument and the out-pointers, so an out-value means something only once the status holds
// no error.
class CommandControlInterface {
 public:
  virtual void getTraits(HWTraits* traits, tStatus& status, uint8_t flag) = 0;
  virtual void updateInputSampleFormat(tStatus& status) = 0;
  virtual void updateFetchFifoFormat(tStatus& status) = 0;
  // Each deploy command has a commit command of matching name; only the commit commands take the
  // extra flag byte.
  virtual void deploySettings(const Settings& settings, tStatus& status) = 0;
  virtual void deployAcquisitionSettings(const AcquisitionSettings& settings, tStatus& status) = 0;
  virtual void deployRecordSettings(const RecordSettings& settings, tStatus& status) = 0;
  virtual void deployImmediateTriggerSettings(const ImmediateTriggerSettings& settings, tStatus& status) = 0;
  virtual void deployPriorityArbiterSettings(const PriorityArbiterSettings& settings, tStatus& status) = 0;
  virtual void deployMemoryReadGrantTime(uint32_t grantTime, tStatus& status) = 0;
  virtual void deployMemoryWriteGrantTime(uint32_t grantTime, tStatus& status) = 0;
  virtual void reservedCommand(tStatus& status) = 0;
  virtual void commit(tStatus& status, uint8_t flag) = 0;
  virtual void commitAcquisitionSettings(tStatus& status, uint8_t flag) = 0;
  virtual void commitRecordSettings(tStatus& status, uint8_t flag) = 0;
  virtual void commitImmediateTriggerSettings(tStatus& status, uint8_t flag) = 0;
  virtual void commitPriorityArbiterSettings(tStatus& status, uint8_t flag) = 0;
  virtual void commitMemoryReadGrantTime(tStatus& status, uint8_t flag) = 0;
  virtual void commitMemoryWriteGrantTime(tStatus& status, uint8_t flag) = 0;
  virtual void initiate(tStatus& status) = 0;
  virtual void reset(tStatus& status) = 0;
  virtual void abort(tStatus& status) = 0;
  virtual void requestStatusUpdate(tStatus& status) = 0;
  // FetchManager::requestRecord queues its request before calling this, and takes it off both
  // queues again when the status reports an error.
  virtual void requestRecord(const FpgaRecordRequest& request, tStatus& status) = 0;
  // The result is written through the byte pointer; a status already in error leaves that byte as
  // the caller set it.
  virtual void checkWriteOverflow(uint8_t* writeOverflow, tStatus& status) = 0;
  virtual void readDriverFlag(uint8_t* flag, tStatus& status) = 0;
  // Virtual so that an implementation can be destroyed through a pointer to this interface.
  virtual ~CommandControlInterface() = default;
};

}  // namespace vqmrecacq
