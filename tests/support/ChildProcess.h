// Cases that need a process of their own (process-wide state, the process's
// end, a library that stays loaded) run in a child: this test executable
// started again, filtered to the one case, with a variable set that tells the
// case it is the child.
#pragma once
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace vqtest {

// What became of a child.
inline constexpr int kChildNotStarted = -1;
inline constexpr int kChildDidNotEnd = -2;  // killed after the time limit

// Runs case `testCase` (suite.name) of this executable in a child with
// variable=value in its environment (the parent's test report is not passed
// on), and waits at most `limit` for it. Its exit status, 128 + the signal
// that ended it, or one of the two codes above.
inline int runCaseInChild(const std::string& testCase, const std::string& variable, const std::string& value,
                          std::chrono::seconds limit = std::chrono::seconds(120)) {
  std::vector<std::string> environment{variable + "=" + value};
  for (char** item = environ; *item != nullptr; ++item) {
    if (std::strncmp(*item, "GTEST_OUTPUT=", 13) != 0) environment.emplace_back(*item);
  }
  std::vector<char*> envp;
  for (std::string& item : environment) envp.push_back(item.data());
  envp.push_back(nullptr);
  std::string self = "/proc/self/exe";
  std::string filter = "--gtest_filter=" + testCase;
  std::string brief = "--gtest_brief=1";
  char* argv[] = {self.data(), filter.data(), brief.data(), nullptr};
  pid_t child = 0;
  if (posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return kChildNotStarted;
  int status = 0;
  pid_t ended = 0;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while ((ended = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (ended == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return kChildDidNotEnd;
  }
  if (ended != child) return kChildNotStarted;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A child's status as a test's expectation: it ended in time with status 0
// (the sanitizers' leak check reports through it).
inline void expectEndedCleanly(int status) {
  EXPECT_NE(status, kChildDidNotEnd) << "the process did not end: a deadlock";
  EXPECT_NE(status, kChildNotStarted) << "the process could not be started";
  EXPECT_LT(status, 128) << "ended by signal " << status - 128;
  EXPECT_EQ(status, 0) << "the case failed in its own process (its output is above)";
}

}  // namespace vqtest
