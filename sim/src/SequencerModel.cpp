/*
 * Models one waveform sequencer per device for "wgen" requests and gives tests a C control API
 * over it. beginDownload records a download descriptor and marks it pending. vqsim_genConsume then
 * feeds FIFO bytes until the expected count arrives, and finishDownload either writes waveform
 * bytes into memory or replaces the instruction list. initiate restarts playback and runs the
 * instruction interpreter at once, appending I/Q pairs and marker positions until it hits an end,
 * a trigger wait or the sample budget. vqsim_genFireScriptTrigger sets a trigger and resumes a
 * paused run, and all device state sits in one map under one mutex.
 */
#include "sim/src/CEntry.h"
#include "sim/src/SequencerModel.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "sim/src/RequestFields.h"
#include "vqsim_fifo.h"
#include "vqsim_gen.h"

namespace vqsim {

namespace {

// Opcodes sit in the top four bits of an instruction's last word. Any value other than those below
// ends playback, as kOpEnd does.
constexpr uint32_t kOpSegment = 1;
constexpr uint32_t kOpLoopBegin = 2;
constexpr uint32_t kOpLoopEnd = 3;
constexpr uint32_t kOpJump = 4;
constexpr uint32_t kOpEnd = 5;
// Four 32-bit words per instruction, copied raw from the download.
constexpr size_t kInstructionBytes = 16;
constexpr uint32_t kBytesPerSample = 4;  // int16 I, int16 Q

// An opaque byte block read and written at fixed offsets through memcpy, so unaligned fields work.
// vqsim_genSetTraits can replace it wholesale.
struct tTraits {
  uint8_t bytes[VQSIM_GEN_TRAITS_SIZE] = {};
  template <class T>
  T get(size_t offset) const {
    T value{};
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
  }
  template <class T>
  void set(size_t offset, T value) {
    std::memcpy(bytes + offset, &value, sizeof value);
  }
  uint32_t sampleQuantum() const { return get<uint32_t>(32); }
  // Element size in bytes, from the bit count at offset 24; the default 128 bits gives 16.
  uint32_t elementBytes() const { return get<uint32_t>(24) / 8; }
};

// Bytes not set here stay zero.
tTraits defaultSequencerTraits() {
  tTraits traits;
  traits.set<uint8_t>(1, 8);                 // minimumSubsetLength
  traits.set<uint16_t>(2, 256);              // memoryWordBits
  traits.set<uint64_t>(8, 64ull << 20);      // memorySize
  traits.set<uint32_t>(16, 4096);            // maximumSequenceInstructions
  traits.set<uint16_t>(20, 2000);            // maximumPrimingQuanta
  traits.set<uint8_t>(22, 32);               // bitsPerSample
  traits.set<uint32_t>(24, 128);             // downloadElementBits
  traits.set<uint32_t>(32, 8);               // sampleQuantum
  traits.set<uint32_t>(36, 64);              // minimumWaveformLength
  traits.set<uint32_t>(40, 8);               // allocationQuantum
  return traits;
}

struct tInstruction {
  uint32_t words[4];
  uint32_t opcode() const { return words[3] >> 28; }
};

// kind 1 carries waveform bytes for memory; any other kind carries instructions. head and tail are
// padding bytes trimmed when waveform bytes are written. expected is the byte total that completes
// the download.
struct tDownload {
  uint8_t kind = 0;
  uint64_t address = 0;
  uint64_t head = 0;
  uint64_t tail = 0;
  uint64_t expected = 0;
  uint32_t instructions = 0;
  std::vector<uint8_t> bytes;
};

struct tLoop {
  size_t begin;     // the loop-begin instruction
  int64_t left;     // passes still to play after this one (counted loops)
};

struct tGenerator {
  tTraits traits = defaultSequencerTraits();
  std::vector<uint8_t> memory;
  std::vector<tInstruction> instructions;
  // True from beginDownload until the expected bytes arrive or endDownload drops the download.
  bool downloadPending = false;
  tDownload download;
  // Counts completed downloads only; a download dropped by endDownload is not counted.
  uint64_t downloads = 0;
  bool recordDownloads = false;     // vqsim_genRecordDownloads
  std::vector<tDownload> recorded;  // each download's raw bytes, as pushed
  // Playback.
  bool generating = false;
  bool done = false;
  bool paused = false;
  bool budgetUsed = false;
  uint32_t pausedOn = 0;  // hardware trigger the sequencer waits for
  bool pausedAtLoopEnd = false;
  size_t pc = 0;
  std::vector<tLoop> loops;
  uint8_t firedTriggers = 1;  // bit h: hardware trigger h pending (0, the start trigger, always)
  // Caps the samples of each run() call, not of each initiate: each resume starts a fresh count.
  uint64_t budget = VQSIM_GEN_DEFAULT_SAMPLE_BUDGET;
  uint64_t playedThisRun = 0;
  std::vector<int16_t> played;
  // Pairs of marker number and absolute sample position in played.
  std::vector<std::pair<uint32_t, uint64_t>> markers;
  bool underflow = false;
  uint64_t streamingSpace = 0;

  // Leaves generating, memory, instructions, budget and the values set by tests untouched. Any
  // trigger fired before is forgotten.
  void restartPlayback() {
    done = paused = budgetUsed = pausedAtLoopEnd = false;
    pc = 0;
    loops.clear();
    firedTriggers = 1;
    played.clear();
    markers.clear();
  }

  void writeMemory(uint64_t address, const uint8_t* data, size_t size) {
    if (size == 0) return;
    // Memory grows zero-filled up to the end of the write, so gaps between writes read as 0.
    if (memory.size() < address + size) memory.resize(address + size, 0);
    std::memcpy(memory.data() + address, data, size);
  }

  void sample(uint64_t byteAddress, bool idle) {
    int16_t iq[2] = {0, 0};
    // Idle samples and reads past the end of memory play as (0, 0).
    if (!idle && byteAddress + kBytesPerSample <= memory.size()) std::memcpy(iq, memory.data() + byteAddress, 4);
    played.push_back(iq[0]);
    played.push_back(iq[1]);
  }

  bool takeTrigger(uint32_t hardware) {
    // Trigger 0 is pending from the start and is never consumed. Any other pending trigger is
    // cleared when it is taken.
    const uint8_t bit = static_cast<uint8_t>(1u << hardware);
    if ((firedTriggers & bit) == 0) return false;
    if (hardware != 0) firedTriggers &= static_cast<uint8_t>(~bit);
    return true;
  }

  // Plays one segment; false when it waits for a trigger that has not fired.
  bool playSegment(const tInstruction& in, bool leadingFill) {
    // word2 packs several fields. Bits 24-27 hold the wait code: 0 means no wait, and n waits for
    // hardware trigger n - 1. Bits 16-23 hold the triggers to clear and bits 8-15 the marker mask.
    // The head and tail trims are split across bits 0-7 and 28-31.
    const uint32_t word2 = in.words[2];
    const uint32_t waitCode = (word2 >> 24) & 0xF;
    // On a wait pc is left alone, so the next run() retries this segment.
    if (waitCode != 0 && !takeTrigger(waitCode - 1)) {
      paused = true;
      pausedOn = waitCode - 1;
      return false;
    }
    // OR-ing 1 into the inverted mask keeps trigger 0 set whatever the instruction asks.
    firedTriggers &= static_cast<uint8_t>(~((word2 >> 16) & 0xFF) | 1u);
    // A leading fill only takes its trigger and clears triggers; it plays no samples.
    if (leadingFill) return true;
    const uint32_t q = traits.sampleQuantum();
    // Trims are six bits wide: a low nibble of 3 with bits 28-29 equal to 1 gives a head of 3 + 16
    // = 19.
    const uint32_t head = (word2 & 0xF) | ((word2 >> 28) & 3) << 4;
    const uint32_t tail = ((word2 >> 4) & 0xF) | ((word2 >> 30) & 3) << 4;
    const uint64_t words = uint64_t{in.words[1]} + 1;
    // Plays words[1] + 1 memory words of q samples each, minus the trims. With words[1] = 1, q =
    // 8, head 2 and tail 3 it plays 11 samples, starting at sample words[0] * 8 + 2.
    const uint64_t count = words * q - head - tail;
    const uint64_t first = uint64_t{in.words[0]} * q + head;
    const bool idle = (in.words[3] & 1) != 0;
    const uint32_t markerMask = (word2 >> 8) & 0xFF;
    // Each marker lands markerAt samples after the segment's first sample, as a position counted
    // from the start of played.
    const uint32_t markerAt = (in.words[3] >> 2) & 0xFF;
    const uint64_t start = played.size() / 2;
    for (uint32_t marker = 0; marker < 8; ++marker) {
      if ((markerMask & (1u << marker)) != 0) markers.emplace_back(marker, start + markerAt);
    }
    for (uint64_t i = 0; i < count; ++i) sample((first + i) * kBytesPerSample, idle);
    // Idle samples count toward the budget too.
    playedThisRun += count;
    return true;
  }

  // Runs the sequencer from pc until the end, a pause or the budget.
  void run() {
    // Each call starts with a fresh budget count.
    paused = false;
    playedThisRun = 0;
    // Running off the end of the list stops the loop without setting done.
    while (generating && !done && pc < instructions.size()) {
      // The budget is checked only between instructions, so a segment may overshoot it. With a
      // budget of 10, an 11-sample segment plays in full and the next step sets budgetUsed, which
      // stays set until the next initiate.
      if (playedThisRun >= budget) {
        budgetUsed = true;
        return;
      }
      const tInstruction& in = instructions[pc];
      switch (in.opcode()) {
        case kOpSegment:
          // A leading fill is an idle first segment that waits on hardware trigger 0.
          if (!playSegment(in, pc == 0 && (in.words[3] & 1) != 0 && ((in.words[2] >> 24) & 0xF) == 1)) return;
          ++pc;
          break;
        case kOpLoopBegin:
          // left is the repeat count minus one. A count of 3 gives left 2 and three passes through
          // the body; a count of 0 gives -1 and still one pass.
          loops.push_back({pc, static_cast<int64_t>(in.words[0]) - 1});
          // A loop begin clears the triggers named in bits 6-13 of its word2, again keeping
          // trigger 0.
          firedTriggers &= static_cast<uint8_t>(~((in.words[2] >> 6) & 0xFF) | 1u);
          ++pc;
          break;
        case kOpLoopEnd: {
          // A loop end with no open loop ends playback.
          if (loops.empty()) {
            done = true;
            return;
          }
          tLoop& loop = loops.back();
          const uint32_t word2 = in.words[2];
          bool again = false;
          // Bit 0x20 makes a counted loop. Bit 0x10 waits at the loop end for hardware trigger
          // word2 & 7 and then leaves the loop. With neither bit set, the loop repeats until it is
          // stopped or runs out of budget.
          if ((word2 & 0x20) != 0) {
            again = loop.left-- > 0;
          } else if ((word2 & 0x10) != 0) {
            if (!takeTrigger(word2 & 7)) {
              paused = true;
              pausedAtLoopEnd = true;
              pausedOn = word2 & 7;
              // pc stays on the loop end, so a resume checks the trigger again.
              return;
            }
          } else {
            again = true;
          }
          if (again) {
            // Jumping past the loop begin keeps the loop from being pushed a second time.
            pc = loop.begin + 1;
          } else {
            loops.pop_back();
            ++pc;
          }
          break;
        }
        case kOpJump:
          // A jump target outside the list ends the while loop without setting done.
          pc = in.words[0];
          break;
        case kOpEnd:
        default:
          done = true;
          return;
      }
    }
  }
};

// Atomic because it is set and read outside the model's mutex. It is null until
// vqsim_genSetFifoDeclarer sets it.
std::atomic<vqsim_GenFifoDeclarer> gSequencerDeclarer{nullptr};

// One per process, never destroyed. Lock order: the simulator's mutex (held
// around request handlers) or the FPGA stand-in's, then this one.
struct tSequencerModel {
  std::mutex mutex;
  std::map<std::string, tGenerator> devices;

  static tSequencerModel& instance() {
    static tSequencerModel* const model = new tSequencerModel();
    return *model;
  }
};

// operator[] creates a default device for a resource name not seen before.
template <class Body>
int32_t onSequencerDevice(tNode& node, Body&& body) {
  tSequencerModel& model = tSequencerModel::instance();
  std::lock_guard lock(model.mutex);
  return body(model.devices[node.device->resourceName]);
}

// Runs body on a device named by the control API; with `create` false, a
// device the model has not seen is -ENOENT.
template <class Body>
int32_t withSequencerDevice(const char* resourceName, bool create, Body&& body) {
  if (resourceName == nullptr) return -EINVAL;
  tSequencerModel& model = tSequencerModel::instance();
  std::lock_guard lock(model.mutex);
  auto found = model.devices.find(resourceName);
  if (found == model.devices.end()) {
    if (!create) return -ENOENT;
    found = model.devices.emplace(resourceName, tGenerator{}).first;
  }
  return body(found->second);
}

void putFlag(const tRequestInfo& info, uint8_t* out, const char* name, bool value) {
  outField<uint8_t>(info, out, name, value ? 1 : 0);
}

int32_t handleTraits(tNode& node, const tRequestInfo& info, const uint8_t*, uint8_t* out) {
  return onSequencerDevice(node, [&](tGenerator& device) {
    // The raw traits block goes to the start of out, and then availability is set to 1.
    std::memcpy(out, device.traits.bytes, VQSIM_GEN_TRAITS_SIZE);
    outField<uint32_t>(info, out, "availability", 1);
    return 0;
  });
}

// Runs inside the request, so on return playback may already be done, paused or out of budget.
int32_t handleSequencerInitiate(tNode& node, const tRequestInfo&, const uint8_t*, uint8_t*) {
  return onSequencerDevice(node, [](tGenerator& device) {
    device.restartPlayback();
    device.generating = true;
    device.run();
    return 0;
  });
}

int32_t handleSequencerStop(tNode& node, const tRequestInfo&, const uint8_t*, uint8_t*) {
  // abort and reset share this handler. Only generating and paused are cleared, so done, played
  // samples and markers stay readable.
  return onSequencerDevice(node, [](tGenerator& device) {
    device.generating = false;
    device.paused = false;
    return 0;
  });
}

int32_t handleDone(tNode& node, const tRequestInfo& info, const uint8_t*, uint8_t* out) {
  return onSequencerDevice(node, [&](tGenerator& device) {
    putFlag(info, out, "done", device.done);
    return 0;
  });
}

int32_t handleUnderflow(tNode& node, const tRequestInfo& info, const uint8_t*, uint8_t* out) {
  return onSequencerDevice(node, [&](tGenerator& device) {
    putFlag(info, out, "underflow", device.underflow);
    return 0;
  });
}

int32_t handleBeginDownload(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t*) {
  // Request layout: address at 0 (8 bytes), element count at 8 (4 bytes) and kind at 12. Head at
  // 16, tail at 24 and byte total at 32 take 8 bytes each, and the instruction count at 40 takes
  // 4.
  const uint8_t* request = inputAt(info, in, "request");
  if (request == nullptr) return -52005;
  return onSequencerDevice(node, [&](tGenerator& device) {
    tDownload download;
    std::memcpy(&download.address, request, 8);
    uint32_t elements = 0;
    std::memcpy(&elements, request + 8, 4);
    download.kind = request[12];
    std::memcpy(&download.head, request + 16, 8);
    std::memcpy(&download.tail, request + 24, 8);
    uint64_t total = 0;
    std::memcpy(&total, request + 32, 8);
    std::memcpy(&download.instructions, request + 40, 4);
    // Waveform downloads expect the byte total as given. Instruction downloads expect element
    // count times element size: 4 elements of the default 16 bytes expect 64 bytes, which is four
    // instructions.
    download.expected = download.kind == 1 ? total : uint64_t{elements} * device.traits.elementBytes();
    // The record is pushed before any bytes arrive, and vqsim_genConsume appends bytes to the last
    // record.
    if (device.recordDownloads) device.recorded.push_back(download);
    // Replaces any pending download and drops the bytes it had already received.
    device.download = std::move(download);
    device.downloadPending = true;
    return 0;
  });
}

void finishDownload(tGenerator& device) {
  tDownload& download = device.download;
  if (download.kind == 1) {
    // Waveform bytes between head and size - tail go to address + head, so padding is never
    // written. 64 bytes with head 4 and tail 8 write 52 bytes. If the trims overlap, nothing is
    // written.
    const uint64_t end = download.bytes.size() - std::min<uint64_t>(download.tail, download.bytes.size());
    if (download.head < end) {
      device.writeMemory(download.address + download.head, download.bytes.data() + download.head, end - download.head);
    }
  } else {
    // Only whole 16-byte instructions, no more than the descriptor's count, replace the list;
    // extra bytes are ignored.
    const size_t count = std::min<size_t>(download.instructions, download.bytes.size() / kInstructionBytes);
    device.instructions.assign(count, tInstruction{});
    for (size_t i = 0; i < count; ++i) {
      std::memcpy(device.instructions[i].words, download.bytes.data() + i * kInstructionBytes, kInstructionBytes);
    }
  }
  device.downloadPending = false;
  ++device.downloads;
}

int32_t handleDownloadComplete(tNode& node, const tRequestInfo& info, const uint8_t*, uint8_t* out) {
  return onSequencerDevice(node, [&](tGenerator& device) {
    putFlag(info, out, "complete", !device.downloadPending);
    return 0;
  });
}

int32_t handleEndDownload(tNode& node, const tRequestInfo&, const uint8_t*, uint8_t*) {
  return onSequencerDevice(node, [](tGenerator& device) {
    // Drops the download without finishDownload, so partial bytes never reach memory or the
    // instructions.
    device.downloadPending = false;
    return 0;
  });
}

int32_t handleReady(tNode&, const tRequestInfo& info, const uint8_t*, uint8_t* out) {
  // Always reports ready; no device is looked up or created.
  putFlag(info, out, "result", true);
  return 0;
}

int32_t handleStreamingSpace(tNode& node, const tRequestInfo& info, const uint8_t*, uint8_t* out) {
  return onSequencerDevice(node, [&](tGenerator& device) {
    outField<uint64_t>(info, out, "result", device.streamingSpace);
    return 0;
  });
}

const tNamedHandler kSequencerHandlers[] = {
    {"wgen", "getTraits", &handleTraits},
    {"wgen", "initiate", &handleSequencerInitiate},
    {"wgen", "abort", &handleSequencerStop},
    {"wgen", "reset", &handleSequencerStop},
    {"wgen", "isGenerationDone", &handleDone},
    {"wgen", "checkForUnderflow", &handleUnderflow},
    {"wgen", "beginDownload", &handleBeginDownload},
    {"wgen", "isDownloadComplete", &handleDownloadComplete},
    {"wgen", "endDownload", &handleEndDownload},
    {"wgen", "isReadyForDownload", &handleReady},
    {"wgen", "readStreamingSpaceAvailable", &handleStreamingSpace},
};

}  // namespace

std::span<const tNamedHandler> sequencerHandlers() noexcept { return kSequencerHandlers; }

// Drops every device, so traits, memory, budget and recording return to their defaults on next
// use. The FIFO declarer is kept.
void resetSequencers() noexcept {
  tSequencerModel& model = tSequencerModel::instance();
  std::lock_guard lock(model.mutex);
  model.devices.clear();
}

// Returns a copy made under the lock; an unknown device gives an empty vector.
std::vector<int16_t> playedSamples(const std::string& resourceName) {
  tSequencerModel& model = tSequencerModel::instance();
  std::lock_guard lock(model.mutex);
  const auto found = model.devices.find(resourceName);
  return found != model.devices.end() ? found->second.played : std::vector<int16_t>{};
}

}  // namespace vqsim

using vqsim::tGenerator;
using vqsim::withSequencerDevice;

extern "C" {

int32_t vqsim_genDeclareDownloadFifo(void) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    const vqsim_GenFifoDeclarer declarer = vqsim::gSequencerDeclarer.load();
    // -ENOENT until a declarer is set; otherwise the declarer's own result is returned.
    if (declarer == nullptr) return -ENOENT;
    return declarer(VQSIM_GEN_DOWNLOAD_FIFO, VQSIM_GEN_DOWNLOAD_FIFO_NUMBER, VQSIM_FIFO_HOST_TO_TARGET, 1);
  });
}

int32_t vqsim_genSetTraits(const char* resourceName, const void* traits, size_t size) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    // The size must match the traits block exactly.
    if (traits == nullptr || size != VQSIM_GEN_TRAITS_SIZE) return -EINVAL;
    return withSequencerDevice(resourceName, true, [&](tGenerator& device) {
      std::memcpy(device.traits.bytes, traits, size);
      return 0;
    });
  });
}

int32_t vqsim_genGetTraits(const char* resourceName, void* traits, size_t size) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (traits == nullptr || size != VQSIM_GEN_TRAITS_SIZE) return -EINVAL;
    // create is true, so an unknown device is made and reports the default traits.
    return withSequencerDevice(resourceName, true, [&](tGenerator& device) {
      std::memcpy(traits, device.traits.bytes, size);
      return 0;
    });
  });
}

int32_t vqsim_genSetSampleBudget(const char* resourceName, uint64_t samples) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    return withSequencerDevice(resourceName, true, [&](tGenerator& device) {
      device.budget = samples;
      return 0;
    });
  });
}

int32_t vqsim_genFireScriptTrigger(const char* resourceName, uint32_t scriptTrigger) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (scriptTrigger > 7) return -EINVAL;
    return withSequencerDevice(resourceName, true, [&](tGenerator& device) {
      // Script trigger s sets hardware bit (s + 1) % 8: script 0 sets bit 1, and script 7 sets bit
      // 0, which is always set already.
      device.firedTriggers |= static_cast<uint8_t>(1u << ((scriptTrigger + 1) % 8));
      // Only a paused sequencer that is still generating resumes, at the instruction it waited on.
      // Otherwise the trigger stays pending for a later wait.
      if (device.paused && device.generating) {
        device.run();
      }
      return 0;
    });
  });
}

int32_t vqsim_genSetUnderflow(const char* resourceName, uint32_t underflow) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    return withSequencerDevice(resourceName, true, [&](tGenerator& device) {
      device.underflow = underflow != 0;
      return 0;
    });
  });
}

int32_t vqsim_genSetStreamingSpace(const char* resourceName, uint64_t words) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    return withSequencerDevice(resourceName, true, [&](tGenerator& device) {
      device.streamingSpace = words;
      return 0;
    });
  });
}

int32_t vqsim_genState(const char* resourceName, vqsim_GenState* state) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (state == nullptr) return -EINVAL;
    // Fields in order: generating, done, paused, budget used, samples played, markers,
    // instructions and completed downloads.
    return withSequencerDevice(resourceName, false, [&](tGenerator& device) {
      *state = {device.generating ? 1u : 0u, device.done ? 1u : 0u, device.paused ? 1u : 0u,
                device.budgetUsed ? 1u : 0u, device.played.size() / 2, device.markers.size(),
                device.instructions.size(), device.downloads};
      return 0;
    });
  });
}

int32_t vqsim_genPlayedSamples(const char* resourceName, uint64_t first, int16_t* iq, size_t count, size_t* copied) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    // copied is zeroed first, so every failure reports 0.
    if (copied != nullptr) *copied = 0;
    if (iq == nullptr && count != 0) return -EINVAL;
    return withSequencerDevice(resourceName, false, [&](tGenerator& device) {
      const uint64_t total = device.played.size() / 2;
      // first and count are in samples: with 10 played, first 8 and count 5 copy 2.
      const size_t n = first >= total ? 0 : static_cast<size_t>(std::min<uint64_t>(count, total - first));
      if (n != 0) std::memcpy(iq, device.played.data() + first * 2, n * 2 * sizeof(int16_t));
      if (copied != nullptr) *copied = n;
      return 0;
    });
  });
}

int32_t vqsim_genMarker(const char* resourceName, uint64_t index, uint32_t* marker, uint64_t* position) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    return withSequencerDevice(resourceName, false, [&](tGenerator& device) {
      if (index >= device.markers.size()) return -ERANGE;
      if (marker != nullptr) *marker = device.markers[index].first;
      if (position != nullptr) *position = device.markers[index].second;
      return 0;
    });
  });
}

int32_t vqsim_genReadMemory(const char* resourceName, uint64_t address, void* bytes, size_t size) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (bytes == nullptr && size != 0) return -EINVAL;
    return withSequencerDevice(resourceName, false, [&](tGenerator& device) {
      auto* out = static_cast<uint8_t*>(bytes);
      for (size_t i = 0; i < size; ++i) {
        // Addresses past the end of memory read as 0.
        out[i] = address + i < device.memory.size() ? device.memory[address + i] : 0;
      }
      return 0;
    });
  });
}

void vqsim_genSetFifoDeclarer(vqsim_GenFifoDeclarer declarer) {
  vqsim::guardedEntry([&] {
    // A null declarer makes vqsim_genDeclareDownloadFifo return -ENOENT again.
    vqsim::gSequencerDeclarer.store(declarer);
  });
}

size_t vqsim_genConsume(const char* resourceName, const char* fifoName, const void* bytes, size_t size) {
  return vqsim::guardedEntry<size_t>(0, 0, [&]() -> size_t {
    if (resourceName == nullptr || fifoName == nullptr || bytes == nullptr ||
        std::strcmp(fifoName, VQSIM_GEN_DOWNLOAD_FIFO) != 0) {
      return 0;
    }
    vqsim::tSequencerModel& model = vqsim::tSequencerModel::instance();
    std::lock_guard lock(model.mutex);
    const auto found = model.devices.find(resourceName);
    // Bytes for another FIFO, an unknown device or a device with no pending download are refused
    // by returning 0.
    if (found == model.devices.end() || !found->second.downloadPending) return 0;
    tGenerator& device = found->second;
    vqsim::tDownload& download = device.download;
    // Takes no more than the bytes still expected. With 64 expected, 60 held and size 10, it takes
    // 4 and completes, and the caller sees a return below size. A zero-byte download completes on
    // its first consume call.
    const size_t take = static_cast<size_t>(std::min<uint64_t>(size, download.expected - download.bytes.size()));
    const auto* data = static_cast<const uint8_t*>(bytes);
    download.bytes.insert(download.bytes.end(), data, data + take);
    if (device.recordDownloads && !device.recorded.empty()) {
      std::vector<uint8_t>& raw = device.recorded.back().bytes;
      raw.insert(raw.end(), data, data + take);
    }
    if (download.bytes.size() == download.expected) vqsim::finishDownload(device);
    return take;
  });
}

// ---- raw download bytes

int32_t vqsim_genRecordDownloads(const char* resourceName, bool record) {
  // Turning recording on clears earlier records; turning it off keeps them.
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    return withSequencerDevice(resourceName, true, [&](tGenerator& device) {
      device.recordDownloads = record;
      if (record) device.recorded.clear();
      return 0;
    });
  });
}

int32_t vqsim_genRecordedDownload(const char* resourceName, size_t index, vqsim_GenDownload* download, void* bytes,
                                  size_t capacity) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (download == nullptr || (bytes == nullptr && capacity != 0)) return -EINVAL;
    return withSequencerDevice(resourceName, true, [&](tGenerator& device) {
      // create is true, so an unknown device is made and then fails this range check.
      if (index >= device.recorded.size()) return -ENOENT;
      const vqsim::tDownload& recorded = device.recorded[index];
      *download = {};
      download->kind = recorded.kind;
      download->address = recorded.address;
      download->headPadding = recorded.head;
      download->tailPadding = recorded.tail;
      download->expected = recorded.expected;
      download->instructions = recorded.instructions;
      // The full size is reported even when capacity holds fewer bytes.
      download->size = recorded.bytes.size();
      if (!recorded.bytes.empty() && capacity != 0) {
        std::memcpy(bytes, recorded.bytes.data(), std::min(capacity, recorded.bytes.size()));
      }
      return 0;
    });
  });
}

}  // extern "C"
