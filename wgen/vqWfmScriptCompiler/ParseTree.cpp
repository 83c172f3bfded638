#include "wgen/vqWfmScriptCompiler/ParseTree.h"

namespace vqwfmscriptcompiler {

InstructionContainer::~InstructionContainer() {
  // Nested repeats are emptied from the innermost out, walking down through
  // each body's last instruction and back up through the noted parent, so
  // that every node dies with an empty body. The walk allocates nothing: a
  // tree freed while memory runs out is freed whole.
  InstructionContainer* current = this;
  for (;;) {
    if (current->instructions.empty()) {
      if (current == this) {
        break;
      }
      InstructionContainer* parent = current->enclosing_;
      parent->instructions.pop_back();  // current, now empty
      current = parent;
      continue;
    }
    Instruction* last = current->instructions.back().get();
    auto* body = last->kind == kInstructionRepeat ? dynamic_cast<InstructionContainer*>(last) : nullptr;
    if (body == nullptr || body->instructions.empty()) {
      current->instructions.pop_back();
      continue;
    }
    body->enclosing_ = current;
    current = body;
  }
}

}  // namespace vqwfmscriptcompiler
