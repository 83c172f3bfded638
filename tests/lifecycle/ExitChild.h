// Cases that end their process (exit handlers, what the library does at the
// process's end) run in a child process: this executable started again with
// a variable set and filtered to the one case. The child must end in time
// (a deadlock fails the test) with status 0 (the sanitizers' leak check
// reports through it).
#pragma once
#include <cstdlib>
#include <string>

#include "tests/support/ChildProcess.h"

namespace vqtest {

inline constexpr const char* kExitChildVariable = "VQ_LIFECYCLE_EXIT_CHILD";

// Whether this process is such a child (the child cases skip otherwise).
inline bool inExitChild() { return std::getenv(kExitChildVariable) != nullptr; }

// Runs the case (suite.name) in a child process and expects a clean end.
inline void expectChildEndsCleanly(const std::string& childCase) {
  expectEndedCleanly(runCaseInChild(childCase, kExitChildVariable, "1"));
}

}  // namespace vqtest
