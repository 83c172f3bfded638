// The routing adaptor's terminal iterator: walks the session's topography in
// table order and reads the current terminal's attributes by name.
#pragma once
#include <cstdint>
#include <memory>

#include "routing/vqarkra/RoutingAdaptorInterfaces.h"
#include "routing/vqarkra/Topography.h"

namespace vqark {

class ARKRoutingAdaptorSession;

// Reset kinds of the kernel's terminal reset: "default" 0, "floating" 1.
// -50003 for any other text (or none).
uint32_t resetKindFromText(const char* text);

class ARKTerminalIterator : public vqroco::TerminalIteratorInterface {
 public:
  // The session may go before the iterator; only resetTerminal needs it.
  ARKTerminalIterator(const TopographyInfo& topography, std::weak_ptr<ARKRoutingAdaptorSession> session) noexcept
      : topography_(topography), session_(std::move(session)) {}

  void next() override { ++position_; }
  bool isEnd() const override { return position_ >= topography_.terminalCount; }
  // A name not in the kind's list, or a read at the end, sets -50003 and gives
  // null, false or 0.
  const char* getStringAttribute(const char* name, vqerr::Status& status) const override;
  bool getBoolAttribute(const char* name, vqerr::Status& status) const override;
  uint32_t getU32Attribute(const char* name, vqerr::Status& status) const override;
  void resetTerminal(const char* resetKind, vqerr::Status& status) override;

  // The current terminal; -50003 at the end.
  const TerminalInfo& current() const;

 private:
  const TopographyInfo& topography_;
  std::weak_ptr<ARKRoutingAdaptorSession> session_;
  uint64_t position_ = 0;
};

}  // namespace vqark
