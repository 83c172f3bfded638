// One RF configuration call through the exported family (handle check,
// wrapper, item records, generated proxy, transport) against one raw ioctl
// of the same request with the same blocks on the same simulated device
// file, in the same run. The simulated driver answers both alike (it logs
// the request and keeps the gain), so the difference is the library's own
// cost of a call.
//
// Target: the wrapper adds at most 1 microsecond to the raw ioctl.
#include <benchmark/benchmark.h>
#include <fcntl.h>

#include <cstdint>
#include <cstring>
#include <iomanip>
#include <sstream>
#include <stdexcept>
#include <string>

#include "bench/Ratios.h"
#include "status/vqapal/DeviceInterfaceProxy.h"
#include "status/vqapal/PlatformPort.h"
#include "vq8217hal_device.h"
#include "vq8217hal_rfconfig.h"
#include "vqsim.h"

namespace {

constexpr uint32_t kSetGains = 0xC0205704;

// A JSON string of the text (device paths hold backslashes).
std::string jsonString(const std::string& text) {
  std::ostringstream json;
  json << std::quoted(text, '"', '\\');
  return json.str();
}

struct Setup {
  std::string devicePath;
  void* device = nullptr;
  void* rf = nullptr;

  Setup() {
    char name[64];
    char path[512];
    if (vqsim_reset() != 0 || vqsim_defaultDevice(name, sizeof name, path, sizeof path) != 0) {
      throw std::runtime_error("no simulated device");
    }
    devicePath = path;
    const std::string options = "{\"resourceName\": " + jsonString(name) +
                                ", \"deviceInterfacePath\": " + jsonString(devicePath) + ", \"sessionUID\": \"bench\"}";
    void* context = nullptr;
    if (device_open(options.c_str(), "ao/0", &device) != 0 ||
        device_getContext(device, DEVICE_CONTEXT_RF_CONFIG, 0, &context) != 0 ||
        RFConfigV1_open(nullptr, context, &rf) != 0) {
      throw std::runtime_error("cannot open the RF configuration");
    }
  }
  ~Setup() { device_close(device); }

  // The simulator's request log would grow without bound; its trimming is
  // left out of both the benchmark's time and the stopwatch's.
  static void trimLog(benchmark::State& state, benchratio::Stopwatch& watch) {
    watch.stop();
    state.PauseTiming();
    vqsim_clearRequestLog();
    state.ResumeTiming();
    watch.start();
  }
};

Setup& setup() {
  static Setup instance;
  return instance;
}

constexpr int kBatch = 4096;

void wrapperSetGains(benchmark::State& state) {
  void* rf = setup().rf;
  const RFConfigItem item = {12, 3, 1, 0};
  int batch = 0;
  benchratio::Stopwatch watch;
  watch.start();
  for (auto _ : state) {
    benchmark::DoNotOptimize(RFConfigV1_setGains(rf, &item, 1));
    if (++batch == kBatch) {
      batch = 0;
      Setup::trimLog(state, watch);
    }
  }
  watch.stop();
  benchratio::keep(state, "wrapper", watch.seconds());
}
BENCHMARK(wrapperSetGains);

void rawIoctlSetGains(benchmark::State& state) {
  const auto& port = sdihal::nVQAPAL000::platformPort();
  const int fd = port.open(setup().devicePath.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) {
    state.SkipWithError("cannot open the device file");
    return;
  }
  const RFConfigItem item = {12, 3, 1, 0};
  int batch = 0;
  benchratio::Stopwatch watch;
  watch.start();
  for (auto _ : state) {
    // What the family builds per call: the item record and both blocks.
    uint8_t record[8];
    std::memcpy(record, &item, sizeof record);
    record[7] = 0;
    uint8_t in[16] = {};
    uint8_t out[4] = {};
    const uint64_t address = reinterpret_cast<uintptr_t>(record);
    const uint32_t count = 1;
    std::memcpy(in, &address, 8);
    std::memcpy(in + 8, &count, 4);
    sdihal::nVQAPAL000::tIoctlDescriptor descriptor{reinterpret_cast<uintptr_t>(in), reinterpret_cast<uintptr_t>(out),
                                                    sizeof in, sizeof out, 0, 0};
    benchmark::DoNotOptimize(port.ioctl(fd, kSetGains, &descriptor));
    benchmark::DoNotOptimize(out);
    if (++batch == kBatch) {
      batch = 0;
      Setup::trimLog(state, watch);
    }
  }
  watch.stop();
  benchratio::keep(state, "raw ioctl", watch.seconds());
  port.close(fd);
}
BENCHMARK(rawIoctlSetGains);

const benchratio::Report report("RF configuration call against the raw ioctl (goal: at most 1000 ns added)",
                                 {{"time added by the library", "wrapper", "raw ioctl", true},
                                  {"wrapper / raw ioctl", "wrapper", "raw ioctl"}});

}  // namespace
