// Records and interfaces of the calibration-input DSP: the traits the kernel
// reports, the host's measurement settings, the encoded settings record sent
// on commit, and the host's measurement and error records.
#pragma once
#include <cstddef>
#include <cstdint>

#include "status/FixedPoint/FixedPoint.h"

namespace caldsphal {

// Filled by the kernel and handed to the host unchanged.
struct CalInTraits {
  uint32_t fifoFormat = 0;  // 0: six words per lane; 1: four words per tone slot
  uint8_t reserved0 = 0;
  uint8_t samplesPerCycle = 0;
  FixedPoint::FxpType toneFrequencyFormat{};
  FixedPoint::FxpType dataFormat{};
  uint8_t padding[2] = {};
  uint32_t maxAcquisitionLength = 0;
  uint8_t maxNumberOfTones = 0;
  uint8_t reserved1 = 0;
  uint8_t rawIQSupported = 0;
  uint8_t limitByMaxAcquisitionLength = 0;
};

struct CalInMeasurementSettings {
  const double* toneFrequencies;
  uint32_t numberOfTones;
  uint32_t acquisitionLength;
  uint32_t numberOfAverages;
  uint8_t summaryIgnoresCondition1;
};

// The session's encoded settings, sent whole on commit.
struct CalInSettingsRecord {
  uint64_t toneWords[8] = {};
  uint8_t numberOfTones = 0;
  uint8_t padding0 = 0;
  uint16_t cycles = 0;
  uint32_t acquisitionLength = 0;
  uint8_t numberOfAverages = 0;
  uint8_t flag = 0;
  uint8_t padding1[6] = {};
};

// The host supplies the four arrays, numberOfTones entries each.
struct EQMeasurements {
  double* magnitude;
  double* phase;      // degrees
  double* gainRatio;
  double* phaseSkew;  // degrees
  double mean0;
  double mean1;
  uint32_t numberOfTones;
};

// Bit 0 summary, bits 1..5 conditions 1..5; bits 6 and 7 are the caller's.
struct CalInErrors {
  uint8_t bits;
};

class CalInDSPHALInterface {
 public:
  virtual ~CalInDSPHALInterface() = default;
  virtual void getTraits(CalInTraits* traits, bool refresh) = 0;
  virtual void setMeasurementSettings(const CalInMeasurementSettings* settings) = 0;
  virtual void sendMessage(int32_t message) = 0;
  virtual void readMeasurements(EQMeasurements* measurements, CalInErrors* errors) = 0;
  virtual void clearErrors() = 0;
  virtual void readRawIQData(double* iData, double* qData, int32_t size, CalInErrors* errors) = 0;
  virtual void reUseCapturedData(bool reUse) = 0;
};

// Decodes the measurement FIFO of one format.
class iCalInFIFOProcessor {
 public:
  virtual ~iCalInFIFOProcessor() = default;
  virtual void readMeasurements(const CalInSettingsRecord& settings, const CalInTraits& traits,
                                EQMeasurements* measurements, uint64_t* statusAccumulator) = 0;
  // Writes the decoded samples into iData and qData, which hold capacity
  // samples each.
  virtual void readRawIQData(const CalInSettingsRecord& settings, const CalInTraits& traits, double* iData,
                             double* qData, uint64_t capacity, uint64_t* statusAccumulator) = 0;
  virtual void reportErrors(uint64_t statusAccumulator, uint8_t ignoreCondition1, CalInErrors* errors) = 0;
};

static_assert(sizeof(CalInTraits) == 24 && offsetof(CalInTraits, toneFrequencyFormat) == 6 &&
              offsetof(CalInTraits, dataFormat) == 10 && offsetof(CalInTraits, maxAcquisitionLength) == 16 &&
              offsetof(CalInTraits, maxNumberOfTones) == 20);
static_assert(sizeof(CalInMeasurementSettings) == 24 && offsetof(CalInMeasurementSettings, summaryIgnoresCondition1) == 20);
static_assert(sizeof(CalInSettingsRecord) == 80 && offsetof(CalInSettingsRecord, cycles) == 66 &&
              offsetof(CalInSettingsRecord, numberOfAverages) == 72);
static_assert(sizeof(EQMeasurements) == 56 && offsetof(EQMeasurements, numberOfTones) == 48);

}  // namespace caldsphal
