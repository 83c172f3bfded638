/*
 * Encodes sequencer instructions as four 32-bit words, using the hardware traits copied by
 * setHWTraits. The traits start zeroed, so a write that divides before they are set is refused.
 * splitByQuantum turns a sample range into quantum words with a head and a tail. Fill and end play
 * the minimum waveform length, and loop brackets and jumps return zero played words.
 */
#include "wgen/vqwgen/script/SequenceInstructions.h"


namespace vqwgen {

using nSequenceInstruction::SequenceInstructionWords;

namespace {

// Opcode 1 with bit 0 set, the bit writeSegment uses for isIdle, so the fill is encoded as an idle
// segment.
constexpr uint32_t kWord3Fill = 0x10000001;
constexpr uint32_t kWord3End = 0x50000003;
constexpr uint32_t kWord3Segment = nSequenceInstruction::kOpcodeSegment << 28;
constexpr uint32_t kWord3Jump = nSequenceInstruction::kOpcodeJump << 28;
constexpr uint32_t kWord3LoopBegin = nSequenceInstruction::kOpcodeLoopBegin << 28;
constexpr uint32_t kWord3LoopEnd = nSequenceInstruction::kOpcodeLoopEnd << 28;
// Bit 24 is where writeSegment puts waitTrigger, so this sets that field to 1.
constexpr uint32_t kFillWaitsForTrigger0 = 0x01000000;

// Head bits 3..0 in 3..0 and 5..4 in 29..28; tail bits 3..0 in 7..4 and 5..4 in 31..30.
constexpr uint32_t headAndTail(uint8_t head, uint8_t tail) noexcept {
  // Six-bit values are split in two: head 18 and tail 5 give 0x2 | 0x50 | 0x10000000 = 0x10000052.
  return (head & 0xFu) | (tail & 0xFu) << 4 | ((head >> 4) & 3u) << 28 | ((tail >> 4) & 3u) << 30;
}

constexpr uint32_t loopWord2(const LoopDescriptor& loop) noexcept {
  const uint32_t modeBits = loop.mode == kLoopModeCount ? 0x20u : loop.mode == kLoopModeUntil ? 0x10u : 0u;
  // untilTrigger is counted from 1, and 0 wraps to 7. Until mode with trigger 3 and clearMask 1
  // gives 2 | 0x10 | 0x40 = 0x52.
  return ((loop.untilTrigger - 1) & 7u) | modeBits | static_cast<uint32_t>(loop.clearMask) << 6;
}

}  // namespace

void SequenceInstructionsGenerator::setHWTraits(const HWTraits& traits) { traits_ = traits; }

SequenceInstructionsGenerator::Split SequenceInstructionsGenerator::splitByQuantum(uint32_t lengthInSamples,
                                                                                   uint32_t sampleOffset) const {
  const auto q = static_cast<uint32_t>(divisorTrait(traits_.sampleQuantum, "sampleQuantum"));
  // With quantum 8, offset 13 and length 20: wordOffset 1 and head 5 give a total of 25. That is 3
  // words with rest 1, rounded up to 4 words with tail 7, since 5+20+7 = 32.
  Split split{sampleOffset / q, static_cast<uint8_t>(sampleOffset % q), 0, 0};
  const uint32_t total = lengthInSamples + split.head;
  split.words = total / q;
  const uint32_t rest = total % q;
  if (rest != 0) {
    ++split.words;
    split.tail = static_cast<uint8_t>(q - rest);
  }
  return split;
}

uint32_t SequenceInstructionsGenerator::writeMinimumLength(uint32_t word2Flags, uint32_t word3,
                                                           SequenceInstructionWords& out) const {
  const Split split = splitByQuantum(traits_.minimumWaveformLength, 0);
  // Word 1 holds the word count minus one.
  out = {{0, split.words - 1, headAndTail(split.head, split.tail) | word2Flags, word3}};
  return split.words;
}

uint32_t SequenceInstructionsGenerator::writeFill(SequenceInstructionWords& out) const {
  return writeMinimumLength(kFillWaitsForTrigger0, kWord3Fill, out);
}

uint32_t SequenceInstructionsGenerator::writeEnd(SequenceInstructionWords& out) const {
  return writeMinimumLength(0, kWord3End, out);
}

uint32_t SequenceInstructionsGenerator::writeSegment(const SegmentDescriptor& segment,
                                                     SequenceInstructionWords& out) const {
  // The byte address is turned into a sample count before the start offset is added, so the split
  // covers the absolute sample position.
  const uint32_t sampleOffset =
      segment.startOffset + static_cast<uint32_t>(segment.address / sampleBytesDivisor(traits_));
  const Split split = splitByQuantum(segment.length, sampleOffset);
  out = {{split.wordOffset, split.words - 1,
          headAndTail(split.head, split.tail) | static_cast<uint32_t>(segment.markerMask) << 8 |
              static_cast<uint32_t>(segment.clearMask) << 16 | (segment.waitTrigger & 0xFu) << 24,
          kWord3Segment | segment.isIdle | (segment.word3Bit1 & 1u) << 1 |
              (segment.markerPosition & 0xFFu) << 2}};
  return split.words;
}

uint32_t SequenceInstructionsGenerator::writeOpcode4(uint32_t value, SequenceInstructionWords& out) const {
  out = {{value, 0, 0, kWord3Jump}};
  return 0;
}

uint32_t SequenceInstructionsGenerator::writeLoopBegin(uint32_t index, const LoopDescriptor& loop,
                                                       SequenceInstructionWords& out) const {
  out = {{static_cast<uint32_t>(loop.count), index, loopWord2(loop), kWord3LoopBegin}};
  return 0;
}

uint32_t SequenceInstructionsGenerator::writeLoopEnd(uint32_t index, const LoopDescriptor& loop,
                                                     SequenceInstructionWords& out) const {
  out = {{static_cast<uint32_t>(loop.count), index, loopWord2(loop), kWord3LoopEnd}};
  return 0;
}

}  // namespace vqwgen
