// Helpers of the device manager and alias tests over the simulated platform:
// the manager type with a stand-in FPGA object, a scripted PXI query
// library, and access to the simulated devices' property files.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>

#include "fpga/atomicfpxddk/user/devicemanager/DeviceManager.h"
#include "proxies/tInterfaceProxy_atomicfpxddktrx.h"
#include "tests/sim/SimFixture.h"
#include "vqsim.h"

namespace vqtest {

// The simulated driver publishes its devices under this interface.
inline constexpr const char* kSimInterface = "vq8217k_vq8217k";

using KitProxyType = sdihal::tInterfaceProxy_atomicfpxddktrx;
using KitProxyHolder = vqfpx::AutoOpenCloseInterfaceProxy<KitProxyType>;

// Stands in for the user-mode FPGA object: remembers the proxy it was made on.
struct StandInFpga {
  std::shared_ptr<KitProxyHolder> proxy;
};

using TestDeviceManager = vqfpx::DeviceManagerPxiTemplate<KitProxyType, StandInFpga>;

// A PXI query library whose answers the test sets: per PCI bus a chassis
// and slot (a bus without one reads as unknown), buses whose look-up throws,
// whether sessions report themselves valid, and whether opening one fails.
// Look-ups can be held at their start until released, and the library tells
// whether a look-up went on after its session was destroyed.
class ScriptedPxiLibrary final : public vqfpx::IPxiQueryLibrary {
 public:
  struct Location {
    uint32_t chassis;
    uint32_t slot;
  };

  bool isLoaded() const override { return loaded; }
  std::unique_ptr<vqfpx::IPxiQuerySession> openSession() override {
    if (atOpen) atOpen();
    if (openFailure != 0) vqfpx::throwErrorCode(openFailure);
    ++sessionsOpened;
    return std::make_unique<Session>(*this);
  }

  void place(uint32_t bus, uint32_t chassis, uint32_t slot) {
    std::lock_guard lock(mutex_);
    locations_[bus] = {chassis, slot};
  }
  void failOn(uint32_t bus) {
    std::lock_guard lock(mutex_);
    failing_.insert(bus);
  }
  // The look-ups of the bus run out of memory (until cleared).
  void runOutOfMemoryOn(uint32_t bus, bool out = true) {
    std::lock_guard lock(mutex_);
    if (out) {
      outOfMemory_.insert(bus);
    } else {
      outOfMemory_.erase(bus);
    }
  }

  // From now on every look-up waits at its start until releaseLookUps.
  void holdLookUps() {
    std::lock_guard lock(mutex_);
    holding_ = true;
  }
  // Whether a look-up waits (within a few seconds).
  bool lookUpHeld() {
    std::unique_lock lock(mutex_);
    return gate_.wait_for(lock, std::chrono::seconds(10), [&] { return waiting_ > 0; });
  }
  void releaseLookUps() {
    {
      std::lock_guard lock(mutex_);
      holding_ = false;
    }
    gate_.notify_all();
  }

  std::atomic<bool> loaded{true};
  // Sessions not yet destroyed.
  std::atomic<int> liveSessions{0};
  // A look-up finished after its session was destroyed.
  std::atomic<bool> lookUpOutlivedSession{false};
  std::atomic<bool> sessionsValid{true};
  std::atomic<int> sessionsOpened{0};
  // Non-zero: every session open fails with this code.
  std::atomic<int32_t> openFailure{0};
  // Called where a session open starts, and where a look-up that gave a
  // location ends (set them before the manager runs, on its thread's side:
  // where a step of the manager's stands among its allocations, say).
  std::function<void()> atOpen;
  std::function<void()> afterLookUp;

 private:
  class Session final : public vqfpx::IPxiQuerySession {
   public:
    explicit Session(ScriptedPxiLibrary& library) : library_(library) { ++library_.liveSessions; }
    ~Session() override {
      *alive_ = false;
      --library_.liveSessions;
    }
    bool isValid() override { return library_.sessionsValid; }
    void readLocation(uint32_t bus, uint32_t device, uint32_t function, uint32_t& chassis,
                      uint32_t& slot) override {
      // Only locals from here on: the session may be gone when the wait ends.
      ScriptedPxiLibrary& library = library_;
      const std::shared_ptr<std::atomic<bool>> alive = alive_;
      std::unique_lock lock(library.mutex_);
      if (library.holding_) {
        ++library.waiting_;
        library.gate_.notify_all();
        library.gate_.wait(lock, [&] { return !library.holding_; });
        --library.waiting_;
      }
      if (!*alive) library.lookUpOutlivedSession = true;
      if (library.failing_.count(bus) != 0) throw std::runtime_error("PXI item not found");
      if (library.outOfMemory_.count(bus) != 0) throw std::bad_alloc();
      const auto found = library.locations_.find(bus);
      const bool known = found != library.locations_.end() && device == 0 && function == 0;
      chassis = known ? found->second.chassis : vqfpx::kPxiUnknown;
      slot = known ? found->second.slot : vqfpx::kPxiUnknown;
      if (known && library.afterLookUp) library.afterLookUp();
    }

   private:
    ScriptedPxiLibrary& library_;
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
  };

  std::mutex mutex_;
  std::condition_variable gate_;
  bool holding_ = false;
  int waiting_ = 0;
  std::map<uint32_t, Location> locations_;
  std::set<uint32_t> failing_;
  std::set<uint32_t> outOfMemory_;
};

inline void writeDeviceU32(const std::string& resourceName, const char* relativePath, uint32_t value) {
  ASSERT_EQ(vqsim_writeDeviceFile(resourceName.c_str(), relativePath, &value, sizeof value), 0);
}

// Device records by token.
inline std::map<std::string, vqfpx::DeviceInfo> devicesByToken(vqfpx::IDeviceDiscoverer& manager) {
  uint64_t generation = 0;
  std::map<std::string, vqfpx::DeviceInfo> devices;
  for (const auto& device : manager.getDevices(generation)) devices[device->persistentToken] = *device;
  return devices;
}

// The one device the simulator starts with, as the manager lists it.
inline vqfpx::DeviceInfo onlyDevice(vqfpx::IDeviceDiscoverer& manager) {
  uint64_t generation = 0;
  const auto devices = manager.getDevices(generation);
  EXPECT_EQ(devices.size(), 1u);
  return devices.empty() ? vqfpx::DeviceInfo{} : *devices.front();
}

}  // namespace vqtest
