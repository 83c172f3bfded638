// Private roots left behind by processes that ended without removing theirs
// (killed by a signal): each root records its owner, and a simulator that
// starts removes the roots whose owner is gone.
#pragma once
#include <string>

namespace vqsim {

// The owner record's file name in a root.
inline constexpr const char* kRootOwnerFile = ".vqsim-owner";

// Writes this process's owner record into its root.
bool recordRootOwner(const std::string& root);
// Removes the roots beside ownRoot ("vqsim.*" folders of this user) whose
// owner process is gone. A root without a readable record, of another user
// or of another PID namespace is left alone.
void removeAbandonedRoots(const std::string& ownRoot) noexcept;

}  // namespace vqsim
