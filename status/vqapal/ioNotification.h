// Asynchronous notifications from the kernel driver.
//
// tIONotificationReader owns a generic-netlink socket bound to a port id the
// kernel assigns, and a wake-up pipe; read() waits, with a time-out, for one
// notification or a stop request. A notification object (tIONotification)
// registers itself with the driver through a device file, naming the reader's
// port id, a cookie and its own address as the context of its messages.
//
// A message is accepted only when it comes from the kernel (netlink port 0).
// A message of the first kind (the one whose handler uses its context as the
// notification object) is delivered only when it names an object that was
// registered (with any reader) and is not yet destroyed; read() then returns
// that object. An object that unregistered is still named: a message the
// driver queued before that is delivered. Any other context of that kind is
// dropped: it is compared as a number and never used as an address. A
// message of the second kind returns its context as it came, whatever it is.
#pragma once
#include <atomic>
#include <cstdint>

#include "status/vqapal/DeviceInterfaceProxy.h"
#include "status/vqapal/tStatus.h"
#include "vq8217hal_status.h"

namespace vqerr {
class Status;
}

namespace sdihal::nVQAPAL000 {

class tIONotification;
class tIONotificationRegistry;

// Kinds read() reports: the driver's two message kinds and a stop request.
inline constexpr int32_t kIONotificationKindFirst = 0;
inline constexpr int32_t kIONotificationKindSecond = 1;
inline constexpr int32_t kIONotificationKindStop = 2;

// Requests of the registration: 0x4010FF00 (write, group 0xFF, number 0, 16
// bytes {uint64 context, uint32 port id, uint32 cookie}) and 0xFF01 (group
// 0xFF, number 1, the cookie as the argument value).
inline constexpr unsigned long kRegisterNotificationRequest = 0x4010FF00;
inline constexpr unsigned long kUnregisterNotificationRequest = 0xFF01;

// Size of a notification message and of its data field.
inline constexpr uint32_t kNotificationMessageSize = 72;
inline constexpr uint32_t kNotificationDataSize = 32;

class tIONotificationReader {
 public:
  // Room is made in the socket's receive buffer for expectedMessages + 1
  // messages. Failures go into the status (errno mapped; -52005 for more
  // than 0xFFFFFFFF messages); the reader then has no socket.
  tIONotificationReader(uint64_t expectedMessages, nVQAPALS100::tStatus& status) noexcept;
  virtual ~tIONotificationReader();
  tIONotificationReader(const tIONotificationReader&) = delete;
  tIONotificationReader& operator=(const tIONotificationReader&) = delete;

  // Waits up to timeoutMs milliseconds (negative: for ever) for one
  // notification or a stop request. A notification gives kind 0 or 1, its
  // data (at most 32 bytes, into payload) and length, and returns its
  // context: for kind 0 the registered object it names, for kind 1 the value
  // as sent (not necessarily an object). A stop request gives kind 2 and
  // length 0 and returns null.
  // Errors return null: time-out -52007, poll failure -52008, receive failure
  // or a data length above 32 -52024, an unknown message kind -52002.
  // Malformed and netlink control messages, messages not from the kernel and
  // kind-0 messages for no registered object are skipped and the wait goes
  // on. A socket that reports only an error or a hang-up returns null
  // with kind and length untouched; a pending socket error (an overrun
  // receive queue) is taken from it first, so that the next wait waits and
  // later messages are queued again.
  virtual tIONotification* read(int32_t* kind, void* payload, uint32_t* length, nVQAPALS100::tStatus& status,
                                int32_t timeoutMs) noexcept;
  // Ends one read(), the current one or the next. -52024 when the wake-up
  // byte cannot be written.
  virtual void stop(nVQAPALS100::tStatus& status) noexcept;

  // The port id the kernel gave the socket (0xFFFFFFFF when unknown).
  uint32_t portId() const noexcept { return portId_; }

 private:
  // One message off the socket; skipped is set when it is not for this reader
  // (or nothing was there after all).
  tIONotification* receive(int32_t* kind, void* payload, uint32_t* length, nVQAPALS100::tStatus& status,
                           bool& skipped) noexcept;

  int32_t socket_ = -1;
  uint32_t portId_ = 0xFFFFFFFFu;
  int32_t wakeRead_ = -1;
  int32_t wakeWrite_ = -1;
};

// A notification object the driver can name in its messages.
class tIONotification {
 public:
  virtual ~tIONotification();
  tIONotification(const tIONotification&) = delete;
  tIONotification& operator=(const tIONotification&) = delete;

  // Registers this object with the driver behind proxy for the reader's
  // port, under cookie. Nothing with an error status; -52008 when the driver
  // refuses (the object stays unarmed).
  virtual void registerWithDriver(tIONotificationReader& reader, tDeviceInterfaceProxy& proxy, uint32_t cookie,
                                  nVQAPALS100::tStatus& status) noexcept;
  // Ends the registration: the driver is told when the object is armed and
  // its device file is still open. The object is unarmed afterwards; messages
  // already queued for it still reach it until it is destroyed.
  virtual void unregisterFromDriver() noexcept;

  bool isArmed() const noexcept { return armed_.load(); }
  uint32_t cookie() const noexcept { return cookie_; }

  // The registered (and not yet destroyed) object whose address is context;
  // null for any other context.
  static tIONotification* findRegistered(uint64_t context) noexcept;

 protected:
  tIONotification() noexcept = default;

 private:
  tDeviceInterfaceProxy* proxy_ = nullptr;
  uint32_t cookie_ = 0;
  std::atomic<bool> armed_{false};

  // Its place among the registered objects, guarded by the registry's lock.
  friend class tIONotificationRegistry;
  tIONotification* previousRecorded_ = nullptr;
  tIONotification* nextRecorded_ = nullptr;
  bool recorded_ = false;
};

}  // namespace sdihal::nVQAPAL000

// The driver's demotion notification; its owner's message handler calls the
// demotion function with the demotion context.
class tDemotionNotification : public sdihal::nVQAPAL000::tIONotification {
 public:
  // The host's function, of the type the host declared it with.
  using tDemotionFunction = void (*)(void* context, int32_t reason, vq8217hal_Status* status);

  tDemotionNotification() noexcept = default;
  ~tDemotionNotification() override;

  tDemotionFunction demotionFunction = nullptr;
  void* demotionContext = nullptr;
};
