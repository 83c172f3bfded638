// The source of samples that a waveform download reads. The output stream is
// interleaved int16 I/Q, 4 bytes per sample. A wrapper either hands out
// ready bytes (needDataCopy false: getBufferPtr) or converts any byte range
// of the stream into a destination (needDataCopy true: copyData).
#pragma once
#include <cstdint>

namespace vqwgen {

class DataWrapperInterface {
 public:
  virtual ~DataWrapperInterface() = default;

  virtual uint64_t getNumberOfSamples() const = 0;
  virtual bool needDataCopy() const = 0;
  virtual const void* getBufferPtr(uint64_t byteOffset) const = 0;
  // Writes bytes [byteOffset, byteOffset + byteCount) of the output stream to
  // destination, which holds byteCount bytes at any address.
  virtual void copyData(uint64_t byteCount, uint64_t byteOffset, void* destination) const = 0;
};

}  // namespace vqwgen
