// A call without arguments and without result: how the device notification
// observer reaches the device manager.
#pragma once

namespace vqfpx {

class ICallbackVoid {
 public:
  virtual ~ICallbackVoid() = default;
  virtual void call() = 0;
};

}  // namespace vqfpx
