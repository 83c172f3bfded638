// Fixtures of the tests that run the FPGA kit and the FIFO and interrupt
// wrappers over the simulated platform and the FPGA interface library's
// stand-in.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fpga/atomicfpxddk/proxy/AutoOpenCloseInterfaceProxy.h"
#include "fpga/vqisl/VqFpgaApi.h"
#include "proxies/tInterfaceProxy_atomicfpxddktrx.h"
#include "tests/sim/SimFixture.h"
#include "vqfpgasim.h"
#include "vqsim_fpga.h"

namespace vqtest {

using KitProxy = vqfpx::AutoOpenCloseInterfaceProxy<sdihal::tInterfaceProxy_atomicfpxddktrx>;

// One driver request as the simulated driver logged it.
struct LoggedRequest {
  uint32_t code = 0;
  std::vector<uint8_t> input;
  size_t outSize = 0;

  template <class T>
  T field(size_t offset) const {
    T value{};
    if (offset + sizeof(T) <= input.size()) std::memcpy(&value, input.data() + offset, sizeof(T));
    return value;
  }
};

inline std::vector<LoggedRequest> loggedRequests() {
  std::vector<LoggedRequest> all;
  for (size_t i = 0; i < vqsim_requestLogSize(); ++i) {
    LoggedRequest entry;
    size_t inSize = 0;
    EXPECT_EQ(vqsim_requestLogEntry(i, &entry.code, nullptr, 0, &inSize, &entry.outSize), 0);
    entry.input.resize(inSize);
    EXPECT_EQ(vqsim_requestLogEntry(i, nullptr, entry.input.data(), inSize, nullptr, nullptr), 0);
    all.push_back(std::move(entry));
  }
  return all;
}

// The kit's proxy opened on the default device (its transceiver file: the
// simulated driver answers every request on any of a device's files).
class KitFixture : public SimFixture {
 protected:
  void SetUp() override {
    SimFixture::SetUp();
    ASSERT_EQ(vqfpgasim_reset(), 0);
    proxy = std::make_shared<KitProxy>(devicePath.c_str());
    ASSERT_EQ(vqsim_clearRequestLog(), 0);
  }
  void TearDown() override {
    proxy.reset();
    SimFixture::TearDown();
  }

  uint32_t reg(uint32_t offset) const {
    uint32_t value = 0;
    EXPECT_EQ(vqsim_fpgaReadRegister(resourceName.c_str(), offset, &value), 0);
    return value;
  }
  void setReg(uint32_t offset, uint32_t value) const {
    ASSERT_EQ(vqsim_fpgaWriteRegister(resourceName.c_str(), offset, value), 0);
  }

  std::shared_ptr<KitProxy> proxy;
};

// One call of the FPGA interface library's stand-in.
struct LibraryCall {
  std::string function;
  uint32_t session = 0;
  uint64_t argument = 0;
};

inline std::vector<LibraryCall> libraryCalls() {
  std::vector<LibraryCall> all;
  for (size_t i = 0; i < vqfpgasim_callLogSize(); ++i) {
    char name[128];
    LibraryCall call;
    EXPECT_EQ(vqfpgasim_callLogEntry(i, name, sizeof name, &call.session, &call.argument), 0);
    call.function = name;
    all.push_back(call);
  }
  return all;
}

inline std::vector<std::string> libraryFunctions() {
  std::vector<std::string> names;
  for (const LibraryCall& call : libraryCalls()) names.push_back(call.function);
  return names;
}

// An FPGA-interface session on the default device, with the FIFOs the tests
// use declared: per element size one FIFO in each direction.
class LibrarySessionFixture : public SimFixture {
 protected:
  static constexpr uint32_t kToHost[] = {0, 1, 2, 3};  // by element size 1, 2, 8 (I), 8 (U)
  static constexpr uint32_t kToTarget[] = {10, 11, 12, 13};

  void SetUp() override {
    SimFixture::SetUp();
    ASSERT_EQ(vqfpgasim_reset(), 0);
    const uint32_t sizes[] = {1, 2, 8, 8};
    for (int i = 0; i < 4; ++i) {
      ASSERT_EQ(vqfpgasim_declareFifo(("up" + std::to_string(i)).c_str(), kToHost[i], VQFPGASIM_TARGET_TO_HOST,
                                      sizes[i]),
                0);
      ASSERT_EQ(vqfpgasim_declareFifo(("down" + std::to_string(i)).c_str(), kToTarget[i],
                                      VQFPGASIM_HOST_TO_TARGET, sizes[i]),
                0);
    }
    ASSERT_EQ(VqFpgaDll_Open("bitfile.lvbitx", nullptr, resourceName.c_str(), 0, &session), 0);
    ASSERT_EQ(vqfpgasim_clearCallLog(), 0);
  }
  void TearDown() override {
    EXPECT_EQ(vqfpgasim_reset(), 0);
    SimFixture::TearDown();
  }

  uint32_t session = 0;
};

}  // namespace vqtest
