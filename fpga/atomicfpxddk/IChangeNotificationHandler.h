// A handler that is told, without arguments, that something it watches
// (the devices, the stored aliases) changed.
#pragma once

namespace vqfpx {

class IChangeNotificationHandler {
 public:
  virtual void notify() = 0;
  virtual ~IChangeNotificationHandler() = default;

 protected:
  IChangeNotificationHandler() = default;
};

}  // namespace vqfpx
