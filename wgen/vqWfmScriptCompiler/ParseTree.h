// The parse tree of a waveform script: named procedures holding generate,
// wait, repeat and clear instructions, with marker and subset modifiers.
// Every node keeps the line and position of the token that starts it. A node
// owns its children; deep repeat nesting is built and torn down without
// recursion.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vqwfmscriptcompiler {

class iParseTree {
 public:
  iParseTree() noexcept = default;
  iParseTree(const iParseTree&) = delete;
  iParseTree& operator=(const iParseTree&) = delete;
  virtual ~iParseTree() = default;

  uint32_t line = 0;
  uint32_t position = 0;
};

// Instruction kinds: the token types of their keywords.
enum InstructionKind : uint32_t {
  kInstructionGenerate = 3,
  kInstructionRepeat = 5,
  kInstructionWait = 8,
  kInstructionClear = 9,
};

class Instruction : public virtual iParseTree {
 public:
  uint32_t kind = 0;
};

class OpenRepeats;

class InstructionContainer : public virtual iParseTree {
 public:
  ~InstructionContainer() override;

  std::vector<std::unique_ptr<Instruction>> instructions;

 private:
  friend class OpenRepeats;

  // The container whose body holds this one, noted while a repeat is read
  // (until it joins that body) and while a tree is torn down: both walks
  // climb back through it instead of keeping a stack.
  InstructionContainer* enclosing_ = nullptr;
};

class MarkerModifier : public virtual iParseTree {
 public:
  int32_t markerNumber = 0;
  std::vector<int32_t> positions;
};

class SubsetModifier : public virtual iParseTree {
 public:
  int32_t start = 0;
  int32_t length = 0;
};

class FetchInstruction : public virtual Instruction {
 public:
  std::vector<std::unique_ptr<MarkerModifier>> markers;
};

class GenerateInstruction final : public FetchInstruction {
 public:
  std::string waveformName;
  std::unique_ptr<SubsetModifier> subset;
};

enum WaitKind : uint32_t { kWaitSamples = 0, kWaitUntilTrigger = 1 };

class WaitInstruction final : public FetchInstruction {
 public:
  uint32_t waitKind = kWaitSamples;
  int32_t trigger = 0;
  int32_t samples = 0;
};

enum RepeatKind : uint32_t { kRepeatCount = 1, kRepeatForever = 2, kRepeatUntilTrigger = 3 };

class RepeatInstruction final : public virtual Instruction, public virtual InstructionContainer {
 public:
  uint32_t repeatKind = kRepeatCount;
  int32_t count = 0;
  int32_t trigger = 0;
};

class ClearInstruction final : public virtual Instruction {
 public:
  std::vector<int32_t> triggers;
};

class NamedProcedure final : public virtual InstructionContainer {
 public:
  std::string name;
};

class ProcedureCollection final : public virtual iParseTree {
 public:
  std::vector<std::unique_ptr<NamedProcedure>> procedures;
};

}  // namespace vqwfmscriptcompiler
