// The platform port of the simulated platform: device files and the
// notification sockets of the simulated driver go to the simulator,
// everything else to Linux.
#include <dirent.h>
#include <sys/mman.h>

#include <new>
#include <sys/socket.h>
#include <unistd.h>

#include "sim/src/FileFaults.h"
#include "sim/src/LoadFaults.h"
#include "sim/src/Simulator.h"
#include "sim/src/SimClock.h"
#include "sim/src/SimDeviceNames.h"
#include "status/vqapal/PlatformPort.h"
#include "vqsim.h"
#include "vqsim_files.h"

namespace {

using vqsim::tSimulator;

int simOpen(const char* path, int flags, mode_t mode) {
  const std::string belowRoot = vqsim::deviceFileBelowRoot(path);
  return tSimulator::instance().open(belowRoot.empty() ? path : belowRoot.c_str(), flags, mode);
}
int simClose(int fd) { return tSimulator::instance().close(fd); }
int simIoctl(int fd, unsigned long request, void* argument) {
  return tSimulator::instance().ioctl(fd, request, argument);
}
ssize_t simRead(int fd, void* buffer, size_t size) { return tSimulator::instance().read(fd, buffer, size); }
ssize_t simWrite(int fd, const void* data, size_t size) { return tSimulator::instance().write(fd, data, size); }
void* simMmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
  return tSimulator::instance().mmap(address, length, protection, flags, fd, offset);
}
int simMunmap(void* address, size_t length) { return ::munmap(address, length); }
const char* simSystemRoot() { return tSimulator::instance().root().c_str(); }

// Generic-netlink sockets are simulated; socket options pass to the socket
// pair behind them, except the pending error of an overrun socket.
int simSocket(int domain, int type, int protocol) { return tSimulator::instance().socket(domain, type, protocol); }
int simBind(int fd, const sockaddr* address, socklen_t length) {
  return tSimulator::instance().bind(fd, address, length);
}
int simGetsockname(int fd, sockaddr* address, socklen_t* length) {
  return tSimulator::instance().getsockname(fd, address, length);
}
int simGetsockopt(int fd, int level, int option, void* value, socklen_t* length) {
  return tSimulator::instance().getsockopt(fd, level, option, value, length);
}
int simSetsockopt(int fd, int level, int option, const void* value, socklen_t length) {
  return ::setsockopt(fd, level, option, value, length);
}
ssize_t simRecvmsg(int fd, msghdr* message, int flags) { return tSimulator::instance().recvmsg(fd, message, flags); }
// The driver's tree: its folders, which an injected errno makes unreadable,
// and its files, whose opens an injected count makes fail. None of these
// allocates in the simulator: the library lists and reads where nothing may
// throw.
DIR* simOpenDirectory(const char* path) { return tSimulator::instance().openDirectory(path); }
dirent* simReadDirectory(DIR* directory) { return ::readdir(directory); }
int simCloseDirectory(DIR* directory) { return ::closedir(directory); }
FILE* simOpenFile(const char* path, const char* mode) { return tSimulator::instance().openDriverFile(path, mode); }

// Cutting and forcing to storage: the library's stored files, where a test
// makes a step fail.
int simFtruncate(int fd, off_t length) {
  return vqsim::takeFileStepFault(fd, VQSIM_FILE_TRUNCATE) ? -1 : ::ftruncate(fd, length);
}
int simFsync(int fd) { return vqsim::takeFileStepFault(fd, VQSIM_FILE_SYNC) ? -1 : ::fsync(fd); }

}  // namespace

namespace vqsim {
void* lookUpSymbol(void* handle, const char* name);  // LibraryModel.cpp
}  // namespace vqsim

extern "C" VQSIM_API const sdihal::nVQAPAL000::tPlatformPort vqsim_platformPort = {
    sizeof(sdihal::nVQAPAL000::tPlatformPort),
    "vqsim",
    &simOpen,
    &simClose,
    &simIoctl,
    &simRead,
    &simWrite,
    &simMmap,
    &simMunmap,
    &simSystemRoot,
    &simSocket,
    &simBind,
    &simGetsockname,
    &simGetsockopt,
    &simSetsockopt,
    &simRecvmsg,
    &simOpenDirectory,
    &simReadDirectory,
    &simCloseDirectory,
    &simOpenFile,
    &vqsim::simMonotonicTime,
    &vqsim::simNanosleep,
    &vqsim::lookUpSymbol,
    &vqsim::loadLibrary,
    &vqsim::loadError,
    &simFtruncate,
    &simFsync,
};
