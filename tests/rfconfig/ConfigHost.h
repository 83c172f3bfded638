// What the RF and LO configuration tests share: a device session opened on
// the simulated device (with or without a bitfile, which gives the
// transceiver's wrappers an interrupt context), a family handle on one of
// its contexts, and the requests the driver received since the handle was
// opened.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <functional>
#include <utility>
#include <vector>

#include "status/errors/Exception.h"
#include "tests/device/devicesession/DeviceSessionSupport.h"
#include "vq8217hal_device.h"
#include "vq8217hal_rfconfig.h"
#include "vqsim.h"
#include "vqsim_cfg.h"

namespace vqtest {

constexpr int32_t kInvalidParameter = -52005;
constexpr int32_t kUnsupported = -52002;
constexpr int32_t kTimedOut = -52007;
constexpr int32_t kNullForCApi = -1074097937;
constexpr int32_t kPllLock = -1074097950;
constexpr int32_t kNotFound = -52006;

struct Request {
  uint32_t code;
  std::vector<uint8_t> in;

  template <class T>
  T at(size_t offset) const {
    T value{};
    EXPECT_LE(offset + sizeof(T), in.size());
    if (offset + sizeof(T) <= in.size()) {
      std::memcpy(&value, in.data() + offset, sizeof(T));
    }
    return value;
  }
  uint64_t address(size_t offset) const { return at<uint64_t>(offset); }
};

// The code of the status exception a call throws, or 0.
inline int32_t thrownCode(const std::function<void()>& call) {
  try {
    call();
  } catch (const vqerr::Exception& failure) {
    return failure.status.code;
  }
  return 0;
}

inline std::vector<Request> requests() {
  std::vector<Request> all;
  for (size_t i = 0; i < vqsim_requestLogSize(); ++i) {
    Request request{};
    size_t size = 0;
    EXPECT_EQ(vqsim_requestLogEntry(i, &request.code, nullptr, 0, &size, nullptr), 0);
    request.in.resize(size);
    EXPECT_EQ(vqsim_requestLogEntry(i, nullptr, request.in.data(), size, nullptr, nullptr), 0);
    all.push_back(std::move(request));
  }
  return all;
}

inline std::vector<uint32_t> codes() {
  std::vector<uint32_t> all;
  for (const Request& request : requests()) {
    all.push_back(request.code);
  }
  return all;
}

// The device file a logged request arrived on.
inline std::string requestPath(size_t index) {
  char path[512] = {};
  EXPECT_EQ(vqsim_requestLogPath(index, path, sizeof path), 0);
  return path;
}

// What an address field of a logged request pointed at.
inline std::vector<uint8_t> pointee(size_t index, const char* field) {
  size_t size = 0;
  EXPECT_EQ(vqsim_requestLogPointee(index, field, nullptr, 0, &size), 0);
  std::vector<uint8_t> bytes(size);
  EXPECT_EQ(vqsim_requestLogPointee(index, field, bytes.data(), size, &size), 0);
  return bytes;
}

template <class T>
uint64_t addressOf(const T* pointer) {
  return reinterpret_cast<uintptr_t>(pointer);
}

class ConfigHost : public FpgaSimFixture {
 protected:
  void TearDown() override {
    if (device != nullptr) {
      device_close(device);
    }
    FpgaSimFixture::TearDown();
  }

  std::string options(bool bitfile, const std::string& extra = "") const {
    std::string text = "{\"resourceName\": " + jsonText(resourceName) +
                       ", \"deviceInterfacePath\": " + jsonText(devicePath) + ", \"sessionUID\": \"uid-1\"";
    if (bitfile) {
      text += ", \"bitfilePath\": " + jsonText(VQ_SOURCE_DIR "/sim/bitfiles/vqsim_test.lvbitx");
    }
    return text + extra + "}";
  }

  // Opens the device session and returns the context's interface (null on
  // failure, with the code in lastCode).
  void* context(const char* subsystem, uint32_t id, bool bitfile = false, const std::string& extra = "") {
    EXPECT_EQ(device_open(options(bitfile, extra).c_str(), subsystem, &device), 0);
    void* interfacePointer = nullptr;
    lastCode = device_getContext(device, id, 0, &interfacePointer);
    return interfacePointer;
  }

  // A family handle on the context; the request log starts empty after it.
  template <class Open>
  void* handleOn(Open open, const char* subsystem, uint32_t id, bool bitfile = false) {
    void* interfacePointer = context(subsystem, id, bitfile);
    EXPECT_EQ(lastCode, 0);
    void* handle = nullptr;
    EXPECT_EQ(open(nullptr, interfacePointer, &handle), 0);
    EXPECT_NE(handle, nullptr);
    vqsim_clearRequestLog();
    return handle;
  }

  // The record the simulated driver keeps for a key.
  std::vector<uint8_t> record(uint32_t group, const char* request, uint64_t key) const {
    size_t size = 0;
    if (vqsim_cfgRecord(resourceName.c_str(), group, request, key, nullptr, 0, &size) == -ENOENT) {
      return {};
    }
    std::vector<uint8_t> bytes(size);
    EXPECT_EQ(vqsim_cfgRecord(resourceName.c_str(), group, request, key, bytes.data(), size, &size), 0);
    return bytes;
  }

  void* device = nullptr;
  int32_t lastCode = 0;
};

template <class... Bytes>
std::vector<uint8_t> bytesOf(Bytes... bytes) {
  return {static_cast<uint8_t>(bytes)...};
}

// A calibration synthesizer record, component 3 index 4, whose settings
// tell their bytes apart in the packed record (settings 2 and 10 at the
// most their fields hold).
inline RFCalSynthConfiguration sampleCalSynth() {
  RFCalSynthConfiguration synth{};
  synth.componentType = 3;
  synth.componentIndex = 4;
  synth.setting1 = 0xA1;
  synth.setting2 = 0xFFFF;
  synth.setting3 = 0x0302;
  synth.setting8 = 0xB8;
  synth.setting9 = 0x0909;
  synth.setting10 = 0xFF;
  synth.setting11 = 0xBB;
  return synth;
}

// One export call and the single request it must send: its code, and the
// uint32 fields and address fields of its input block at their offsets.
struct RequestCase {
  const char* what;
  std::function<int32_t()> call;
  uint32_t code;
  std::vector<std::pair<size_t, uint64_t>> u32;
  std::vector<std::pair<size_t, uint64_t>> addresses;
};

inline void expectOneRequestEach(const std::vector<RequestCase>& cases) {
  for (const RequestCase& c : cases) {
    vqsim_clearRequestLog();
    ASSERT_EQ(c.call(), 0) << c.what;
    const auto sent = requests();
    ASSERT_EQ(sent.size(), 1u) << c.what;
    EXPECT_EQ(sent[0].code, c.code) << c.what;
    for (const auto& [offset, value] : c.u32) {
      EXPECT_EQ(sent[0].at<uint32_t>(offset), value) << c.what << " at " << offset;
    }
    for (const auto& [offset, value] : c.addresses) {
      EXPECT_EQ(sent[0].address(offset), value) << c.what << " at " << offset;
    }
  }
}

}  // namespace vqtest
