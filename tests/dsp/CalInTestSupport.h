// What the calibration-input tests share: an in-memory measurement FIFO and
// the code (and elaboration) of a status exception.
#pragma once
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

#include "fpga/vqisl/Fifo.h"
#include "status/errors/Exception.h"

namespace vqtest {

template <class Fn>
int32_t calInCodeOf(Fn&& fn, std::string* text = nullptr) {
  try {
    fn();
  } catch (const vqerr::ExceptionBase& error) {
    if (text != nullptr) *text = error.status.json != nullptr ? error.status.json : "";
    return error.status.code;
  }
  return 0;
}

// Reads take words from the front and report what is left; a read of more
// than there is times out (-52007).
class FakeCalInFifo final : public vqisl::Fifo<long> {
 public:
  std::deque<long> words;
  std::vector<size_t> reads;
  std::vector<uint32_t> timeouts;
  int32_t failWith = 0;

  void add(std::initializer_list<long> list) { words.insert(words.end(), list); }

  void read(long* data, size_t count, uint32_t timeout, size_t* remaining, nVQAPALS100::tStatus& status) override {
    reads.push_back(count);
    timeouts.push_back(timeout);
    if (failWith != 0 || count > words.size()) {
      status.setCode(failWith != 0 ? failWith : -52007, "test", "fifo", 0);
      return;
    }
    for (size_t i = 0; i < count; ++i, words.pop_front()) data[i] = words.front();
    *remaining = words.size();
  }
  void write(const long*, size_t, uint32_t, size_t*, nVQAPALS100::tStatus&) override {}
  void configure(size_t, size_t*, nVQAPALS100::tStatus&) override {}
  void restart(nVQAPALS100::tStatus&) override {}
  void start(nVQAPALS100::tStatus&) override {}
  void stop(nVQAPALS100::tStatus&) override {}
  void acquireReadElements(long**, size_t, uint32_t, size_t*, size_t*, nVQAPALS100::tStatus&) override {}
  void acquireWriteElements(long**, size_t, uint32_t, size_t*, size_t*, nVQAPALS100::tStatus&) override {}
  void acquireReadRegion(uint32_t*, size_t, uint32_t, size_t*, size_t*, nVQAPALS100::tStatus&) override {}
  void acquireWriteRegion(uint32_t*, size_t, uint32_t, size_t*, size_t*, nVQAPALS100::tStatus&) override {}
  void releaseElements(size_t, nVQAPALS100::tStatus&) override {}
  uint32_t getPeerToPeerEndpoint(nVQAPALS100::tStatus&) override { return 0; }
  void setPropertyI32(uint32_t, int32_t, nVQAPALS100::tStatus&) override {}
  void setPropertyU32(uint32_t, uint32_t, nVQAPALS100::tStatus&) override {}
  void setPropertyI64(uint32_t, int64_t, nVQAPALS100::tStatus&) override {}
  void setPropertyU64(uint32_t, uint64_t, nVQAPALS100::tStatus&) override {}
  void setPropertyPtr(uint32_t, void*, nVQAPALS100::tStatus&) override {}
  int32_t getPropertyI32(uint32_t, nVQAPALS100::tStatus&) override { return 0; }
  uint32_t getPropertyU32(uint32_t, nVQAPALS100::tStatus&) override { return 0; }
  int64_t getPropertyI64(uint32_t, nVQAPALS100::tStatus&) override { return 0; }
  uint64_t getPropertyU64(uint32_t, nVQAPALS100::tStatus&) override { return 0; }
  void* getPropertyPtr(uint32_t, nVQAPALS100::tStatus&) override { return nullptr; }
  void commitConfiguration(nVQAPALS100::tStatus&) override {}
};

}  // namespace vqtest
