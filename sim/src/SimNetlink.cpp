// The simulated driver's notifications: generic-netlink sockets as socket
// pairs with made-up port ids, the registration requests, and the messages the
// control interface sends.
#include <fcntl.h>
#include <linux/netlink.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <vector>

#include "sim/src/Simulator.h"

namespace vqsim {

namespace {

// The protocol number Linux gives generic netlink; only sockets of this protocol are simulated.
constexpr int kGenericNetlink = 16;
// Every datagram on a socket pair starts with the sending port as four native-order bytes, which
// recvmsg strips off again.
constexpr size_t kSenderSize = sizeof(uint32_t);
// A made-up generic-netlink family id for the driver's messages.
constexpr uint16_t kFamilyId = 0x1F;

// The driver's notification message as it goes on the wire: netlink header,
// family header, one attribute whose type is the message kind.
struct tNotificationMessage {
  // Netlink header, bytes 0 to 15: the total length, the family id as type, flags, the sequence
  // number and the sending port.
  uint32_t length;
  uint16_t type;
  uint16_t flags;
  uint32_t sequence;
  uint32_t senderPort;
  // Family header, bytes 16 to 19: command, version and two reserved bytes.
  uint8_t command;
  uint8_t version;
  uint16_t reserved;
  // Attribute header, bytes 20 to 23: the attribute covers everything from here to the end, so
  // sendNotification sets its length to 72 - 20 = 52.
  uint16_t attributeLength;
  uint16_t kind;
  // Payload: the registration's context, then the count of bytes used in data (at most 32), then
  // padding up to the end.
  uint64_t context;
  uint32_t dataLength;
  uint8_t data[32];
  uint8_t padding[4];
};
// 16 header bytes + 4 family bytes + 4 attribute bytes + 8 context + 4 length + 32 data + 4
// padding = 72; the offsets below pin the layout that readers of the notification expect.
static_assert(sizeof(tNotificationMessage) == 72);
static_assert(offsetof(tNotificationMessage, kind) == 22);
static_assert(offsetof(tNotificationMessage, context) == 24);
static_assert(offsetof(tNotificationMessage, dataLength) == 32);
static_assert(offsetof(tNotificationMessage, data) == 36);

// The type flags are masked off first, so SOCK_RAW | SOCK_CLOEXEC counts as raw; any other domain,
// protocol or kind goes to Linux untouched.
bool isSimulatedNetlink(int domain, int type, int protocol) {
  const int kind = type & ~(SOCK_CLOEXEC | SOCK_NONBLOCK);
  return domain == AF_NETLINK && protocol == kGenericNetlink && (kind == SOCK_RAW || kind == SOCK_DGRAM);
}

}  // namespace

// A simulated socket is one end of a local datagram pair: the caller keeps ends[0], and the
// simulator keeps ends[1] as the driver's end to send on.
int tSimulator::socket(int domain, int type, int protocol) {
  if (!isSimulatedNetlink(domain, type, protocol)) {
    return ::socket(domain, type, protocol);
  }
  int ends[2];
  // Datagram sockets keep message boundaries, so each send arrives as one netlink message. The
  // pair is made close-on-exec, and the caller's end drops that flag below unless it was asked
  // for.
  if (::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, ends) == -1) {
    return -1;
  }
  // The driver's end is always non-blocking, so a send made under the mutex never waits on a full
  // queue.
  if (((type & SOCK_CLOEXEC) == 0 && fcntl(ends[0], F_SETFD, 0) == -1) ||
      ((type & SOCK_NONBLOCK) != 0 && fcntl(ends[0], F_SETFL, O_NONBLOCK) == -1) ||
      fcntl(ends[1], F_SETFL, O_NONBLOCK) == -1) {
    // errno is saved across the two closes so the caller sees why fcntl failed.
    const int error = errno;
    ::close(ends[0]);
    ::close(ends[1]);
    errno = error;
    return -1;
  }
  std::lock_guard lock(mutex_);
  // A port of 0 marks the socket as not yet bound.
  netlinkSockets_[ends[0]] = tNetlinkSocket{ends[1], 0};
  return ends[0];
}

// Port ids are kept per socket in netlinkSockets_; nothing is bound in the kernel. A socket can be
// bound once; binding again gives EINVAL.
int tSimulator::bind(int fd, const sockaddr* address, socklen_t length) {
  std::lock_guard lock(mutex_);
  const auto found = netlinkSockets_.find(fd);
  if (found == netlinkSockets_.end()) {
    return ::bind(fd, address, length);
  }
  sockaddr_nl wanted{};
  if (address == nullptr || length < sizeof wanted) {
    errno = EINVAL;
    return -1;
  }
  std::memcpy(&wanted, address, sizeof wanted);
  // Only an unbound socket may be bound, and only with a netlink address.
  if (wanted.nl_family != AF_NETLINK || found->second.port != 0) {
    errno = EINVAL;
    return -1;
  }
  const auto inUse = [&](uint32_t port) {
    return std::any_of(netlinkSockets_.begin(), netlinkSockets_.end(),
                       [&](const auto& entry) { return entry.second.port == port; });
  };
  // Port 0 asks for one to be chosen: nextPort_ is taken and advanced, skipping 0 and ports in
  // use. With nextPort_ at 5 and port 5 taken, the socket gets 6 and nextPort_ ends at 7. An
  // explicit port in use gives EADDRINUSE.
  uint32_t port = wanted.nl_pid;
  if (port == 0) {
    do {
      port = nextPort_++;
    } while (port == 0 || inUse(port));
  } else if (inUse(port)) {
    errno = EADDRINUSE;
    return -1;
  }
  found->second.port = port;
  return 0;
}

// Reports the simulated port as a netlink address: 0 before bind, the chosen one after.
int tSimulator::getsockname(int fd, sockaddr* address, socklen_t* length) {
  std::lock_guard lock(mutex_);
  const auto found = netlinkSockets_.find(fd);
  if (found == netlinkSockets_.end()) {
    return ::getsockname(fd, address, length);
  }
  if (address == nullptr || length == nullptr) {
    errno = EFAULT;
    return -1;
  }
  sockaddr_nl own{};
  own.nl_family = AF_NETLINK;
  own.nl_pid = found->second.port;
  // As the kernel does, at most *length bytes are copied but the full size is reported, so a
  // caller can see that the address was cut short.
  std::memcpy(address, &own, std::min<size_t>(*length, sizeof own));
  *length = sizeof own;
  return 0;
}

// The mutex is held only to look up the socket and settle congestion; it is released before the
// real receive, so a blocking receive does not hold up the simulator.
ssize_t tSimulator::recvmsg(int fd, msghdr* message, int flags) {
  {
    std::lock_guard lock(mutex_);
    const auto found = netlinkSockets_.find(fd);
    if (found == netlinkSockets_.end()) {
      return ::recvmsg(fd, message, flags);
    }
    // As the kernel does: a pending error is handed out (and cleared) before
    // any data, and a receive lifts the congestion of a drained queue.
    if (found->second.congested) {
      const int error = found->second.pendingError;
      liftCongestion(fd, found->second);
      if (error != 0) {
        errno = error;
        return -1;
      }
    }
  }
  // Past this point the caller's msghdr is used, so a null one is refused here.
  if (message == nullptr) {
    errno = EFAULT;
    return -1;
  }
  // The sender's port comes first in every datagram; it becomes the source.
  uint32_t sender = 0;
  // A scatter list of the sender prefix followed by the caller's own buffers, so the payload lands
  // straight in them.
  std::vector<iovec> parts;
  parts.push_back({&sender, kSenderSize});
  parts.insert(parts.end(), message->msg_iov, message->msg_iov + message->msg_iovlen);
  msghdr inner{};
  inner.msg_iov = parts.data();
  inner.msg_iovlen = parts.size();
  // The caller's flags (MSG_DONTWAIT, MSG_PEEK and the rest) pass through unchanged.
  const ssize_t received = ::recvmsg(fd, &inner, flags);
  if (received == -1) {
    return -1;
  }
  message->msg_flags = inner.msg_flags;
  // Ancillary data is never produced, so the caller's control length is set to 0.
  message->msg_controllen = 0;
  if (message->msg_name != nullptr) {
    sockaddr_nl source{};
    source.nl_family = AF_NETLINK;
    source.nl_pid = sender;
    std::memcpy(message->msg_name, &source, std::min<size_t>(message->msg_namelen, sizeof source));
  }
  // The full netlink address size is reported even when msg_name is null or the copy was cut
  // short.
  message->msg_namelen = sizeof(sockaddr_nl);
  // The prefix bytes are left out of the count: a 76-byte datagram gives 72, and one shorter than
  // the prefix gives 0.
  return received < static_cast<ssize_t>(kSenderSize) ? 0 : received - static_cast<ssize_t>(kSenderSize);
}

// Only an overrun socket is handled here; any other descriptor, and a simulated socket that is not
// congested, goes to Linux.
int tSimulator::getsockopt(int fd, int level, int option, void* value, socklen_t* length) {
  std::lock_guard lock(mutex_);
  const auto found = netlinkSockets_.find(fd);
  if (found == netlinkSockets_.end() || !found->second.congested) {
    return ::getsockopt(fd, level, option, value, length);
  }
  tNetlinkSocket& socket = found->second;
  if (level != SOL_SOCKET || option != SO_ERROR) {
    // While congested, fd is a pipe end or an eventfd, so other options are read from the kept
    // receiving end instead.
    return ::getsockopt(socket.queueEnd, level, option, value, length);
  }
  if (value == nullptr || length == nullptr || *length < sizeof(int)) {
    errno = EINVAL;
    return -1;
  }
  // The error is fetched; the socket stays congested, now idle: nothing
  // reaches it until a receive lifts the congestion.
  const int error = socket.pendingError;
  std::memcpy(value, &error, sizeof error);
  *length = sizeof error;
  // Once the error has been read, fd is replaced by an eventfd with a count of 0, which never
  // polls readable, so the caller stops seeing the error and waits. queueEnd is still kept for
  // recvmsg to put back.
  if (error != 0) {
    socket.pendingError = 0;
    const int idle = ::eventfd(0, EFD_CLOEXEC);
    if (idle == -1 || ::dup2(idle, fd) == -1) {
      fail("netlink overrun: the descriptor could not be made idle");
    }
    if (idle != -1) {
      ::close(idle);
    }
  }
  return 0;
}

// Makes the socket bound to the port behave as an overrun socket until it next receives. Port 0
// never matches. A socket already congested gives -EBUSY, and any failure leaves fd as it was.
int32_t tSimulator::overrunNetlinkSocket(uint32_t port) {
  std::lock_guard lock(mutex_);
  const auto found = std::find_if(netlinkSockets_.begin(), netlinkSockets_.end(),
                                  [&](const auto& entry) { return port != 0 && entry.second.port == port; });
  if (found == netlinkSockets_.end()) {
    return -ENOENT;
  }
  const int fd = found->first;
  tNetlinkSocket& socket = found->second;
  if (socket.congested) {
    return -EBUSY;
  }
  // The descriptor becomes the write end of a pipe without a reader: it
  // polls as an error alone, as an overrun socket whose queue is empty.
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) == -1) {
    return -errno;
  }
  ::close(ends[0]);
  // A duplicate of the receiving end keeps the datagrams already queued while fd itself is
  // replaced.
  const int kept = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (kept == -1 || ::dup2(ends[1], fd) == -1) {
    const int error = errno;
    ::close(ends[1]);
    if (kept != -1) {
      ::close(kept);
    }
    return -error;
  }
  ::close(ends[1]);
  // The dup2 above has taken effect, so the socket's state changes only once fd really polls as an
  // error.
  socket.queueEnd = kept;
  socket.pendingError = ENOBUFS;
  socket.congested = true;
  return 0;
}

// Puts the kept receiving end back under fd, with whatever had been queued before the overrun;
// datagrams sent in the meantime were dropped by sendDatagram. The caller holds the mutex.
void tSimulator::liftCongestion(int fd, tNetlinkSocket& socket) {
  if (::dup2(socket.queueEnd, fd) == -1) {
    fail("netlink overrun: the receiving end could not be put back");
  }
  ::close(socket.queueEnd);
  socket.queueEnd = -1;
  socket.pendingError = 0;
  socket.congested = false;
}

// Register and unregister requests carry a bare argument rather than a call descriptor. They are
// always logged, whatever logging_ says, and before any injected errno is applied.
int tSimulator::handleNotificationRequest(tNode& node, int fd, uint32_t code, void* argument) {
  std::lock_guard lock(mutex_);
  tLogEntry entry{code, {}, {}, 0};
  if (code == kRegisterNotification && argument != nullptr) {
    const auto* bytes = static_cast<const uint8_t*>(argument);
    // A registration's argument is 16 bytes: an 8-byte context, a 4-byte port and a 4-byte cookie,
    // read in that order below.
    entry.input.assign(bytes, bytes + 16);
  } else if (code == kUnregisterNotification) {
    // Unregister passes the cookie as the pointer value itself; the log holds all 8 bytes of that
    // value.
    const auto value = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(argument));
    entry.input.resize(sizeof value);
    std::memcpy(entry.input.data(), &value, sizeof value);
  }
  log_.push_back(std::move(entry));

  // An injected errno fails the request after it has been logged and before any registration
  // changes.
  const auto injected = injectedErrno_.find(code);
  if (injected != injectedErrno_.end()) {
    errno = injected->second;
    return -1;
  }
  // The cookie is the low 32 bits of the pointer value. Only the registration of this node, this
  // open file and this cookie goes; if there is none, the result is ENOENT.
  if (code == kUnregisterNotification) {
    const auto cookie = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(argument));
    const size_t removed = std::erase_if(registrations_, [&](const tRegistration& registration) {
      return registration.nodePath == node.path && registration.fd == fd && registration.cookie == cookie;
    });
    if (removed == 0) {
      errno = ENOENT;
      return -1;
    }
    return 0;
  }
  // A registration without an argument is logged with no input bytes, then refused with EFAULT.
  if (argument == nullptr) {
    fail(node.path + ": notification registration without an argument");
    errno = EFAULT;
    return -1;
  }
  // The port, context and cookie start at 0 and are filled from the argument below.
  tRegistration registration{node.path, 0, 0, 0, fd};
  std::memcpy(&registration.context, static_cast<const uint8_t*>(argument), 8);
  std::memcpy(&registration.port, static_cast<const uint8_t*>(argument) + 8, 4);
  std::memcpy(&registration.cookie, static_cast<const uint8_t*>(argument) + 12, 4);
  // A cookie registered again through the same open file replaces the
  // earlier one; other open files of the node keep theirs.
  std::erase_if(registrations_, [&](const tRegistration& entry) {
    return entry.nodePath == node.path && entry.fd == fd && entry.cookie == registration.cookie;
  });
  registrations_.push_back(std::move(registration));
  return 0;
}

// The caller holds the mutex. Delivers one datagram to the simulated socket bound to port, with
// senderPort in front; port 0 and unknown ports give -ENOENT.
int32_t tSimulator::sendDatagram(uint32_t port, uint32_t senderPort, const void* message, size_t size) {
  const auto socket = std::find_if(netlinkSockets_.begin(), netlinkSockets_.end(),
                                   [&](const auto& entry) { return port != 0 && entry.second.port == port; });
  if (socket == netlinkSockets_.end()) {
    return -ENOENT;
  }
  if (socket->second.congested) {
    return -EAGAIN;  // dropped, as the kernel drops what reaches a congested socket
  }
  // The datagram is the four sender bytes followed by the message: a 72-byte notification is sent
  // as 76 bytes.
  std::vector<uint8_t> datagram(kSenderSize + size);
  std::memcpy(datagram.data(), &senderPort, kSenderSize);
  if (size > 0) {
    std::memcpy(datagram.data() + kSenderSize, message, size);
  }
  // MSG_DONTWAIT turns a full queue into -EAGAIN instead of a wait, and MSG_NOSIGNAL keeps a
  // closed peer from raising SIGPIPE.
  const ssize_t sent = ::send(socket->second.driverEnd, datagram.data(), datagram.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  if (sent == -1) {
    return -errno;
  }
  // A datagram socket sends all of it or nothing; a shorter count is reported as -EIO.
  return sent == static_cast<ssize_t>(datagram.size()) ? 0 : -EIO;
}

// At most 32 data bytes are accepted, and a null data pointer only with size 0. The port must
// belong to some registration of any node, otherwise -ENOENT.
int32_t tSimulator::sendNotification(uint32_t port, uint16_t kind, uint64_t context, const void* data,
                                     uint32_t size, uint32_t senderPort) {
  tNotificationMessage message{};
  if (size > sizeof message.data || (data == nullptr && size != 0)) {
    return -EINVAL;
  }
  std::lock_guard lock(mutex_);
  if (std::none_of(registrations_.begin(), registrations_.end(),
                   [&](const tRegistration& registration) { return registration.port == port; })) {
    return -ENOENT;
  }
  message.length = sizeof message;
  message.type = kFamilyId;
  // Each notification takes the next sequence number, shared by all ports.
  message.sequence = ++sequence_;
  message.senderPort = senderPort;
  message.command = 1;
  message.version = 1;
  // 72 - 20 = 52 bytes: the attribute runs from its own header to the end of the message, padding
  // included.
  message.attributeLength = static_cast<uint16_t>(sizeof message - offsetof(tNotificationMessage, attributeLength));
  message.kind = kind;
  message.context = context;
  message.dataLength = size;
  if (size > 0) {
    std::memcpy(message.data, data, size);
  }
  return sendDatagram(port, senderPort, &message, sizeof message);
}

int32_t tSimulator::sendNetlinkMessage(uint32_t port, uint32_t senderPort, const void* message, size_t size) {
  if (message == nullptr && size != 0) {
    return -EINVAL;
  }
  std::lock_guard lock(mutex_);
  return sendDatagram(port, senderPort, message, size);
}

// The matching registrations are copied under the lock, which is then released, because
// sendNotification takes the same non-recursive mutex. The match is on node and cookie, across
// every open file of the node.
int32_t tSimulator::notifyRegistrations(const std::string& nodePath, uint32_t cookie, uint16_t kind) {
  std::vector<tRegistration> chosen;
  {
    std::lock_guard lock(mutex_);
    for (const tRegistration& registration : registrations_) {
      if (registration.nodePath == nodePath && registration.cookie == cookie) chosen.push_back(registration);
    }
  }
  int32_t sent = 0;
  for (const tRegistration& registration : chosen) {
    // Sent with no data and with sendNotification's declared default sender port. Only deliveries
    // that succeed are counted, so a registration whose socket is congested or gone adds nothing.
    if (sendNotification(registration.port, kind, registration.context, nullptr, 0) == 0) ++sent;
  }
  return sent;
}

}  // namespace vqsim
