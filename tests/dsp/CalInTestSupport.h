// What the calibration-input tests share: an in-memory measurement FIFO and
// the code (and elaboration) of a status exception.
#pragma once
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

#include "status/errors/Exception.h"
#include "tests/support/NullFifo.h"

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
class FakeCalInFifo final : public NullFifo<long> {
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
};

}  // namespace vqtest
