// What the DSP tests share: device sessions on the default simulated device,
// their contexts opened as family handles, and the simulator's request log.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "device/DeviceHALImpl/DeviceSession.h"
#include "status/errors/Exception.h"
#include "tests/device/devicesession/DeviceSessionSupport.h"
#include "tests/support/ContextOwner.h"
#include "tests/sim/SimFixture.h"
#include "vq8217hal_fxp.h"
#include "vqsim.h"
#include "vqsim_dsp.h"

namespace vqtest {

class DspFixture : public SimFixture {
 protected:
  std::string options() const {
    return "{\"resourceName\": " + jsonText(resourceName) + ", \"deviceInterfacePath\": " + jsonText(devicePath) +
           ", \"sessionUID\": \"uid-1\"}";
  }

  // "ai/0" (kind 1), "ao/0" (kind 2) or "none" (kind 3).
  std::unique_ptr<vq8217hal::DeviceSession> openDevice(uint32_t kind = 1) {
    const auto subsystem = vq8217hal::makeSubsystemInstance(kind, 0);
    std::unique_ptr<vq8217hal::DeviceSession> device;
    if (kind == 2) {
      device = std::make_unique<vq8217hal::GenDeviceSession>(subsystem, options().c_str());
    } else {
      device = std::make_unique<vq8217hal::AcqDeviceSession>(subsystem, options().c_str());
    }
    vqsim_clearRequestLog();
    return device;
  }

  // What the device sessions of these tests hand out, as device_getContext
  // records it for the family's open.
  static ContextOwner& contextOwner() {
    static ContextOwner owner;
    return owner;
  }

  // The context's object, or the code its build failed with.
  static int32_t contextOf(vq8217hal::DeviceSession& device, uint32_t id, void** object, uint8_t flag = 0) {
    try {
      *object = device.getContext(id, flag);
      contextOwner().handAs(vq8217hal::contextFamily(id), *object);
      return 0;
    } catch (const vqerr::ExceptionBase& error) {
      return error.status.code;
    }
  }

  // A family handle over the context: open(reserved, context, &handle).
  template <class Open>
  static void* handleOf(vq8217hal::DeviceSession& device, uint32_t id, Open open, uint8_t flag = 0) {
    void* object = nullptr;
    EXPECT_EQ(contextOf(device, id, &object, flag), 0) << "context " << id;
    void* handle = nullptr;
    EXPECT_EQ(open(nullptr, object, &handle), 0);
    EXPECT_NE(handle, nullptr);
    EXPECT_NE(handle, object);  // a handle names the object; it is not its address
    vqsim_clearRequestLog();
    return handle;
  }

  struct Request {
    uint32_t code;
    std::vector<uint8_t> input;
  };
  static std::vector<Request> requests() {
    std::vector<Request> all;
    for (size_t i = 0; i < vqsim_requestLogSize(); ++i) {
      Request request{};
      uint8_t input[512];
      size_t inSize = 0;
      size_t outSize = 0;
      EXPECT_EQ(vqsim_requestLogEntry(i, &request.code, input, sizeof input, &inSize, &outSize), 0);
      request.input.assign(input, input + inSize);
      all.push_back(request);
    }
    return all;
  }
  static size_t requestCount() { return vqsim_requestLogSize(); }

  // A field the DSP model kept from the last request `code` of the instance.
  template <class T>
  T field(uint32_t code, const char* name, int32_t instance = 0) const {
    T value{};
    size_t size = 0;
    EXPECT_EQ(vqsim_dspField(resourceName.c_str(), code, instance, name, &value, sizeof value, &size), 0)
        << std::hex << code << " " << name;
    EXPECT_EQ(size, sizeof value) << name;
    return value;
  }
};

inline vq8217hal_FxpValue fxpValue(uint64_t bits, uint8_t isSigned, uint8_t wordLength, int8_t integerWordLength) {
  vq8217hal_FxpValue value{};
  value.bits = bits;
  value.type = vq8217hal_FxpType{isSigned, wordLength, integerWordLength};
  return value;
}

inline bool sameType(const vq8217hal_FxpType& a, const vq8217hal_FxpType& b) {
  return a.isSigned == b.isSigned && a.wordLength == b.wordLength && a.integerWordLength == b.integerWordLength;
}

template <class T>
bool sameBytes(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

inline constexpr int32_t kInvalid = -52005;

}  // namespace vqtest
