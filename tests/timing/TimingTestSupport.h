// What the timing tests share: device sessions on the default simulated
// device with their contexts opened as family handles (the DSP tests'
// fixture), requests read back from the log, and the timing model's kept
// fields.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/dsp/DspTestSupport.h"
#include "vqsim_timing.h"

namespace vqtest {

class TimingFixture : public DspFixture {
 protected:
  // A field the timing model kept from the last request `code`.
  template <class T>
  T kept(uint32_t code, const char* name) const {
    T value{};
    size_t size = 0;
    EXPECT_EQ(vqsim_timingField(resourceName.c_str(), code, name, &value, sizeof value, &size), 0)
        << std::hex << code << " " << name;
    EXPECT_EQ(size, sizeof value) << name;
    return value;
  }

  template <class T>
  void answer(uint32_t code, const T& value) const {
    ASSERT_EQ(vqsim_timingSetAnswer(resourceName.c_str(), code, &value, sizeof value), 0) << std::hex << code;
  }

  static std::vector<uint32_t> codes() {
    std::vector<uint32_t> all;
    for (const Request& request : requests()) all.push_back(request.code);
    return all;
  }

  // The input block of the only request sent since the log was cleared.
  static std::vector<uint8_t> onlyInput(uint32_t code) {
    const auto all = requests();
    EXPECT_EQ(all.size(), 1u);
    if (all.size() != 1) return {};
    EXPECT_EQ(all[0].code, code) << std::hex << all[0].code;
    return all[0].input;
  }

  template <class T>
  static T at(const std::vector<uint8_t>& block, size_t offset) {
    T value{};
    EXPECT_LE(offset + sizeof value, block.size());
    if (offset + sizeof value <= block.size()) std::memcpy(&value, block.data() + offset, sizeof value);
    return value;
  }

  // The interface path the last request of the log carried (4-byte elements).
  static std::vector<uint8_t> pathOf(size_t index) {
    uint8_t bytes[16] = {};
    size_t size = 0;
    EXPECT_EQ(vqsim_requestLogPointee(index, "ids", bytes, sizeof bytes, &size), 0);
    return std::vector<uint8_t>(bytes, bytes + std::min(size, sizeof bytes));
  }
};

inline std::vector<uint8_t> pathBytes(std::initializer_list<uint16_t> ids) {
  std::vector<uint8_t> bytes;
  for (uint16_t id : ids) {
    bytes.push_back(static_cast<uint8_t>(id & 0xFF));
    bytes.push_back(static_cast<uint8_t>(id >> 8));
    bytes.push_back(0);
    bytes.push_back(0);
  }
  return bytes;
}

inline constexpr int32_t kKernelFailure = -1074118655;

}  // namespace vqtest
