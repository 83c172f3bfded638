// Cases that end their process (exit handlers, what the library does at the
// process's end) run in a child process: this executable started again with
// a variable set and filtered to the one case. The child must end in time
// (a deadlock fails the test) with status 0 (the sanitizers' leak check
// reports through it).
#pragma once
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace vqtest {

inline constexpr const char* kExitChildVariable = "VQ_LIFECYCLE_EXIT_CHILD";

// Whether this process is such a child (the child cases skip otherwise).
inline bool inExitChild() { return std::getenv(kExitChildVariable) != nullptr; }

// Runs the case (suite.name) in a child process and expects a clean end.
inline void expectChildEndsCleanly(const std::string& childCase) {
  std::vector<std::string> environment;
  for (char** item = environ; *item != nullptr; ++item) environment.emplace_back(*item);
  environment.emplace_back(std::string(kExitChildVariable) + "=1");
  std::vector<char*> envp;
  for (std::string& item : environment) envp.push_back(item.data());
  envp.push_back(nullptr);
  std::string self = "/proc/self/exe";
  std::string filter = "--gtest_filter=" + childCase;
  char* argv[] = {self.data(), filter.data(), nullptr};

  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  pid_t ended = 0;
  while ((ended = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (ended == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "the process did not end: a deadlock at exit";
  }
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace vqtest
