// Shared helpers of the FPGA kit tests.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "status/errors/Exception.h"

namespace vqtest {

// The text of a file of tests/fpga/bitfile/fixtures.
inline std::string readFixture(const std::string& name) {
  std::ifstream in(std::string(VQ_SOURCE_DIR) + "/tests/fpga/bitfile/fixtures/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  EXPECT_FALSE(text.str().empty()) << name;
  return text.str();
}

inline std::string fixturePath(const std::string& name) {
  return std::string(VQ_SOURCE_DIR) + "/tests/fpga/bitfile/fixtures/" + name;
}

// text with the first `from` replaced by `to`; fails the test when absent.
inline std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << "fixture lacks: " << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The status code of the exception that body throws, 0 when it throws none.
template <class Body>
int32_t thrownCode(Body&& body) {
  try {
    body();
  } catch (const vqerr::ExceptionBase& error) {
    return error.status.code;
  }
  return 0;
}

// Request codes of the FPGA kit's register interface and its validity query.
inline constexpr uint32_t kRead32 = 0x80208316u;
inline constexpr uint32_t kWrite32 = 0x40208317u;
inline constexpr uint32_t kReadBlock = 0x80208314u;
inline constexpr uint32_t kWriteBlock = 0x40208315u;
inline constexpr uint32_t kIsInterfaceValid = 0x80208302;

}  // namespace vqtest
