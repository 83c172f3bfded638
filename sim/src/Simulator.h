// The simulated platform's state: its private root, the simulated devices and
// their device files, the open descriptors, and the scripting of the driver's
// requests (replies, statuses, errors, blocked requests, the logs).
//
// The driver also publishes every device under "/proc/driver/vq" (interface
// folders, bus and device properties) and sends generic-netlink notifications
// to readers that registered with it; here the netlink sockets are socket
// pairs with a made-up port id per socket.
//
// One process-wide instance, created on first use and never destroyed, so
// that descriptors closed late during process exit still find it. Its root
// folder is removed when the process that made it exits.
#pragma once
#include <dirent.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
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

// The driver's notification requests. They take no call descriptor: the
// registration's argument is a 16-byte block {uint64 context, uint32 port id,
// uint32 cookie}, the unregistration's argument is the cookie itself.
inline constexpr uint32_t kRegisterNotification = 0x4010FF00;
inline constexpr uint32_t kUnregisterNotification = 0xFF01;
inline constexpr const char* kTransceiverInterface = "vq8217k_vq8217k";
// The FPGA kit's interface of every device: its own node, sharing the
// device's memory with the transceiver node.
inline constexpr const char* kKitInterface = "vq8217k_atomicfpxddktrx";
// The one interface of an auxiliary switch module.
inline constexpr const char* kSwitchInterface = "vq8345k_vq8345k";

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
  uint32_t pciBusNumber = 0;
  bool present = true;  // false once removed; open nodes still answer
  std::vector<std::shared_ptr<tNode>> nodes;
};

// A simulated generic-netlink socket: the descriptor the library holds is one
// end of a datagram socket pair, the driver sends on the other. Every datagram
// starts with the sender's 4-byte port id, which recvmsg turns into the
// source address.
struct tNetlinkSocket {
  int driverEnd = -1;
  uint32_t port = 0;  // 0 while unbound
  // After a receive-queue overrun (vqsim_overrunNetlinkSocket): the pending
  // socket error (0 once fetched) and the congestion, which drops what is
  // sent to the socket until a receive lifts it. While congested, the
  // library's descriptor is swapped for one that polls as the kernel's
  // socket would (an error while it is pending, idle afterwards) and the
  // receiving end is kept aside in queueEnd.
  int pendingError = 0;
  bool congested = false;
  int queueEnd = -1;
};

// One notification registration the driver holds (request 0x4010FF00).
struct tRegistration {
  std::string nodePath;
  uint64_t context;
  uint32_t port;
  uint32_t cookie;
  int fd = -1;  // the open file it was made through
};

// The bytes an address field of a request pointed at when it arrived.
struct tPointee {
  const char* field;  // the table's field name
  std::vector<uint8_t> bytes;
};

struct tLogEntry {
  uint32_t code;
  uint8_t descriptor[32];  // as received, before the answer
  std::vector<uint8_t> input;
  size_t outSize;
  std::vector<tPointee> pointees;  // address fields the table sizes
  std::string path;                // the device file it arrived on
  std::string device;              // the resource name of the device that received it
};

// A scripted reply: the whole output block (empty: the default answer) and
// the bytes written through address fields of the request, by field name.
struct tReply {
  std::vector<uint8_t> output;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> pointees;
};

struct tMapping {
  uint64_t offset;
  uint64_t length;
  int protection;
};

// Stateful request handlers answer in place of the default: they fill the
// output block and return the kernel status.
using tHandler = int32_t (*)(tNode& node, const tRequestInfo& info, const uint8_t* in, uint8_t* out);

// For a stateful handler that waits as a kernel request can: runs work with
// the simulator's mutex released, so that other requests and the control API
// go on meanwhile, and holds the mutex again when it returns. Outside a
// handler it just runs work.
int32_t runOutsideSimulatorLock(const std::function<int32_t()>& work);

// Inside a request handler: the descriptor the request came on (a driver
// tells its clients apart by their open files).
int requestDescriptor() noexcept;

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
  int socket(int domain, int type, int protocol);
  int bind(int fd, const sockaddr* address, socklen_t length);
  int getsockname(int fd, sockaddr* address, socklen_t* length);
  ssize_t recvmsg(int fd, msghdr* message, int flags);
  int getsockopt(int fd, int level, int option, void* value, socklen_t* length);
  DIR* openDirectory(const char* path);
  FILE* openDriverFile(const char* path, const char* mode);

  // Control side (the C API).
  int32_t reset();
  std::shared_ptr<tNode> defaultNode();
  std::shared_ptr<tNode> findNode(const std::string& path);
  size_t logSize();
  int32_t logEntry(size_t index, uint32_t* code, void* inBytes, size_t inCapacity, size_t* inSize, size_t* outSize);
  int32_t logDescriptor(size_t index, void* descriptor, size_t capacity);
  int32_t logPointee(size_t index, const char* field, void* bytes, size_t capacity, size_t* size);
  int32_t logPath(size_t index, char* path, size_t capacity);
  int32_t clearLog();
  int32_t setLogging(bool enabled);
  int32_t setKernelStatus(uint32_t code, int32_t status);
  int32_t injectErrno(uint32_t code, int error);
  int32_t queueReply(uint32_t code, const void* block, size_t size);
  int32_t queueReply(uint32_t code, tReply reply);
  int32_t logDevice(size_t index, std::string* resourceName);
  // The registration of a reader by the context it registered.
  int32_t findRegistration(uint64_t context, tRegistration* registration);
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
  int32_t addDevice(const char* resourceName, uint32_t pciBusNumber, uint32_t model = 0, uint32_t productId = 0);
  int32_t removeDevice(const char* resourceName);
  // -ENOENT for an unknown device.
  int32_t deviceModel(const char* resourceName, uint32_t* model);
  int32_t addAuxSwitch(const char* resourceName, char* devicePath, size_t capacity);
  int32_t writeDeviceFile(const char* resourceName, const char* relativePath, const void* bytes, size_t size);
  int32_t sendNotification(uint32_t port, uint16_t kind, uint64_t context, const void* data, uint32_t size,
                           uint32_t senderPort = 0);
  int32_t sendNetlinkMessage(uint32_t port, uint32_t senderPort, const void* message, size_t size);
  int32_t overrunNetlinkSocket(uint32_t port);
  // Sends a notification of that kind from the kernel to every registration
  // made on nodePath with cookie, naming its context; returns how many.
  int32_t notifyRegistrations(const std::string& nodePath, uint32_t cookie, uint16_t kind);
  int32_t injectEnumerationErrno(int error);
  int32_t injectDriverFileOpenErrno(uint32_t count, int error);

 private:
  // Whether a path names the driver's folder or lies below it; the caller holds the mutex.
  bool inDriverFolder(const char* path);
  tSimulator();
  // Records a failure for the tests to see; the caller holds the mutex (or constructs).
  void fail(std::string text);
  void makeDefaultDevice();
  std::shared_ptr<tNode> addNode(tDevice& device, const std::string& interfaceName);
  // The transceiver node first (the device's default file), then the kit's.
  void addNodes(tDevice& device);
  std::shared_ptr<tNode> openNode(int fd);
  int handleRequest(tNode& node, uint32_t code, void* argument);
  void capturePointees(const tNode& node, tLogEntry& entry);
  // Writes a scripted reply's bytes through the request's address fields.
  void writePointees(const tNode& node, const tRequestInfo& info, const uint8_t* input, const tReply& reply);
  // The caller holds the mutex for these.
  std::string deviceFolder(const std::string& resourceName) const;
  void publish(tDevice& device);
  void unpublish(tDevice& device);
  tDevice* findDevice(const std::string& resourceName);
  void retire(std::unique_ptr<tDevice> device);
  int handleNotificationRequest(tNode& node, int fd, uint32_t code, void* argument);
  int32_t sendDatagram(uint32_t port, uint32_t senderPort, const void* message, size_t size);
  // Ends a congestion: the receiving end is put back under the library's descriptor.
  void liftCongestion(int fd, tNetlinkSocket& socket);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::string root_;
  pid_t owner_ = 0;
  uint64_t memorySize_ = 0;

  std::vector<std::unique_ptr<tDevice>> devices_;
  // Removed devices stay allocated: descriptors opened on their files live on.
  std::vector<std::unique_ptr<tDevice>> retired_;
  std::map<int, std::shared_ptr<tNode>> openFiles_;
  std::map<uint32_t, tHandler> handlers_;

  std::map<uint32_t, int32_t> kernelStatus_;
  std::map<uint32_t, int> injectedErrno_;
  std::map<uint32_t, std::deque<tReply>> replies_;
  std::map<std::string, int> openErrno_;
  int enumerationErrno_ = 0;
  uint32_t driverFileOpenFailures_ = 0;
  int driverFileOpenErrno_ = 0;
  std::set<uint32_t> blocked_;
  std::map<uint32_t, size_t> waiting_;
  std::vector<tLogEntry> log_;
  bool logging_ = true;  // requests are recorded in log_
  std::vector<tMapping> mappings_;
  std::vector<std::string> failures_;

  std::map<int, tNetlinkSocket> netlinkSockets_;
  uint32_t nextPort_ = 0x7A000001;
  uint32_t sequence_ = 0;
  std::vector<tRegistration> registrations_;
};

}  // namespace vqsim
