// What the compiler makes of each named script: loop blocks of fetches
// (generates and waits) with their markers, trigger codes and clear masks.
// The engine keeps records of the same shape with resolved waveforms; both
// come from the templates here.
#pragma once
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace vqwfmscriptcompiler {

enum LoopMode : uint16_t { kLoopModeCount = 0, kLoopModeForever = 1, kLoopModeUntil = 2 };

struct MarkerPlacement {
  uint32_t position = 0;   // samples from the fetch's start
  uint8_t markerMask = 0;  // bit n for marker n
};

struct SequenceFetch {
  std::string waveformName;  // empty for a wait
  uint8_t waitTrigger = 0;   // trigger code of a wait until, else 0
  uint32_t startOffset = 0;
  int32_t length = -1;  // -1: to the waveform's end
  uint8_t isIdle = 0;
  uint8_t clearMask = 0;
  std::vector<MarkerPlacement> markers;  // ascending, distinct positions
};

template <class Fetch>
struct BasicSequenceBlock {
  uint16_t loopMode = kLoopModeCount;
  int32_t loopCount = 1;
  uint8_t untilTrigger = 0;
  uint8_t clearMask = 0;
  std::vector<Fetch> fetches;
};

template <class Fetch>
struct BasicSequenceDescription {
  std::string name;
  uint8_t repeatsForever = 0;
  std::vector<BasicSequenceBlock<Fetch>> blocks;
};

using SequenceBlock = BasicSequenceBlock<SequenceFetch>;
using SequenceDescription = BasicSequenceDescription<SequenceFetch>;

// Copies (or, from an rvalue, moves) a description field by field into one
// of another fetch type that extends the compiler's fetch.
template <class ToFetch, class From>
void copySequence(From&& from, BasicSequenceDescription<ToFetch>& to) {
  constexpr bool kMove = !std::is_lvalue_reference_v<From>;
  to.name = from.name;
  to.repeatsForever = from.repeatsForever;
  to.blocks.clear();
  to.blocks.reserve(from.blocks.size());
  for (auto& block : from.blocks) {
    auto& copy = to.blocks.emplace_back();
    copy.loopMode = block.loopMode;
    copy.loopCount = block.loopCount;
    copy.untilTrigger = block.untilTrigger;
    copy.clearMask = block.clearMask;
    copy.fetches.reserve(block.fetches.size());
    for (auto& fetch : block.fetches) {
      SequenceFetch& target = copy.fetches.emplace_back();
      if constexpr (kMove) {
        target = std::move(static_cast<SequenceFetch&>(fetch));
      } else {
        target = static_cast<const SequenceFetch&>(fetch);
      }
    }
  }
}

}  // namespace vqwfmscriptcompiler
