/*
 * Models the acquisition engine ("mra" requests) of each simulated device, keeping one AcqDevice
 * per resource name in a process-wide map guarded by one mutex. Request handlers and the C control
 * functions run a body on the device under that mutex; the body fills an Output with two-word
 * status messages and fetch-FIFO bytes, and deliver writes them through the registered FIFO writer
 * after the locks are released. Settings must be deployed and then committed; advance reads only
 * the committed copy. requestRecord streams sample values from the chosen source, and a full FIFO
 * raises the overflow flag that checkWriteOverflow reads back.
 */
#include "sim/src/AcquisitionModel.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "sim/src/CEntry.h"
#include "sim/src/RequestFields.h"
#include "sim/src/SequencerModel.h"
#include "vqsim_acq.h"
#include "vqsim_fifo.h"

namespace vqsim {

namespace {

// Offsets of the traits and settings fields the model reads (the layouts of
// the library's records).
struct Traits {
  // The bytes start zeroed, and the accessors read fixed offsets through memcpy, so no alignment
  // is assumed.
  uint8_t bytes[VQSIM_ACQ_TRAITS_SIZE] = {};
  uint32_t u32(size_t offset) const {
    uint32_t value = 0;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
  }
  void setU32(size_t offset, uint32_t value) { std::memcpy(bytes + offset, &value, sizeof value); }
  void setU64(size_t offset, uint64_t value) { std::memcpy(bytes + offset, &value, sizeof value); }
  uint32_t valueWidth() const { return u32(0); }
  uint32_t valuesPerSample() const { return u32(8); }
  uint32_t bytesPerValue() const { return u32(12); }
  uint32_t transferWidth() const { return u32(32); }
  uint32_t wordWidth() const { return u32(36); }
  uint32_t sampleWidth() const { return u32(52); }
};

// Defaults are 16-bit values, 2 per sample, 2 bytes each, 128-bit transfers and memory words, 64
// MiB of memory and 32-bit samples; offsets 16, 20, 24 and 40 are written but no accessor here
// reads them.
Traits defaultAcqTraits() {
  Traits traits;
  traits.setU32(0, 16);   // fetchValueWidth
  traits.setU32(8, 2);    // fetchValuesPerSample
  traits.setU32(12, 2);   // fetchBytesPerValue
  traits.setU32(16, 16);  // sampleWidthFactor1
  traits.setU32(20, 4);   // samplesPerCycle
  traits.setU32(24, 2);   // sampleWidthFactor2
  traits.setU32(32, 128);  // fetchTransferWidth
  traits.setU32(36, 128);  // memoryWordWidth
  traits.setU64(40, 64ull << 20);  // memorySize
  traits.setU32(52, 32);  // sampleWidth
  return traits;
}

struct AcquisitionSettings {
  uint64_t recordsInMemory = 0;
  uint64_t memoryWordsPerRecord = 0;
  uint64_t numberOfRecords = 0;
  bool finiteSamples = false;
  bool finiteRecords = false;
  uint32_t timestampsPerRecord = 0;

  // The block must hold at least 32 bytes; bytes 26 and 27 are skipped.
  static AcquisitionSettings from(const uint8_t* block) {
    AcquisitionSettings settings;
    std::memcpy(&settings.recordsInMemory, block, 8);
    std::memcpy(&settings.memoryWordsPerRecord, block + 8, 8);
    std::memcpy(&settings.numberOfRecords, block + 16, 8);
    settings.finiteSamples = block[24] != 0;
    settings.finiteRecords = block[25] != 0;
    std::memcpy(&settings.timestampsPerRecord, block + 28, 4);
    return settings;
  }
};

// The first word of each two-word status message; the second word is its value.
enum Kind : uint64_t {
  kRequestStatus = 0,
  kTimestamp = 1,
  kRecordStart = 2,
  kRecordEnd = 3,
  kReferenceTrigger = 4,
  kProgress = 5,
  kReferenceTriggerSeen = 6,
  kTriggerCounts = 7,
};

// What one call makes the FPGA write, in order; written once the model's
// and the simulator's locks are released.
struct Output {
  std::string resource;
  std::vector<uint64_t> status;
  std::vector<uint8_t> data;  // fetch FIFO bytes, written before the status
};

// deployed holds what deploySettings sent, and committed becomes it on commit. The default record
// shape is 10 + 20 = 30 samples.
struct AcqDevice {
  Traits traits = defaultAcqTraits();
  AcquisitionSettings deployed;
  AcquisitionSettings committed;
  uint32_t pretrigger = 10;
  uint32_t posttrigger = 20;
  uint32_t timestamps = VQSIM_ACQ_TIMESTAMPS_FROM_SETTINGS;
  uint32_t correction = 0;
  uint32_t source = VQSIM_ACQ_SOURCE_COUNTING;
  uint32_t period = 16;
  int16_t amplitude = 16384;
  bool running = false;
  bool inRecord = false;
  uint64_t record = 0;
  uint64_t samples = 0;
  uint64_t requests = 0;
  bool overflow = false;

  // startAddress is the bit address of a record's slot, and records wrap around the slots.
  // Example: 4 slots of 2 words of 128 bits give 256 bits per slot, so record 5 starts at 5 % 4 *
  // 256 = 256. With no slots committed every record starts at 0.
  uint64_t slots() const { return committed.recordsInMemory; }
  uint64_t slotBits() const { return committed.memoryWordsPerRecord * traits.wordWidth(); }
  uint64_t startAddress(uint64_t number) const { return slots() == 0 ? 0 : number % slots() * slotBits(); }
  // Adds sample * sampleWidth, so sample 3 at 32 bits lies 96 bits into the slot.
  uint64_t address(uint64_t number, uint64_t sample) const {
    return startAddress(number) + sample * traits.sampleWidth();
  }
  uint64_t recordLength() const { return uint64_t{pretrigger} + posttrigger; }
  uint64_t timestampCount() const {
    return timestamps == VQSIM_ACQ_TIMESTAMPS_FROM_SETTINGS ? committed.timestampsPerRecord : timestamps;
  }

  // Acquires up to n samples; the messages go to out.
  void advance(uint64_t n, Output& out) {
    // A start of zero samples, or a call while stopped, emits nothing.
    while (n > 0 && running) {
      if (!inRecord) {
        // Finite acquisitions stop before opening a record once numberOfRecords records are done.
        if (committed.finiteRecords && committed.finiteSamples && record >= committed.numberOfRecords) {
          running = false;
          break;
        }
        out.status.insert(out.status.end(), {kRecordStart, startAddress(record)});
        if (committed.finiteSamples) {
          out.status.insert(out.status.end(), {kTriggerCounts, pretrigger | uint64_t{posttrigger} << 32});
        }
        inRecord = true;
        samples = 0;
      }
      // Without finite samples a record never ends, so the whole of n is taken in one step.
      const uint64_t left = committed.finiteSamples ? recordLength() - samples : n;
      const uint64_t step = std::min(n, left);
      // The trigger belongs to the step that covers sample pretrigger. Example: pretrigger 10,
      // samples 8 and step 5 cover 8 to 12, so the trigger, its correction and the timestamps are
      // emitted here. Timestamps count from (record + 1) * 1000, so record 0 gives 1000, 1001 and
      // so on.
      if (samples <= pretrigger && pretrigger < samples + step) {
        out.status.insert(out.status.end(), {kReferenceTrigger, address(record, pretrigger)});
        out.status.insert(out.status.end(), {kReferenceTriggerSeen, correction});
        for (uint64_t k = 0; k < timestampCount(); ++k) {
          out.status.insert(out.status.end(), {kTimestamp, (record + 1) * 1000 + k});
        }
      }
      samples += step;
      n -= step;
      out.status.insert(out.status.end(), {kProgress, address(record, samples)});
      // A record closes at exactly recordLength samples, because step never passes what is left.
      if (committed.finiteSamples && samples == recordLength()) {
        out.status.insert(out.status.end(), {kRecordEnd, 0});
        inRecord = false;
        ++record;
        if (committed.finiteRecords && record >= committed.numberOfRecords) running = false;
      }
    }
  }

  // Whether samples [first, first + count) of a record are no longer in memory.
  bool overwritten(uint64_t number, uint64_t first) const {
    // started counts the records begun. A record more than slots behind is gone: with 4 slots and
    // 6 started, record 1 is overwritten (1 + 4 < 6). Within the current record, samples beyond
    // one slot overwrite its own start: with 8 samples per slot and 10 acquired, samples below 2
    // are lost.
    const uint64_t started = record + (inRecord ? 1 : 0);
    if (slots() != 0 && number + slots() < started) return true;
    const uint64_t perSlot = traits.sampleWidth() == 0 ? 0 : slotBits() / traits.sampleWidth();
    return number == record && inRecord && samples > perSlot && first < samples - perSlot;
  }

  // Writes the low bytesPerValue bytes, lowest first, and fills bytes past the eighth with 0. A
  // width of 2 keeps only the low 16 bits.
  void putValue(std::vector<uint8_t>& data, int64_t value) const {
    const uint32_t width = traits.bytesPerValue();
    for (uint32_t b = 0; b < width; ++b) {
      data.push_back(b < 8 ? static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * b)) : 0);
    }
  }

  // Where sample n of a record lies in the acquired signal: finite records
  // follow each other without a gap.
  uint64_t signalPosition(uint64_t number, uint64_t sample) const {
    // Continuous records all start at signal position 0.
    return committed.finiteSamples ? number * recordLength() + sample : sample;
  }

  // In loopback the played signal holds two values per sample position, and values past its end or
  // with k above 1 read 0. The tone puts cosine on k 0 and sine on k 1. The counting source gives
  // number * 65536 + sample * valuesPerSample + k, so record 1, sample 3, k 1 with 2 values per
  // sample is 65543.
  int64_t value(uint64_t number, uint64_t sample, uint32_t k, const std::vector<int16_t>& played) const {
    if (source == VQSIM_ACQ_SOURCE_LOOPBACK) {
      const uint64_t at = signalPosition(number, sample) * 2 + k;
      return k < 2 && at < played.size() ? played[at] : 0;
    }
    if (source == VQSIM_ACQ_SOURCE_TONE) {
      const double phase = 2.0 * M_PI * static_cast<double>(sample % period) / period;
      if (k > 1) return 0;
      return static_cast<int16_t>(std::lround(amplitude * (k == 0 ? std::cos(phase) : std::sin(phase))));
    }
    return static_cast<int64_t>(number * 65536 + sample * traits.valuesPerSample() + k);
  }

  // The requested samples, then zero samples up to a whole fetch transfer.
  void stream(uint64_t number, uint64_t first, uint64_t count, Output& out) const {
    const uint32_t valuesPerSample = traits.valuesPerSample();
    const std::vector<int16_t> played =
        source == VQSIM_ACQ_SOURCE_LOOPBACK ? playedSamples(out.resource) : std::vector<int16_t>{};
    out.data.reserve(out.data.size() + count * valuesPerSample * traits.bytesPerValue());
    for (uint64_t n = first; n < first + count; ++n) {
      for (uint32_t k = 0; k < valuesPerSample; ++k) putValue(out.data, value(number, n, k, played));
    }
    const uint64_t sampleBits = uint64_t{valuesPerSample} * traits.valueWidth();
    // With 32-bit samples and 128-bit transfers, 4 samples fill a transfer. A count of 6 then adds
    // (4 - 6 % 4) % 4 = 2 zero samples, and a multiple of 4 adds none.
    const uint64_t perTransfer = sampleBits == 0 ? 0 : traits.transferWidth() / sampleBits;
    if (perTransfer > 1) {
      const uint64_t padding = (perTransfer - count % perTransfer) % perTransfer;
      out.data.insert(out.data.end(), padding * valuesPerSample * traits.bytesPerValue(), 0);
    }
  }
};

// Atomics, so the setters and deliver read and write them without the model's mutex.
std::atomic<vqsim_AcqFifoWriter> gWriter{nullptr};
std::atomic<vqsim_AcqFifoDeclarer> gAcqDeclarer{nullptr};

struct AcqState {
  std::mutex mutex;
  std::map<std::string, AcqDevice> devices;

  static AcqState& instance() {
    static AcqState* const model = new AcqState();  // never destroyed: late callers find it
    return *model;
  }
};

// Data first, then the messages, each into its FIFO; a FIFO without room
// sets the overflow flag.
int32_t deliver(const Output& out) {
  // Without a writer the output is dropped, and the result is 0 either way.
  const vqsim_AcqFifoWriter writer = gWriter.load();
  if (writer == nullptr) return 0;
  bool full = false;
  if (!out.data.empty()) {
    full |= writer(out.resource.c_str(), VQSIM_ACQ_FETCH_FIFO, out.data.data(), out.data.size()) == -ENOBUFS;
  }
  if (!out.status.empty()) {
    full |= writer(out.resource.c_str(), VQSIM_ACQ_STATUS_FIFO, out.status.data(),
                   out.status.size() * sizeof(uint64_t)) == -ENOBUFS;
  }
  // Takes the mutex again, which is why deliver must run after the body's lock is released.
  // operator[] recreates a device forgotten in between.
  if (full) {
    AcqState& model = AcqState::instance();
    std::lock_guard lock(model.mutex);
    model.devices[out.resource].overflow = true;
  }
  return 0;
}

// Runs body on the device of the request's node, then delivers what it made
// with the simulator's lock released.
template <class Body>
int32_t onAcqDevice(tNode& node, Body&& body) {
  // operator[] gives a default device to a resource on its first request.
  Output out;
  out.resource = node.device->resourceName;
  {
    AcqState& model = AcqState::instance();
    std::lock_guard lock(model.mutex);
    body(model.devices[out.resource], out);
  }
  // Nothing is delivered when the body made no output.
  if (!out.data.empty() || !out.status.empty()) {
    runOutsideSimulatorLock([&] { return deliver(out); });
  }
  return 0;
}

// For the control API: the device of a resource name, then delivery.
template <class Body>
int32_t control(const char* resourceName, Body&& body) {
  // The body's result is returned, and output is delivered only when it is 0.
  if (resourceName == nullptr) return -EINVAL;
  Output out;
  out.resource = resourceName;
  int32_t result = 0;
  {
    AcqState& model = AcqState::instance();
    std::lock_guard lock(model.mutex);
    result = body(model.devices[out.resource], out);
  }
  if (result == 0) deliver(out);
  return result;
}

// Finds an output field by exact name; null when the request lacks it, so the handlers skip that
// field.
uint8_t* outputAt(const tRequestInfo& info, uint8_t* out, const char* name) {
  for (size_t i = 0; i < info.outCount; ++i) {
    if (std::strcmp(info.out[i].name, name) == 0) return out + info.out[i].offset;
  }
  return nullptr;
}

int32_t handleAcqGetTraits(tNode& node, const tRequestInfo& info, const uint8_t*, uint8_t* out) {
  return onAcqDevice(node, [&](AcqDevice& device, Output&) {
    if (uint8_t* traits = outputAt(info, out, "traits")) std::memcpy(traits, device.traits.bytes, VQSIM_ACQ_TRAITS_SIZE);
    outField<uint32_t>(info, out, "acquisitionPresent", 1);
  });
}

// Only stores the settings; nothing uses them until commit.
int32_t handleDeploy(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t*) {
  return onAcqDevice(node, [&](AcqDevice& device, Output&) {
    if (const uint8_t* settings = inputAt(info, in, "settings")) device.deployed = AcquisitionSettings::from(settings);
  });
}

int32_t handleAcqCommit(tNode& node, const tRequestInfo&, const uint8_t*, uint8_t*) {
  return onAcqDevice(node, [&](AcqDevice& device, Output&) { device.committed = device.deployed; });
}

// Restarts at record 0; the overflow flag and the request count are kept.
int32_t handleAcqInitiate(tNode& node, const tRequestInfo&, const uint8_t*, uint8_t*) {
  return onAcqDevice(node, [&](AcqDevice& device, Output&) {
    device.running = true;
    device.inRecord = false;
    device.record = device.samples = 0;
  });
}

// reset and abort both stop the acquisition, and the record count is kept for vqsim_acqState.
int32_t handleAcqStop(tNode& node, const tRequestInfo&, const uint8_t*, uint8_t*) {
  return onAcqDevice(node, [&](AcqDevice& device, Output&) {
    device.running = false;
    device.inRecord = false;
  });
}

int32_t handleStatusUpdate(tNode& node, const tRequestInfo&, const uint8_t*, uint8_t*) {
  return onAcqDevice(node, [&](AcqDevice& device, Output& out) {
    // Reports address 0 between records.
    const uint64_t address = device.inRecord ? device.address(device.record, device.samples) : 0;
    out.status.insert(out.status.end(), {kProgress, address});
  });
}

// The request holds the length in bits at byte 16, the address at byte 24 and the record number at
// byte 32. Example: start 256, address 352 and width 32 give first sample 3, and length 128 gives
// 4 samples. The status word 1 means overwritten, and it is written after the data because deliver
// writes data first.
int32_t handleRequestRecord(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t*) {
  return onAcqDevice(node, [&](AcqDevice& device, Output& out) {
    const uint8_t* request = inputAt(info, in, "request");
    if (request == nullptr) return;
    uint64_t length = 0;
    uint64_t address = 0;
    uint64_t number = 0;
    std::memcpy(&length, request + 16, 8);
    std::memcpy(&address, request + 24, 8);
    std::memcpy(&number, request + 32, 8);
    const uint64_t width = device.traits.sampleWidth();
    const uint64_t start = device.startAddress(number);
    // An address below the slot's start, or a zero sample width, reads from sample 0.
    const uint64_t first = width == 0 || address < start ? 0 : (address - start) / width;
    const uint64_t count = width == 0 ? 0 : length / width;
    device.stream(number, first, count, out);
    out.status.insert(out.status.end(), {kRequestStatus, device.overwritten(number, first) ? 1u : 0u});
    ++device.requests;
  });
}

// Reading does not clear the flag; only vqsim_acqSetWriteOverflow does.
int32_t handleWriteOverflow(tNode& node, const tRequestInfo& info, const uint8_t*, uint8_t* out) {
  return onAcqDevice(node, [&](AcqDevice& device, Output&) {
    outField<uint8_t>(info, out, "writeOverflow", device.overflow ? 1 : 0);
  });
}

// Deploy and commit each answer to two request names.
constexpr tNamedHandler kAcqHandlers[] = {
    {"mra", "getTraits", &handleAcqGetTraits},
    {"mra", "deploySettings", &handleDeploy},
    {"mra", "deployAcquisitionSettings", &handleDeploy},
    {"mra", "commit", &handleAcqCommit},
    {"mra", "commitAcquisitionSettings", &handleAcqCommit},
    {"mra", "initiate", &handleAcqInitiate},
    {"mra", "reset", &handleAcqStop},
    {"mra", "abort", &handleAcqStop},
    {"mra", "requestStatusUpdate", &handleStatusUpdate},
    {"mra", "requestRecord", &handleRequestRecord},
    {"mra", "checkWriteOverflow", &handleWriteOverflow},
};

}  // namespace

std::span<const tNamedHandler> acquisitionHandlers() noexcept { return kAcqHandlers; }

vqsim_AcqFifoWriter acquisitionFifoWriter() noexcept { return gWriter.load(); }

// Forgets the devices but keeps the FIFO writer and declarer.
void resetAcquisition() noexcept {
  AcqState& model = AcqState::instance();
  std::lock_guard lock(model.mutex);
  model.devices.clear();
}

}  // namespace vqsim

using vqsim::AcqDevice;
using vqsim::Output;

extern "C" {

// The traits must be exactly VQSIM_ACQ_TRAITS_SIZE bytes.
int32_t vqsim_acqSetTraits(const char* resourceName, const void* traits, size_t size) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (traits == nullptr || size != VQSIM_ACQ_TRAITS_SIZE) return -EINVAL;
    return vqsim::control(resourceName, [&](AcqDevice& device, Output&) {
      std::memcpy(device.traits.bytes, traits, size);
      return 0;
    });
  });
}

// The shape applies from the next record on; VQSIM_ACQ_TIMESTAMPS_FROM_SETTINGS takes the
// timestamp count from the committed settings.
int32_t vqsim_acqSetRecordShape(const char* resourceName, uint32_t pretriggerSamples, uint32_t posttriggerSamples,
                                uint32_t timestamps, uint32_t correction) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    return vqsim::control(resourceName, [&](AcqDevice& device, Output&) {
      device.pretrigger = pretriggerSamples;
      device.posttrigger = posttriggerSamples;
      device.timestamps = timestamps;
      device.correction = correction;
      return 0;
    });
  });
}

int32_t vqsim_acqSetSource(const char* resourceName, uint32_t source, uint32_t periodSamples, int16_t amplitude) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    // A zero period is refused because the tone divides by it.
    if (source > VQSIM_ACQ_SOURCE_LOOPBACK || periodSamples == 0) return -EINVAL;
    return vqsim::control(resourceName, [&](AcqDevice& device, Output&) {
      device.source = source;
      device.period = periodSamples;
      device.amplitude = amplitude;
      return 0;
    });
  });
}

// Emits nothing unless the device was initiated and has not stopped.
int32_t vqsim_acqAdvance(const char* resourceName, uint64_t samples) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    return vqsim::control(resourceName, [&](AcqDevice& device, Output& out) {
      device.advance(samples, out);
      return 0;
    });
  });
}

// Sends the words as given to the status FIFO; a null pointer is accepted only with a count of 0.
int32_t vqsim_acqPushStatus(const char* resourceName, const uint64_t* words, size_t count) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (words == nullptr && count != 0) return -EINVAL;
    return vqsim::control(resourceName, [&](AcqDevice&, Output& out) {
      out.status.assign(words, words + count);
      return 0;
    });
  });
}

int32_t vqsim_acqSetWriteOverflow(const char* resourceName, uint8_t overflow) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    return vqsim::control(resourceName, [&](AcqDevice& device, Output&) {
      device.overflow = overflow != 0;
      return 0;
    });
  });
}

int32_t vqsim_acqState(const char* resourceName, vqsim_AcqState* state) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (state == nullptr) return -EINVAL;
    return vqsim::control(resourceName, [&](AcqDevice& device, Output&) {
      *state = {device.running ? 1u : 0u, device.inRecord ? 1u : 0u, device.record, device.samples, device.requests};
      return 0;
    });
  });
}

void vqsim_acqSetFifoWriter(vqsim_AcqFifoWriter writer) {
  vqsim::guardedEntry([&] {
    vqsim::gWriter.store(writer);
  });
}

void vqsim_acqSetFifoDeclarer(vqsim_AcqFifoDeclarer declarer) {
  vqsim::guardedEntry([&] {
    vqsim::gAcqDeclarer.store(declarer);
  });
}

// Declares the status FIFO with 8-byte elements, then the fetch FIFO with 1-byte elements,
// stopping at the first non-zero status; returns -ENOENT when no declarer is set.
int32_t vqsim_acqDeclareFifos(void) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    const vqsim_AcqFifoDeclarer declarer = vqsim::gAcqDeclarer.load();
    if (declarer == nullptr) return -ENOENT;
    const int32_t status = declarer(VQSIM_ACQ_STATUS_FIFO, VQSIM_ACQ_STATUS_FIFO_NUMBER, VQSIM_FIFO_TARGET_TO_HOST, 8);
    return status != 0 ? status
                       : declarer(VQSIM_ACQ_FETCH_FIFO, VQSIM_ACQ_FETCH_FIFO_NUMBER, VQSIM_FIFO_TARGET_TO_HOST, 1);
  });
}

}  // extern "C"
