// Records of the acquisition status: the status messages of the FPGA, one
// entry per record slot, and what the status operations report.
#pragma once
#include <cstdint>

namespace vqmrecacq {

enum class RecordStatusKind : uint32_t {
  RequestStatus = 0,
  Timestamp = 1,
  RecordStart = 2,
  RecordEnd = 3,
  ReferenceTrigger = 4,
  Progress = 5,
  ReferenceTriggerSeen = 6,
  TriggerCounts = 7,
};
inline constexpr uint32_t kLastRecordStatusKind = 17;  // 8 to 17 are reserved

// Two consecutive elements of the status FIFO.
struct RecordStatusMessage {
  uint64_t kind;  // low 32 bits
  uint64_t payload;
};

struct RecordStatusEntry {
  uint64_t memoryOffset;
  uint8_t referenceTriggerSeen;
  uint64_t referenceTriggerSample;
  uint8_t complete;
  uint64_t samplesAcquired;
  uint64_t readPosition;
  uint64_t startAddress;
  int64_t firstPretriggerSample;
  uint64_t firstAvailableSample;
  uint64_t lastSample;
  uint32_t referenceTriggerCorrection;
  uint8_t timestampCount;
  uint64_t pretriggerSamples;
  uint64_t posttriggerSamples;
};

enum RecordState : int32_t {
  NotStarted = 0,
  InProgress = 1,
  Complete = 2,
  Overwritten = 3,
};

struct RecordStatus {
  int32_t recordState;
  uint8_t referenceTriggerSeen;
  uint64_t referenceTriggerSample;
  int64_t firstPretriggerSample;
  uint64_t samplesAcquired;
  uint64_t readPosition;
  uint64_t firstAvailableSample;
  uint64_t lastSample;
  uint64_t* timestamps;
  uint64_t timestampCapacity;
  uint64_t maxTimestamps;
  uint64_t* timestampCountOut;
};

struct AcquisitionStatus {
  uint8_t writeOverflow;
  uint8_t acquisitionDone;
  uint64_t recordsDone;
  uint8_t recordInProgress;
  uint8_t referenceTriggerSeen;
  uint64_t referenceTriggerSample;
  uint64_t samplesAcquired;
};

}  // namespace vqmrecacq
