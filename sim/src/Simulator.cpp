/*
 * The process-wide simulator of the driver. It makes a private root folder holding the fixed
 * system paths, and publishes each device as property files under "/proc/driver/vq" and as node
 * files under "/dev/vq". It answers the port's calls: opening a node gives a duplicate of a memory
 * file that stands for the device memory, and each request made on it is logged, checked against
 * the request table and answered from a queued reply, a stateful handler or zeros. Tests use the
 * control side to inject errors, park requests, read the logs and add or remove devices. Every
 * shared member is guarded by mutex_, which a handler may give up for a while through
 * runOutsideSimulatorLock.
 */
#include "sim/src/Simulator.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>

#include "sim/src/AcquisitionModel.h"
#include "sim/src/CalInModel.h"
#include "sim/src/DmaModel.h"
#include "sim/src/FileFaults.h"
#include "sim/src/FpgaModel.h"
#include "sim/src/LoadFaults.h"
#include "sim/src/PluginModels.h"
#include "sim/src/DspModel.h"
#include "sim/src/RfConfigModel.h"
#include "sim/src/BasecardModel.h"
#include "sim/src/ListModeModels.h"
#include "sim/src/SequencerModel.h"
#include "sim/src/SimClock.h"
#include "sim/src/SimRoots.h"
#include "sim/src/RfPlatformModel.h"
#include "sim/src/RoutingModel.h"
#include "sim/src/ReservationModel.h"
#include "sim/src/SimControl.h"
#include "sim/src/KrelSyncModel.h"
#include "sim/src/TimingModel.h"
#include "status/vqapal/DeviceInterfaceProxy.h"
#include "vqsim.h"

namespace vqsim {

namespace {

#include "requestTable.inc"

// The device made at start; reset() keeps or restores it and drops every other one.
constexpr const char* kDefaultResourceName = "vqsim0";
// The instance part of interface folders and node names.
constexpr const char* kInstance = "0";

// Folders of the fixed system paths that exist below the root from the start.
constexpr const char* kSystemFolders[] = {"/proc/driver/vq", "/dev/vq", "/var/lib", "/var/local", "/etc/veltrac"};

// Requests whose answer depends on simulated state: {interface, request, handler}.
struct tHandlerEntry {
  const char* interfaceName;
  const char* name;
  tHandler handler;
};
// Built once at static initialization from the lists of every model. Entries carry names, which
// the constructor turns into codes through the request table; when two entries name the same
// request, the later one wins.
const std::vector<tHandlerEntry> kHandlers = [] {
  std::vector<tHandlerEntry> all;
  for (const tNamedHandler& entry : fpgaHandlers()) {  // the FPGA of each device
    all.push_back({entry.interfaceName, entry.name, entry.handler});
  }
  for (const tNamedHandler& entry : dmaHandlers()) {  // the DMA engine of each FPGA
    all.push_back({entry.interfaceName, entry.name, entry.handler});
  }
  for (const tNamedHandler& entry : rfPlatformHandlers()) {  // the RF platform of each device
    all.push_back({entry.interfaceName, entry.name, entry.handler});
  }
  for (const tNamedHandler& entry : acquisitionHandlers()) {  // the acquisition engine of each device
    all.push_back({entry.interfaceName, entry.name, entry.handler});
  }
  for (const tNamedHandler& entry : calInHandlers()) {  // the calibration-input DSP
    all.push_back({entry.interfaceName, entry.name, entry.handler});
  }
  for (const tNamedHandler& entry : dspHandlers()) {  // the data-path DSP blocks
    all.push_back({entry.interfaceName, entry.name, entry.handler});
  }
  // The plug-ins' PCI function and target; RF and LO configuration, timing, peer-to-peer, list mode,
  // routing, generation, reservation and synchronization of each device.
  for (const auto& handlers : {pciHandlers(), ifwHandlers(), rfConfigHandlers(), basecardHandlers(), timingHandlers(),
                               p2pHandlers(), listModeHandlers(), routingHandlers(),
                               sequencerHandlers(), reservationHandlers(), krelSyncHandlers()}) {
    for (const tNamedHandler& entry : handlers) {
      all.push_back({entry.interfaceName, entry.name, entry.handler});
    }
  }
  return all;
}();

// Set when the simulator is first made and read at exit by removeSimulatorRoot, which does nothing
// while it is still null.
std::atomic<tSimulator*> gInstance{nullptr};

// The simulator's lock while this thread runs a stateful handler.
thread_local std::unique_lock<std::mutex>* gHandlerLock = nullptr;
// The descriptor of the request this thread is answering.
thread_local int gRequestFd = -1;

// Native byte order: on a little-endian machine 5 gives the bytes 05 00 00 00.
std::string u32Bytes(uint32_t value) { return std::string(reinterpret_cast<const char*>(&value), sizeof value); }
// Appends the terminating NUL that the driver writes at the end of its text values.
std::string withNul(const std::string& text) { return text + '\0'; }

// The property files the driver publishes for every device: {kind folder,
// name, value}. Integers are 4 bytes in native order; texts end with a NUL,
// as the driver writes them.
struct tPropertyEntry {
  const char* kind;
  const char* name;
  std::string (*value)(const tDevice& device);
};
// publish writes each entry as the file <device folder>/<kind>/<name>, holding exactly the bytes
// its function returns.
const tPropertyEntry kProperties[] = {
    {"busProperties", "pciBusNumber", [](const tDevice& d) { return u32Bytes(d.pciBusNumber); }},
    {"busProperties", "pciDeviceNumber", [](const tDevice&) { return u32Bytes(0); }},
    {"busProperties", "pciFunctionNumber", [](const tDevice&) { return u32Bytes(0); }},
    {"busProperties", "pciRevision", [](const tDevice&) { return u32Bytes(0); }},
    {"busProperties", "pciVendorID", [](const tDevice&) { return u32Bytes(VQSIM_PCI_VENDOR_ID); }},
    {"busProperties", "pciDeviceID", [](const tDevice&) { return u32Bytes(VQSIM_PCI_DEVICE_ID); }},
    {"busProperties", "pciSubsystemVendorID", [](const tDevice&) { return u32Bytes(VQSIM_PCI_VENDOR_ID); }},
    {"busProperties", "pciSubsystemID", [](const tDevice& d) { return u32Bytes(d.productId); }},
    // The driver's bus-type word for PCI, read back as a little-endian 32-bit value.
    {"busProperties", "busType", [](const tDevice&) { return u32Bytes(0x20706369u); }},
    {"busProperties", "numaNode", [](const tDevice&) { return u32Bytes(0); }},
    {"busProperties", "pciSlotPath",
     [](const tDevice& d) {
       char text[32];
       // Only the low 8 bits of the bus number are used: bus 0x1A3 is written as "0000:a3:00.0".
       std::snprintf(text, sizeof text, "0000:%02x:00.0", d.pciBusNumber & 0xFFu);
       return withNul(text);
     }},
    {"deviceProperties", "serialNumber", [](const tDevice& d) { return withNul("VQSIM-" + d.resourceName); }},
    {"deviceProperties", "manufacturerName", [](const tDevice&) { return withNul("Simulated"); }},
    {"deviceProperties", "modelName", [](const tDevice& d) { return withNul("VQ " + std::to_string(d.model)); }},
};

// A single write; true only when every byte was written and the close succeeded, so a short write
// counts as a failure. Size 0 leaves the file empty.
bool writeWholeFile(const std::string& path, const void* bytes, size_t size) {
  const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
  if (fd == -1) {
    return false;
  }
  const ssize_t written = size > 0 ? ::write(fd, bytes, size) : 0;
  return ::close(fd) == 0 && written == static_cast<ssize_t>(size);
}

// A name that stays one path component.
bool isPlainName(const std::string& name) {
  // At most 64 characters and never "." or "..": "vq1" passes, while "a/b" and "a\b" are refused.
  return !name.empty() && name.size() <= 64 && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string::npos;
}

// Always eight hex digits: 0x1234 becomes "0x00001234".
std::string hexCode(uint32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", code);
  return text;
}

// A null buffer with capacity 0 only asks and returns 0. Otherwise the text needs room for its NUL
// as well: a 5-character text needs a capacity of 6, and less gives -ENOBUFS.
int32_t copyFailureText(const std::string& text, char* buffer, size_t capacity) {
  if (buffer == nullptr && capacity == 0) {
    return 0;
  }
  if (buffer == nullptr || text.size() + 1 > capacity) {
    return -ENOBUFS;
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return 0;
}

}  // namespace

// Meaningful only while this thread runs ioctl on a node; -1 at any other time.
int requestDescriptor() noexcept { return gRequestFd; }

// Gives up the simulator's lock only when called from a stateful handler on this thread; anywhere
// else the work runs as it is. gHandlerLock is cleared while the lock is released, so a nested
// call runs its work directly. The lock is taken back before returning or rethrowing, so
// handleRequest's unique_lock owns it again, but state may have changed in the meantime.
int32_t runOutsideSimulatorLock(const std::function<int32_t()>& work) {
  std::unique_lock<std::mutex>* const lock = gHandlerLock;
  if (lock == nullptr) {
    return work();
  }
  gHandlerLock = nullptr;
  lock->unlock();
  int32_t result = 0;
  try {
    result = work();
  } catch (...) {
    lock->lock();
    gHandlerLock = lock;
    throw;
  }
  lock->lock();
  gHandlerLock = lock;
  return result;
}

// Linear search of the generated table; the first entry with the code is returned, and null if
// there is none.
const tRequestInfo* findRequest(uint32_t code) noexcept {
  for (const tRequestInfo& info : kRequestTable) {
    if (info.code == code) {
      return &info;
    }
  }
  return nullptr;
}

// Made on the first call, thread-safely, by the function-local static; it is never deleted, so it
// outlives every other static object.
tSimulator& tSimulator::instance() {
  static tSimulator* const simulator = [] {
    auto* created = new tSimulator();  // never destroyed: see the header
    gInstance.store(created);
    return created;
  }();
  return *simulator;
}

// owner_ records the creating process so that removeRoot can leave the root alone in forked
// children.
tSimulator::tSimulator() : owner_(getpid()) {
  // The device memory is one page per region.
  memorySize_ = kRegionCount * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  const char* tmp = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp; mkdtemp replaces the six X characters with a
  // unique name.
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vqsim.XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  // Without a root the simulator records the failure and stops here: no folders, no handlers and
  // no default device. root_ stays empty, so removeRoot does nothing.
  if (mkdtemp(buffer.data()) == nullptr) {
    fail(std::string("cannot create the private root: ") + std::strerror(errno));
    return;
  }
  root_ = buffer.data();
  // A missing owner record is recorded as a failure, but start-up goes on.
  if (!recordRootOwner(root_)) {
    fail("cannot record the owner of " + root_);
  }
  // Runs once this root exists; it searches the root's parent folder for the roots of others and
  // skips its own.
  removeAbandonedRoots(root_);
  for (const char* folder : kSystemFolders) {
    std::error_code error;
    std::filesystem::create_directories(root_ + folder, error);
    if (error) {
      fail("cannot create " + root_ + folder + ": " + error.message());
    }
  }
  publishAnalysisLibrary(root_);
  // The loop does not stop at the first match, so if the table lists a name twice the handler goes
  // to the last code. A handler whose name the table lacks is recorded as a failure and left out.
  for (const tHandlerEntry& entry : kHandlers) {
    const tRequestInfo* found = nullptr;
    for (const tRequestInfo& info : kRequestTable) {
      if (std::strcmp(info.interfaceName, entry.interfaceName) == 0 && std::strcmp(info.name, entry.name) == 0) {
        found = &info;
      }
    }
    if (found == nullptr) {
      fail(std::string("handler for unknown request ") + entry.interfaceName + "." + entry.name);
      continue;
    }
    handlers_[found->code] = entry.handler;
  }
  // Made last, after the handlers are in place.
  makeDefaultDevice();
}

// Forked children share root_ but not the pid, so only the creating process removes the root.
void tSimulator::removeRoot() noexcept {
  if (getpid() != owner_ || root_.empty()) {
    return;
  }
  std::error_code error;
  std::filesystem::remove_all(root_, error);
}

// Failures are collected, not thrown; tests read them through failureCount and failureText, and
// reset() clears them.
void tSimulator::fail(std::string text) { failures_.push_back(std::move(text)); }

// The node's file name holds backslashes, not separators: the transceiver of "vqsim0" is
// "<root>/dev/vq/vqsim0\<interface>\0". If the memory file cannot be made or sized, the failure is
// recorded but the node is added all the same.
std::shared_ptr<tNode> tSimulator::addNode(tDevice& device, const std::string& interfaceName) {
  auto node = std::make_shared<tNode>();
  node->interfaceName = interfaceName;
  node->device = &device;
  node->path = root_ + "/dev/vq/" + device.resourceName + "\\" + interfaceName + "\\" + kInstance;
  node->memoryFd = memfd_create("vqsim-device", MFD_CLOEXEC);
  if (node->memoryFd == -1 || ftruncate(node->memoryFd, static_cast<off_t>(memorySize_)) == -1) {
    fail(std::string("cannot create the device memory: ") + std::strerror(errno));
  }
  device.nodes.push_back(node);
  return node;
}

void tSimulator::addNodes(tDevice& device) {
  // The transceiver is made first, so it is nodes.front(), the node that defaultNode returns.
  const auto transceiver = addNode(device, kTransceiverInterface);
  const auto kit = addNode(device, kKitInterface);
  // Both files reach the same device: the kit's node maps the same memory.
  if (kit->memoryFd != -1) ::close(kit->memoryFd);
  // The kit's memory is a duplicate of the transceiver's, so what is written through one file's
  // mapping shows in the other's.
  kit->memoryFd = transceiver->memoryFd == -1 ? -1 : fcntl(transceiver->memoryFd, F_DUPFD_CLOEXEC, 0);
  if (kit->memoryFd == -1) {
    fail(std::string("cannot share the device memory: ") + std::strerror(errno));
  }
}

// Called from the constructor alone, before any other thread can reach the simulator, so no lock
// is taken.
void tSimulator::makeDefaultDevice() {
  auto device = std::make_unique<tDevice>();
  device->resourceName = kDefaultResourceName;
  device->model = VQSIM_DEFAULT_MODEL;
  device->productId = VQSIM_DEFAULT_PRODUCT_ID;
  device->pciBusNumber = VQSIM_DEFAULT_PCI_BUS;
  addNodes(*device);
  publish(*device);
  devices_.push_back(std::move(device));
}

std::string tSimulator::deviceFolder(const std::string& resourceName) const {
  return root_ + "/proc/driver/vq/" + resourceName;
}

// The driver's view of a device: its folder under /proc first, then its nodes,
// so that whoever sees a node appear finds the device already listed.
void tSimulator::publish(tDevice& device) {
  std::error_code error;
  const std::string folder = deviceFolder(device.resourceName);
  // Removing the folder first drops files that writeDeviceFile added earlier, so a republished
  // device holds only its standard files.
  std::filesystem::remove_all(folder, error);
  for (const char* kind : {"/busProperties", "/deviceProperties", "/deviceInterfaces"}) {
    std::filesystem::create_directories(folder + kind, error);
    if (error) {
      fail("cannot create " + folder + kind + ": " + error.message());
    }
  }
  for (const tPropertyEntry& property : kProperties) {
    const std::string value = property.value(device);
    const std::string path = folder + "/" + property.kind + "/" + property.name;
    if (!writeWholeFile(path, value.data(), value.size())) {
      fail("cannot write " + path + ": " + std::strerror(errno));
    }
  }
  for (const auto& node : device.nodes) {
    // Each node is listed as "<interface>\0" below deviceInterfaces; its interfacePath file holds
    // the node's full path without a NUL.
    const std::string interfaceFolder = folder + "/deviceInterfaces/" + node->interfaceName + "\\" + kInstance;
    std::filesystem::create_directories(interfaceFolder, error);
    if (error || !writeWholeFile(interfaceFolder + "/interfacePath", node->path.data(), node->path.size())) {
      fail("cannot publish " + interfaceFolder);
    }
  }
  std::filesystem::create_directories(root_ + "/dev/vq", error);
  for (const auto& node : device.nodes) {
    // Left alone when it exists, so that watchers see no change.
    const int placeholder = ::open(node->path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0666);
    if (placeholder == -1) {
      fail("cannot create " + node->path + ": " + std::strerror(errno));
    } else {
      ::close(placeholder);
    }
  }
}

// The node files and every registration of the nodes go, so notifyRegistrations finds nothing for
// them. Descriptors already open keep working, since they are duplicates of the memory files.
void tSimulator::unpublish(tDevice& device) {
  for (const auto& node : device.nodes) {
    ::unlink(node->path.c_str());
    std::erase_if(registrations_, [&](const tRegistration& entry) { return entry.nodePath == node->path; });
  }
  std::error_code error;
  std::filesystem::remove_all(deviceFolder(device.resourceName), error);
}

tDevice* tSimulator::findDevice(const std::string& resourceName) {
  for (const auto& device : devices_) {
    if (device->resourceName == resourceName) {
      return device.get();
    }
  }
  return nullptr;
}

// Kept in retired_ rather than destroyed, so each node's device pointer held by an open file stays
// valid; present marks the device as gone, and unread stream bytes are dropped.
void tSimulator::retire(std::unique_ptr<tDevice> device) {
  device->present = false;
  for (const auto& node : device->nodes) {
    node->stream.clear();
  }
  retired_.push_back(std::move(device));
}

// Takes the mutex itself, so a caller must not already hold it.
std::shared_ptr<tNode> tSimulator::openNode(int fd) {
  std::lock_guard lock(mutex_);
  const auto found = openFiles_.find(fd);
  return found != openFiles_.end() ? found->second : nullptr;
}

// The caller holds the mutex. The match is exact on the full path, root included, and only devices
// in devices_ are searched, so retired ones are not found.
std::shared_ptr<tNode> tSimulator::findNode(const std::string& path) {
  for (const auto& device : devices_) {
    for (const auto& node : device->nodes) {
      if (node->path == path) {
        return node;
      }
    }
  }
  return nullptr;
}

std::shared_ptr<tNode> tSimulator::defaultNode() {
  std::lock_guard lock(mutex_);
  tDevice* device = findDevice(kDefaultResourceName);
  return device == nullptr || device->nodes.empty() ? nullptr : device->nodes.front();
}

// ---------------------------------------------------------------- port side

int tSimulator::open(const char* path, int flags, mode_t mode) {
  // A node path gives a new duplicate of the node's memory file and records it in openFiles_; of
  // the flags only O_CLOEXEC counts, and the mode is ignored. An injected open errno for the node
  // fails the open before anything is duplicated.
  std::shared_ptr<tNode> node;
  {
    std::lock_guard lock(mutex_);
    node = path != nullptr ? findNode(path) : nullptr;
    if (node != nullptr) {
      const auto injected = openErrno_.find(node->path);
      if (injected != openErrno_.end()) {
        errno = injected->second;
        return -1;
      }
      const int fd = fcntl(node->memoryFd, (flags & O_CLOEXEC) != 0 ? F_DUPFD_CLOEXEC : F_DUPFD, 0);
      if (fd != -1) {
        openFiles_[fd] = node;
      }
      return fd;
    }
  }
  // Any other path, a null one included, is opened by Linux after the file-fault hook, which runs
  // outside the mutex.
  holdFileOpen(path);
  return ::open(path, flags, mode);
}

// The reservation model hears of the close while the file is still known. For a simulated socket
// the driver's end and any kept receiving end are closed as well, and the descriptor itself is
// closed last, outside the lock.
int tSimulator::close(int fd) {
  {
    std::lock_guard lock(mutex_);
    if (const auto file = openFiles_.find(fd); file != openFiles_.end() && file->second->device != nullptr) {
      reservationFileClosed(file->second->device->resourceName, fd);
    }
    openFiles_.erase(fd);
    const auto socket = netlinkSockets_.find(fd);
    if (socket != netlinkSockets_.end()) {
      ::close(socket->second.driverEnd);
      if (socket->second.queueEnd != -1) {
        ::close(socket->second.queueEnd);
      }
      netlinkSockets_.erase(socket);
    }
  }
  return ::close(fd);
}

// Reading a node takes bytes from the front of its stream in order: asking for 10 with 4 queued
// returns 4, and an empty stream returns 0 at once without blocking.
ssize_t tSimulator::read(int fd, void* buffer, size_t size) {
  const auto node = openNode(fd);
  if (node == nullptr) {
    holdFileTransfer(fd, false);
    ssize_t faulted = 0;
    if (takeFileReadFault(fd, buffer, size, faulted)) {
      return faulted;
    }
    return ::read(fd, buffer, size);
  }
  std::lock_guard lock(mutex_);
  const size_t count = std::min(size, node->stream.size());
  std::copy_n(node->stream.begin(), count, static_cast<uint8_t*>(buffer));
  node->stream.erase(node->stream.begin(), node->stream.begin() + static_cast<ptrdiff_t>(count));
  return static_cast<ssize_t>(count);
}

// Writing to a node appends to its stream and always reports the full size.
ssize_t tSimulator::write(int fd, const void* data, size_t size) {
  const auto node = openNode(fd);
  if (node == nullptr) {
    holdFileTransfer(fd, true);
    ssize_t faulted = 0;
    if (takeFileWriteFault(fd, data, size, faulted)) {
      return faulted;
    }
    return ::write(fd, data, size);
  }
  std::lock_guard lock(mutex_);
  const auto* bytes = static_cast<const uint8_t*>(data);
  node->stream.insert(node->stream.end(), bytes, bytes + size);
  return static_cast<ssize_t>(size);
}

void* tSimulator::mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
  const auto node = openNode(fd);
  if (node != nullptr) {
    std::lock_guard lock(mutex_);
    // Written as length > memorySize_ - offset so the sum cannot overflow. With 65536 bytes of
    // memory, offset 61440 and length 8192 are refused, since only 4096 bytes remain.
    if (offset < 0 || static_cast<uint64_t>(offset) > memorySize_ || length > memorySize_ - static_cast<uint64_t>(offset)) {
      fail(node->path + ": mapping beyond the driver memory at offset " + std::to_string(offset));
      errno = EINVAL;
      return MAP_FAILED;
    }
    // The record is made before ::mmap runs, whatever it then returns.
    mappings_.push_back({static_cast<uint64_t>(offset), length, protection});
  }
  return ::mmap(address, length, protection, flags, fd, offset);
}

// The request is cut to its low 32 bits as the code. Notification requests skip the
// call-descriptor path, and gRequestFd names this descriptor to handlers for the length of the
// call.
int tSimulator::ioctl(int fd, unsigned long request, void* argument) {
  const auto node = openNode(fd);
  if (node == nullptr) {
    return ::ioctl(fd, request, argument);
  }
  const auto code = static_cast<uint32_t>(request);
  if (code == kRegisterNotification || code == kUnregisterNotification) {
    return handleNotificationRequest(*node, fd, code, argument);
  }
  gRequestFd = fd;
  const int result = handleRequest(*node, code, argument);
  gRequestFd = -1;
  return result;
}

// Copies what the request's address fields point at, as the request tables
// size it, while the caller's buffers still hold what it sent. A null address
// gives no bytes; an implausible size is a failure, not a read.
void tSimulator::capturePointees(const tNode& node, tLogEntry& entry) {
  // 64 MiB: a pointee reported as larger is taken as a bad size, not as memory to copy.
  constexpr uint64_t kLargestPointee = uint64_t{64} << 20;
  const tRequestInfo* info = findRequest(entry.code);
  // Only an input block of the table's size is read, so each field offset lies inside it.
  if (info == nullptr || entry.input.size() != info->inSize) {
    return;
  }
  const uint8_t* block = entry.input.data();
  for (size_t i = 0; i < info->inCount; ++i) {
    const tField& field = info->in[i];
    // Fields that are not pointers, and pointers the table gives no size scale, get no pointee
    // entry at all.
    if (field.type != tFieldType::kPtr || field.sizeScale == 0) {
      continue;
    }
    uint64_t address = 0;
    std::memcpy(&address, block + field.offset, sizeof address);
    const uint64_t size = sdihal::requests::pointeeSize(field, info->in, info->inCount, block);
    tPointee pointee{field.name, {}};
    // A null or oversized pointer still gets an entry, with no bytes; otherwise the bytes are
    // copied straight from the caller's memory at that address.
    if (address != 0 && size > kLargestPointee) {
      fail(node.path + ": " + info->interfaceName + "." + info->name + " points " + field.name + " at " +
           std::to_string(size) + " bytes");
    } else if (address != 0) {
      const auto* bytes = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(address));
      pointee.bytes.assign(bytes, bytes + size);
    }
    entry.pointees.push_back(std::move(pointee));
  }
}

// The order matters: log, then park while blocked, then the injected errno, the table lookup, the
// size and null checks, and last the answer. So a blocked or failed request still shows in the
// log, and an injected errno applies even to codes the table lacks.
int tSimulator::handleRequest(tNode& node, uint32_t code, void* argument) {
  auto* descriptor = static_cast<sdihal::nVQAPAL000::tIoctlDescriptor*>(argument);
  std::unique_lock lock(mutex_);
  if (descriptor == nullptr) {
    fail(node.path + ": request " + hexCode(code) + " without a call descriptor");
    errno = EFAULT;
    return -1;
  }
  const auto* input = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(descriptor->inputAddress));
  auto* output = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(descriptor->outputAddress));
  if (logging_) {
    // The logged output size is the caller's, not the table's.
    tLogEntry entry{code, {}, {}, descriptor->outputSize};
    static_assert(sizeof entry.descriptor == sizeof *descriptor);
    std::memcpy(entry.descriptor, descriptor, sizeof entry.descriptor);
    if (input != nullptr) {
      entry.input.assign(input, input + descriptor->inputSize);
    } else {
      // A null input is logged as zeros of the declared size, so the entry still shows the size.
      entry.input.resize(descriptor->inputSize);
    }
    capturePointees(node, entry);
    entry.path = node.path;
    entry.device = node.device->resourceName;
    log_.push_back(std::move(entry));
  }

  // waiting_ counts the threads parked on the code, for waitForBlocked. The notify wakes a thread
  // waiting there, and wait releases the mutex until releaseRequests or reset clears the block.
  if (blocked_.count(code) != 0) {
    ++waiting_[code];
    changed_.notify_all();
    changed_.wait(lock, [&] { return blocked_.count(code) == 0; });
    --waiting_[code];
  }
  const auto injected = injectedErrno_.find(code);
  if (injected != injectedErrno_.end()) {
    errno = injected->second;
    return -1;
  }
  const tRequestInfo* info = findRequest(code);
  if (info == nullptr) {
    fail(node.path + ": unknown request code " + hexCode(code));
    errno = ENOTTY;
    return -1;
  }
  const auto name = [&] { return std::string(info->interfaceName) + "." + info->name + " (" + hexCode(code) + ")"; };
  if (descriptor->inputSize != info->inSize || descriptor->outputSize != info->outSize) {
    fail(name() + ": blocks of " + std::to_string(descriptor->inputSize) + " and " +
         std::to_string(descriptor->outputSize) + " bytes, the table gives " + std::to_string(info->inSize) +
         " and " + std::to_string(info->outSize));
    errno = EINVAL;
    return -1;
  }
  if (input == nullptr || (output == nullptr && info->outSize != 0)) {
    fail(name() + ": null block address");
    errno = EFAULT;
    return -1;
  }
  // Queued replies answer calls in order, one each; an empty queue gives an empty reply. A reply
  // is used up even by a request with no output block.
  auto& queue = replies_[code];
  tReply reply;
  if (!queue.empty()) {
    reply = std::move(queue.front());
    queue.pop_front();
  }
  if (info->outSize == 0) {
    // A request without an answer: nothing to write back.
  } else if (!reply.output.empty()) {
    // A queued block is copied as it is, its status included; the handler and any scripted kernel
    // status are not consulted.
    std::memcpy(output, reply.output.data(), info->outSize);
  } else {
    // Zeroed first, so a handler sets only the fields it knows and a request without a handler
    // answers all zeros.
    std::memset(output, 0, info->outSize);
    int32_t status = 0;
    const auto handler = handlers_.find(code);
    if (handler != handlers_.end()) {
      // Lets the handler reach this call's lock through runOutsideSimulatorLock.
      gHandlerLock = &lock;
      status = handler->second(node, *info, input, output);
      gHandlerLock = nullptr;
    }
    // A scripted kernel status replaces whatever the handler returned.
    const auto scripted = kernelStatus_.find(code);
    if (scripted != kernelStatus_.end()) {
      status = scripted->second;
    }
    // The status goes at the table's offset for this request.
    std::memcpy(output + info->statusOffset, &status, sizeof status);
  }
  // Runs for every request that gets this far, with the queued reply or the empty one.
  writePointees(node, *info, input, reply);
  // The table's size is reported, which the check above has made equal to the caller's.
  descriptor->bytesReturned = info->outSize;
  return 0;
}

// ---------------------------------------------------------------- control side

int32_t tSimulator::reset() {
  // The mutex is held throughout, so no request sees half a reset; the model resets run under it.
  std::lock_guard lock(mutex_);
  resetFpgas();
  resetDma();
  resetRfPlatforms();
  resetAcquisition();
  resetFileWriteFaults();
  resetFileFaults();
  resetLoadFaults();
  resetPciFunctions();
  resetIfwTargets();
  resetRoutingEngines();
  resetDsp();
  resetCalIn();
  resetRfConfigs();
  resetBasecards();
  resetTiming();
  resetP2p();
  resetListMode();
  resetSequencers();
  resetReservations();
  resetKrelSync();
  resetTimeScale();
  resetLibraries();
  resetSelfCal();
  kernelStatus_.clear();
  injectedErrno_.clear();
  replies_.clear();
  openErrno_.clear();
  enumerationErrno_ = 0;
  driverFileOpenFailures_ = 0;
  driverFileOpenErrno_ = 0;
  blocked_.clear();
  log_.clear();
  logging_ = true;
  mappings_.clear();
  failures_.clear();
  registrations_.clear();
  // Wakes every thread parked on a blocked request, since blocked_ is now empty.
  changed_.notify_all();
  // Every device but the default one goes; the default one comes back if it
  // was removed, with its published files as they were at the start.
  std::unique_ptr<tDevice> standard;
  // Every device but the default one is unpublished and retired, not destroyed, so its open files
  // stay valid.
  for (auto& device : devices_) {
    if (device->resourceName == kDefaultResourceName) {
      standard = std::move(device);
    } else {
      unpublish(*device);
      retire(std::move(device));
    }
  }
  devices_.clear();
  if (standard == nullptr) {
    // The default device is taken back from retired_ if a test removed it; its emptied slot is
    // then erased.
    for (auto& device : retired_) {
      if (device != nullptr && device->resourceName == kDefaultResourceName) {
        standard = std::move(device);
      }
    }
    std::erase(retired_, nullptr);
  }
  // The driver's trees hold nothing a test left there.
  for (const char* tree : {"/dev/vq", "/proc/driver/vq"}) {
    std::error_code error;
    std::filesystem::remove_all(root_ + tree, error);
  }
  for (const char* folder : kSystemFolders) {
    std::error_code error;
    std::filesystem::create_directories(root_ + folder, error);
  }
  // A retired default device is marked present again.
  standard->present = true;
  publish(*standard);
  devices_.push_back(std::move(standard));
  for (const auto& node : devices_.front()->nodes) {
    node->stream.clear();
    // Cutting the memory to nothing and back zeroes it; mappings stay valid.
    if (ftruncate(node->memoryFd, 0) == -1 || ftruncate(node->memoryFd, static_cast<off_t>(memorySize_)) == -1) {
      fail(node->path + ": cannot clear the device memory");
      return -EIO;
    }
  }
  return 0;
}

size_t tSimulator::logSize() {
  std::lock_guard lock(mutex_);
  return log_.size();
}

// Copies at most inCapacity bytes but reports the full input size, so a caller can tell that the
// copy was cut short. A null buffer with capacity 0 only asks for the sizes.
int32_t tSimulator::logEntry(size_t index, uint32_t* code, void* inBytes, size_t inCapacity, size_t* inSize,
                             size_t* outSize) {
  std::lock_guard lock(mutex_);
  if (index >= log_.size()) {
    return -ERANGE;
  }
  const tLogEntry& entry = log_[index];
  if (inBytes == nullptr && inCapacity != 0) {
    return -EINVAL;
  }
  if (code != nullptr) *code = entry.code;
  if (inBytes != nullptr) std::memcpy(inBytes, entry.input.data(), std::min(inCapacity, entry.input.size()));
  if (inSize != nullptr) *inSize = entry.input.size();
  if (outSize != nullptr) *outSize = entry.outSize;
  return 0;
}

// The whole descriptor or nothing: a smaller buffer gives -ENOBUFS.
int32_t tSimulator::logDescriptor(size_t index, void* descriptor, size_t capacity) {
  std::lock_guard lock(mutex_);
  if (index >= log_.size()) {
    return -ERANGE;
  }
  if (descriptor == nullptr || capacity < sizeof log_[index].descriptor) {
    return -ENOBUFS;
  }
  std::memcpy(descriptor, log_[index].descriptor, sizeof log_[index].descriptor);
  return 0;
}

// Needs room for the NUL. Notification requests are logged without a path, so for them a capacity
// of 1 is enough.
int32_t tSimulator::logPath(size_t index, char* path, size_t capacity) {
  std::lock_guard lock(mutex_);
  if (index >= log_.size()) {
    return -ERANGE;
  }
  if (path == nullptr || capacity <= log_[index].path.size()) {
    return -ENOBUFS;
  }
  std::memcpy(path, log_[index].path.c_str(), log_[index].path.size() + 1);
  return 0;
}

// Finds the first pointee logged under the field's name and copies at most capacity bytes of it,
// reporting the full size; a field with no entry gives -ENOENT.
int32_t tSimulator::logPointee(size_t index, const char* field, void* bytes, size_t capacity, size_t* size) {
  std::lock_guard lock(mutex_);
  if (index >= log_.size()) {
    return -ERANGE;
  }
  if (field == nullptr || (bytes == nullptr && capacity != 0)) {
    return -EINVAL;
  }
  for (const tPointee& pointee : log_[index].pointees) {
    if (std::strcmp(pointee.field, field) == 0) {
      if (bytes != nullptr) std::memcpy(bytes, pointee.bytes.data(), std::min(capacity, pointee.bytes.size()));
      if (size != nullptr) *size = pointee.bytes.size();
      return 0;
    }
  }
  return -ENOENT;
}

int32_t tSimulator::clearLog() {
  std::lock_guard lock(mutex_);
  log_.clear();
  return 0;
}

int32_t tSimulator::setLogging(bool enabled) {
  std::lock_guard lock(mutex_);
  logging_ = enabled;
  return 0;
}

// Status 0 removes the override, leaving the handler's own status rather than forcing 0. Codes the
// table lacks are refused.
int32_t tSimulator::setKernelStatus(uint32_t code, int32_t status) {
  if (findRequest(code) == nullptr) {
    return -EINVAL;
  }
  std::lock_guard lock(mutex_);
  if (status == 0) {
    kernelStatus_.erase(code);
  } else {
    kernelStatus_[code] = status;
  }
  return 0;
}

// Any code may be given, even one the table lacks; 0 clears it.
int32_t tSimulator::injectErrno(uint32_t code, int error) {
  if (error < 0) {
    return -EINVAL;
  }
  std::lock_guard lock(mutex_);
  if (error == 0) {
    injectedErrno_.erase(code);
  } else {
    injectedErrno_[code] = error;
  }
  return 0;
}

// A reply block must be exactly the request's output size.
int32_t tSimulator::queueReply(uint32_t code, const void* block, size_t size) {
  const tRequestInfo* info = findRequest(code);
  if (info == nullptr || block == nullptr || size != info->outSize) {
    return -EINVAL;
  }
  const auto* bytes = static_cast<const uint8_t*>(block);
  return queueReply(code, tReply{{bytes, bytes + size}, {}});
}

int32_t tSimulator::queueReply(uint32_t code, tReply reply) {
  std::lock_guard lock(mutex_);
  replies_[code].push_back(std::move(reply));
  return 0;
}

size_t tSimulator::failureCount() {
  std::lock_guard lock(mutex_);
  return failures_.size();
}

int32_t tSimulator::failureText(size_t index, char* text, size_t capacity) {
  std::lock_guard lock(mutex_);
  if (index >= failures_.size()) {
    return -ERANGE;
  }
  return copyFailureText(failures_[index], text, capacity);
}

int32_t tSimulator::clearFailures() {
  std::lock_guard lock(mutex_);
  failures_.clear();
  return 0;
}

// Calls already parked stay parked, and each new call with the code parks in handleRequest until
// releaseRequests.
int32_t tSimulator::blockRequests(uint32_t code) {
  std::lock_guard lock(mutex_);
  blocked_.insert(code);
  return 0;
}

int32_t tSimulator::releaseRequests(uint32_t code) {
  std::lock_guard lock(mutex_);
  blocked_.erase(code);
  changed_.notify_all();
  return 0;
}

// Returns once count threads are parked on the code, at once for a count of 0; a timeout of 0
// checks only once. The lookup adds a zero counter for a code not seen before.
int32_t tSimulator::waitForBlocked(uint32_t code, size_t count, int32_t timeoutMs) {
  if (timeoutMs < 0) {
    return -EINVAL;
  }
  std::unique_lock lock(mutex_);
  const bool reached = changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                         [&] { return waiting_[code] >= count; });
  return reached ? 0 : -ETIMEDOUT;
}

// Only a node that is present can be given an errno, named by its full path as in findNode; 0
// clears it.
int32_t tSimulator::injectOpenErrno(const char* path, int error) {
  if (path == nullptr || error < 0) {
    return -EINVAL;
  }
  std::lock_guard lock(mutex_);
  if (findNode(path) == nullptr) {
    return -EINVAL;
  }
  if (error == 0) {
    openErrno_.erase(path);
  } else {
    openErrno_[path] = error;
  }
  return 0;
}

// Only folders in the driver's tree are affected; 0 lets them open again.
int32_t tSimulator::injectEnumerationErrno(int error) {
  if (error < 0) {
    return -EINVAL;
  }
  std::lock_guard lock(mutex_);
  enumerationErrno_ = error;
  return 0;
}

// The driver's folder and what lies below it, as the library names them.
bool tSimulator::inDriverFolder(const char* path) {
  // Made without an allocation: the library lists and reads where nothing
  // may throw, also while a test fails its allocations. The caller holds
  // the mutex.
  char folder[PATH_MAX];
  // The match must end at a path separator or at the end: "<root>/proc/driver/vq/x" is inside,
  // "<root>/proc/driver/vqx" is not. A root too long for the buffer matches nothing.
  const int length = std::snprintf(folder, sizeof folder, "%s/proc/driver/vq", root_.c_str());
  return path != nullptr && length > 0 && static_cast<size_t>(length) < sizeof folder &&
         std::strncmp(path, folder, static_cast<size_t>(length)) == 0 &&
         (path[length] == '\0' || path[length] == '/');
}

// Folders of the driver's tree fail to open as an unreadable driver folder
// would, with the injected errno.
DIR* tSimulator::openDirectory(const char* path) {
  // The errno is chosen under the lock and set after it is released.
  int error = 0;
  {
    std::lock_guard lock(mutex_);
    if (enumerationErrno_ != 0 && inDriverFolder(path)) {
      error = enumerationErrno_;
    }
  }
  if (error != 0) {
    errno = error;
    return nullptr;
  }
  return ::opendir(path);
}

// Files of the driver's tree: the next injected number of opens fail.
FILE* tSimulator::openDriverFile(const char* path, const char* mode) {
  int error = 0;
  {
    std::lock_guard lock(mutex_);
    // Each open in the driver's tree uses up one failure: with a count of 3, the next three fail
    // and the fourth opens. Opens elsewhere use up none.
    if (driverFileOpenFailures_ > 0 && inDriverFolder(path)) {
      --driverFileOpenFailures_;
      error = driverFileOpenErrno_;
    }
  }
  if (error != 0) {
    errno = error;
    return nullptr;
  }
  return std::fopen(path, mode);
}

int32_t tSimulator::injectDriverFileOpenErrno(uint32_t count, int error) {
  // A count of 0 clears the injection whatever the error; a nonzero count needs a positive error.
  if (error <= 0 && count != 0) {
    return -EINVAL;
  }
  std::lock_guard lock(mutex_);
  driverFileOpenFailures_ = count;
  driverFileOpenErrno_ = count != 0 ? error : 0;
  return 0;
}

size_t tSimulator::openFileCount() {
  std::lock_guard lock(mutex_);
  return openFiles_.size();
}

// The same bounds as mmap. pread and pwrite on the memory file reach the same memory that the
// mappings show, so tests can inspect or set it while it is mapped.
int32_t tSimulator::accessMemory(const char* path, uint64_t offset, void* data, size_t size, bool write) {
  if (path == nullptr || (data == nullptr && size != 0)) {
    return -EINVAL;
  }
  std::lock_guard lock(mutex_);
  const auto node = findNode(path);
  if (node == nullptr || offset > memorySize_ || size > memorySize_ - offset) {
    return -EINVAL;
  }
  const ssize_t done = write ? pwrite(node->memoryFd, data, size, static_cast<off_t>(offset))
                             : pread(node->memoryFd, data, size, static_cast<off_t>(offset));
  return done == static_cast<ssize_t>(size) ? 0 : -EIO;
}

// A model or product id of 0 takes the default; the bus number is used as given, 0 included.
int32_t tSimulator::addDevice(const char* resourceName, uint32_t pciBusNumber, uint32_t model, uint32_t productId) {
  if (resourceName == nullptr || !isPlainName(resourceName)) {
    return -EINVAL;
  }
  std::lock_guard lock(mutex_);
  if (findDevice(resourceName) != nullptr) {
    return -EEXIST;
  }
  auto device = std::make_unique<tDevice>();
  device->resourceName = resourceName;
  device->model = model != 0 ? model : VQSIM_DEFAULT_MODEL;
  device->productId = productId != 0 ? productId : VQSIM_DEFAULT_PRODUCT_ID;
  device->pciBusNumber = pciBusNumber;
  addNodes(*device);
  publish(*device);
  devices_.push_back(std::move(device));
  return 0;
}

// A device with one switch node only. The path is checked for room before anything is published,
// so on -ENOBUFS the device is neither published nor listed.
int32_t tSimulator::addAuxSwitch(const char* resourceName, char* devicePath, size_t capacity) {
  if (resourceName == nullptr || !isPlainName(resourceName) || (devicePath == nullptr && capacity != 0)) {
    return -EINVAL;
  }
  std::lock_guard lock(mutex_);
  if (findDevice(resourceName) != nullptr) {
    return -EEXIST;
  }
  auto device = std::make_unique<tDevice>();
  device->resourceName = resourceName;
  device->model = 8345;
  device->productId = 0x6B63;
  device->pciBusNumber = 0;
  const auto node = addNode(*device, kSwitchInterface);
  if (devicePath != nullptr && capacity <= node->path.size()) {
    return -ENOBUFS;
  }
  publish(*device);
  if (devicePath != nullptr) {
    std::memcpy(devicePath, node->path.c_str(), node->path.size() + 1);
  }
  devices_.push_back(std::move(device));
  return 0;
}

int32_t tSimulator::deviceModel(const char* resourceName, uint32_t* model) {
  std::lock_guard lock(mutex_);
  const tDevice* device = resourceName != nullptr ? findDevice(resourceName) : nullptr;
  if (device == nullptr || model == nullptr) {
    return -ENOENT;
  }
  *model = device->model;
  return 0;
}

// The default device can be removed like any other; reset() brings it back.
int32_t tSimulator::removeDevice(const char* resourceName) {
  if (resourceName == nullptr) {
    return -EINVAL;
  }
  std::lock_guard lock(mutex_);
  const auto found = std::find_if(devices_.begin(), devices_.end(),
                                  [&](const auto& device) { return device->resourceName == resourceName; });
  if (found == devices_.end()) {
    return -ENOENT;
  }
  unpublish(**found);
  std::unique_ptr<tDevice> device = std::move(*found);
  devices_.erase(found);
  retire(std::move(device));
  return 0;
}

int32_t tSimulator::writeDeviceFile(const char* resourceName, const char* relativePath, const void* bytes,
                                    size_t size) {
  if (resourceName == nullptr || relativePath == nullptr || (bytes == nullptr && size != 0)) {
    return -EINVAL;
  }
  const std::filesystem::path relative(relativePath);
  // "a/../b" and "/x" are refused, and so is "dir/", which names no file; parent folders are made
  // as needed.
  if (relative.empty() || relative.is_absolute() || !relative.has_filename()) {
    return -EINVAL;
  }
  for (const auto& part : relative) {
    if (part == "..") {
      return -EINVAL;
    }
  }
  std::lock_guard lock(mutex_);
  if (findDevice(resourceName) == nullptr) {
    return -ENOENT;
  }
  const std::filesystem::path path = std::filesystem::path(deviceFolder(resourceName)) / relative;
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  if (error) {
    // The folder error is returned as a negative errno value.
    return -error.value();
  }
  return writeWholeFile(path.string(), bytes, size) ? 0 : -EIO;
}

size_t tSimulator::mappingLogSize() {
  std::lock_guard lock(mutex_);
  return mappings_.size();
}

// Each out pointer may be null to skip that value.
int32_t tSimulator::mappingLogEntry(size_t index, uint64_t* offset, uint64_t* length, int* protection) {
  std::lock_guard lock(mutex_);
  if (index >= mappings_.size()) {
    return -ERANGE;
  }
  if (offset != nullptr) *offset = mappings_[index].offset;
  if (length != nullptr) *length = mappings_[index].length;
  if (protection != nullptr) *protection = mappings_[index].protection;
  return 0;
}

}  // namespace vqsim

// The root goes when the process that made it ends (not in forked children).
__attribute__((destructor)) static void removeSimulatorRoot() {
  // A process that never made a simulator leaves gInstance null and has nothing to remove.
  if (vqsim::tSimulator* simulator = vqsim::gInstance.load(); simulator != nullptr) {
    simulator->removeRoot();
  }
}
