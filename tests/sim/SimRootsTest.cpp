// Private roots of processes killed by a signal: the next simulator that
// starts removes them, never a root whose owner still runs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "vqsim.h"

namespace {

namespace fs = std::filesystem;

// A running simulator in a program of its own (RootOwner.c), with its
// private root below tmpdir.
struct OwnerProcess {
  pid_t pid = -1;
  int input = -1;  // closing it ends the program normally
  std::string root;

  static OwnerProcess start(const fs::path& tmpdir) {
    int toChild[2];
    int fromChild[2];
    OwnerProcess owner;
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) return owner;
    owner.pid = fork();
    if (owner.pid == 0) {
      dup2(toChild[0], 0);
      dup2(fromChild[1], 1);
      close(toChild[1]);
      close(fromChild[0]);
      setenv("TMPDIR", tmpdir.c_str(), 1);
      execl(VQSIM_ROOT_OWNER, VQSIM_ROOT_OWNER, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    owner.input = toChild[1];
    FILE* output = fdopen(fromChild[0], "r");
    char line[4096] = {};
    if (output != nullptr && std::fgets(line, sizeof line, output) != nullptr) {
      owner.root = line;
      if (!owner.root.empty() && owner.root.back() == '\n') owner.root.pop_back();
    }
    if (output != nullptr) std::fclose(output);
    return owner;
  }
  int finish() {
    close(input);
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
  }
  void kill() {
    ::kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    close(input);
  }
};

class SimRoots : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vqsim-roots-test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    tmpdir = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(tmpdir, ignored);
  }
  fs::path tmpdir;
};

TEST_F(SimRoots, AKilledOwnersRootGoesWhenTheNextSimulatorStartsALiveOnesStays) {
  OwnerProcess killed = OwnerProcess::start(tmpdir);
  ASSERT_FALSE(killed.root.empty());
  OwnerProcess live = OwnerProcess::start(tmpdir);
  ASSERT_FALSE(live.root.empty());
  killed.kill();
  ASSERT_TRUE(fs::is_directory(killed.root));  // nothing removes it at the kill

  // A root without an owner record (being made, or of an older simulator) stays too.
  const fs::path unrecorded = tmpdir / "vqsim.unrecorded";
  fs::create_directories(unrecorded);

  OwnerProcess next = OwnerProcess::start(tmpdir);
  ASSERT_FALSE(next.root.empty());
  EXPECT_FALSE(fs::exists(killed.root));
  EXPECT_TRUE(fs::is_directory(live.root));
  EXPECT_TRUE(fs::is_directory(unrecorded));
  EXPECT_TRUE(fs::is_directory(next.root));

  EXPECT_EQ(next.finish(), 0);
  EXPECT_EQ(live.finish(), 0);
  EXPECT_FALSE(fs::exists(next.root));  // an orderly exit removes its own
  EXPECT_FALSE(fs::exists(live.root));
  // This process's own root, in use, is never touched.
  EXPECT_TRUE(fs::is_directory(vqsim_rootDir()));
}

}  // namespace
