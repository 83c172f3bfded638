// Helpers of the tests of the JSON configuration store and the alias
// functions: a scratch folder, whole-file reads and writes, a captured trace
// output, devices given as a list of tokens, the status code of a failing
// call, and a forked child with a time limit.
#pragma once
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "status/errors/Exception.h"
#include "status/vqapal/trace.h"
#include "tests/support/TraceCapture.h"
#include "status/vqjsonconfig/ConfigurationInterfaces.h"

namespace vqtest {

// A fresh folder, removed with everything in it at the end.
class ScratchFolder {
 public:
  ScratchFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/vqjsonconfig.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      ADD_FAILURE() << "cannot make a scratch folder";
    }
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Replaces the file whole, as the library does, so that a reader that runs
// meanwhile never sees it half written.
inline void replaceText(const std::string& path, const std::string& text) {
  const std::string scratch = path + ".test";
  writeText(scratch, text);
  std::filesystem::rename(scratch, path);
}

inline std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline ino_t inodeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

inline mode_t modeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// The code of the status exception that call throws; 0 when it throws
// none. Another exception fails the test and gives 1.
template <class Call>
int32_t codeOf(Call&& call) {
  try {
    call();
  } catch (const vqerr::ExceptionBase& error) {
    return error.status.code;
  } catch (const std::exception& error) {
    ADD_FAILURE() << "unexpected exception " << typeid(error).name() << ": " << error.what();
    return 1;
  }
  return 0;
}

// The JSON text of the status exception that call throws.
template <class Call>
std::string textOf(Call&& call) {
  try {
    call();
  } catch (const vqerr::ExceptionBase& error) {
    return error.status.text();
  }
  return std::string();
}

// Devices given by their tokens.
class ListIterator final : public vqjsonconfig::DeviceIteratorInterface {
 public:
  explicit ListIterator(std::vector<std::string> tokens) : tokens_(std::move(tokens)) {}
  void getBusPropertyString(const char*, std::string& value) override { value.clear(); }
  void getBusPropertyU32(const char*, uint32_t& value) override { value = 0; }
  void getDevicePropertyString(const char*, std::string& value) override { value.clear(); }
  void getDevicePropertyU32(const char*, uint32_t& value) override { value = 0; }
  std::string getInterfacePath() override { return "/dev/list/" + tokens_.at(index_); }
  std::string getPersistentToken() override { return tokens_.at(index_); }
  std::string getInterfaceName() override { return "list"; }
  void next() override { ++index_; }
  bool atEnd() override { return index_ >= tokens_.size(); }

 private:
  std::vector<std::string> tokens_;
  size_t index_ = 0;
};

class ListIteratorFactory final : public vqjsonconfig::DeviceIteratorFactoryInterface {
 public:
  explicit ListIteratorFactory(std::vector<std::string> tokens = {}) : tokens_(std::move(tokens)) {}
  std::unique_ptr<vqjsonconfig::DeviceIteratorInterface> createIterator() override {
    std::lock_guard lock(mutex_);
    ++created_;
    return std::make_unique<ListIterator>(tokens_);
  }
  void setTokens(std::vector<std::string> tokens) {
    std::lock_guard lock(mutex_);
    tokens_ = std::move(tokens);
  }
  int created() {
    std::lock_guard lock(mutex_);
    return created_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> tokens_;
  int created_ = 0;
};

// Waits until the condition holds, up to the limit.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A forked child that runs body and leaves with its result as exit code.
// The child leaves with _exit, so nothing of the parent's exit handling runs
// twice. A child that has not ended within the limit is killed.
class ChildProcess {
 public:
  explicit ChildProcess(const std::function<int()>& body) {
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      int result = 100;
      try {
        result = body();
      } catch (...) {
        result = 101;
      }
      _exit(result);
    }
    if (pid_ < 0) {
      ADD_FAILURE() << "fork failed";
    }
  }
  ~ChildProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The exit code; -1 when it did not end normally within the limit.
  int wait(std::chrono::seconds limit = std::chrono::seconds(30)) {
    if (pid_ <= 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "child process did not end in time";
        return -1;  // the destructor kills it
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

 private:
  pid_t pid_ = -1;
};

inline int runInChild(const std::function<int()>& body) { return ChildProcess(body).wait(); }

}  // namespace vqtest
