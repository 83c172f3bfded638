/*
 * Models the peer-to-peer side of each simulated device, keyed by resource name: run flags and the
 * onboard-memory setting per device, and a record per endpoint index. Handlers take the model's
 * one mutex through onP2p, and onEndpoint adds the endpoint index read from the request, so the
 * first request naming a device or endpoint makes a zeroed record for it. Endpoint sizes and the
 * sample quantum are fixed constants, while transferred counts, fill and overflow come only from
 * vqsim_p2pSetCounters. The C entries read these records for tests, and resetP2p drops every
 * device.
 */
#include <cerrno>
#include <map>
#include <mutex>
#include <string>

#include "sim/src/CEntry.h"
#include "sim/src/ListModeModels.h"
#include "sim/src/RequestFields.h"
#include "vqsim_p2p.h"

namespace vqsim {
namespace {

// Sizes in samples: what getEndpointSize answers for a writer and a reader, and the bounds the
// endpoint reads answer with.
constexpr uint64_t kWriterSize = 16384;
constexpr uint64_t kReaderSize = 32768;
constexpr uint64_t kSampleQuantum = 4;

struct tP2pDevice {
  vqsim_P2pState state{};
  std::map<uint32_t, vqsim_P2pEndpoint> endpoints;
};

struct tP2pModel {
  std::mutex mutex;
  std::map<std::string, tP2pDevice> devices;
  // Allocated once and never destroyed, so calls made late in the process still find it.
  static tP2pModel& instance() {
    static tP2pModel* const model = new tP2pModel();
    return *model;
  }
};

// Runs body on the node's device record under the mutex; operator[] makes the record on a device's
// first request.
template <class Body>
int32_t onP2p(const tNode& node, Body&& body) {
  tP2pModel& model = tP2pModel::instance();
  std::lock_guard lock(model.mutex);
  return body(model.devices[node.device->resourceName]);
}

// A request about one endpoint: body(device, endpoint record, index).
template <class Body>
int32_t onEndpoint(const tNode& node, const tRequestInfo& info, const uint8_t* in, Body&& body) {
  // Read from the request's endpoint field, 0 when the field is absent.
  const uint32_t index = inField<uint32_t>(info, in, "endpoint");
  // operator[] makes a zeroed endpoint record, so even a read request creates the endpoint it
  // names.
  return onP2p(node, [&](tP2pDevice& device) { return body(device, device.endpoints[index]); });
}

int32_t onSetEnabled(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t*) {
  return onEndpoint(node, info, in, [&](tP2pDevice&, vqsim_P2pEndpoint& endpoint) {
    endpoint.enabled = inField<uint8_t>(info, in, "enabled") != 0;
    // Stored as given; only getEndpointSize gives a direction value a meaning, 1 as reader.
    endpoint.direction = inField<uint32_t>(info, in, "direction");
    return 0;
  });
}

int32_t onOnboardMemory(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t*) {
  return onP2p(node, [&](tP2pDevice& device) {
    device.state.onboardMemory = inField<uint8_t>(info, in, "enabled") != 0;
    return 0;
  });
}

// The run states: (source?, running?).
template <bool Source, bool Running>
int32_t onRun(tNode& node, const tRequestInfo&, const uint8_t*, uint8_t*) {
  return onP2p(node, [&](tP2pDevice& device) {
    (Source ? device.state.sourceRunning : device.state.sinkRunning) = Running;
    return 0;
  });
}

int32_t onEndpointSize(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t* out) {
  // The answer depends on the direction field alone; any value but 1, including an absent field
  // read as 0, gets the writer size.
  const uint32_t direction = inField<uint32_t>(info, in, "direction");
  outField<uint64_t>(info, out, "result", direction == 1 ? kReaderSize : kWriterSize);
  // Kept for its side effect of making the device record, like every other request.
  return onP2p(node, [](tP2pDevice&) { return 0; });
}

// The endpoint reads answered from the endpoint's state.
template <uint64_t (*Read)(const vqsim_P2pEndpoint&)>
int32_t onEndpointRead(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t* out) {
  return onEndpoint(node, info, in, [&](tP2pDevice&, vqsim_P2pEndpoint& endpoint) {
    outField<uint64_t>(info, out, "result", Read(endpoint));
    return 0;
  });
}
uint64_t mostInSource(const vqsim_P2pEndpoint&) { return kWriterSize; }
// Example: 30000 samples held leaves 2768; at or beyond 32768 it answers 0 and does not wrap.
uint64_t spaceInSink(const vqsim_P2pEndpoint& endpoint) {
  return endpoint.samplesInEndpoint < kReaderSize ? kReaderSize - endpoint.samplesInEndpoint : 0;
}
uint64_t mostSpaceInSink(const vqsim_P2pEndpoint&) { return kReaderSize; }
uint64_t sampleQuantum(const vqsim_P2pEndpoint&) { return kSampleQuantum; }
uint64_t transferred(const vqsim_P2pEndpoint& endpoint) { return endpoint.samplesTransferred; }
uint64_t inEndpoint(const vqsim_P2pEndpoint& endpoint) { return endpoint.samplesInEndpoint; }

int32_t onOverflowed(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t* out) {
  return onEndpoint(node, info, in, [&](tP2pDevice&, vqsim_P2pEndpoint& endpoint) {
    outField<uint8_t>(info, out, "result", endpoint.overflowed ? 1 : 0);
    return 0;
  });
}

int32_t onSamplesToRead(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t*) {
  return onEndpoint(node, info, in, [&](tP2pDevice&, vqsim_P2pEndpoint& endpoint) {
    // Stored for tests to inspect; nothing here reads it back.
    endpoint.samplesToRead = inField<uint64_t>(info, in, "count");
    return 0;
  });
}

int32_t onFullnessTrigger(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t*) {
  return onEndpoint(node, info, in, [&](tP2pDevice&, vqsim_P2pEndpoint& endpoint) {
    endpoint.fullnessLevel = inField<uint64_t>(info, in, "level");
    return 0;
  });
}

int32_t onAcquisitionStatus(tNode& node, const tRequestInfo& info, const uint8_t*, uint8_t* out) {
  return onP2p(node, [&](tP2pDevice& device) {
    outField<uint8_t>(info, out, "result", device.state.sourceRunning ? 1 : 0);
    return 0;
  });
}

int32_t onGenerationStatus(tNode& node, const tRequestInfo& info, const uint8_t*, uint8_t* out) {
  return onP2p(node, [&](tP2pDevice& device) {
    outField<uint8_t>(info, out, "result", device.state.sinkRunning ? 1 : 0);
    // Two answers at once: the sink's run flag and the onboard-memory setting.
    outField<uint8_t>(info, out, "flag", device.state.onboardMemory ? 1 : 0);
    return 0;
  });
}

int32_t onSamplesToWrite(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t*) {
  return onP2p(node, [&](tP2pDevice& device) {
    device.state.samplesToWrite = inField<uint64_t>(info, in, "count");
    return 0;
  });
}

const tNamedHandler kP2pHandlers[] = {
    {"p2p", "setEnabled", &onSetEnabled},
    {"p2p", "setOnboardMemoryEnabled", &onOnboardMemory},
    {"p2p", "getMostSamplesInSource", &onEndpointRead<&mostInSource>},
    {"p2p", "initiateSource", &onRun<true, true>},
    {"p2p", "abortSource", &onRun<true, false>},
    {"p2p", "getEndpointSize", &onEndpointSize},
    {"p2p", "initiateSink", &onRun<false, true>},
    {"p2p", "abortSink", &onRun<false, false>},
    {"p2p", "getSpaceAvailableInSink", &onEndpointRead<&spaceInSink>},
    {"p2p", "getMostSpaceAvailableInSink", &onEndpointRead<&mostSpaceInSink>},
    {"p2p", "getSampleQuantum", &onEndpointRead<&sampleQuantum>},
    {"p2p", "setNumberOfSamplesToRead", &onSamplesToRead},
    {"p2p", "programEndpointFullnessTrigger", &onFullnessTrigger},
    {"p2p", "getHasOverflowed", &onOverflowed},
    {"p2p", "getSamplesTransferred", &onEndpointRead<&transferred>},
    {"p2p", "getSamplesInEndpoint", &onEndpointRead<&inEndpoint>},
    {"p2p", "checkAcquisitionStatus", &onAcquisitionStatus},
    {"p2p", "checkGenerationStatus", &onGenerationStatus},
    {"p2p", "setNumberOfSamplesToWrite", &onSamplesToWrite},
};

}  // namespace

std::span<const tNamedHandler> p2pHandlers() noexcept { return kP2pHandlers; }

void resetP2p() noexcept {
  tP2pModel& model = tP2pModel::instance();
  std::lock_guard lock(model.mutex);
  model.devices.clear();
}

}  // namespace vqsim

using vqsim::tP2pModel;

// Unlike the handlers, this never creates a record: an unseen device gives -ENOENT.
int32_t vqsim_p2pState(const char* resourceName, vqsim_P2pState* state) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (resourceName == nullptr || state == nullptr) {
      return -EINVAL;
    }
    tP2pModel& model = tP2pModel::instance();
    std::lock_guard lock(model.mutex);
    const auto found = model.devices.find(resourceName);
    if (found == model.devices.end()) {
      return -ENOENT;
    }
    *state = found->second.state;
    return 0;
  });
}

int32_t vqsim_p2pEndpoint(const char* resourceName, uint32_t index, vqsim_P2pEndpoint* endpoint) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (resourceName == nullptr || endpoint == nullptr) {
      return -EINVAL;
    }
    tP2pModel& model = tP2pModel::instance();
    std::lock_guard lock(model.mutex);
    const auto found = model.devices.find(resourceName);
    // Both the device and the endpoint must already exist, made by a request or by
    // vqsim_p2pSetCounters.
    if (found == model.devices.end() || found->second.endpoints.count(index) == 0) {
      return -ENOENT;
    }
    *endpoint = found->second.endpoints[index];
    return 0;
  });
}

// Makes the device and endpoint when absent, so a test can set counters before any request names
// them; the counters are taken as given, with no check against the endpoint sizes.
int32_t vqsim_p2pSetCounters(const char* resourceName, uint32_t index, uint64_t samplesTransferred,
                             uint64_t samplesInEndpoint, bool overflowed) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (resourceName == nullptr) {
      return -EINVAL;
    }
    tP2pModel& model = tP2pModel::instance();
    std::lock_guard lock(model.mutex);
    vqsim_P2pEndpoint& endpoint = model.devices[resourceName].endpoints[index];
    endpoint.samplesTransferred = samplesTransferred;
    endpoint.samplesInEndpoint = samplesInEndpoint;
    endpoint.overflowed = overflowed;
    return 0;
  });
}
