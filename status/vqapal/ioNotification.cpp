#include "status/vqapal/ioNotification.h"

#include <fcntl.h>
#include <linux/netlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <mutex>
#include <new>

#include "status/errors/codes.h"
#include "status/vqapal/ErrnoStatus.h"
#include "status/vqapal/PlatformPort.h"

#define VQ_SET_ERRNO_STATUS(status) VQ_SET_STATUS((status), statusFromErrno(errno))

namespace sdihal::nVQAPAL000 {

namespace {

constexpr int kGenericNetlink = 16;
constexpr int32_t kReceiveFault = -52024;
constexpr char kWakeByte = 'q';

// The most queued messages a reader can be asked to make room for.
constexpr uint64_t kMaxExpectedMessages = 0xFFFFFFFFu;

// Offsets in a notification message: netlink header (16 bytes), family header
// (4), attribute header (4: length, kind), context, data length, data.
constexpr size_t kHeaderSize = 16;
constexpr size_t kTypeOffset = 4;
constexpr size_t kKindOffset = 22;
constexpr size_t kContextOffset = 24;
constexpr size_t kDataLengthOffset = 32;
constexpr size_t kDataOffset = 36;
// Netlink control messages: no-op, error, done, overrun.
constexpr uint16_t kFirstControlType = 1;
constexpr uint16_t kLastControlType = 4;

template <typename T>
T load(const uint8_t* bytes, size_t offset) noexcept {
  T value;
  std::memcpy(&value, bytes + offset, sizeof value);
  return value;
}

}  // namespace

// ---------------------------------------------------------------- reader

tIONotificationReader::tIONotificationReader(uint64_t expectedMessages, nVQAPALS100::tStatus& status) noexcept {
  int wake[2];
  if (pipe(wake) == -1) {
    VQ_SET_ERRNO_STATUS(status);
  } else {
    wakeRead_ = wake[0];
    wakeWrite_ = wake[1];
  }
  if (expectedMessages > kMaxExpectedMessages) {
    VQ_SET_STATUS(status, vqerr::vqapalerr_invalidParameter);
  }
  if (status.isError()) {
    return;
  }
  const tPlatformPort& port = platformPort();
  socket_ = port.socket(AF_NETLINK, SOCK_RAW, kGenericNetlink);
  if (socket_ == -1) {
    VQ_SET_ERRNO_STATUS(status);
    return;
  }
  // The option is an int: a larger wish passes its low 32 bits, and the
  // kernel bounds the buffer by its own limit either way.
  const uint64_t wanted = uint64_t{kNotificationMessageSize} * (expectedMessages + 1);
  const auto wantedOption = static_cast<int>(static_cast<uint32_t>(wanted));
  int size = 0;
  socklen_t sizeLength = sizeof size;
  if (port.getsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &size, &sizeLength) == -1) {
    VQ_SET_ERRNO_STATUS(status);
  } else if ((size < 0 || static_cast<uint64_t>(size) < wanted) &&
             port.setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &wantedOption, sizeof wantedOption) == -1) {
    VQ_SET_ERRNO_STATUS(status);
  }
  sockaddr_nl own{};
  own.nl_family = AF_NETLINK;  // port 0: the kernel assigns one; no groups
  if (port.bind(socket_, reinterpret_cast<const sockaddr*>(&own), sizeof own) == -1) {
    VQ_SET_ERRNO_STATUS(status);
  }
  if (status.isError()) {
    port.close(socket_);
    socket_ = -1;
    return;
  }
  sockaddr_nl bound{};
  socklen_t boundLength = sizeof bound;
  if (port.getsockname(socket_, reinterpret_cast<sockaddr*>(&bound), &boundLength) == -1) {
    VQ_SET_ERRNO_STATUS(status);
    portId_ = 0xFFFFFFFFu;
  } else {
    portId_ = bound.nl_pid;
  }
}

tIONotificationReader::~tIONotificationReader() {
  if (wakeWrite_ != -1) {
    ::close(wakeWrite_);
  }
  if (wakeRead_ != -1) {
    ::close(wakeRead_);
  }
  if (socket_ != -1) {
    platformPort().close(socket_);
  }
}

tIONotification* tIONotificationReader::read(int32_t* kind, void* payload, uint32_t* length,
                                              nVQAPALS100::tStatus& status, int32_t timeoutMs) noexcept {
  if (status.isError()) {
    return nullptr;
  }
  using Clock = std::chrono::steady_clock;
  const bool forEver = timeoutMs < 0;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(forEver ? 0 : timeoutMs);
  for (;;) {
    int wait = -1;
    if (!forEver) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      wait = left > 0 ? static_cast<int>(left) : 0;
    }
    pollfd watched[2] = {{socket_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    const int ready = ::poll(watched, 2, wait);
    if (ready == -1) {
      if (errno == EINTR) {
        continue;
      }
      VQ_SET_STATUS(status, vqerr::vqapalerr_osFault);
      return nullptr;
    }
    if (ready == 0) {
      VQ_SET_STATUS(status, vqerr::vqapalerr_operationTimedOut);
      return nullptr;
    }
    // The socket first: a message queued before a stop is still delivered.
    if ((watched[0].revents & POLLIN) != 0) {
      bool skipped = false;
      tIONotification* object = receive(kind, payload, length, status, skipped);
      if (!skipped) {
        return object;
      }
      continue;
    }
    if ((watched[1].revents & POLLIN) != 0) {
      char byte = 0;
      while (::read(wakeRead_, &byte, 1) == -1 && errno == EINTR) {
      }
      *length = 0;
      *kind = kIONotificationKindStop;
      return nullptr;
    }
    if ((watched[0].revents & POLLERR) != 0) {
      // A receive queue that overran leaves an error on the socket; when the
      // queue was drained meanwhile, poll reports that error alone, at once
      // and for ever, and the kernel drops every later message, until a
      // receive takes the error and ends the congestion. Fetching the error
      // as an option would end the first, not the second. A peeking receive
      // does both and leaves any message where it is; this wait ends as it
      // would have.
      uint8_t probe = 0;
      iovec part{&probe, sizeof probe};
      msghdr header{};
      header.msg_iov = &part;
      header.msg_iovlen = 1;
      while (platformPort().recvmsg(socket_, &header, MSG_PEEK | MSG_DONTWAIT) == -1 && errno == EINTR) {
      }
    }
    return nullptr;
  }
}

tIONotification* tIONotificationReader::receive(int32_t* kind, void* payload, uint32_t* length,
                                                nVQAPALS100::tStatus& status, bool& skipped) noexcept {
  skipped = true;
  alignas(8) uint8_t message[kNotificationMessageSize] = {};
  sockaddr_nl source{};
  iovec part{message, sizeof message};
  msghdr header{};
  header.msg_name = &source;
  header.msg_namelen = sizeof source;
  header.msg_iov = &part;
  header.msg_iovlen = 1;
  ssize_t received;
  do {
    received = platformPort().recvmsg(socket_, &header, MSG_DONTWAIT);
  } while (received == -1 && errno == EINTR);
  if (received == -1) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      return nullptr;
    }
    skipped = false;
    VQ_SET_STATUS(status, kReceiveFault);
    return nullptr;
  }
  const auto size = static_cast<size_t>(received);
  // Only the kernel speaks for the driver.
  if (header.msg_namelen < sizeof source || source.nl_family != AF_NETLINK || source.nl_pid != 0) {
    return nullptr;
  }
  if (size < kHeaderSize) {
    return nullptr;
  }
  const auto total = load<uint32_t>(message, 0);
  const auto type = load<uint16_t>(message, kTypeOffset);
  if (total < kHeaderSize || total > size || (type >= kFirstControlType && type <= kLastControlType)) {
    return nullptr;
  }
  // The fields are read from the whole buffer, which is zero past the bytes
  // received.
  int32_t readKind;
  switch (load<uint16_t>(message, kKindOffset)) {
    case 1:
      readKind = kIONotificationKindFirst;
      break;
    case 2:
      readKind = kIONotificationKindSecond;
      break;
    default:
      skipped = false;
      VQ_SET_STATUS(status, vqerr::vqapalerr_featureUnsupported);
      return nullptr;
  }
  const auto dataLength = load<uint32_t>(message, kDataLengthOffset);
  if (dataLength > kNotificationDataSize) {
    skipped = false;
    *kind = readKind;
    VQ_SET_STATUS(status, kReceiveFault);
    return nullptr;
  }
  // The first kind is the one whose context its handler uses as the object:
  // it is handed out only when it names a registered object that is not yet
  // destroyed (whichever reader it registered with); any other value is never
  // used as an address, and the message is skipped. The second kind's context
  // is passed on as the value it is.
  const auto context = load<uint64_t>(message, kContextOffset);
  tIONotification* object = nullptr;
  if (readKind == kIONotificationKindFirst) {
    object = tIONotification::findRegistered(context);
    if (object == nullptr) {
      return nullptr;
    }
  } else {
    object = reinterpret_cast<tIONotification*>(static_cast<uintptr_t>(context));
  }
  skipped = false;
  *kind = readKind;
  *length = dataLength;
  std::memcpy(payload, message + kDataOffset, dataLength);
  return object;
}

void tIONotificationReader::stop(nVQAPALS100::tStatus& status) noexcept {
  if (status.isError()) {
    return;
  }
  const char byte = kWakeByte;
  ssize_t written;
  do {
    written = ::write(wakeWrite_, &byte, 1);
  } while (written == -1 && errno == EINTR);
  if (written != 1) {
    VQ_SET_STATUS(status, kReceiveFault);
  }
}

// ---------------------------------------------------------------- registry

// The objects registered with the driver: a list linked through the objects
// themselves, so that recording one takes no memory and cannot fail.
class tIONotificationRegistry {
 public:
  // Never destroyed: notification objects may be destroyed during exit after
  // the static objects are gone.
  static tIONotificationRegistry& instance() noexcept {
    alignas(tIONotificationRegistry) static unsigned char storage[sizeof(tIONotificationRegistry)];
    static tIONotificationRegistry* const registry = new (storage) tIONotificationRegistry;
    return *registry;
  }

  // Records the object unless it already is; whether it was comes back.
  void record(tIONotification& object, bool& hadEntry) noexcept {
    std::lock_guard lock(mutex_);
    hadEntry = object.recorded_;
    if (!object.recorded_) {
      object.previousRecorded_ = nullptr;
      object.nextRecorded_ = head_;
      if (head_ != nullptr) {
        head_->previousRecorded_ = &object;
      }
      head_ = &object;
      object.recorded_ = true;
    }
  }

  void forget(tIONotification& object) noexcept {
    std::lock_guard lock(mutex_);
    if (!object.recorded_) {
      return;
    }
    if (object.previousRecorded_ != nullptr) {
      object.previousRecorded_->nextRecorded_ = object.nextRecorded_;
    } else {
      head_ = object.nextRecorded_;
    }
    if (object.nextRecorded_ != nullptr) {
      object.nextRecorded_->previousRecorded_ = object.previousRecorded_;
    }
    object.previousRecorded_ = nullptr;
    object.nextRecorded_ = nullptr;
    object.recorded_ = false;
  }

  tIONotification* find(uint64_t context) noexcept {
    std::lock_guard lock(mutex_);
    for (tIONotification* object = head_; object != nullptr; object = object->nextRecorded_) {
      if (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(object)) == context) {
        return object;
      }
    }
    return nullptr;
  }

 private:
  tIONotificationRegistry() noexcept = default;

  std::mutex mutex_;
  tIONotification* head_ = nullptr;
};

// ---------------------------------------------------------------- notification objects

tIONotification::~tIONotification() { tIONotificationRegistry::instance().forget(*this); }

void tIONotification::registerWithDriver(tIONotificationReader& reader, tDeviceInterfaceProxy& proxy,
                                         uint32_t cookie, nVQAPALS100::tStatus& status) noexcept {
  if (status.isError()) {
    return;
  }
  proxy_ = &proxy;
  cookie_ = cookie;
  // Recorded before the driver knows the object, so that its first message is
  // not dropped; the registry's lock also publishes proxy and cookie to the
  // reading thread.
  tIONotificationRegistry& registry = tIONotificationRegistry::instance();
  bool hadEntry = false;
  registry.record(*this, hadEntry);
  uint8_t argument[16];
  const auto context = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(this));
  const uint32_t portId = reader.portId();
  std::memcpy(argument, &context, 8);
  std::memcpy(argument + 8, &portId, 4);
  std::memcpy(argument + 12, &cookie, 4);
  if (platformPort().ioctl(proxy.descriptor(), kRegisterNotificationRequest, argument) == -1) {
    // An earlier registration still stands; a first one is taken back.
    if (!hadEntry) {
      registry.forget(*this);
    }
    VQ_SET_STATUS(status, vqerr::vqapalerr_osFault);
    return;
  }
  armed_.store(true);
}

void tIONotification::unregisterFromDriver() noexcept {
  // The object stays known to its reader until it is destroyed: a message the
  // driver queued before this is still delivered.
  if (armed_.load() && proxy_ != nullptr && proxy_->isOpen()) {
    (void)platformPort().ioctl(proxy_->descriptor(), kUnregisterNotificationRequest,
                               reinterpret_cast<void*>(static_cast<uintptr_t>(cookie_)));
  }
  armed_.store(false);
}

tIONotification* tIONotification::findRegistered(uint64_t context) noexcept {
  return tIONotificationRegistry::instance().find(context);
}

}  // namespace sdihal::nVQAPAL000

tDemotionNotification::~tDemotionNotification() = default;
