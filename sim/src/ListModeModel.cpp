/*
 * Models the list-mode engine of each simulated device, keyed by resource name, and answers the
 * group's requests from it. Each handler takes the model's one mutex through onEngine, and a
 * device's first request makes an engine with the default traits. A list is built in order:
 * startCommitSnooping clears the words, then setListStepUnderCompile, commit and the event and
 * trigger requests append encoded words, and stopCommitSnooping counts the steps and pads the
 * words; initiate then runs that step count. The C entries below let a test set traits and
 * underflow, advance a running list and read its state, and resetListMode drops every engine.
 */
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "sim/src/CEntry.h"
#include "sim/src/ListModeModels.h"
#include "sim/src/RequestFields.h"
#include "vqsim_listmode.h"

namespace vqsim {
namespace {

constexpr int32_t kListInvalidParameter = -52005;  // the driver's answer to a null address or a bad count
// Example of the padding in onStopSnooping: 5 snooped words become 8, 8 stay 8, and none stay
// none.
constexpr size_t kListGranule = 8;                // words; compiled lists are padded to it

// One device's engine; the defaults below are what getTraits answers until vqsim_listModeSetTraits
// changes them.
struct tListEngine {
  int64_t limit = 5000;
  uint32_t present = 1;
  bool underflow = false;
  // Stamped into every word appended afterwards; startCommitSnooping sets it back to 0.
  uint64_t step = 0;  // under compile
  // Encoded words in the order they were appended; after stopCommitSnooping they also hold the
  // zero padding.
  std::vector<uint64_t> snooped;
  // What initiate copies into state.stepCount; 0 until a snooping pass ends with at least one
  // word.
  uint64_t compiledSteps = 0;  // of the last compiled list
  vqsim_ListModeState state{};
};

struct tListModel {
  std::mutex mutex;
  std::map<std::string, tListEngine> engines;
  static tListModel& instance() {
    // Allocated once and never destroyed, so calls made late in the process still find it.
    static tListModel* const model = new tListModel();
    return *model;
  }
};

// Runs body on the engine of the node's device under the model's mutex and returns body's status;
// operator[] makes a default engine for a resource seen for the first time.
template <class Body>
int32_t onEngine(const tNode& node, Body&& body) {
  tListModel& model = tListModel::instance();
  std::lock_guard lock(model.mutex);
  return body(model.engines[node.device->resourceName]);
}

// Word layout: kind from bit 56, the low 32 bits of the step in bits 24 to 55, the flag as 0x100,
// and the word's index modulo 256 in the low byte. Example: kind 2, step 3, flag set, 4 words
// already held gives (2 << 56) | (3 << 24) | 0x100 | 4.
void addWord(tListEngine& engine, uint64_t kind, bool flag) {
  const uint64_t position = engine.snooped.size() & 0xFF;
  engine.snooped.push_back((kind << 56) | ((engine.step & 0xFFFFFFFFu) << 24) | (flag ? 0x100u : 0u) | position);
}

int32_t onTraits(tNode& node, const tRequestInfo& info, const uint8_t*, uint8_t* out) {
  return onEngine(node, [&](tListEngine& engine) {
    // Writes raw bytes at the first output field's offset without checking its name: the 8-byte
    // limit, then the 4-byte present value 8 bytes further on.
    uint8_t* traits = out + info.out[0].offset;
    std::memcpy(traits, &engine.limit, sizeof engine.limit);
    std::memcpy(traits + 8, &engine.present, sizeof engine.present);
    return 0;
  });
}

// Starts the last compiled list from step 0; with no compiled steps it is done at once and never
// runs, so advancing it has no effect.
int32_t onInitiate(tNode& node, const tRequestInfo&, const uint8_t*, uint8_t*) {
  return onEngine(node, [&](tListEngine& engine) {
    engine.state.stepCount = engine.compiledSteps;
    engine.state.stepInProgress = 0;
    engine.state.running = engine.compiledSteps != 0;
    engine.state.done = !engine.state.running;
    return 0;
  });
}

// Stops the list where it is; stepInProgress and iteration keep their values.
int32_t onAbort(tNode& node, const tRequestInfo&, const uint8_t*, uint8_t*) {
  return onEngine(node, [&](tListEngine& engine) {
    engine.state.running = false;
    engine.state.done = true;
    return 0;
  });
}

// Commits are counted whether or not snooping is on, but a word is recorded only while snooping.
int32_t onCommit(tNode& node, const tRequestInfo&, const uint8_t*, uint8_t*) {
  return onEngine(node, [&](tListEngine& engine) {
    ++engine.state.commits;
    if (engine.state.snooping) {
      addWord(engine, VQSIM_LIST_WORD_COMMIT, false);
    }
    return 0;
  });
}

int32_t onStartSnooping(tNode& node, const tRequestInfo&, const uint8_t*, uint8_t*) {
  return onEngine(node, [&](tListEngine& engine) {
    engine.state.snooping = true;
    // Drops the words of any earlier pass, so a new pass never appends to an old list.
    engine.snooped.clear();
    engine.step = 0;
    return 0;
  });
}

int32_t onStep(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t*) {
  return onEngine(node, [&](tListEngine& engine) {
    // Reads 0 when the request has no 8-byte field of that name.
    engine.step = inField<uint64_t>(info, in, "step");
    return 0;
  });
}

// Turns the snooped words into a list: the step count is the highest step stamped in any word plus
// one, so words at steps 0 and 2 give 3 steps, and no words give 0.
int32_t onStopSnooping(tNode& node, const tRequestInfo&, const uint8_t*, uint8_t*) {
  return onEngine(node, [&](tListEngine& engine) {
    engine.state.snooping = false;
    uint64_t steps = 0;
    for (uint64_t word : engine.snooped) {
      steps = std::max(steps, ((word >> 24) & 0xFFFFFFFFu) + 1);
    }
    engine.compiledSteps = steps;
    // Zero words are appended only after the count above, so they never raise it.
    engine.snooped.resize((engine.snooped.size() + kListGranule - 1) / kListGranule * kListGranule, 0);
    return 0;
  });
}

int32_t onWordCount(tNode& node, const tRequestInfo& info, const uint8_t*, uint8_t* out) {
  return onEngine(node, [&](tListEngine& engine) {
    // Answers the padded count, which is what readSnoopedWords accepts at most.
    outField<uint32_t>(info, out, "result", static_cast<uint32_t>(engine.snooped.size()));
    return 0;
  });
}

int32_t onWords(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t*) {
  // The address and count are read before the lock; only the check against the engine's words
  // needs it.
  uint8_t* words = pointerField(info, in, "words");
  const uint32_t count = inField<uint32_t>(info, in, "wordCount");
  return onEngine(node, [&](tListEngine& engine) {
    // A count smaller than the words held copies just the first count words; one larger fails with
    // nothing copied.
    if (words == nullptr || count > engine.snooped.size()) {
      return kListInvalidParameter;
    }
    std::memcpy(words, engine.snooped.data(), count * sizeof(uint64_t));
    return 0;
  });
}

int32_t onSettings(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t*) {
  // Only a 16-byte field named settings is taken; without one the request still succeeds and
  // changes nothing.
  const uint8_t* settings = inputAt(info, in, "settings", 16);
  return onEngine(node, [&](tListEngine& engine) {
    if (settings != nullptr) {
      std::memcpy(engine.state.settings, settings, sizeof engine.state.settings);
    }
    return 0;
  });
}

int32_t onStepInProgress(tNode& node, const tRequestInfo& info, const uint8_t*, uint8_t* out) {
  return onEngine(node, [&](tListEngine& engine) {
    outField<uint64_t>(info, out, "result", engine.state.stepInProgress);
    return 0;
  });
}

int32_t onIteration(tNode& node, const tRequestInfo& info, const uint8_t*, uint8_t* out) {
  return onEngine(node, [&](tListEngine& engine) {
    outField<uint64_t>(info, out, "result", engine.state.iteration);
    return 0;
  });
}

int32_t onDone(tNode& node, const tRequestInfo& info, const uint8_t*, uint8_t* out) {
  return onEngine(node, [&](tListEngine& engine) {
    // Goes by running, not the done flag, so a fresh engine, which has never run, reads as done.
    outField<uint8_t>(info, out, "result", engine.state.running ? 0 : 1);
    return 0;
  });
}

int32_t onUnderflow(tNode& node, const tRequestInfo& info, const uint8_t*, uint8_t* out) {
  return onEngine(node, [&](tListEngine& engine) {
    outField<uint8_t>(info, out, "result", engine.underflow ? 1 : 0);
    return 0;
  });
}

int32_t onDeviceStatus(tNode& node, const tRequestInfo& info, const uint8_t*, uint8_t* out) {
  return onEngine(node, [&](tListEngine& engine) {
    // 1 while a list runs, else 0, followed by the step and the iteration counters.
    outField<uint32_t>(info, out, "word", engine.state.running ? 1 : 0);
    outField<uint64_t>(info, out, "first", engine.state.stepInProgress);
    outField<uint64_t>(info, out, "second", engine.state.iteration);
    return 0;
  });
}

// The event and trigger requests add a word of their kind while snooping.
template <uint64_t Kind>
int32_t onListWord(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t*) {
  // Read before the lock, so it is taken even when snooping is off and the word is not recorded.
  const bool flag = inField<uint8_t>(info, in, "flag") != 0;
  return onEngine(node, [&](tListEngine& engine) {
    if (engine.state.snooping) {
      addWord(engine, Kind, flag);
    }
    return 0;
  });
}

// Binds each request name of the group to its handler; the three list-word requests share one
// template, told apart by the word kind it stamps.
const tNamedHandler kListModeHandlers[] = {
    {"listmode", "getTraits", &onTraits},
    {"listmode", "initiate", &onInitiate},
    {"listmode", "abort", &onAbort},
    {"listmode", "commit", &onCommit},
    {"listmode", "startCommitSnooping", &onStartSnooping},
    {"listmode", "setListStepUnderCompile", &onStep},
    {"listmode", "stopCommitSnooping", &onStopSnooping},
    {"listmode", "getSnoopedWordCount", &onWordCount},
    {"listmode", "readSnoopedWords", &onWords},
    {"listmode", "deployListSettings", &onSettings},
    {"listmode", "readStepInProgress", &onStepInProgress},
    {"listmode", "readIterationInProgress", &onIteration},
    {"listmode", "readListIsDone", &onDone},
    {"listmode", "readIsFifoUnderflow", &onUnderflow},
    {"listmode", "readDeviceStatus", &onDeviceStatus},
    {"listmode", "waitForListTrigger", &onListWord<VQSIM_LIST_WORD_WAIT_TRIGGER>},
    {"listmode", "generateListEvent", &onListWord<VQSIM_LIST_WORD_EVENT>},
    {"listmode", "readyForListTrigger", &onListWord<VQSIM_LIST_WORD_READY_TRIGGER>},
};

}  // namespace

std::span<const tNamedHandler> listModeHandlers() noexcept { return kListModeHandlers; }

// Later requests make fresh engines with the default traits and no compiled list.
void resetListMode() noexcept {
  tListModel& model = tListModel::instance();
  std::lock_guard lock(model.mutex);
  model.engines.clear();
}

}  // namespace vqsim

using vqsim::tListEngine;
using vqsim::tListModel;

namespace {

// Like onEngine but for the C entries: a null name gives -EINVAL, and without create a resource
// that no request has made yet gives -ENOENT. The body returns nothing, so a successful lookup
// always gives 0.
template <class Body>
int32_t withEngine(const char* resourceName, bool create, Body&& body) {
  if (resourceName == nullptr) {
    return -EINVAL;
  }
  tListModel& model = tListModel::instance();
  std::lock_guard lock(model.mutex);
  if (!create && model.engines.count(resourceName) == 0) {
    return -ENOENT;
  }
  body(model.engines[resourceName]);
  return 0;
}

}  // namespace

// Makes the engine if need be, so a test can set traits before the first getTraits.
int32_t vqsim_listModeSetTraits(const char* resourceName, int64_t limit, uint32_t present) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    return withEngine(resourceName, true, [&](tListEngine& engine) {
      engine.limit = limit;
      engine.present = present;
    });
  });
}

int32_t vqsim_listModeSetUnderflow(const char* resourceName, bool underflow) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    return withEngine(resourceName, true, [&](tListEngine& engine) { engine.underflow = underflow; });
  });
}

// Moves a running list forward by at most the steps left. Example: 3 steps, at step 1, advancing
// by 5 adds 2, reaches 3, stops the list, marks it done and adds one to iteration.
int32_t vqsim_listModeAdvance(const char* resourceName, uint64_t steps) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    return withEngine(resourceName, false, [&](tListEngine& engine) {
      vqsim_ListModeState& state = engine.state;
      // A list not running, aborted or finished, ignores the call and still returns 0.
      if (!state.running) {
        return;
      }
      state.stepInProgress += std::min(steps, state.stepCount - state.stepInProgress);
      if (state.stepInProgress >= state.stepCount) {
        state.running = false;
        state.done = true;
        ++state.iteration;
      }
    });
  });
}

// Copies the whole state; -ENOENT when no request or setter has made the engine yet.
int32_t vqsim_listModeState(const char* resourceName, vqsim_ListModeState* state) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    if (state == nullptr) {
      return -EINVAL;
    }
    return withEngine(resourceName, false, [&](tListEngine& engine) { *state = engine.state; });
  });
}
