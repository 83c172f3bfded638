// Records of the fetch side: what a record request asks of the FPGA, what
// stays pending until the FPGA answers it, and the state of the retrieval
// that hands its bytes to the caller.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vqmrecacq {

struct RecordRequestOptions {
  uint8_t requestFlag;
  int32_t requestValue;
};

// The record handed to the driver with a record request.
struct FpgaRecordRequest {
  uint64_t memoryOffset;  // the record slot's offset in memory words
  uint64_t offsetInSlot;
  uint64_t length;   // samples x sample width
  uint64_t address;  // start address + first sample x sample width
  uint64_t recordNumber;
  uint8_t requestFlag;
  int32_t requestValue;
};
static_assert(offsetof(FpgaRecordRequest, requestFlag) == 40 && offsetof(FpgaRecordRequest, requestValue) == 44 &&
              sizeof(FpgaRecordRequest) == 48);

struct RecordRequest {
  uint64_t numSamples = 0;
  uint64_t byteCount = 0;  // bytes the fetch FIFO delivers, padding not included
  uint64_t recordNumber = 0;
  uint64_t firstSample = 0;
  uint64_t paddingBytes = 0;
  std::vector<uint64_t> timestamps;  // the record's timestamps at request time
};

struct RetrieveInfo {
  uint64_t samples;
  uint64_t firstSample;
  uint64_t valuesPerSample;
  uint64_t* timestamps;
  uint64_t timestampCapacity;
  uint64_t maxTimestamps;
  uint64_t* timestampCountOut;
};

struct RetrieveState {
  uint64_t samplesThisChunk = 0;
  uint64_t bytesDelivered = 0;
  uint64_t samplesRetrieved = 0;
  uint64_t bytesLeftInChunk = 0;
  bool active = false;
  RecordRequest request;
};

}  // namespace vqmrecacq

namespace vqmrecacq {

// The reference of a sample range; the range starts at reference + offset.
enum FetchRelativeTo : uint32_t {
  RelativeToFirstSample = 0,
  RelativeToReferenceTrigger = 1,
  RelativeToFirstPretriggerSample = 2,
  RelativeToMostRecentSample = 3,
  RelativeToCurrentReadPosition = 4,
};

enum SampleState : int32_t {
  SampleNotAcquired = 0,
  SampleAvailable = 1,
  SampleOverwritten = 2,
};

struct SampleRange {
  uint64_t firstSample;
  uint64_t count;
  int32_t sampleState;
};

// What a wait with timestamps reports of the record it waited on.
struct SampleWaitStatus {
  uint8_t referenceTriggerSeen;
  uint64_t referenceTriggerSample;
  uint64_t* timestamps;        // in: the caller's buffer
  uint64_t timestampCapacity;  // in
  uint64_t timestampCount;     // out
};

}  // namespace vqmrecacq
