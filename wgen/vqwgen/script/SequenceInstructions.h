// The sequencer's instruction format and its encoder. A compiled script is a
// flat list of four-word instructions: the leading fill, loop brackets around
// segments of waveform memory or idle samples, and the end (or a jump back
// for a script that repeats forever). Offsets and lengths are whole words of
// the sample quantum, with the samples before and after the range in the
// first and last word as head and tail.
#pragma once
#include <cstdint>

#include "wgen/vqWfmScriptCompiler/SequenceDescription.h"
#include "wgen/vqwgen/hwControl/HWRecords.h"

namespace vqwgen {

namespace nSequenceInstruction {

// Downloaded as 16 bytes, the words in order, each little-endian; the opcode
// is bits 31..28 of word 3.
struct SequenceInstructionWords {
  uint32_t words[4];

  friend bool operator==(const SequenceInstructionWords&, const SequenceInstructionWords&) = default;
};

static_assert(sizeof(SequenceInstructionWords) == 16);

enum Opcode : uint32_t {
  kOpcodeSegment = 1,
  kOpcodeLoopBegin = 2,
  kOpcodeLoopEnd = 3,
  kOpcodeJump = 4,
  kOpcodeEnd = 5,
};

}  // namespace nSequenceInstruction

using vqwfmscriptcompiler::kLoopModeCount;
using vqwfmscriptcompiler::kLoopModeForever;
using vqwfmscriptcompiler::kLoopModeUntil;

struct SegmentDescriptor {
  uint32_t length = 0;          // samples to play
  uint64_t address = 0;         // byte address in waveform memory; 0 for idle samples
  uint32_t startOffset = 0;     // first sample, from the waveform's start
  uint32_t markerPosition = 0;  // sample of the marker event (low 8 bits encoded)
  uint8_t markerMask = 0;
  uint8_t clearMask = 0;     // bit h clears hardware trigger h
  uint32_t waitTrigger = 0;  // 0 none, 1 to 8 hardware trigger (code - 1)
  uint8_t isIdle = 0;
  uint8_t word3Bit1 = 0;
};

struct LoopDescriptor {
  uint32_t mode = kLoopModeCount;
  int32_t count = 1;
  uint32_t untilTrigger = 0;
  uint8_t clearMask = 0;
};

class SequenceInstructionsGeneratorInterface {
 public:
  virtual ~SequenceInstructionsGeneratorInterface() = default;
  // Each fills one instruction and returns the sequence words it plays.
  virtual uint32_t writeFill(nSequenceInstruction::SequenceInstructionWords& out) const = 0;
  virtual uint32_t writeEnd(nSequenceInstruction::SequenceInstructionWords& out) const = 0;
  virtual uint32_t writeSegment(const SegmentDescriptor& segment,
                                nSequenceInstruction::SequenceInstructionWords& out) const = 0;
  virtual uint32_t writeOpcode4(uint32_t value, nSequenceInstruction::SequenceInstructionWords& out) const = 0;
  virtual uint32_t writeLoopBegin(uint32_t index, const LoopDescriptor& loop,
                                  nSequenceInstruction::SequenceInstructionWords& out) const = 0;
  virtual uint32_t writeLoopEnd(uint32_t index, const LoopDescriptor& loop,
                                nSequenceInstruction::SequenceInstructionWords& out) const = 0;
};

class SequenceInstructionsGenerator final : public HWTraitReceiverInterface,
                                            public SequenceInstructionsGeneratorInterface {
 public:
  // A range in words of the sample quantum.
  struct Split {
    uint32_t wordOffset;
    uint8_t head;  // samples of the first word before the range
    uint8_t tail;  // samples of the last word after the range
    uint32_t words;
  };

  SequenceInstructionsGenerator() noexcept : traits_{} {}

  // Keeps a copy, as handed over (a zero sample quantum or a sample width
  // below one byte is refused only where it would divide).
  void setHWTraits(const HWTraits& traits) override;

  uint32_t writeFill(nSequenceInstruction::SequenceInstructionWords& out) const override;
  uint32_t writeEnd(nSequenceInstruction::SequenceInstructionWords& out) const override;
  uint32_t writeSegment(const SegmentDescriptor& segment,
                        nSequenceInstruction::SequenceInstructionWords& out) const override;
  uint32_t writeOpcode4(uint32_t value, nSequenceInstruction::SequenceInstructionWords& out) const override;
  uint32_t writeLoopBegin(uint32_t index, const LoopDescriptor& loop,
                          nSequenceInstruction::SequenceInstructionWords& out) const override;
  uint32_t writeLoopEnd(uint32_t index, const LoopDescriptor& loop,
                        nSequenceInstruction::SequenceInstructionWords& out) const override;

  Split splitByQuantum(uint32_t lengthInSamples, uint32_t sampleOffset) const;

 private:
  uint32_t writeMinimumLength(uint32_t word2Flags, uint32_t word3,
                              nSequenceInstruction::SequenceInstructionWords& out) const;
  HWTraits traits_;
};

}  // namespace vqwgen
