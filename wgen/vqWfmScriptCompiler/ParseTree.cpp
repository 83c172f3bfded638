#include "wgen/vqWfmScriptCompiler/ParseTree.h"

namespace vqwfmscriptcompiler {

InstructionContainer::~InstructionContainer() {
  // Children of nested repeats join one flat list before anything is
  // destroyed, so every node dies with an empty body.
  std::vector<std::unique_ptr<Instruction>> pending = std::move(instructions);
  while (!pending.empty()) {
    std::unique_ptr<Instruction> node = std::move(pending.back());
    pending.pop_back();
    if (node->kind != kInstructionRepeat) continue;
    if (auto* container = dynamic_cast<InstructionContainer*>(node.get())) {
      for (auto& child : container->instructions) pending.push_back(std::move(child));
      container->instructions.clear();
    }
  }
}

}  // namespace vqwfmscriptcompiler
