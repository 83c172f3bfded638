// Named scripts, each a list of instructions of one byte and two 32-bit
// words.
#pragma once
#include <cstdint>
#include <vector>

#include "caldata/CalDataC/iCalData.h"

namespace CalDataC {

// A top-level record of scripts; only version 1 is declared.
struct InstructionScripts : TopLevelRecord<InstructionScripts> {
  static constexpr const char* kClassName = "InstructionScripts";
  static constexpr Versions kVersions = onlyVersion(1);

  // One instruction: an opcode byte and two 32-bit words, all defaulting to 0, stored in that
  // order.
  struct Instruction {
    uint8_t opcode = 0;
    uint32_t first = 0;
    uint32_t second = 0;

    static constexpr auto describe() noexcept {
      return fields(&Instruction::opcode, &Instruction::first, &Instruction::second);
    }
  };

  // A named list of instructions; the name is stored before the instructions.
  struct Script {
    String name;
    std::vector<Instruction> instructions;

    static constexpr auto describe() noexcept { return fields(&Script::name, &Script::instructions); }
  };

  // Scripts are kept in stored order.
  std::vector<Script> scripts;

  static constexpr auto describe() noexcept { return fields(&InstructionScripts::scripts); }
};

}  // namespace CalDataC

CALDATA_DECLARE_RECORD(CalDataC::InstructionScripts)
