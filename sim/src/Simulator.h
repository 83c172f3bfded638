// The simulated platform's state: its private root, the simulated devices and
// their device files, the open descriptors, and the scripting of the driver's
// requests (replies, statuses, errors, blocked requests, the logs).
//
// One process-wide instance, created on first use and never destroyed, so
// that descriptors closed late during process exit still find it. Its root
// folder is removed when the process that made it exits.
#pragma once
#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "proxies/RequestLayout.h"

namespace vqsim {

using sdihal::requests::tField;
using sdihal::requests::tFieldRole;
using sdihal::requests::tFieldType;

// One request of the tables, as the driver decodes it.
struct tRequestInfo {
  uint32_t code;
  const char* interfaceName;
  const char* name;
  uint32_t inSize;
  uint32_t outSize;
  uint32_t statusOffset;
  const tField* in;
  size_t inCount;
  const tField* out;
  size_t outCount;
};

const tRequestInfo* findRequest(uint32_t code) noexcept;

struct tDevice;

// One device file: a node in "/dev/vq" backed by driver memory.
struct tNode {
  std::string path;
  std::string interfaceName;
  tDevice* device = nullptr;
  int memoryFd = -1;  // memfd with a sparse size: every region index maps
  std::deque<uint8_t> stream;  // what write() put and read() takes
};

struct tDevice {
  std::string resourceName;
  uint32_t model = 0;
  uint32_t productId = 0;
  std::vector<std::shared_ptr<tNode>> nodes;
};

struct tLogEntry {
  uint32_t code;
  uint8_t descriptor[32];  // as received, before the answer
  std::vector<uint8_t> input;
  size_t outSize;
};

struct tMapping {
  uint64_t offset;
  uint64_t length;
  int protection;
};

// Stateful request handlers answer in place of the default: they fill the
// output block and return the kernel status.
using tHandler = int32_t (*)(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t* out);

class tSimulator {
 public:
  static tSimulator& instance();
  static constexpr uint64_t kRegionCount = 65536;

  const std::string& root() const noexcept { return root_; }
  void removeRoot() noexcept;

  // Port side. Descriptors that are not simulated device files pass to Linux.
  int open(const char* path, int flags, mode_t mode);
  int close(int fd);
  int ioctl(int fd, unsigned long request, void* argument);
  ssize_t read(int fd, void* buffer, size_t size);
  ssize_t write(int fd, const void* data, size_t size);
  void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset);

  // Control side (the C API).
  int32_t reset();
  std::shared_ptr<tNode> defaultNode();
  std::shared_ptr<tNode> findNode(const std::string& path);
  size_t logSize();
  int32_t logEntry(size_t index, uint32_t* code, void* inBytes, size_t inCapacity, size_t* inSize, size_t* outSize);
  int32_t logDescriptor(size_t index, void* descriptor, size_t capacity);
  int32_t clearLog();
  int32_t setKernelStatus(uint32_t code, int32_t status);
  int32_t injectErrno(uint32_t code, int error);
  int32_t queueReply(uint32_t code, const void* block, size_t size);
  size_t failureCount();
  int32_t failureText(size_t index, char* text, size_t capacity);
  int32_t clearFailures();
  int32_t blockRequests(uint32_t code);
  int32_t releaseRequests(uint32_t code);
  int32_t waitForBlocked(uint32_t code, size_t count, int32_t timeoutMs);
  int32_t injectOpenErrno(const char* path, int error);
  size_t openFileCount();
  int32_t accessMemory(const char* path, uint64_t offset, void* data, size_t size, bool write);
  size_t mappingLogSize();
  int32_t mappingLogEntry(size_t index, uint64_t* offset, uint64_t* length, int* protection);

 private:
  tSimulator();
  // Records a failure for the tests to see; the caller holds the mutex (or constructs).
  void fail(std::string text);
  void makeDefaultDevice();
  std::shared_ptr<tNode> addNode(tDevice& device, const std::string& interfaceName);
  std::shared_ptr<tNode> openNode(int fd);
  int handleRequest(tNode& node, uint32_t code, void* argument);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::string root_;
  pid_t owner_ = 0;
  uint64_t memorySize_ = 0;

  std::vector<std::unique_ptr<tDevice>> devices_;
  std::map<int, std::shared_ptr<tNode>> openFiles_;
  std::map<uint32_t, tHandler> handlers_;

  std::map<uint32_t, int32_t> kernelStatus_;
  std::map<uint32_t, int> injectedErrno_;
  std::map<uint32_t, std::deque<std::vector<uint8_t>>> replies_;
  std::map<std::string, int> openErrno_;
  std::set<uint32_t> blocked_;
  std::map<uint32_t, size_t> waiting_;
  std::vector<tLogEntry> log_;
  std::vector<tMapping> mappings_;
  std::vector<std::string> failures_;
};

}  // namespace vqsim
