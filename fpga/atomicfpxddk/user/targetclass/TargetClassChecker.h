// Whether a bitfile's FPGA target class fits a device. The device names the
// classes it accepts as its string attribute 6, separated by ';'; one class
// in common is enough. A mismatch is no error here: the caller decides.
#pragma once
#include <memory>
#include <string_view>

#include "fpga/atomicfpxddk/bitfile/Bitfile.h"
#include "fpga/atomicfpxddk/user/attributes/AttributeHandler.h"

namespace vqfpx {

class ITargetClassChecker {
 public:
  virtual ~ITargetClassChecker() = default;
  virtual bool check(const Bitfile& bitfile) = 0;
};

class TargetClassCheckerDefault final : public ITargetClassChecker {
 public:
  explicit TargetClassCheckerDefault(std::shared_ptr<IAttributeHandler> attributes) noexcept
      : attributes_(std::move(attributes)) {}

  // Reads the device's list afresh; -52003 when the attribute source does not
  // answer string attribute 6. Its own exceptions pass through.
  bool check(const Bitfile& bitfile) override;

 private:
  std::shared_ptr<IAttributeHandler> attributes_;
};

// True when the class text is empty, or when a ';'-separated piece of it
// equals a piece of the list, both trimmed of surrounding whitespace (as the
// global locale classifies it) and compared byte for byte. Empty pieces
// between separators do not count.
bool matchTargetClass(std::string_view targetClass, std::string_view deviceList);

}  // namespace vqfpx
