// The routing adaptor's session: one per device that a routing framework
// host routes through. Every routing decision is the kernel driver's: the
// session turns the host's JSON requests into routing requests on its own
// routing proxy and the answers back into JSON, and forwards the driver's
// demotion notifications to the host from its notification reader thread.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include "proxies/tInterfaceProxy_routing.h"
#include "routing/vqarkra/ARKTerminalIterator.h"
#include "routing/vqarkra/RoutingAdaptorInterfaces.h"
#include "routing/vqarkra/ThreadedIONotificationReader.h"
#include "routing/vqarkra/Topography.h"
#include "status/vqapal/ioNotification.h"

namespace vqark {

// The cookie under which a session's demotion notification is registered.
inline constexpr uint32_t kDemotionCookie = 0x80000000u;
// The reason every demotion is reported with.
inline constexpr int32_t kDemotionReason = 101;
// The kernel's answer to a reservation that meets others'.
inline constexpr int32_t kReservationConflict = -89137;
// Records a reservation conflict answer can hold (process-wide, fixed).
inline constexpr uint32_t kConflictCapacity = 8;
// The longest device interface path taken.
inline constexpr size_t kDevicePathCapacity = 256;

// Terminal-path entries asked for first: 32 at load, raised to the longest
// path the kernel has reported (shared by all sessions, no lock: a lost raise
// only costs a repeated request).
uint32_t terminalPathCapacity() noexcept;

class ARKRoutingAdaptorSession : public vqroco::RoutingAdaptorSessionInterface,
                                 public std::enable_shared_from_this<ARKRoutingAdaptorSession> {
 public:
  // Starts the reader thread, opens the device file, looks up the topography
  // the kernel names and registers the demotion notification; a failure is a
  // status exception, and what was built is torn down again.
  ARKRoutingAdaptorSession(const char* devicePath, vqroco::ReallocateFunction reallocate,
                           tDemotionNotification::tDemotionFunction demotionFunction, void* demotionContext);
  // Unregisters, closes the device file, stops the reader and waits for its
  // thread; on the reader thread itself (from the host's demotion function)
  // the thread is left to end on its own.
  ~ARKRoutingAdaptorSession() override;
  ARKRoutingAdaptorSession(const ARKRoutingAdaptorSession&) = delete;
  ARKRoutingAdaptorSession& operator=(const ARKRoutingAdaptorSession&) = delete;

  void getHandledConstraints(void** out) override;
  uint32_t calculateRoute(const char* seeds, const char* destinations, const char* modifiers, void** out) override;
  void reserveRoute(uint32_t ticket, void** out) override;
  void programRoute(uint32_t ticket) override;
  void unprogramRoute(uint32_t ticket) override;
  void unreserveRoute(uint32_t ticket) override;
  void beginExceptionalRouteDestruction() override {}
  void destroyRoute(uint32_t ticket) override;
  void getRouteTerminalPath(uint32_t ticket, void** out) override;
  vqroco::TerminalIteratorInterface* getAllTerminals() override;
  uint32_t calculateResetTerminal(vqroco::TerminalIteratorInterface& iterator, const char* resetKind) override;

  // The kernel's terminal reset, reported into status.
  void resetTerminal(uint32_t terminalId, uint32_t resetKind, nVQAPALS100::tStatus& status);

  const TopographyInfo& topography() const noexcept { return *topography_; }
  // What the kernel knows the session by, and reports back as the holder of
  // a conflicting reservation: its address, which is also the handle the
  // host holds.
  uint64_t sessionId() const noexcept { return reinterpret_cast<uintptr_t>(this); }

  // The reader thread's dispatch: a demotion message for a registered
  // demotion notification calls its host function.
  static void onIONotification(uint32_t kind, sdihal::nVQAPAL000::tIONotification* target, const void* payload,
                               uint32_t length, const nVQAPALS100::tStatus& status) noexcept;

 private:
  // Copies the text buffer (its whole size) into the host's buffer; -52005
  // when the host gave no out-pointer or no reallocation function.
  void handOver(void** out, const char* text, size_t size, bool memoryFullConstant = false) const;
  // Whether an answer can be handed over into out.
  bool hasAnswerPlace(void** out) const noexcept { return out != nullptr && reallocate_ != nullptr; }

  sdihal::tInterfaceProxy_routing proxy_;
  vqroco::ReallocateFunction reallocate_;
  const TopographyInfo* topography_ = nullptr;
  std::unique_ptr<sdihal::nVQAPAL000::tThreadedIONotificationReader> reader_;
  tDemotionNotification demotion_;
};

}  // namespace vqark
