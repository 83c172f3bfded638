// The C control interface of the simulated platform.
#include <cerrno>
#include <cstring>

#include "sim/src/CEntry.h"
#include "sim/src/LoadFaults.h"
#include "sim/src/Simulator.h"
#include "vqsim.h"

using vqsim::tSimulator;

namespace {

// Copies text and its terminating NUL into the caller's buffer, the contract that every name and
// path output here shares. A null buffer with zero capacity is a probe: it copies nothing and
// returns 0. A null buffer with any capacity is -EINVAL. When the text does not fit, -ENOBUFS is
// returned and the buffer is left untouched: "abc" needs a capacity of 4, so a capacity of 3
// fails.
int32_t copyText(const std::string& text, char* buffer, size_t capacity) {
  if (buffer == nullptr) {
    return capacity == 0 ? 0 : -EINVAL;
  }
  // The +1 counts the NUL, so a capacity equal to the text length is already too small.
  if (text.size() + 1 > capacity) {
    return -ENOBUFS;
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return 0;
}

}  // namespace

extern "C" {

// The stand-ins reset after the simulator, outside its lock.
int32_t vqsim_reset(void) {
  // Each int32 entry point passes -ENOMEM and -EIO as the two fallback results of guardedEntry.
  // The size-returning ones pass 0 and the root path passes nullptr, so a fallback count of 0
  // cannot be told apart from an empty log.
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    const int32_t result = tSimulator::instance().reset();
    vqsim::runStandInResets();
    return result;
  });
}

const char* vqsim_rootDir(void) {
  // On fallback this returns nullptr, so a caller must check the pointer before using the text.
  return vqsim::guardedEntry<const char*>(nullptr, nullptr, [&]() -> const char* {
    return tSimulator::instance().root().c_str();
  });
}

int32_t vqsim_defaultDevice(char* resourceName, size_t nameCapacity, char* devicePath, size_t pathCapacity) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    const auto node = tSimulator::instance().defaultNode();
    // Without a default node nothing is copied and -ENODEV is returned.
    if (node == nullptr) {
      return -ENODEV;
    }
    const int32_t nameResult = copyText(node->device->resourceName, resourceName, nameCapacity);
    // The name is copied first; if that fails, its error is returned and the path buffer is never
    // written. Passing null buffers with zero capacity for both only checks that a default device
    // exists.
    return nameResult != 0 ? nameResult : copyText(node->path, devicePath, pathCapacity);
  });
}

size_t vqsim_requestLogSize(void) {
  return vqsim::guardedEntry<size_t>(0, 0, [&]() -> size_t {
    return tSimulator::instance().logSize();
  });
}

int32_t vqsim_requestLogEntry(size_t index, uint32_t* code, void* inBytes, size_t inCapacity, size_t* inSize,
                              size_t* outSize) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    // Every pointer is forwarded unchanged to the simulator's logEntry, which fills the code,
    // input bytes and sizes for the entry at index.
    return tSimulator::instance().logEntry(index, code, inBytes, inCapacity, inSize, outSize);
  });
}

int32_t vqsim_requestLogDescriptor(size_t index, void* descriptor, size_t capacity) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    return tSimulator::instance().logDescriptor(index, descriptor, capacity);
  });
}

int32_t vqsim_requestLogPointee(size_t index, const char* field, void* bytes, size_t capacity, size_t* size) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    // The field text is passed straight through as the name the simulator's logPointee looks up
    // for that entry.
    return tSimulator::instance().logPointee(index, field, bytes, capacity, size);
  });
}

int32_t vqsim_injectEnumerationErrno(int error) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    return tSimulator::instance().injectEnumerationErrno(error);
  });
}

int32_t vqsim_injectDriverFileOpenErrno(uint32_t count, int error) {
  // Unlike vqsim_injectErrno, this takes a count alongside the errno, and both go straight to the
  // simulator.
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    return tSimulator::instance().injectDriverFileOpenErrno(count, error);
  });
}

int32_t vqsim_clearRequestLog(void) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    return tSimulator::instance().clearLog();
  });
}

int32_t vqsim_setRequestLogging(int enabled) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    // Any nonzero value enables logging; the C int becomes a bool here.
    return tSimulator::instance().setLogging(enabled != 0);
  });
}

int32_t vqsim_setKernelStatus(uint32_t code, int32_t status) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    return tSimulator::instance().setKernelStatus(code, status);
  });
}

int32_t vqsim_injectErrno(uint32_t code, int error) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    return tSimulator::instance().injectErrno(code, error);
  });
}

// This form queues only an output block; vqsim_queueReplyWithPointees also scripts bytes written
// through the request's pointers.
int32_t vqsim_queueReply(uint32_t code, const void* outBlock, size_t outSize) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    return tSimulator::instance().queueReply(code, outBlock, outSize);
  });
}

size_t vqsim_failureCount(void) {
  return vqsim::guardedEntry<size_t>(0, 0, [&]() -> size_t {
    return tSimulator::instance().failureCount();
  });
}

int32_t vqsim_failureText(size_t index, char* text, size_t capacity) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    return tSimulator::instance().failureText(index, text, capacity);
  });
}

int32_t vqsim_clearFailures(void) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    return tSimulator::instance().clearFailures();
  });
}

// Blocking, releasing and waiting all key on the same request code. vqsim_waitForBlockedRequests
// hands its count and millisecond timeout to the simulator's waitForBlocked.
int32_t vqsim_blockRequests(uint32_t code) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    return tSimulator::instance().blockRequests(code);
  });
}

int32_t vqsim_releaseRequests(uint32_t code) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    return tSimulator::instance().releaseRequests(code);
  });
}

int32_t vqsim_waitForBlockedRequests(uint32_t code, size_t count, int32_t timeoutMs) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    return tSimulator::instance().waitForBlocked(code, count, timeoutMs);
  });
}

int32_t vqsim_injectOpenErrno(const char* devicePath, int error) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    return tSimulator::instance().injectOpenErrno(devicePath, error);
  });
}

size_t vqsim_openFileCount(void) {
  return vqsim::guardedEntry<size_t>(0, 0, [&]() -> size_t {
    return tSimulator::instance().openFileCount();
  });
}

int32_t vqsim_writeDeviceMemory(const char* devicePath, uint64_t offset, const void* data, size_t size) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    // accessMemory takes one non-const pointer for both directions, so the const is cast away
    // here. Its last argument is true here and false in vqsim_readDeviceMemory.
    return tSimulator::instance().accessMemory(devicePath, offset, const_cast<void*>(data), size, true);
  });
}

int32_t vqsim_readDeviceMemory(const char* devicePath, uint64_t offset, void* data, size_t size) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    return tSimulator::instance().accessMemory(devicePath, offset, data, size, false);
  });
}

size_t vqsim_mappingLogSize(void) {
  return vqsim::guardedEntry<size_t>(0, 0, [&]() -> size_t {
    return tSimulator::instance().mappingLogSize();
  });
}

int32_t vqsim_mappingLogEntry(size_t index, uint64_t* offset, uint64_t* length, int* protection) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    return tSimulator::instance().mappingLogEntry(index, offset, length, protection);
  });
}

int32_t vqsim_requestLogPath(size_t index, char* path, size_t capacity) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    return tSimulator::instance().logPath(index, path, capacity);
  });
}

int32_t vqsim_addAuxSwitch(const char* resourceName, char* devicePath, size_t pathCapacity) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    // The simulator writes the new switch's device path into devicePath, limited by pathCapacity.
    return tSimulator::instance().addAuxSwitch(resourceName, devicePath, pathCapacity);
  });
}

int32_t vqsim_addDevice(const char* resourceName, uint32_t pciBusNumber) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    // Adds a device by resource name and bus number only; vqsim_addCompanion uses the longer
    // addDevice form with two more numbers.
    return tSimulator::instance().addDevice(resourceName, pciBusNumber);
  });
}

int32_t vqsim_removeDevice(const char* resourceName) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    return tSimulator::instance().removeDevice(resourceName);
  });
}

int32_t vqsim_writeDeviceFile(const char* resourceName, const char* relativePath, const void* bytes, size_t size) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    return tSimulator::instance().writeDeviceFile(resourceName, relativePath, bytes, size);
  });
}

int32_t vqsim_sendNotification(uint32_t portId, uint16_t kind, uint64_t context, const void* data, uint32_t size) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    // No sender port is passed here; vqsim_notifyReader passes one as an extra last argument to
    // the same sendNotification.
    return tSimulator::instance().sendNotification(portId, kind, context, data, size);
  });
}

int32_t vqsim_sendNetlinkMessage(uint32_t portId, uint32_t senderPort, const void* message, size_t size) {
  return vqsim::guardedEntry(-ENOMEM, -EIO, [&]() -> int32_t {
    return tSimulator::instance().sendNetlinkMessage(portId, senderPort, message, size);
  });
}

int32_t vqsim_overrunNetlinkSocket(uint32_t portId) {
  return vqsim::guardedEntry(-ENOMEM, -EIO,
                             [&]() -> int32_t { return tSimulator::instance().overrunNetlinkSocket(portId); });
}

}  // extern "C"
